// The handle table: slots addressed by index + generation behind one mutex.
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

namespace win32::detail {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
  if (dirFd >= 0) ::close(dirFd);
}

SemaphoreObject::~SemaphoreObject() {
  if (fd >= 0) ::close(fd);
}

namespace {

// Values stay below 2^31 so that they survive a trip through a 32-bit script
// word and can never equal INVALID_HANDLE_VALUE (all ones) or 0.
constexpr unsigned kIndexBits = 14;
constexpr std::uint32_t kMaxSlots = (1u << kIndexBits) - 1;  // index + 1 must fit
constexpr std::uint32_t kGenerationLimit = 1u << (31 - kIndexBits);
// A freed slot is reused only once this many are free, so that a stale value
// needs many more open/close cycles before its generation comes round again.
constexpr std::size_t kReuseAfterFree = 64;

struct Slot {
  HandleKind kind = HandleKind::None;
  std::uint32_t generation = 1;
  std::shared_ptr<OpenFile> file;
  std::shared_ptr<FindSnapshot> find;
  std::shared_ptr<SemaphoreObject> semaphore;
};

struct Table {
  std::mutex mu;
  std::vector<Slot> slots;
  std::deque<std::uint32_t> free;
  std::size_t live = 0;
};

Table& table() {
  static Table t;
  return t;
}

HANDLE Encode(std::uint32_t index, std::uint32_t generation) {
  return reinterpret_cast<HANDLE>(std::uintptr_t{(generation << kIndexBits) | (index + 1)});
}

// The slot a value names while it is live, else null.  Caller holds t.mu.
Slot* Decode(Table& t, HANDLE h) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v == 0 || v >= (std::uintptr_t{1} << 31)) return nullptr;
  const std::uint32_t index = static_cast<std::uint32_t>(v & kMaxSlots);
  const std::uint32_t generation = static_cast<std::uint32_t>(v >> kIndexBits);
  if (index == 0 || index > t.slots.size()) return nullptr;
  Slot& s = t.slots[index - 1];
  if (s.kind == HandleKind::None || s.generation != generation) return nullptr;
  return &s;
}

template <class Fill>
HANDLE Add(HandleKind kind, Fill fill) noexcept {
  Table& t = table();
  std::lock_guard lock(t.mu);
  std::uint32_t index;
  if (t.free.size() >= kReuseAfterFree || (t.slots.size() >= kMaxSlots && !t.free.empty())) {
    index = t.free.front();
    t.free.pop_front();
  } else if (t.slots.size() < kMaxSlots) {
    try {
      t.slots.emplace_back();
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return INVALID_HANDLE_VALUE;
    }
    index = static_cast<std::uint32_t>(t.slots.size() - 1);
  } else {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  Slot& s = t.slots[index];
  s.kind = kind;
  fill(s);
  ++t.live;
  return Encode(index, s.generation);
}

// Empties a slot and retires its generation.  Caller holds t.mu.
void Release(Table& t, Slot& s) {
  const auto index = static_cast<std::uint32_t>(&s - t.slots.data());
  s.kind = HandleKind::None;
  s.file.reset();
  s.find.reset();
  s.semaphore.reset();
  s.generation = s.generation + 1 < kGenerationLimit ? s.generation + 1 : 1;
  t.free.push_back(index);
  --t.live;
}

// The object of a live handle of that kind, or null with
// ERROR_INVALID_HANDLE; `take` also closes the handle.
template <class T>
std::shared_ptr<T> Get(HANDLE h, HandleKind kind, std::shared_ptr<T> Slot::*member, bool take) noexcept {
  Table& t = table();
  std::lock_guard lock(t.mu);
  Slot* s = Decode(t, h);
  if (!s || s->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!take) return s->*member;
  std::shared_ptr<T> out = std::move(s->*member);
  Release(t, *s);
  return out;
}

}  // namespace

HANDLE HandleAdd(std::shared_ptr<OpenFile> file) noexcept {
  return Add(HandleKind::File, [&](Slot& s) { s.file = std::move(file); });
}

HANDLE HandleAdd(std::shared_ptr<FindSnapshot> find) noexcept {
  return Add(HandleKind::Find, [&](Slot& s) { s.find = std::move(find); });
}

HANDLE HandleAdd(std::shared_ptr<SemaphoreObject> semaphore) noexcept {
  return Add(HandleKind::Semaphore, [&](Slot& s) { s.semaphore = std::move(semaphore); });
}

std::shared_ptr<OpenFile> HandleFile(HANDLE h) noexcept { return Get(h, HandleKind::File, &Slot::file, false); }

std::shared_ptr<FindSnapshot> HandleFind(HANDLE h) noexcept { return Get(h, HandleKind::Find, &Slot::find, false); }

std::shared_ptr<OpenFile> HandleTakeFile(HANDLE h) noexcept { return Get(h, HandleKind::File, &Slot::file, true); }

std::shared_ptr<FindSnapshot> HandleTakeFind(HANDLE h) noexcept { return Get(h, HandleKind::Find, &Slot::find, true); }

std::shared_ptr<SemaphoreObject> HandleSemaphore(HANDLE h) noexcept {
  return Get(h, HandleKind::Semaphore, &Slot::semaphore, false);
}

std::shared_ptr<SemaphoreObject> HandleTakeSemaphore(HANDLE h) noexcept {
  return Get(h, HandleKind::Semaphore, &Slot::semaphore, true);
}

}  // namespace win32::detail

namespace win32 {

bool HandleSetWindow(HANDLE file, std::uint64_t begin, std::uint64_t size) noexcept {
  auto f = detail::HandleFile(file);
  if (!f) return false;
  std::lock_guard lock(f->mu);
  if (begin > static_cast<std::uint64_t>(INT64_MAX) || size > static_cast<std::uint64_t>(INT64_MAX) - begin) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::lseek(f->fd, static_cast<off_t>(begin), SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  f->windowed = true;
  f->windowBegin = begin;
  f->windowEnd = begin + size;
  return true;
}

std::size_t HandleLiveCount() noexcept {
  auto& t = detail::table();
  std::lock_guard lock(t.mu);
  return t.live;
}

}  // namespace win32
