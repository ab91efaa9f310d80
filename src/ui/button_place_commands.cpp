// The button commands that make a button from a layer's picture, place,
// clip and fade buttons, read their placement back, and attach child
// buttons to a parent picture.
#include <cstdio>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_image_ops.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "ui/button_checks.h"
#include "ui/button_commands.h"

namespace {

// The same value as in AdvButtonPictureEnter. The two have to stay equal, or buttons from btn_blt
// and btn_set would no longer share one priority order.
constexpr i32 kButtonPriorityBase = 4866;
// btn_get_wh writes six words from n; a larger n is refused.
constexpr i32 kSizeWordsLast = 120;
// The alpha is the top byte of a colour word; the lower three bytes are the colour itself.
constexpr u32 kAlphaMask = 0xFF000000u;

// The signed check with the command's own lines (each given group, number):
// whether it passed, and the button when it exists.
struct Checked {
  // True with a null button means that the numbers are valid but no button exists there. Commands
  // that treat both cases alike test only the pointer.
  bool inRange;
  ButtonSlot* button;
};
// Both format strings receive the group and the number, so each has to hold exactly two integer
// fields in that order.
Checked CheckSigned(GameContext& ctx, i32 g, i32 number, const char* overId, const char* overNo) noexcept {
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, overId, g, number);
    return {false, nullptr};
  }
  if (!AdvButtonNumberInRange(number)) {
    QelDebugPrintf(0, 0, overNo, g, number);
    return {false, nullptr};
  }
  return {true, AdvButtonFind(ctx, g, number)};
}

// ---- making a button from a layer ---------------------------------------------

// The sprite of a layer that holds a picture; 0 (with a line) otherwise.
u32 LayerSprite(GameContext& ctx, i32 g, i32 number, i32 layer) noexcept {
  // The sign is tested before the cast, and both tests come before the layer array is indexed.
  if (layer < 0 || static_cast<u32>(layer) >= kLayerCount) {
    QelDebugPrintf(0, 0, "btn_blt  %d, %d: layer %d over", g, number, layer);
    return 0;
  }
  const GraphicSlot* slot = ctx.layers[layer].slot;
  if (slot == nullptr || slot->sprite == 0) {
    QelDebugPrintf(0, 0, "btn_blt  %d, %d: layer %d has no picture", g, number, layer);
    return 0;
  }
  return slot->sprite;
}

// The button gets a sprite of its own with the layer's pixels copied in, so it does not share the
// layer's sprite. The old button goes only after the arguments and the layer have been checked; a
// failure after that leaves the number without a button.
u32 btn_blt(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 layer = AdvStackPop(ctx);
  u32 labels[3];
  for (u32& label : labels) label = static_cast<u32>(AdvStackPop(ctx));
  const u32 reaction = static_cast<u32>(AdvStackPop(ctx));
  // They still have to be popped, because width and height come after them on the stack.
  AdvStackPop(ctx);  // two values nothing reads
  AdvStackPop(ctx);
  const i32 width = AdvStackPop(ctx);
  const i32 height = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  // Refused before the old button goes, so a bad layer loses nothing.
  const u32 source = LayerSprite(ctx, g, number, layer);
  if (source == 0) return 0;
  ButtonGroup& group = ctx.buttons.groups[g];
  ButtonSlot& b = group.buttons[number];
  AdvButtonDropForNew(ctx, group, b);
  // Built as in AdvButtonPictureEnter but without a record's share: with a layer base of 0, number
  // 3 gives 4863.
  const i32 priority = ctx.layerPriorityBase - number + kButtonPriorityBase;
  GraphicSlot* slot =
      AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Button, static_cast<u32>(g) * kButtonsPerGroup + number);
  if (slot == nullptr) return 0;
  QelSpriteInfo info{};
  QelSpriteGetInfo(source, &info);
  // The whole texture is copied, not only the part the layer shows; the rectangle set further down
  // picks the visible part.
  const i32 w = static_cast<i32>(info.textureW);
  const i32 h = static_cast<i32>(info.textureH);
  const u32 sprite = QelSpriteCreate(QelRenderGetActive(), w, h, priority);
  if (sprite == 0) {
    // b.slot is still null here, so freeing the graphic slot is enough to undo the attempt.
    AdvGraphicSlotFree(ctx, slot);
    return 0;
  }
  QelCopySpriteToSpriteRGB(sprite, 0, 0, source, 0, 0, w, h);
  slot->sprite = sprite;
  // The visible part is the top left width by height of the copy, and the same two values serve as
  // the offset. With 80 and 40, the rectangle is 0, 0, 80, 40 and the offset 80, 40.
  const QelRect rect{0, 0, width, height};
  QelSpriteSetRect(sprite, &rect);
  QelSpriteSetOffsetRect(sprite, width, height);
  // Kept hidden while the slot is filled in and synced; the call near the end shows it.
  QelSpriteViewCtrl(sprite, 0);
  QelButtonEntryEx(group.object, sprite, reaction);
  // The base and the local offset both come from the layer's sprite, so the button starts where
  // that picture stands.
  AdvButtonSlotPlace(*slot, info.x, info.y, info.offsetX, info.offsetY);
  AdvGraphicSlotTakePictureLook(*slot, info, GraphicDatRecord{});
  // Keeps the layer's colour but clears the alpha byte: 0xFF102030 becomes 0x00102030. The local
  // alpha is cleared with it, as in btn_set_alpha.
  slot->colour = info.colour & ~kAlphaMask;
  slot->localColour[0] = 0;
  // From here AdvButtonFind reports the button; the failing paths above return before this point.
  b.slot = slot;
  b.clickRoutine = AdvLabelOffsetGet(ctx.lists, labels[0]);
  b.onRoutine = AdvLabelOffsetGet(ctx.lists, labels[1]);
  b.offRoutine = AdvLabelOffsetGet(ctx.lists, labels[2]);
  b.link = 0;
  AdvGraphicSlotSync(ctx, *slot);
  // Shown at once, not at the next run.  Its picture word stays 0, so a
  // save records the button as absent.
  QelSpriteViewCtrl(sprite, 1);
  QelDebugPrintf(10, 0, "btn_blt  %d, %d, %d, %d, %d, %d, %d", g, number, layer, static_cast<i32>(labels[0]),
                 static_cast<i32>(labels[1]), static_cast<i32>(labels[2]), static_cast<i32>(reaction));
  return 1;
}

