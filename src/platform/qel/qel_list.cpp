// Tagged lists of caller-owned pointers.  The lists are short (a draw queue,
// a call stack, an access list), so tag queries are plain linear scans.  One
// mutex guards them all: the work process pushes entries too.
#include "platform/qel/qel_list.h"

#include <deque>
#include <mutex>
#include <vector>

#include "platform/qel/qel_debug.h"

namespace qel {
namespace {

struct Entry {
  void* p;
  u32 tag;
};

struct ListSlot {
  std::deque<Entry> entries;  // front = head
  u16 gen = 0;
  bool used = false;
};

struct Lists {
  std::mutex m;
  std::vector<ListSlot> slots;
  std::vector<u32> freeSlots;
};

// Never destroyed: a thread still running at exit must not find it gone.
Lists& L() {
  static Lists& lists = *new Lists;
  return lists;
}

// Handle = generation << 16 | (index + 1): a released handle stops matching
// once its slot is reused, and 0 is never a handle.
constexpr u32 kMaxLists = 0xFFFF;

u32 MakeHandle(u32 index, u16 gen) { return (u32{gen} << 16) | (index + 1); }

// The list behind a handle, or null (logged when the handle was a real one
// that has since been released).  Call with the mutex held.
std::deque<Entry>* Find(Lists& l, u32 handle, const char* what) {
  if (handle == 0) return nullptr;
  u32 index = (handle & 0xFFFF) - 1;
  u16 gen = static_cast<u16>(handle >> 16);
  if ((handle & 0xFFFF) != 0 && index < l.slots.size()) {
    ListSlot& s = l.slots[index];
    if (s.used && s.gen == gen) return &s.entries;
  }
  QelDebugPrintf(0, 0, "%s: stale list handle 0x%08X", what, handle);
  return nullptr;
}

}  // namespace
}  // namespace qel

using qel::Entry;

u32 QelListCreate() noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  try {
    u32 index;
    if (!l.freeSlots.empty()) {
      index = l.freeSlots.back();
      l.freeSlots.pop_back();
    } else {
      if (l.slots.size() >= qel::kMaxLists) return 0;
      l.slots.emplace_back();
      index = static_cast<u32>(l.slots.size() - 1);
    }
    qel::ListSlot& s = l.slots[index];
    s.gen = static_cast<u16>(s.gen + 1);
    if (s.gen == 0) s.gen = 1;
    s.used = true;
    return qel::MakeHandle(index, s.gen);
  } catch (...) {
    return 0;
  }
}

void QelListRelease(u32 list) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  if (qel::Find(l, list, "QelListRelease") == nullptr) return;
  u32 index = (list & 0xFFFF) - 1;
  qel::ListSlot& s = l.slots[index];
  std::deque<Entry>().swap(s.entries);
  s.used = false;
  try {
    l.freeSlots.push_back(index);
  } catch (...) {
    // The slot is lost for reuse; nothing else is harmed.
  }
}

static BOOL Insert(u32 list, void* p, u32 tag, bool atHead, const char* what) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, what);
  // A null entry could not be told apart from "none" by Pop.
  if (e == nullptr || p == nullptr) return FALSE;
  try {
    if (atHead) e->push_front(Entry{p, tag});
    else e->push_back(Entry{p, tag});
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL QelListPush(u32 list, void* p, u32 tag) noexcept {
  return Insert(list, p, tag, true, "QelListPush");
}

BOOL QelListPushLast(u32 list, void* p, u32 tag) noexcept {
  return Insert(list, p, tag, false, "QelListPushLast");
}

void* QelListPop(u32 list, u32 tag) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, "QelListPop");
  if (e == nullptr) return nullptr;
  for (auto it = e->begin(); it != e->end(); ++it) {
    if (it->tag == tag) {
      void* p = it->p;
      e->erase(it);
      return p;
    }
  }
  return nullptr;
}

void* QelListPopFirst(u32 list) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, "QelListPopFirst");
  if (e == nullptr || e->empty()) return nullptr;
  void* p = e->front().p;
  e->pop_front();
  return p;
}

u32 QelListGetDataCount(u32 list, u32 tag) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, "QelListGetDataCount");
  if (e == nullptr) return 0;
  u32 n = 0;
  for (const Entry& x : *e) n += x.tag == tag ? 1 : 0;
  return n;
}

void* QelListGetData(u32 list, u32 tag, u32 n) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, "QelListGetData");
  if (e == nullptr) return nullptr;
  for (const Entry& x : *e) {
    if (x.tag != tag) continue;
    if (n == 0) return x.p;
    --n;
  }
  return nullptr;
}

void* QelListFindNext(QelListIter* it) noexcept {
  if (it == nullptr) return nullptr;
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, it->list, "QelListFindNext");
  if (e == nullptr) return nullptr;
  for (std::size_t i = it->next; i < e->size(); ++i) {
    if ((*e)[i].tag == it->tag) {
      it->next = static_cast<u32>(i + 1);
      return (*e)[i].p;
    }
  }
  it->next = static_cast<u32>(e->size());
  return nullptr;
}

void* QelListFind(u32 list, u32 tag, QelListIter* it) noexcept {
  if (it == nullptr) return nullptr;
  it->list = list;
  it->tag = tag;
  it->next = 0;
  return QelListFindNext(it);
}

BOOL QelListDelete(u32 list, void* p) noexcept {
  qel::Lists& l = qel::L();
  std::lock_guard lock(l.m);
  std::deque<Entry>* e = qel::Find(l, list, "QelListDelete");
  if (e == nullptr) return FALSE;
  for (auto it = e->begin(); it != e->end(); ++it) {
    if (it->p == p) {
      e->erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
