#include "core/later_subsystems.h"

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "core/run_context.h"

void AdvSnapshotWrite(GameContext& ctx) noexcept { ++ctx.pending.snapshotWrite; }

void AdvSnapshotRead(GameContext& ctx) noexcept { ++ctx.pending.snapshotRead; }

void AdvHistoryFileSave(GameContext& ctx) noexcept { ++ctx.pending.historyFileSave; }

u32 AdvDrawQueueFlush(GameContext& ctx) noexcept {
  ++ctx.pending.drawQueueFlush;
  // Nothing can be shown before layers exist: each entry is only freed.
  while (void* entry = QelListPop(ctx.callList, kCallListDrawQueue)) QelMemoryFree(entry);
  return 1;
}

void AdvForceRunNoWait(GameContext& ctx) noexcept {
  ++ctx.pending.forceRunNoWait;
  ctx.forceNoWait = 1;
  QelDebugPrintf(10, 0, "force run_no_wait");
  AdvDrawQueueFlush(ctx);
}
