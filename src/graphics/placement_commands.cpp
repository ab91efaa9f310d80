// The layer commands that place pictures and set their look: position,
// rotation, scale, colour, rectangle, centre, render mode, filters, shake,
// the priority base, child links, the sprite's engine words, and the getters
// that read them back.  They write the slot's base values or local offsets;
// the frame's sync hands them to the sprite, so no `run` is needed.
#include <cmath>
#include <cstdint>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory_record.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

namespace {

// "set_priorityで一番手前に設定されています" (Shift-JIS).
constexpr char kPriorityFrontLine[] =
    "set_priority\x82\xc5\x88\xea\x94\xd4\x8e\xe8\x91"
    "O\x82\xc9\x90\xdd\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7";

// The script's -1 cast to unsigned. sp_set_shake lets this duration start a shake even in the
// states where it drops timed ones.
constexpr u32 kShakeEndless = 0xFFFFFFFFu;
// Passes VariableOk only where the caller allows skipping: sp_get_pos accepts it for each axis,
// sp_get_rect does not.
constexpr i32 kNoVariable = -1;
// Inclusive bound: types 0 to 4 are accepted.
constexpr u32 kAspectTypeLast = 4;

// Only logs. The caller still has to return its own refusal after it.
void RangeError(i32 value) noexcept { QelDebugPrintf(0, 0, kGraphRangeErrorFormat, value); }

// Tests the fast-forward bit alone, so other skip states read as false here; sp_set_shake reacts
// to any nonzero skip state instead.
bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

// The slot of a layer argument already checked, null when the layer is empty.
GraphicSlot* LayerSlot(GameContext& ctx, i32 layer) noexcept { return ctx.layers[layer].slot; }

// The pool slot an object argument names (live or not), null when the
// number does not decode (AdvImageNoToSlot logs it).
GraphicSlot* ObjectSlot(u32 object) noexcept { return AdvGraphicSlotFromIndex(AdvImageNoToSlot(object)); }

// A number can decode to a pool slot that is not in use; a set prev link is what marks the slot as
// live. The object setters change nothing on a slot without it.
bool Live(const GraphicSlot* slot) noexcept { return slot != nullptr && slot->prev != nullptr; }

// The live slot of an object argument, null for none.
GraphicSlot* LiveObjectSlot(u32 object) noexcept {
  GraphicSlot* slot = ObjectSlot(object);
  return Live(slot) ? slot : nullptr;
}

// Integer and float copies are written together because sp_set_pos_move later adds to each
// separately, and they would drift apart if one started out stale. The depth in index 2 is left
// alone.
void SetBasePosition(GraphicSlot& slot, i32 x, i32 y) noexcept {
  slot.pos[0] = x, slot.pos[1] = y;
  slot.fpos[0] = static_cast<float>(x), slot.fpos[1] = static_cast<float>(y);
}

// Turns percent into a factor, so 150 becomes 1.5. The local offsets are zeroed as well, so one
// left by sp_set_child does not add to the new base.
void SetBaseScale(GraphicSlot& slot, i32 xPercent, i32 yPercent) noexcept {
  slot.scale[0] = static_cast<float>(xPercent) / 100.0f;
  slot.scale[1] = static_cast<float>(yPercent) / 100.0f;
  slot.localScale[0] = slot.localScale[1] = 0;
}

// The scale getters' percent: the stored f32 widened to double, so a scale
// set from a whole percent reads back as that percent.
i32 ScalePercent(float scale) noexcept {
  // The added 0.005 is half a percent and makes the truncation round to nearest for positive
  // scales. 115 percent is stored as about 1.14999998; with the half added it becomes about 115.5
  // and truncates to 115, where a bare truncation would give 114.
  return static_cast<i32>(std::trunc((static_cast<double>(scale) + 0.005) * 100.0));
}

// A getter's object that does not decode: -1 and the "not image" line.
bool GetterSlot(GameContext& ctx, u32 object, const char* command, const GraphicSlot*& slot) noexcept {
  // The slot need not be live, so a getter can read the stored values of an unused one. On failure
  // the result is already set to -1, which is why the callers just return 1.
  slot = ObjectSlot(object);
  if (slot != nullptr) return true;
  QelDebugPrintf(0, 0, "not image : %s %d", command, static_cast<i32>(object));
  AdvResultSet(ctx, -1);
  return false;
}

// A TempMemory range [first, first + count) a getter writes: -1 skips it,
// anything else outside the memory is refused.
bool VariableOk(i32 first, i32 count, bool skippable) noexcept {
  if (skippable && first == kNoVariable) return true;
  // Subtracting count from the constant, not adding it to first, keeps a huge first from
  // overflowing. With count 4 the highest start accepted is the memory size minus 4, whose fourth
  // word is the last one.
  if (first >= 0 && first <= static_cast<i32>(kTempMemoryWords) - count) return true;
  RangeError(first);
  return false;
}

// The sprite's engine words: read, changed, written back.
template <typename Change>
u32 SpriteInfoChange(GameContext& ctx, i32 layer, Change change) noexcept {
  // A bad layer number returns 0, while an empty layer or a failed read returns 1 and changes
  // nothing.
  if (!AdvLayerCheck(layer)) return 0;
  const GraphicSlot* slot = LayerSlot(ctx, layer);
  if (slot == nullptr) return 1;
  // The whole struct goes back to the sprite, so it must be filled from the sprite first. Writing
  // after a failed read would replace the untouched words with these zeros.
  QelSpriteInfo info{};
  if (!QelSpriteGetInfo(slot->sprite, &info)) return 1;
  change(info);
  QelSpriteSetInfo(slot->sprite, &info);
  return 1;
}

}  // namespace

