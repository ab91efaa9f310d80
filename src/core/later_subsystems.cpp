#include "core/later_subsystems.h"

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "core/run_context.h"

void AdvSnapshotWrite(GameContext& ctx) noexcept { ++ctx.pending.snapshotWrite; }

void AdvSnapshotRead(GameContext& ctx) noexcept { ++ctx.pending.snapshotRead; }

void AdvHistoryFileSave(GameContext& ctx) noexcept { ++ctx.pending.historyFileSave; }

u32 AdvDrawQueueFlush(GameContext& ctx) noexcept {
  ++ctx.pending.drawQueueFlush;
  // Nothing can be shown before layers exist: only the queued sprite
  // releases take effect; every other entry is just freed.
  while (void* block = QelListPop(ctx.callList, kCallListDrawQueue)) {
    const u32* entry = static_cast<const u32*>(block);
    if (entry[0] == kDrawQueueSpriteRelease) QelSpriteRelease(QelRenderGetActive(), entry[1]);
    QelMemoryFree(block);
  }
  return 1;
}

u32 AdvDrawQueuePush(GameContext& ctx, const u32 (&entry)[kDrawQueueEntryWords]) noexcept {
  auto* block = static_cast<u32*>(QelMemoryAlloc(kDrawQueueEntryWords * 4, 1));
  if (block == nullptr) {
    // "メモリ不足発生 : code[0x%08X]"
    QelErrorLogPrintf("\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x94\xad\x90\xb6 : code[0x%08X]", entry[0]);
    return 0;
  }
  for (u32 i = 0; i < kDrawQueueEntryWords; ++i) block[i] = entry[i];
  QelListPushLast(ctx.callList, block, kCallListDrawQueue);
  return 1;
}

void AdvForceRunNoWait(GameContext& ctx) noexcept {
  ++ctx.pending.forceRunNoWait;
  ctx.forceNoWait = 1;
  QelDebugPrintf(10, 0, "force run_no_wait");
  AdvDrawQueueFlush(ctx);
}
