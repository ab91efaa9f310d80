// Layer records, their lifecycle, the per-frame update and placement.
#include "graphics/layers.h"

#include <cstring>

#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/layer_internal.h"
#include "graphics/raster_effects.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

namespace {

// One list per layer, kept outside the records so that zeroing a record with memset cannot destroy
// a list. A record points to its entry, which also lets AdvLayerNumberOf recover the layer number
// by pointer subtraction.
LayerTextList g_texts[kLayerCount];

// The old sprite a record holds for a transition not started yet: nobody
// else will release it.
u32 HeldOldSprite(const LayerRecord& r) noexcept {
  if (r.holder == 0 || r.oldSprite == 0) return 0;
  // The slot already shows the old sprite and will release it itself; returning it here as well
  // would release it twice.
  if (r.slot != nullptr && r.slot->sprite == r.oldSprite) return 0;
  return r.oldSprite;
}

void ZeroShake(LayerRecord& r) noexcept {
  r.shakeType = r.shakeAmplitude = r.shakeDuration = r.shakeStart = 0;
}

// One shake step: QelRandomEx() % amplitude - amplitude / 2.  An amplitude
// below 1 (a corrupt save) counts as 1; 64 bits keep the sums exact.
i32 ShakeValue(u32 amplitude) noexcept {
  // For example, amplitude 10 and a random 17 give 7 - 5 = 2; amplitude 1 gives 0.
  i64 a = static_cast<i32>(amplitude);
  if (a < 1) a = 1;
  return static_cast<i32>(static_cast<i64>(QelRandomEx()) % a - (a >> 1));
}

// Child layer of a link entry, -1 for none or an unusable number.
i32 ChildOf(const ImageOp& op, i32 owner) noexcept {
  if ((op.kind & kImageOpChildLink) == 0) return -1;
  // A layer that names itself is refused too, so no layer copies its own shake or follows its own
  // slot.
  if (op.source >= kLayerCount || static_cast<i32>(op.source) == owner) return -1;
  return static_cast<i32>(op.source);
}

void UpdateShake(GameContext& ctx, LayerRecord& r, i32 layer) noexcept {
  // Duration 0xFFFFFFFF never runs out. Otherwise a shake started at 1000 with duration 500 ends
  // at the first update at 1500 or later.
  if (r.shakeDuration != 0xFFFFFFFFu && QeltimeGetTime() - r.shakeStart >= r.shakeDuration) {
    r.flags &= ~kLayerFlagShaking;
    ZeroShake(r);
    // The children lose their shake values but keep their flags. A child still flagged as shaking
    // then has duration 0 and ends at its own next update.
    for (const ImageOp& op : r.ops) {
      const i32 child = ChildOf(op, layer);
      if (child >= 0) ZeroShake(ctx.layers[child]);
    }
    return;
  }
  i32* shake = r.slot->frame.shake;
  // Steps are added to what frame.shake holds, not stored over it. Type 2 draws a separate random
  // value for each axis, and an unknown type leaves before the children are touched.
  switch (r.shakeType) {
    case 0:
      shake[1] += ShakeValue(r.shakeAmplitude);
      break;
    case 1:
      shake[0] += ShakeValue(r.shakeAmplitude);
      break;
    case 2:
      shake[0] += ShakeValue(r.shakeAmplitude);
      shake[1] += ShakeValue(r.shakeAmplitude);
      break;
    default:
      return;
  }
  // Children copy the owner's value instead of drawing their own, so the group moves as one. The
  // axis the type does not shake keeps the child's own value.
  for (const ImageOp& op : r.ops) {
    const i32 child = ChildOf(op, layer);
    if (child < 0 || ctx.layers[child].slot == nullptr) continue;
    i32* childShake = ctx.layers[child].slot->frame.shake;
    if (r.shakeType != 0) childShake[0] = shake[0];
    if (r.shakeType != 1) childShake[1] = shake[1];
  }
}

void UpdateTransition(LayerRecord& r) noexcept {
  if (r.transitionState == kLayerTransitionNone || r.transitionHandle == 0) return;
  if (QelSpriteGetTransitionState(r.transitionHandle) != kQelTransitionFinished) return;
  QelSpriteCancelTransition(r.transitionHandle);
  if (r.transitionState == kLayerTransitionClear) {
    // Emptied before the clear so that the slot is released without a sprite. HeldOldSprite then
    // no longer matches the slot and still finds an old sprite that the record holds.
    if (r.slot != nullptr) r.slot->sprite = 0;
    AdvLayerClear(r);
    return;
  }
  // The handle stays in the record, and AdvLayerTransitionHandle gives it out again for the next
  // transition.
  r.transitionState = kLayerTransitionNone;
}

}  // namespace

// ---- shared with the other layer files ------------------------------------

LayerTextList* AdvLayerTextTable() noexcept { return g_texts; }