// Both arguments are popped before the layer check, as in the other commands here, so a refused
// call still takes its full set off the stack. The x argument is a position code resolved against
// the sprite, not a pixel; sp_set_pos_ex takes pixels.
static u32 sp_set_pos(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 xCode = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = LayerSlot(ctx, layer)) {
    i32 x = 0, y = 0;
    AdvPosCodeToPixel(slot->sprite, xCode, 2, x, y);  // y code 2: the bottom edge
    SetBasePosition(*slot, x, y);
  }
  QelDebugPrintf(10, 0, "sp_set_pos %d, %d", layer, xCode);
  return 1;
}

static u32 sp_set_alpha(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 alpha = AdvStackPop(ctx);
  if (GraphicSlot* slot = LiveObjectSlot(object)) {
    // Only the low byte counts: 300 is stored as 44 and -1 as 255. The lower 24 colour bits are
    // kept.
    slot->colour = (slot->colour & 0x00FFFFFFu) | (static_cast<u32>(alpha) & 0xFFu) << 24;
    // Index 0 is the offset of the top byte, the order in which sp_set_child fills this array, so
    // an old alpha offset does not linger over the new value.
    slot->localColour[0] = 0;
  }
  if (object >= 4096)
    QelDebugPrintf(10, 0, "sp_set_alpha  0x%x, %d", object, alpha);
  else
    QelDebugPrintf(10, 0, "sp_set_alpha  %d, %d", static_cast<i32>(object), alpha);
  return 1;
}

// Moves the base by n steps from where it stands instead of setting it, so calls with 1 and then 2
// leave it three steps up.
static u32 set_priority(GameContext& ctx) noexcept {
  const i32 n = AdvStackPop(ctx);
  // Worked out in 64 bits, so a large n cannot wrap round and slip past the range test. The bounds
  // accept a base of -5000 and refuse -5001, and the accepted range fits the 32-bit field.
  const i64 base = i64{ctx.layerPriorityBase} + i64{kLayerPriorityStep} * n;
  // Tested on the base the command would make, so that a base moved before
  // is judged by where it ends up.
  if (5000 + base < 0 || base > INT32_MAX - 5000) {
    QelDebugPrintf(0, 0, kPriorityFrontLine);
    return 0;
  }
  ctx.layerPriorityBase = static_cast<i32>(base);
  QelDebugPrintf(10, 0, "set_priority %d", n);
  return 1;
}

// Gives the accumulated base itself, not the n last passed to set_priority; the two differ by the
// step factor and by earlier moves.
static u32 get_priority(GameContext& ctx) noexcept {
  AdvResultSet(ctx, ctx.layerPriorityBase);
  return 1;
}