// ---- placing ----------------------------------------------------------------------

u32 btn_set_pos(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_pos  %d, %d, %d, %d", g, number, x, y);
  const Checked c = CheckSigned(ctx, g, number, "btn_set_pos  %d, %d over ID", "btn_set_pos  %d, %d over NO");
  if (c.button == nullptr) return 1;
  GraphicSlot& slot = *c.button->slot;
  // Only the base moves, in its whole and its float copy, which have to agree. The local offset
  // from the picture's record or from btn_set_child stays and is still added by btn_get_pos.
  slot.pos[0] = x;
  slot.pos[1] = y;
  slot.fpos[0] = static_cast<float>(x);
  slot.fpos[1] = static_cast<float>(y);
  return 1;
}

u32 btn_set_rect(GameContext& ctx) noexcept {
  i32 a[6];  // group, number, width, height, offset x, offset y
  // The loop pops one value at a time, so the array holds them in script order.
  for (i32& v : a) v = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_rect %d, %d, %d, %d, %d, %d", a[0], a[1], a[2], a[3], a[4], a[5]);
  const Checked c = CheckSigned(ctx, a[0], a[1], "btn_set_rect  %d, %d over ID", "btn_set_rect  %d, %d over NO");
  // A bad number has already been logged by CheckSigned, so only a valid number without a button
  // gets the NG line.
  if (!c.inRange) return 1;
  if (c.button == nullptr) {
    QelDebugPrintf(0, 0, "NG btn_set_rect %d, %d, %d, %d, %d, %d", a[0], a[1], a[2], a[3], a[4], a[5]);
    return 1;
  }
  const u32 sprite = c.button->slot->sprite;
  const QelRect rect{0, 0, a[2], a[3]};
  // Works on the sprite directly and leaves the graphic slot's fields alone. The rectangle starts
  // at 0, 0, so only its size can be chosen here.
  QelSpriteSetRect(sprite, &rect);
  QelSpriteSetOffsetRect(sprite, a[4], a[5]);
  return 1;
}

u32 btn_set_alpha(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 alpha = AdvStackPop(ctx);
  if (!AdvButtonGroupInRange(g) || !AdvButtonNumberInRange(number)) {
    QelDebugPrintf(0, 0, "btn_set_alpha  %d, %d, %d over ID", g, number, alpha);
    return 1;
  }
  if (ButtonSlot* b = AdvButtonFind(ctx, g, number)) {
    GraphicSlot& slot = *b->slot;
    // Only the low eight bits of the argument survive the shift: 128 on 0x00FFFFFF gives
    // 0x80FFFFFF, 256 counts as 0 and -1 as 255.
    slot.colour = (slot.colour & ~kAlphaMask) | static_cast<u32>(alpha) << 24;
    slot.localColour[0] = 0;
  }
  return 1;
}

// ---- reading back -----------------------------------------------------------------

u32 btn_get_alpha(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  const ButtonSlot* b = AdvButtonFind(ctx, g, number);
  // An existing button gives 0..255, so -1 cannot be mistaken for an alpha. The local alpha is not
  // part of the answer.
  const i32 alpha = b != nullptr ? static_cast<i32>(b->slot->colour >> 24) : -1;
  AdvResultSet(ctx, alpha);
  QelDebugPrintf(10, 0, "[%d]btn_get_alpha  %d, %d", alpha, g, number);
  return 1;
}