// Tries three sources in turn: the text list pointer, the position in the current context's array,
// and the slot index. The first also works for a record outside that array, as long as it is bound
// to a list.
i32 AdvLayerNumberOf(const LayerRecord& record) noexcept {
  if (record.texts >= g_texts && record.texts < g_texts + kLayerCount)
    return static_cast<i32>(record.texts - g_texts);
  if (const GameContext* ctx = AdvGameContextGet()) {
    const i32 n = AdvLayerIndexOf(*ctx, &record);
    if (n >= 0) return n;
  }
  if (record.slot != nullptr && record.slot->index >= kSystemSlotCount &&
      record.slot->index < kSystemSlotCount + kLayerSlotCount)
    return static_cast<i32>(record.slot->index - kSystemSlotCount);
  return -1;
}

// Both the list the record was bound to and the layer's own list are emptied, before memset wipes
// the pointer. With layer -1 the record ends up without a list.
void AdvLayerZero(LayerRecord& record, i32 layer) noexcept {
  LayerTextList* texts = layer >= 0 && static_cast<u32>(layer) < kLayerCount ? &g_texts[layer] : nullptr;
  if (record.texts != nullptr) record.texts->clear();
  if (texts != nullptr) texts->clear();
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.texts = texts;
}

// ---- records and lifecycle ------------------------------------------------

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

void AdvLayerClear(LayerRecord& record) noexcept {
  // Taken first, because the number may have to come from the slot, which is released below.
  const i32 layer = AdvLayerNumberOf(record);
  AdvLayerAsyncForget(record);
  AdvFxRelease(record.fx);
  // Must come before the slot release, since HeldOldSprite compares against the slot's sprite.
  if (const u32 old = HeldOldSprite(record)) QelSpriteRelease(QelRenderGetActive(), old);
  AdvGraphicSlotRelease(record.slot);
  QelSpriteReleaseTransitionHandle(record.transitionHandle);
  AdvLayerZero(record, layer);
}

u32 AdvLayerRelease(GameContext& ctx, LayerRecord& record) noexcept {
  const i32 layer = AdvLayerNumberOf(record);
  // Waits before the slot's sprite is examined, because the worker may still fill the slot
  // meanwhile. The forget that follows drops a load that outlasted the wait.
  if ((record.flags & kLayerFlagAsync) != 0) AdvLayerAsyncWait(record);
  AdvLayerAsyncForget(record);
  if (record.transitionState == kLayerTransitionClear && record.slot != nullptr && record.slot->sprite == 0) {
    // Put the faded picture back so that it leaves with the slot.
    record.slot->sprite = record.oldSprite;
  } else if (const u32 old = HeldOldSprite(record)) {
    // Queued, where AdvLayerClear releases at once, so the old sprite goes together with the freed
    // slot's sprite.
    AdvDrawQueuePush(ctx, kDrawQueueSpriteRelease, old);
  }
  AdvFxRelease(record.fx);
  AdvGraphicSlotFree(ctx, record.slot);
  QelSpriteReleaseTransitionHandle(record.transitionHandle);
  AdvLayerZero(record, layer);
  return 1;
}

void AdvLayerResetAll(GameContext& ctx) noexcept {
  for (u32 i = 0; i < kLayerCount; ++i) {
    // Bound before the clear, so that AdvLayerNumberOf finds the layer through the list even if
    // ctx is not the current context.
    ctx.layers[i].texts = &g_texts[i];
    AdvLayerClear(ctx.layers[i]);
  }
  // All bits set makes each face's layer -1, which AdvFaceShowAll skips as unbound.
  std::memset(ctx.faces, 0xFF, sizeof ctx.faces);
}

u32 AdvLayerCancelTransition(LayerRecord& record) noexcept {
  if (record.transitionState == kLayerTransitionNone) return 1;
  // A refusal returns before anything in the record has changed. Without a handle QEL is not asked
  // and only the record is tidied.
  if (record.transitionHandle != 0 && QelSpriteCancelTransition(record.transitionHandle) == 0) return 0;
  if (record.transitionState == kLayerTransitionClear) {
    if (record.slot != nullptr) record.slot->sprite = 0;
    AdvLayerClear(record);
    return 1;
  }
  // The held sprite is looked up before holder and oldSprite are zeroed, as it is found through
  // them. The slot keeps its present sprite.
  if (const u32 old = HeldOldSprite(record)) QelSpriteRelease(QelRenderGetActive(), old);
  record.holder = 0;
  record.newSprite = 0;
  record.oldSprite = 0;
  record.transitionState = kLayerTransitionNone;
  return 1;
}

u32 AdvLayerTransitionHandle(LayerRecord& record) noexcept {
  // A failure is not remembered: the handle stays 0 and the next call tries again.
  if (record.transitionHandle == 0) {
    record.transitionHandle = QelSpriteCreateTransitionHandle();
    if (record.transitionHandle == 0) QelDebugPrintf(0, 0, "sprite create transition handle error");
  }
  return record.transitionHandle;
}