static u32 sp_set_center(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  // Goes straight to the sprite; the slot keeps no copy of the centre here.
  if (const GraphicSlot* slot = LayerSlot(ctx, layer)) QelSpriteSetCenterOffset(slot->sprite, x, y);
  QelDebugPrintf(10, 0, "sp_set_center  %d, %d, %d", layer, x, y);
  return 1;
}

static u32 set_filter(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  i32 filter = AdvStackPop(ctx);
  // Layer -1 means every layer, so it has to bypass the range check.
  if (layer != -1 && !AdvLayerCheck(layer)) return 0;
  // An unknown filter number falls back to 0, which keeps the table index in range and makes the
  // call a removal instead of an error.
  if (filter < 0 || filter >= static_cast<i32>(kLayerFilterCount)) filter = 0;
  const u32 option = kLayerFilterOptions[filter];
  const bool draw = !FastForwarding(ctx);
  // Shared by the single-layer and all-layer paths; empty layers are passed over, so their flags
  // do not change.
  const auto apply = [&](LayerRecord& r) noexcept {
    if (r.slot == nullptr) return;
    // During fast-forward only the sprite call is left out. The flags below are still updated, so
    // the record keeps the filter choice. Bits accumulate there: filter 1 followed by filter 3,
    // both with nonzero options, leaves 0x0A set.
    if (draw) QelSpriteSetOption(r.slot->sprite, option);
    // Filter 0 removes every filter; the other flag bits stay.
    if (option != 0)
      r.flags |= 1u << filter;
    else
      r.flags &= ~kLayerFilterMask;
  };
  if (layer == -1) {
    for (LayerRecord& r : ctx.layers) apply(r);
  } else {
    apply(ctx.layers[layer]);
  }
  QelDebugPrintf(10, 0, "set_filter  %d, %d", layer, filter);
  return 1;
}

static u32 sp_set_pos_ex(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 z = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = LayerSlot(ctx, layer)) {
    SetBasePosition(*slot, x, y);
    // Depth also has an integer and a float copy, which must be set as a pair like x and y.
    slot->pos[2] = z;
    slot->fpos[2] = static_cast<float>(z);
  }
  QelDebugPrintf(10, 0, "sp_set_pos_ex %d, %d, %d, %d", layer, x, y, z);
  return 1;
}

static u32 sp_set_rect_pos(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = LayerSlot(ctx, layer)) {
    // The sprite moves its own rectangle and the result is read back into the slot. Without the
    // copy the slot would still hold the old rectangle, and the frame's sync would hand that one
    // over.
    slot->rectOn = 1;
    QelSpriteRectSetPos(slot->sprite, x, y);
    const QelRect rect = QelSpriteGetRect(slot->sprite);
    slot->rect[0] = rect.l, slot->rect[1] = rect.t, slot->rect[2] = rect.r, slot->rect[3] = rect.b;
  }
  QelDebugPrintf(10, 0, "sp_set_rect_pos %d, %d, %d", layer, x, y);
  return 1;
}

static u32 sp_set_render_mode(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 mode = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  // Script modes sit one below the engine's, so 0 is passed as 1 and -1 as 0. The cast comes
  // before the addition so that it is done in unsigned arithmetic.
  if (const GraphicSlot* slot = LayerSlot(ctx, layer)) QelSpriteSetRenderMode(slot->sprite, static_cast<u32>(mode) + 1);
  return 1;
}

static u32 sp_set_scale(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 percent = AdvStackPop(ctx);
  // An object that does not decode or is not live is skipped quietly; the command still logs and
  // returns 1.
  if (GraphicSlot* slot = LiveObjectSlot(object)) SetBaseScale(*slot, percent, percent);
  QelDebugPrintf(10, 0, "sp_set_scale  %d, %d", static_cast<i32>(object), percent);
  return 1;
}

static u32 sp_set_scale_xy(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = LayerSlot(ctx, layer)) SetBaseScale(*slot, x, y);
  QelDebugPrintf(10, 0, "sp_set_scale_xy  %d, %d", layer, x);
  return 1;
}

