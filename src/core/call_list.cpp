/*
 * Keeps the script's return positions on the game context's call list and takes them off again
 * when a routine returns. Entries are allocated here, owned by the list while they are on it, and
 * freed by whoever pops them. op_ret is the consumer: it picks an entry, adjusts thread depth and
 * yield by the entry's type, unwinds the frame pairs left on the value stack and moves the script
 * position. Saving and loading keep the positions alone.
 */
#include "core/call_list.h"

#include <cstring>
#include <vector>

#include "core/core_hooks.h"
#include "core/opcodes.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"

namespace {

// The value stack holds 64 values: a pair beyond 32 could only log "not stack".
constexpr u32 kMaxFramePairs = kValueStackSize / 2;

}  // namespace

u32 AdvDataEntryPush(GameContext& ctx, u32 tag, u32 pc, u32 type) noexcept {
  auto* e = static_cast<DataEntry*>(QelMemoryAlloc(sizeof(DataEntry), 1));
  if (e != nullptr) {
    e->pc = pc;
    e->type = type;
    // The list takes over the entry only when the push succeeds; otherwise it is freed here, and
    // both failures end in the same log line.
    if (QelListPush(ctx.callList, e, tag)) return 1;
    QelMemoryFree(e);
  }
  QelErrorLogPrintf("[%d]memory allocate error DataEntry", static_cast<int>(ctx.run.pc));
  return 0;
}

// Looks through all the return entries rather than the newest alone, so a thread run still counts
// while routines called from within it have their own returns above its entry.
bool AdvThreadCallIs(const GameContext& ctx) noexcept {
  QelListIter it;
  for (void* p = QelListFind(ctx.callList, kCallListDataEntry, &it); p != nullptr; p = QelListFindNext(&it)) {
    if (static_cast<const DataEntry*>(p)->type == kDataEntryThread) return true;
  }
  return false;
}

void AdvCallListClear(GameContext& ctx) noexcept {
  if (ctx.callList == 0) return;
  while (void* e = QelListPopFirst(ctx.callList)) QelMemoryFree(e);
}

void AdvReturnListLog(GameContext& ctx) noexcept {
  u32 n = QelListGetDataCount(ctx.callList, kCallListDataEntry);
  QelListIter it;
  u32 i = 0;
  for (void* p = QelListFind(ctx.callList, kCallListDataEntry, &it); p != nullptr; p = QelListFindNext(&it)) {
    QelDebugPrintf(10, 0, "ret stack %08x %d/%d", static_cast<const DataEntry*>(p)->pc, static_cast<int>(++i),
                   static_cast<int>(n));
  }
}

void AdvCallListWrite(adv::ByteWriter& out, GameContext& ctx) {
  // The list's head is the newest entry.
  std::vector<u32> pcs;
  QelListIter it;
  for (void* p = QelListFind(ctx.callList, kCallListDataEntry, &it); p != nullptr; p = QelListFindNext(&it)) {
    pcs.push_back(static_cast<const DataEntry*>(p)->pc);
  }
  // The count comes first in the data, hence the collected vector. With A, B, C pushed in that
  // order the walk yields C, B, A, and 3, A, B, C is written; the reader then pushes C last, on
  // top.
  out.u32(static_cast<u32>(pcs.size()));
  for (auto pc = pcs.rbegin(); pc != pcs.rend(); ++pc) out.u32(*pc);
}

bool AdvCallListRead(adv::ByteReader& in, GameContext& ctx) noexcept {
  u32 n = in.u32();
  if (!in.ok() || std::size_t{n} * 4 > in.remaining()) return false;
  // The entries go on top of whatever the list already holds, so a caller that wants just the
  // saved returns has to clear the list first.
  for (u32 i = 0; i < n; ++i) AdvDataEntryPush(ctx, kCallListDataEntry, in.u32(), kDataEntryPlain);
  return true;
}

u32 op_ret(GameContext& ctx) noexcept {
  RunContext& r = ctx.run;
  ScriptMemory& m = ctx.memory;
  bool trace = false;
  // set_thread_resume's entry is taken by the next return of any routine.
  auto* e = static_cast<DataEntry*>(QelListPop(ctx.callList, kCallListThreadResume));
  if (e != nullptr) {
    // The test keeps the depth from going below zero.
    if (ctx.thread.depth != 0) --ctx.thread.depth;
    r.yield.store(1, std::memory_order_relaxed);
  } else {
    e = static_cast<DataEntry*>(QelListPop(ctx.callList, kCallListDataEntry));
    if (e == nullptr) {
      // Nothing to return to: the game starts again.
      g_coreHooks.scriptReset(ctx);
      // Set after the reset hook, so the restart position holds whatever the hook did to the
      // context.
      r.pc = r.entry;
      std::memset(ctx.systemButtons, 0, sizeof ctx.systemButtons);
      QelDebugPrintf(0, 0, kMsgNoReturnRestart, r.pc);
      QelDebugPrintf(10, 0, kMsgNoReturnRestart, r.pc);
      return 1;
    }
    // Entries loaded from a save are plain, so they take the default branch: no yield and no
    // change of depth.
    switch (e->type) {
      case kDataEntryButton:
      case kDataEntryEvent:
        r.yield.store(1, std::memory_order_relaxed);
        trace = true;
        break;
      case kDataEntryThread:
        if (ctx.thread.depth != 0) --ctx.thread.depth;
        r.yield.store(1, std::memory_order_relaxed);
        break;
      default:
        trace = true;
        break;
    }
  }
  // Frame pairs left by lpop: ebp first, then esp.
  u32 pairs = ctx.flags.returnDropCount;
  if (pairs > kMaxFramePairs) pairs = kMaxFramePairs;
  // With a count of 2, four values are popped and the registers end with the second pair, the one
  // deeper in the stack.
  for (u32 i = 0; i < pairs; ++i) {
    m.ebp = AdvStackPop(ctx);
    m.esp = AdvStackPop(ctx);
  }
  // Cleared so that the next return does not pop the same number of pairs again.
  ctx.flags.returnDropCount = 0;
  r.pc = e->pc;
  // Popping passed ownership to this function, so the entry is freed here, after its position has
  // been read.
  QelMemoryFree(e);
  if (trace) {
    QelDebugPrintf(10, 0, "ret [%d] stack(%d)", static_cast<int>(r.pc), static_cast<int>(m.stackCount));
    QelDebugPrintf(10, 0, "%s", "");
  }
  return 1;
}
