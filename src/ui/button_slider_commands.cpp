// Sliders: a button whose sprite the player drags along one axis within
// 0..max.  The knob's position is the button slot's local offset on that
// axis (kept as i32 and as f32), so it is saved with the button.
#include <algorithm>
#include <limits>

#include "core/command_table.h"
#include "core/operands.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sprite.h"
#include "ui/button_checks.h"
#include "ui/button_commands.h"

namespace {

constexpr u32 kSlideKey = kQelKeyClick;

struct SlideArgs {
  i32 group, number;
};

// The signed check with the command's "over ID" / "over NO" lines; false
// when either fails (the command still returns 1).
bool SlideCheck(const char* name, SlideArgs a) noexcept {
  if (!AdvButtonGroupInRange(a.group)) {
    QelDebugPrintf(0, 0, "%s  %d, %d over ID", name, a.group, a.number);
    return false;
  }
  if (!AdvButtonNumberInRange(a.number)) {
    QelDebugPrintf(0, 0, "%s  %d, %d over NO", name, a.group, a.number);
    return false;
  }
  return true;
}

SlideArgs PopSlideArgs(GameContext& ctx) noexcept {
  SlideArgs a{};
  a.group = AdvStackPop(ctx);
  a.number = AdvStackPop(ctx);
  return a;
}

void SetOffset(GraphicSlot& slot, u32 axis, i32 v, float f) noexcept {
  slot.localPos[axis] = v;
  slot.localFpos[axis] = f;
}

i32 ClampToI32(i64 v) noexcept {
  return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

u32 btn_slide_get(GameContext& ctx) noexcept {
  const SlideArgs a = PopSlideArgs(ctx);
  // A negative range has no room for the knob: it sits at 0.
  const i32 max = std::max(AdvStackPop(ctx), 0);
  const i32 axis = AdvStackPop(ctx);
  const i32 step = AdvStackPop(ctx);
  if (!SlideCheck("btn_slide_get", a)) return 1;
  ButtonSlot* b = AdvButtonFind(ctx, a.group, a.number);
  if (b == nullptr || (axis != 0 && axis != 1)) return 1;
  GraphicSlot& slot = *b->slot;
  QelSpriteInfo info{};
  QelSpriteGetInfo(slot.sprite, &info);
  const u32 at = static_cast<u32>(axis);
  const i32 m = axis == 0 ? QelInputGetMouseX() : QelInputGetMouseY();
  if (m == -1) {
    // The mouse is outside the window: the knob stays where it is.
    AdvResultSet(ctx, slot.localPos[at]);
    return 1;
  }
  const u32 half = (axis == 0 ? info.shownW : info.shownH) >> 1;
  const i64 raw = i64{m} - i64{half} - i64{slot.pos[at]};
  i32 v = static_cast<i32>(std::clamp<i64>(raw, 0, max));
  AdvResultSet(ctx, v);
  if (axis == 1 && step != 0) {
    // The y knob snaps by one hundredth of the range; the reported value is
    // the one before the snap, and the snap never leaves the range.
    const i32 range = std::max(max, 100);
    const i32 s = range / 100;
    if (v != range && s > 0) v = std::min(v + v % s, max);
  }
  SetOffset(slot, at, v, static_cast<float>(v));
  return 1;
}

u32 btn_slide_set(GameContext& ctx) noexcept {
  const SlideArgs s = PopSlideArgs(ctx);
  const i32 a = AdvStackPop(ctx);
  const i32 axis = AdvStackPop(ctx);
  const i32 b = AdvStackPop(ctx);
  if (!SlideCheck("btn_slide_set", s)) return 1;
  ButtonSlot* button = AdvButtonFind(ctx, s.group, s.number);
  if (button == nullptr) return 1;
  // a percent of b: the product of two words needs 64 bits.
  const i64 product = i64{a} * i64{b};
  const float f = static_cast<float>(static_cast<double>(product) / 100.0);
  SetOffset(*button->slot, axis == 0 ? 0 : 1, ClampToI32(product / 100), f);
  return 1;
}

u32 btn_slide_begin(GameContext& ctx) noexcept {
  const SlideArgs a = PopSlideArgs(ctx);
  if (!SlideCheck("btn_slide_begin", a)) return 1;
  // A drag begins only while the click that started it is still held.
  const bool held = (QelInputGetKeyOn() & kSlideKey) != 0 && (QelInputGetKeyPull() & kSlideKey) == 0;
  ctx.buttons.groups[a.group].slideEnded = held ? 0 : 1;
  return 1;
}

u32 btn_slide_end(GameContext& ctx) noexcept {
  const SlideArgs a = PopSlideArgs(ctx);
  if (!SlideCheck("btn_slide_end", a)) return 1;
  ButtonGroup& group = ctx.buttons.groups[a.group];
  if ((QelInputGetKeyPull() & kSlideKey) == 0 && group.slideEnded == 0) {
    // Still dragging: the script goes on in the next frame.
    AdvResultSet(ctx, 0);
    ctx.run.yield.store(1, std::memory_order_relaxed);
    return 1;
  }
  group.slideEnded = 1;
  AdvResultSet(ctx, -1);
  return 1;
}

}  // namespace

void RegisterButtonSliderCommands() noexcept {
  ADV_COMMAND(btn_slide_get);
  ADV_COMMAND(btn_slide_set);
  ADV_COMMAND(btn_slide_begin);
  ADV_COMMAND(btn_slide_end);
}