static u32 sp_set_rotate(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  // Braces guarantee left-to-right evaluation, so the pops land as x, y, z. Passing the same pops
  // as function arguments would leave their order open. The other array pops in these commands
  // rely on this too.
  const i32 rot[3] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  if (GraphicSlot* slot = LiveObjectSlot(object)) {
    // The local rotation is cleared with the base because sp_get_rotate returns their sum; after
    // this call it reads back exactly the values set.
    for (int i = 0; i < 3; ++i) {
      slot->rot[i] = rot[i];
      slot->frot[i] = static_cast<float>(rot[i]);
      slot->localRot[i] = 0;
      slot->localFrot[i] = 0;
    }
  }
  QelDebugPrintf(10, 0, "sp_set_rotate  %d, %d, %d, %d", static_cast<i32>(object), rot[0], rot[1], rot[2]);
  return 1;
}

static u32 sp_set_color(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const u32 colour = static_cast<u32>(AdvStackPop(ctx));
  if (GraphicSlot* slot = LiveObjectSlot(object)) {
    // The alpha byte of the argument is dropped and the slot's own kept: 0x12FF0000 over a slot
    // colour of 0x80FFFFFF gives 0x80FF0000.
    slot->colour = (slot->colour & 0xFF000000u) | (colour & 0x00FFFFFFu);
    slot->localColour[0] = 0;
  }
  QelDebugPrintf(10, 0, "sp_set_color  %d, 0x%08X", static_cast<i32>(object), colour);
  return 1;
}

static u32 sp_set_rect(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 rect[4] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = LayerSlot(ctx, layer)) {
    // Stored in the slot only, in the order left, top, right, bottom. The sprite is not touched
    // here, so sp_get_rect, which asks the sprite, does not see the change straight away.
    slot->rectOn = 1;
    for (int i = 0; i < 4; ++i) slot->rect[i] = rect[i];
  }
  QelDebugPrintf(10, 0, "sp_set_rect  %d, %d, %d, %d, %d", layer, rect[0], rect[1], rect[2], rect[3]);
  return 1;
}

static u32 sp_set_pos_move(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 d[3] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  if (GraphicSlot* slot = LiveObjectSlot(object)) {
    for (int i = 0; i < 3; ++i) {
      // Wraps like the script's own arithmetic instead of overflowing.
      slot->pos[i] = static_cast<i32>(static_cast<u32>(slot->pos[i]) + static_cast<u32>(d[i]));
      // The float copy is moved on its own instead of being rebuilt from the integer, so a
      // fraction it holds survives the move.
      slot->fpos[i] += static_cast<float>(d[i]);
    }
  }
  QelDebugPrintf(10, 0, "sp_set_pos_move  %d, %d, %d, %d", static_cast<i32>(object), d[0], d[1], d[2]);
  return 1;
}

// Writes the local offset and leaves the base position as it was, so it can be called repeatedly
// without adding up. A number that does not decode returns 0; a decoded slot that is not live
// returns 1 unchanged.
static u32 sp_set_pos_direct(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  GraphicSlot* slot = ObjectSlot(object);
  if (slot == nullptr) return 0;
  if (Live(slot)) {
    slot->localPos[0] = x, slot->localPos[1] = y;
    slot->localFpos[0] = static_cast<float>(x), slot->localFpos[1] = static_cast<float>(y);
  }
  return 1;
}

static u32 set_aspect_position_type(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 type = AdvStackPop(ctx);
  // Decoded before the type is checked, so a bad object number is logged even when the type is
  // refused too.
  const i32 index = AdvImageNoToSlot(object);
  if (type < 0 || static_cast<u32>(type) > kAspectTypeLast) {
    RangeError(type);
    return 0;
  }
  GraphicSlot* slot = AdvGraphicSlotFromIndex(index);
  // Live also covers the null slot of an index that did not decode; the command then still returns
  // 1.
  if (Live(slot)) slot->aspectType = static_cast<u32>(type);
  QelDebugPrintf(10, 0, "set_aspect_position_type %d, %d", index, type);
  return 1;
}

// ---- getters ----------------------------------------------------------------

