#include "graphics/layers.h"

#include "platform/qel/qel_debug.h"

// Filled in piece by piece; until then every entry point is inert.

LayerRecord* AdvLayerGet(GameContext& ctx, i32 layer) noexcept {
  return layer >= 0 && static_cast<u32>(layer) < kLayerCount ? &ctx.layers[layer] : nullptr;
}
i32 AdvLayerIndexOf(const GameContext& ctx, const LayerRecord* record) noexcept {
  if (record < ctx.layers || record >= ctx.layers + kLayerCount) return -1;
  return static_cast<i32>(record - ctx.layers);
}
bool AdvLayerCheck(i32 layer) noexcept {
  if (layer >= 0 && static_cast<u32>(layer) < kLayerCount) return true;
  QelDebugPrintf(0, 0, kGraphRangeErrorFormat, layer);
  return false;
}
void AdvLayerClear(LayerRecord&) noexcept {}
u32 AdvLayerRelease(GameContext&, LayerRecord&) noexcept { return 1; }
void AdvLayerResetAll(GameContext& ctx) noexcept { ++ctx.pending.layerResetAll; }
u32 AdvLayerCancelTransition(LayerRecord&) noexcept { return 1; }
u32 AdvLayerTransitionHandle(LayerRecord&) noexcept { return 0; }
void AdvLayerUpdateFrame(GameContext& ctx) noexcept { ++ctx.pending.layerUpdateFrame; }
void AdvFaceShowAll(GameContext&, u32) noexcept {}
i32 AdvLayerPriority(const GameContext& ctx, i32 layer, i32 datPriority) noexcept {
  return ctx.layerPriorityBase - layer + 4999 + datPriority * kLayerPriorityStep;
}
void AdvPosCodeToPixel(u32, i32, i32, i32& x, i32& y) noexcept { x = y = 0; }
void AdvPosCodeToPixelF(u32, i32, i32, float& x, float& y) noexcept { x = y = 0; }
u32 AdvLayerImageName(GameContext&, u32, char (&name)[33]) noexcept {
  name[0] = 0;
  return 0;
}
u32 AdvLayerLoadAsync(GameContext&, i32, u32, u32) noexcept { return 0; }
u32 AdvLayerLoadWait(GameContext&, i32) noexcept { return 0; }
u32 AdvImageOpExecute(GameContext&, LayerRecord&, u32) noexcept { return 1; }
void AdvImageOpReplay(GameContext&, LayerRecord&) noexcept {}
void AdvGraphicSave(GameContext&) noexcept {}
bool AdvGraphicLoad(GameContext&) noexcept { return true; }
