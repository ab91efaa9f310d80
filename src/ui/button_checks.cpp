/*
 * Checks button numbers, finds buttons, and makes or takes away the picture behind one. A button
 * exists exactly while its ButtonSlot points to a GraphicSlot, and the sprite of that slot is also
 * entered in the group's button object, so both sides have to change together. Removal runs
 * through AdvButtonDelete, which leaves the object first and frees the slot after; its two callers
 * differ in how they end a hover. Creation drops the old button, enters the picture, then places
 * the slot, and the caller stores the slot pointer itself.
 */
#include "ui/button_checks.h"

#include <cstring>

#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "ui/buttons.h"

bool AdvButtonCheckUnsigned(i32 group, i32 number) noexcept {
  // The cast turns a negative value into a large one, so one comparison covers both ends: -1
  // becomes 4294967295 and is refused.
  if (static_cast<u32>(group) >= kButtonGroups) {
    QelDebugPrintf(0, 0, "btn group over error : %d", group);
    return false;
  }
  if (static_cast<u32>(number) >= kButtonsPerGroup) {
    QelDebugPrintf(0, 0, "btn count over error : %d", number);
    return false;
  }
  return true;
}

ButtonSlot* AdvButtonFind(GameContext& ctx, i32 group, i32 number) noexcept {
  if (!AdvButtonGroupInRange(group) || !AdvButtonNumberInRange(number)) return nullptr;
  ButtonSlot& b = ctx.buttons.groups[group].buttons[number];
  return b.slot != nullptr ? &b : nullptr;
}

void AdvButtonDelete(GameContext& ctx, ButtonGroup& group, ButtonSlot& b) noexcept {
  // The sprite number is read from the slot, so this has to come before the slot is freed.
  QelButtonDelete(group.object, b.slot->sprite);
  AdvGraphicSlotFree(ctx, b.slot);
  b.slot = nullptr;
}

void AdvButtonRelease(GameContext& ctx, ButtonGroup& group, i32 n) noexcept {
  ButtonSlot& b = group.buttons[n];
  if (b.slot == nullptr) return;
  AdvButtonDelete(ctx, group, b);
  b.link = 0;
  if (group.hovered == &b) {
    // The hover fields are cleared before the mouse-off call, and the slot is zeroed only after
    // it, since the call still takes the button.
    group.lastOff = n;
    group.hovered = nullptr;
    group.hoveredSlot = nullptr;
    AdvButtonOffMouse(ctx, b);
  }
  b = ButtonSlot{};
}

GraphicSlot* AdvButtonPictureEnter(GameContext& ctx, u32 group, i32 number, AdvFileName& file, u32 reaction,
                                   GraphicDatRecord& record) noexcept {
  constexpr i32 kButtonPriorityBase = 4866;
  constexpr i32 kPriorityStep = 134;
  // A higher button number gives a lower priority. With a layer base of 0, number 5 gives 4861,
  // and a record priority of 2 adds 268 for 5129.
  i32 priority = ctx.layerPriorityBase - number + kButtonPriorityBase;
  if (AdvGraphicDatFind(file, &record) != 0) {
    std::memcpy(file, record.file, sizeof file - 1);
    file[sizeof file - 1] = '\0';
    priority += kPriorityStep * record.priority;
  }
  // Groups lie one after another in the index: group 2, number 5 gives 2 * 128 + 5 = 261.
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Button, group * kButtonsPerGroup + number);
  if (slot == nullptr) return nullptr;
  const u32 sprite = AdvSpriteLoadThreadSafe(file, ScreenWidth, ScreenHeight, priority);
  if (sprite == 0) {
    AdvGraphicSlotFree(ctx, slot);
    return nullptr;
  }
  slot->sprite = sprite;
  QelButtonEntryEx(ctx.buttons.groups[group].object, sprite, reaction);
  return slot;
}

void AdvButtonDropForNew(GameContext& ctx, ButtonGroup& group, ButtonSlot& b) noexcept {
  if (b.slot != nullptr) AdvButtonDelete(ctx, group, b);
  if (group.hovered == &b) {
    group.hovered = nullptr;
    group.hoveredSlot = nullptr;
  }
}

void AdvButtonSlotPlace(GraphicSlot& slot, float x, float y, i32 localX, i32 localY) noexcept {
  slot.pos[0] = static_cast<i32>(x);
  slot.pos[1] = static_cast<i32>(y);
  slot.fpos[0] = x;
  slot.fpos[1] = y;
  AdvButtonSlotLocalSet(slot, localX, localY);
}

void AdvButtonSlotLocalSet(GraphicSlot& slot, i32 x, i32 y) noexcept {
  slot.localPos[0] = x;
  slot.localPos[1] = y;
  slot.localFpos[0] = static_cast<float>(x);
  slot.localFpos[1] = static_cast<float>(y);
}