static u32 sp_get_color(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_color", slot)) return 1;
  // Reads the base colour alone. Local colour offsets, such as those from sp_set_child, are not
  // included.
  const u32 colour = slot->colour & 0x00FFFFFFu;
  AdvResultSet(ctx, static_cast<i32>(colour));
  QelDebugPrintf(10, 0, "[0x%08X]sp_get_color %d", colour, static_cast<i32>(object));
  return 1;
}

static u32 sp_get_alpha(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_alpha", slot)) return 1;
  const i32 alpha = static_cast<i32>(slot->colour >> 24);
  AdvResultSet(ctx, alpha);
  QelDebugPrintf(10, 0, "sp_get_alpha %d, %d", static_cast<i32>(object), alpha);
  return 1;
}

static u32 sp_get_rotate(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 axis = AdvStackPop(ctx);
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_rotate", slot)) return 1;
  // An axis outside 0 to 2 does not fail: the object number itself becomes the result.
  if (axis < 0 || axis > 2) {
    AdvResultSet(ctx, static_cast<i32>(object));
    return 1;
  }
  // Base plus local offset, added unsigned so that the sum wraps instead of overflowing. It is not
  // reduced to a single turn.
  const i32 value = static_cast<i32>(static_cast<u32>(slot->rot[axis]) + static_cast<u32>(slot->localRot[axis]));
  AdvResultSet(ctx, value);
  static constexpr const char* kFormats[3] = {"sp_get_rotate [x] %d, %d", "sp_get_rotate [y] %d, %d",
                                              "sp_get_rotate [z] %d, %d"};
  QelDebugPrintf(10, 0, kFormats[axis], static_cast<i32>(object), value);
  return 1;
}

static u32 sp_get_pos(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 vars[3] = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  // All three destinations are checked before anything is written, so a refused call never leaves
  // a partly stored position.
  for (const i32 v : vars)
    if (!VariableOk(v, 1, true)) return 0;
  const GraphicSlot* slot = ObjectSlot(object);
  if (slot == nullptr) return 1;
  // The composed position is reported, not the bare base, so it need not equal what sp_set_pos_ex
  // stored. An object that does not decode returns 1 above with the variables untouched.
  const GraphicSlotComposed c = AdvGraphicSlotCompose(*slot, false);
  for (int i = 0; i < 3; ++i)
    if (i32* word = AdvTempMemoryRef(ctx, vars[i])) *word = c.pos[i];
  return 1;
}

static u32 sp_get_info_w(GameContext& ctx) noexcept {
  const GraphicSlot* slot = ObjectSlot(static_cast<u32>(AdvStackPop(ctx)));
  // Asks the sprite for its width. An object that does not decode gives -1 without the "not image"
  // line that GetterSlot would log.
  AdvResultSet(ctx, slot != nullptr ? QelSpriteGetWidth(slot->sprite) : -1);
  return 1;
}

static u32 sp_get_info_h(GameContext& ctx) noexcept {
  const GraphicSlot* slot = ObjectSlot(static_cast<u32>(AdvStackPop(ctx)));
  AdvResultSet(ctx, slot != nullptr ? QelSpriteGetHeight(slot->sprite) : -1);
  return 1;
}

static u32 sp_get_scale(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_scale", slot)) return 1;
  // Reports the horizontal scale only. After sp_set_scale_xy with 150 and 80, the 80 is seen only
  // through sp_get_scale_y.
  AdvResultSet(ctx, ScalePercent(AdvGraphicSlotGetScaleX(*slot)));
  return 1;
}

static u32 sp_get_scale_x(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_scale_x", slot)) return 1;
  AdvResultSet(ctx, ScalePercent(AdvGraphicSlotGetScaleX(*slot)));
  return 1;
}

static u32 sp_get_scale_y(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = nullptr;
  if (!GetterSlot(ctx, object, "sp_get_scale_y", slot)) return 1;
  AdvResultSet(ctx, ScalePercent(AdvGraphicSlotGetScaleY(*slot)));
  return 1;
}

