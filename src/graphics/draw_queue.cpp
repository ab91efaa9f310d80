#include "graphics/draw_queue.h"

#include "core/call_list.h"
#include "core/run_context.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

u32 AdvDrawQueueFlush(GameContext& ctx) noexcept {
  ++ctx.pending.drawQueueFlush;
  while (void* block = QelListPop(ctx.callList, kCallListDrawQueue)) {
    const u32* entry = static_cast<const u32*>(block);
    if (entry[0] == kDrawQueueSpriteRelease) QelSpriteRelease(QelRenderGetActive(), entry[1]);
    QelMemoryFree(block);
  }
  return 1;
}

void AdvDrawQueueDiscard(GameContext& ctx) noexcept {
  while (void* block = QelListPop(ctx.callList, kCallListDrawQueue)) {
    const u32* entry = static_cast<const u32*>(block);
    if (entry[0] == kDrawQueueSpriteRelease) QelSpriteRelease(QelRenderGetActive(), entry[1]);
    QelMemoryFree(block);
  }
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

u32 AdvDrawQueuePush(GameContext& ctx, u32 code, u32 arg0, u32 arg1, u32 arg2) noexcept {
  const u32 entry[kDrawQueueEntryWords] = {code, arg0, arg1, arg2};
  return AdvDrawQueuePush(ctx, entry);
}

void AdvForceRunNoWait(GameContext& ctx) noexcept {
  ++ctx.pending.forceRunNoWait;
  ctx.forceNoWait = 1;
  QelDebugPrintf(10, 0, "force run_no_wait");
  AdvDrawQueueFlush(ctx);
}

u32 run(GameContext&) noexcept { return 1; }
u32 run_no_wait(GameContext&) noexcept { return 1; }
u32 run_stack(GameContext&) noexcept { return 1; }