void AdvLayerUpdateFrame(GameContext& ctx) noexcept {
  for (u32 i = 0; i < kLayerCount; ++i) {
    LayerRecord& r = ctx.layers[i];
    if (r.slot == nullptr) continue;
    if ((r.flags & kLayerFlagShaking) != 0) UpdateShake(ctx, r, static_cast<i32>(i));
    UpdateTransition(r);
  }
  // A second pass, because a clear transition that ended in the first may have emptied the slot of
  // an owner or a child.
  for (u32 i = 0; i < kLayerSavedCount; ++i) {
    const LayerRecord& r = ctx.layers[i];
    if (r.slot == nullptr || (r.flags & kLayerFlagOpLog) == 0) continue;
    for (const ImageOp& op : r.ops) {
      const i32 child = ChildOf(op, static_cast<i32>(i));
      if (child >= 0 && ctx.layers[child].slot != nullptr) AdvGraphicSlotFollow(*ctx.layers[child].slot, *r.slot);
    }
  }
}

void AdvFaceShowAll(GameContext& ctx, u32 show) noexcept {
  for (const FaceSlot& face : ctx.faces) {
    if (face.layer < 0 || static_cast<u32>(face.layer) >= kLayerCount) continue;
    const LayerRecord& r = ctx.layers[face.layer];
    if (r.slot == nullptr) continue;
    if (r.transitionState != kLayerTransitionNone && r.oldSprite != 0) QelSpriteViewCtrl(r.oldSprite, show);
    QelSpriteViewCtrl(r.slot->sprite, show);
  }
}

// ---- placement ------------------------------------------------------------

i32 AdvLayerPriority(const GameContext& ctx, i32 layer, i32 datPriority) noexcept {
  // With base 0, layer 127 at datPriority 1 gives 5006 and layer 0 at datPriority 0 gives 4999:
  // one step of 134 outweighs the whole range of 128 layers.
  return ctx.layerPriorityBase - layer + 4999 + datPriority * kLayerPriorityStep;
}

void AdvPosCodeToPixel(u32 sprite, i32 xCode, i32 yCode, i32& x, i32& y) noexcept {
  QelSpriteInfo info{};
  QelSpriteGetInfo(sprite, &info);
  const i32 w = static_cast<i32>(info.textureW);
  const i32 h = static_cast<i32>(info.textureH);
  const i32 W = ScreenWidth;
  const i32 H = ScreenHeight;
  if (GridPositions != 0) {
    // Codes 0..20 put the picture's centre on a grid line. At W = 1280 the step is 64, so code 10
    // centres on 640. Codes outside the range place the picture just beyond the left or right
    // edge.
    x = xCode < 0 ? -w : xCode <= 20 ? W / 20 * xCode - (w >> 1) : W;
  } else {
    // Here the grid starts at code 1: at W = 800 code 5 gives 100 * 4 = 400 as the centre, while 0
    // and below lie off the left edge.
    x = xCode <= 0 ? -w : xCode <= 9 ? W / 8 * (xCode - 1) - (w >> 1) : W;
  }
  switch (yCode) {
    case 0:
      y = 0;
      break;
    case 1:
      // Only the upper half shows: with H = 600 and h = 400, y is 400 and the lower 200 rows fall
      // below the screen.
      y = H - (h >> 1);
      break;
    case 2:
      y = H - h;
      break;
    default:
      // Not a defined code: scripts were tuned against the x result here.
      y = x;
      break;
  }
}

void AdvPosCodeToPixelF(u32 sprite, i32 xCode, i32 yCode, float& x, float& y) noexcept {
  i32 ix = 0, iy = 0;
  AdvPosCodeToPixel(sprite, xCode, yCode, ix, iy);
  x = static_cast<float>(ix);
  y = static_cast<float>(iy);
}

u32 AdvLayerImageName(GameContext& ctx, u32 imageNo, char (&name)[33]) noexcept {
  std::memset(name, 0, sizeof name);
  const i32 index = AdvImageNoToSlot(imageNo);
  const GraphicSlot* slot = AdvGraphicSlotFromIndex(index);
  // A slot without a prev link counts as no object.
  if (slot == nullptr || slot->prev == nullptr) return 0;
  bool hasPicture = slot->picture != 0;
  // In a layer slot picture 0 does not yet mean empty; the record's pictureSet decides, provided
  // the record still owns this very slot.
  if (!hasPicture && index >= static_cast<i32>(kSystemSlotCount) &&
      index < static_cast<i32>(kSystemSlotCount + kLayerSlotCount)) {
    const LayerRecord& r = ctx.layers[index - kSystemSlotCount];
    hasPicture = r.slot == slot && r.pictureSet != 0;
  }
  if (!hasPicture) return 0;
  if ((slot->picture & 0x10000000u) != 0) {
    std::memcpy(name, slot->name, 32);
  } else {
    AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name), slot->picture, 0);
  }
  // A stored name may fill all 32 bytes without a NUL, so the end is set here for both sources.
  name[32] = '\0';
  return 1;
}