// A variable that is neither -1 (do not write) nor a TempMemory word is
// refused with a line rather than written past the words.
i32* Variable(GameContext& ctx, const char* command, i32 g, i32 number, i32 index) noexcept {
  // Null is returned for -1 as well, but without a line, so callers have to test the pointer
  // before they write.
  i32* word = AdvTempMemoryRef(ctx, index);
  if (word == nullptr && index != -1) QelDebugPrintf(0, 0, "%s  %d, %d: variable %d over", command, g, number, index);
  return word;
}

u32 btn_get_pos(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  // The braced list is evaluated from left to right, so the variable for x is popped first and the
  // one for y second.
  const i32 vars[2] = {AdvStackPop(ctx), AdvStackPop(ctx)};
  const Checked c = CheckSigned(ctx, g, number, "btn_get_pos  %d, %d, over ID", "btn_get_pos  %d, %d over ID");
  if (c.button == nullptr) return 1;
  // The motion, shake and animation terms are left out.
  const GraphicSlot& s = *c.button->slot;
  // Each axis is handled alone, so a script can pass -1 for one and still get the other. A base of
  // 100, a local offset of 8, an action offset of 0 and a pending 2 give 110.
  for (int axis = 0; axis < 2; ++axis) {
    if (i32* word = Variable(ctx, "btn_get_pos", g, number, vars[axis]))
      *word = s.pos[axis] + s.localPos[axis] + s.frame.actionPos[axis] + s.pending.pos[axis];
  }
  return 1;
}

// The result tells the script how it went: 1 when the six words were written, 0 when the group,
// number or variable was refused. A valid number without a button leaves the previous result
// standing.
u32 btn_get_wh(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 n = AdvStackPop(ctx);
  const Checked c = CheckSigned(ctx, g, number, "btn_get_wh  %d, %d, over ID", "btn_set_wh  %d, %d over ID");
  if (!c.inRange) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  if (c.button == nullptr) return 1;
  if (n > kSizeWordsLast) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  // Here -1 is refused like any other negative index; it does not mean "do not write" as in
  // btn_get_pos.
  if (n < 0) {
    QelDebugPrintf(0, 0, "btn_get_wh  %d, %d: variable %d over", g, number, n);
    AdvResultSet(ctx, 0);
    return 1;
  }
  const GraphicSlot& s = *c.button->slot;
  QelSpriteInfo info{};
  QelSpriteGetInfo(s.sprite, &info);
  // The first two words are the base position alone, without the local, action and pending offsets
  // that btn_get_pos adds.
  const i32 words[6] = {s.pos[0],
                        s.pos[1],
                        static_cast<i32>(info.shownW),
                        static_cast<i32>(info.shownH),
                        static_cast<i32>(info.textureW),
                        static_cast<i32>(info.textureH)};
  // The pointer is used without a test because n has been limited to 0..120 above, so the last
  // word written is at most 125.
  for (i32 i = 0; i < 6; ++i) *AdvTempMemoryRef(ctx, n + i) = words[i];
  AdvResultSet(ctx, 1);
  return 1;
}

// ---- child buttons ----------------------------------------------------------------

u32 btn_set_child(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 parent = AdvStackPop(ctx);
  const i32 child = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  // -1 is accepted as a parent, meaning none, but not as a child, since the child number becomes
  // an index below.
  if (!AdvButtonGroupInRange(g) || !(parent == -1 || AdvButtonNumberInRange(parent)) ||
      !AdvButtonNumberInRange(child)) {
    QelDebugPrintf(0, 0, "btn_set_child  ArgumentOutOfRange Error: grp=%d parent=%d child=%d", g, parent, child);
    return 1;
  }
  // All groups share one array, so group 1, child 4 is entry 1 * 128 + 4 = 132.
  ButtonChild& entry = ctx.buttons.children[static_cast<u32>(g) * kButtonsPerGroup + child];
  if (parent == -1) {
    // Handled before the child is looked up, so an entry can be cleared even when its button no
    // longer exists. The button's local offset is not reset.
    entry = ButtonChild{};
    return 1;
  }
  const ButtonSlot* b = AdvButtonFind(ctx, g, child);
  if (b == nullptr) {
    QelDebugPrintf(0, 0, "btn_set_child  grp=%d parent=%d child=%d: no child button", g, parent, child);
    return 1;
  }
  // The child is held by its graphic slot, the parent only by an image number. The parent is not
  // looked up, so it need not exist yet.
  entry = {b->slot, AdvImageNoMakeButton(static_cast<u32>(g), static_cast<u32>(parent))};
  // Replaces the local offset the button had, for example the one from its picture's record; the
  // base position stays.
  AdvButtonSlotLocalSet(*b->slot, x, y);
  return 1;
}

}  // namespace

// As the handlers are local to this file, a new placing command has to be bound here.
void RegisterButtonPlaceCommands() noexcept {
  ADV_COMMAND(btn_blt);
  ADV_COMMAND(btn_set_pos);
  ADV_COMMAND(btn_set_rect);
  ADV_COMMAND(btn_set_alpha);
  ADV_COMMAND(btn_get_alpha);
  ADV_COMMAND(btn_get_pos);
  ADV_COMMAND(btn_get_wh);
  ADV_COMMAND(btn_set_child);
}