static u32 sp_get_rect(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const i32 var = AdvStackPop(ctx);
  const GraphicSlot* slot = ObjectSlot(object);
  if (slot == nullptr) return 0;
  // Not skippable, because the four words are written as one block and -1 would index before the
  // memory.
  if (!VariableOk(var, 4, false)) return 0;
  const QelRect rect = QelSpriteGetRect(slot->sprite);
  // The direct pointer relies on the check above having covered four words: var 10 fills words 10
  // to 13.
  i32* words = &ctx.memory.TempMemory[var];
  words[0] = rect.l, words[1] = rect.t, words[2] = rect.r, words[3] = rect.b;
  QelDebugPrintf(10, 0, "sp_get_rect  %d, %d => %d, %d, %d, %d", static_cast<i32>(object), var, rect.l, rect.t, rect.r,
                 rect.b);
  return 1;
}

static u32 sp_set_value(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 value = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  // Kept on the layer record, not on the slot, so it can be set and read while the layer is empty.
  ctx.layers[layer].value = static_cast<u32>(value);
  return 1;
}

static u32 sp_get_value(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  AdvResultSet(ctx, static_cast<i32>(ctx.layers[layer].value));
  return 1;
}

// ---- shake and child links --------------------------------------------------

static u32 sp_set_shake(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 type = AdvStackPop(ctx);
  const i32 amplitude = AdvStackPop(ctx);
  const u32 duration = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  QelDebugPrintf(10, 0, "sp_set_shake %d, %d, %d, %d", layer, type, amplitude, static_cast<i32>(duration));
  LayerRecord& r = ctx.layers[layer];
  if (r.slot == nullptr) return 1;
  // Duration 0 stops the shake. The frame's current offset is zeroed too, or the picture could
  // stay displaced at the last shake position.
  if (duration == 0) {
    r.shakeType = r.shakeAmplitude = r.shakeDuration = r.shakeStart = 0;
    r.flags &= ~kLayerFlagShaking;
    r.slot->frame.shake[0] = r.slot->frame.shake[1] = 0;
    return 1;
  }
  // A timed shake is dropped during any kind of skip or with effects off, and one already running
  // is left as it is. Stopping is handled above, so it works in those states as well.
  if (duration != kShakeEndless && (AdvSkipIs(ctx) != 0 || QelEffectEnableIs() == 0)) return 1;
  r.shakeType = static_cast<u32>(type);
  r.flags |= kLayerFlagShaking;
  // A shake has a width of at least one pixel (the update divides by it).
  r.shakeAmplitude = amplitude < 1 ? 1u : static_cast<u32>(amplitude);
  r.shakeDuration = duration;
  // Taken anew at each accepted call, so repeating the command restarts the shake's time.
  r.shakeStart = QeltimeGetTime();
  return 1;
}

static u32 sp_set_child(GameContext& ctx) noexcept {
  const i32 parent = AdvStackPop(ctx);
  const i32 child = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 entry = AdvStackPop(ctx);
  if (!AdvLayerCheck(parent)) return 0;
  // Child -1 asks for the link in this entry to be removed, so it skips the layer check.
  if (child != -1 && !AdvLayerCheck(child)) return 0;
  // A layer following itself would add its offsets again every frame.
  if (child == parent || entry < 0 || entry >= static_cast<i32>(kImageOpCount)) {
    RangeError(child == parent ? child : entry);
    return 0;
  }
  QelDebugPrintf(10, 0, "sp_set_child %d, %d, %d, %d, %d", parent, child, x, y, entry);
  LayerRecord& p = ctx.layers[parent];
  if (p.slot == nullptr) return 1;
  ImageOp& op = p.ops[entry];
  if (child == -1) {
    // Clears the entire entry, whatever other kind bits it held. The child's local offsets stay as
    // they were.
    op.kind = 0;
    op.source = 0xFFFFFFFFu;
    // The parent's flag covers all its entries, so it may be dropped only when none is left in
    // use.
    bool any = false;
    for (const ImageOp& o : p.ops) any = any || o.kind != 0;
    if (!any) p.flags &= ~kLayerFlagOpLog;
    return 1;
  }
  GraphicSlot* c = ctx.layers[child].slot;
  if (c == nullptr) return 1;
  // Offsets are computed once, from the values at link time. For a child scale of 0.5 and a parent
  // scale of 2.0 the offset is 1.0 - 2.0 = -1.0, and adding the parent's 2.0 back gives the
  // product 1.0. A later sp_set_scale or sp_set_rotate on the child clears its offsets again.
  const GraphicSlot& ps = *p.slot;
  // Offsets from the parent's values that the follow adds back: the child's
  // composed scale becomes the product, its rotation and colour its own.
  for (int i = 0; i < 2; ++i) c->localScale[i] = c->scale[i] * ps.scale[i] - ps.scale[i];
  // With the child at 30 and the parent at 90 the offset is -60, which brings the child back to 30
  // once the parent's rotation is added.
  for (int i = 0; i < 3; ++i) {
    c->localRot[i] = c->rot[i] - ps.rot[i];
    c->localFrot[i] = c->frot[i] - ps.frot[i];
  }
  // Takes the bytes from the top down, alpha first, and measures each from 255, not from the
  // parent's colour. A byte of 0x80 gives -127, and the range -255 to 0 fits the 16-bit field.
  for (int i = 0; i < 4; ++i) {
    const i32 channel = static_cast<i32>(c->colour >> (24 - 8 * i) & 0xFFu);
    c->localColour[i] = static_cast<i16>(channel - 255);
  }
  // x and y are stored as the child's offset as given; its base position is not used or changed.
  c->localPos[0] = x, c->localPos[1] = y;
  c->localFpos[0] = static_cast<float>(x), c->localFpos[1] = static_cast<float>(y);
  // Added with OR so that other kinds already in the entry survive. The source is the child's
  // layer number, not its slot.
  op.kind |= kImageOpChildLink;
  op.source = static_cast<u32>(child);
  p.flags |= kLayerFlagOpLog;
  return 1;
}

// ---- the sprite's engine words ----------------------------------------------

static u32 sp_set_info_a(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  return SpriteInfoChange(ctx, layer, [&](QelSpriteInfo& info) noexcept { info.infoA = value; });
}

static u32 sp_set_info_xy(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  // Both coordinates change within one read and write of the sprite's words.
  return SpriteInfoChange(ctx, layer, [&](QelSpriteInfo& info) noexcept {
    info.infoX = static_cast<float>(x);
    info.infoY = static_cast<float>(y);
  });
}

static u32 sp_set_info_b(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  return SpriteInfoChange(ctx, layer, [&](QelSpriteInfo& info) noexcept { info.infoB = value; });
}

// The command functions are static, so this list is the only place that hands them out; a new
// command missing from it cannot be reached.
void RegisterPlacementCommands() noexcept {
  ADV_COMMAND(sp_set_pos);
  ADV_COMMAND(sp_set_alpha);
  ADV_COMMAND(set_priority);
  ADV_COMMAND(get_priority);
  ADV_COMMAND(sp_set_center);
  ADV_COMMAND(set_filter);
  ADV_COMMAND(sp_set_pos_ex);
  ADV_COMMAND(sp_set_rect_pos);
  ADV_COMMAND(sp_set_render_mode);
  ADV_COMMAND(sp_set_scale);
  ADV_COMMAND(sp_set_scale_xy);
  ADV_COMMAND(sp_set_rotate);
  ADV_COMMAND(sp_set_color);
  ADV_COMMAND(sp_set_rect);
  ADV_COMMAND(sp_set_pos_move);
  ADV_COMMAND(sp_set_pos_direct);
  ADV_COMMAND(set_aspect_position_type);
  ADV_COMMAND(sp_get_color);
  ADV_COMMAND(sp_get_alpha);
  ADV_COMMAND(sp_get_rotate);
  ADV_COMMAND(sp_get_pos);
  ADV_COMMAND(sp_get_info_w);
  ADV_COMMAND(sp_get_info_h);
  ADV_COMMAND(sp_get_scale);
  ADV_COMMAND(sp_get_scale_x);
  ADV_COMMAND(sp_get_scale_y);
  ADV_COMMAND(sp_get_rect);
  ADV_COMMAND(sp_set_value);
  ADV_COMMAND(sp_get_value);
  ADV_COMMAND(sp_set_shake);
  ADV_COMMAND(sp_set_child);
  ADV_COMMAND(sp_set_info_a);
  ADV_COMMAND(sp_set_info_xy);
  ADV_COMMAND(sp_set_info_b);
}
