#include "ui/buttons.h"

#include <cstring>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/script_args.h"
#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_state.h"
#include "ui/button_checks.h"

namespace {

constexpr i32 kButtonSoundKind = 5;

// A routine runs as a subroutine of the running script: its return is
// pushed and the position jumps.  A return that cannot be kept is logged by
// the push, and the jump is made all the same.
void EnterRoutine(GameContext& ctx, u32 offset, u32 type) noexcept {
  RunContext& r = ctx.run;
  AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, type);
  r.pc = r.base + offset;
}

void InvalidFor(GameContext& ctx, u32 now, u32 ms) noexcept {
  if (AdvSkipIs(ctx) != 0) return;  // skipping: buttons react in every frame
  ctx.buttons.invalidStart = now;
  ctx.buttons.invalidTime = ms;
}

i32 NumberOf(const ButtonGroup& group, const ButtonSlot* button) noexcept {
  return static_cast<i32>(button - group.buttons);
}

// The hovered button's mouse-off routine runs and the hover ends.
void LeaveHovered(GameContext& ctx, ButtonGroup& group) noexcept {
  const ButtonSlot* hovered = group.hovered;
  group.lastOff = NumberOf(group, hovered);
  group.hovered = nullptr;
  group.hoveredSlot = nullptr;
  AdvButtonOffMouse(ctx, *hovered);
}

// The enabled button showing `sprite`, searched from the top number down.
ButtonSlot* FindBySprite(ButtonGroup& group, u32 sprite) noexcept {
  for (i32 n = kButtonsPerGroup - 1; n >= 0; --n) {
    ButtonSlot& b = group.buttons[n];
    if (b.slot != nullptr && b.slot->sprite == sprite && (b.flags & kButtonDisabled) == 0) return &b;
  }
  return nullptr;
}

void Click(GameContext& ctx, u32 g, u32 sprite, u32 now) noexcept {
  ButtonGroup& group = ctx.buttons.groups[g];
  if (ButtonSlot* b = FindBySprite(group, sprite)) {
    // A button without a click routine swallows the click: no routine at
    // all, not even the hovered button's mouse-off.
    if (b->clickRoutine == 0) return;
    const i32 n = NumberOf(group, b);
    QelDebugPrintf(10, 0, "click btn[%d][%d] [%d] ret / %d", static_cast<int>(g), n, static_cast<int>(b->clickRoutine),
                   static_cast<int>(ctx.run.pc));
    EnterRoutine(ctx, b->clickRoutine, kDataEntryButton);
    group.lastClicked = n;
    InvalidFor(ctx, now, kButtonClickInvalidMs);
  }
  // Entered on top of the click routine, so the mouse-off runs first.
  if (group.hovered != nullptr) LeaveHovered(ctx, group);
}

void Hover(GameContext& ctx, u32 g, u32 sprite, u32 now) noexcept {
  ButtonGroup& group = ctx.buttons.groups[g];
  if (group.hovered != nullptr) {
    const GraphicSlot* slot = group.hovered->slot;
    // Moving onto another button ends this hover now; the new one begins in
    // a later frame.
    if (slot == nullptr || slot->sprite != sprite) LeaveHovered(ctx, group);
    return;
  }
  ButtonSlot* b = FindBySprite(group, sprite);
  // A button without a mouse-on routine is never hovered.
  if (b == nullptr || b->onRoutine == 0) return;
  const i32 n = NumberOf(group, b);
  const RunContext& r = ctx.run;
  QelDebugPrintf(10, 0, "on btn[%d][%d] [%d] ret / %d / stack(%d)", static_cast<int>(g), n,
                 static_cast<int>(b->onRoutine), static_cast<int>(r.pc), static_cast<int>(ctx.memory.stackCount));
  EnterRoutine(ctx, b->onRoutine, kDataEntryPlain);
  group.lastOn = n;
  group.hovered = b;
  group.hoveredSlot = b->slot;
  // The look before the mouse-on routine changes it: what a save keeps.
  QelSpriteGetInfo(b->slot->sprite, &group.hoverCopy);
  InvalidFor(ctx, now, kButtonHoverInvalidMs);
}

void Unhover(GameContext& ctx, u32 g, u32 now) noexcept {
  ButtonGroup& group = ctx.buttons.groups[g];
  if (group.hovered == nullptr || group.hovered->slot == nullptr) return;
  LeaveHovered(ctx, group);
  InvalidFor(ctx, now, kButtonHoverInvalidMs);
}

// Groups beyond 15 (0xFFFF: the text window has none) name no button.
ButtonSlot* ExistingButton(GameContext& ctx, u32 group, i32 button) noexcept {
  return group < kButtonGroups ? AdvButtonFind(ctx, static_cast<i32>(group), button) : nullptr;
}

// Expansion style -> its place among the group's style buttons.
i32 StyleIndex(u32 style) noexcept {
  switch (style) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8:
    case 9: return 4;
    case 10: return 5;
    default: return -1;
  }
}

}  // namespace

u32 AdvButtonSoundLoad(GameContext& ctx, u32 arg) noexcept {
  ButtonFileName name;
  AdvFileNameFetch(ctx, arg, 1, name);
  return name[0] != '\0' ? AdvSoundLoad(name, kButtonSoundKind, nullptr) : 0;
}

void AdvButtonOffMouse(GameContext& ctx, const ButtonSlot& button) noexcept {
  if (button.offRoutine == 0) return;
  const RunContext& r = ctx.run;
  QelDebugPrintf(10, 0, "off btn[%d] ret / %d / stack(%d)", static_cast<int>(button.offRoutine), static_cast<int>(r.pc),
                 static_cast<int>(ctx.memory.stackCount));
  EnterRoutine(ctx, button.offRoutine, kDataEntryPlain);
}

u32 AdvButtonTask(GameContext& ctx) noexcept {
  ButtonManager& m = ctx.buttons;
  if (m.invalidTime != 0) return 0;
  const u32 now = QeltimeGetTime();
  u32 fired = 0;
  for (u32 g = 0; g < kButtonGroups; ++g) {
    ButtonGroup& group = m.groups[g];
    if (group.initialised == 0) continue;
    if (group.locked != 0) {
      // The group takes part again from the next frame.
      if (group.lockTime != 0 && now - group.lockStart >= static_cast<u32>(group.lockTime)) group.locked = 0;
      continue;
    }
    QelButtonReaction reaction{};
    const u32 clicked = QelButtonGetReaction(group.object, &reaction);
    if (reaction.inputTaken != 0) {
      QelInputClear();
      fired = 1;
    } else if (clicked != 0) {
      Click(ctx, g, clicked, now);
      fired = 1;
    } else if (reaction.underMouse != 0) {
      Hover(ctx, g, reaction.underMouse, now);
    } else {
      Unhover(ctx, g, now);
    }
  }
  if (fired != 0) ctx.text.forceAdvance = 0;
  return fired;
}

void AdvButtonSoundsRelease(ButtonGroup& group) noexcept {
  if (group.soundHandle1 != 0) QelSoundRelease(group.soundHandle1);
  if (group.soundHandle2 != 0) QelSoundRelease(group.soundHandle2);
  group.soundHandle1 = 0;
  group.soundHandle2 = 0;
}

void AdvButtonGroupRelease(GameContext&, ButtonGroup& group) noexcept {
  if (group.initialised == 0) return;
  for (ButtonSlot& b : group.buttons) {
    GraphicSlot* slot = b.slot;
    if (slot == nullptr) continue;
    if (slot->anime != 0 && AdvAnimeStateGet(slot->anime) != 0) AdvAnimeFree(slot->anime);
    AdvGraphicSlotRelease(slot);
  }
  QelButtonRelease(group.object);
  AdvButtonSoundsRelease(group);
  group = ButtonGroup{};
  for (i32& style : group.styleButtons) style = -1;
}

void AdvButtonReleaseAll(GameContext& ctx) noexcept {
  ButtonManager& m = ctx.buttons;
  m.runSkip = 0;
  for (ButtonGroup& group : m.groups) AdvButtonGroupRelease(ctx, group);
}

void AdvChildButtonFollowAll(GameContext& ctx) noexcept {
  for (ButtonChild& c : ctx.buttons.children) {
    if (c.child == nullptr || c.parent == 0) continue;
    GraphicSlot* parent = AdvGraphicSlotFromIndex(AdvImageNoToSlot(c.parent));
    if (parent == nullptr) continue;
    // The child keeps its own colour; the rest comes from the parent.
    const u32 colour = c.child->colour;
    AdvGraphicSlotFollow(*c.child, *parent);
    c.child->colour = colour;
  }
}

void AdvChildButtonReset(GameContext& ctx) noexcept {
  std::memset(ctx.buttons.children, 0, sizeof ctx.buttons.children);
}

bool AdvButtonHitAny(GameContext& ctx, i32 x, i32 y) noexcept {
  for (const ButtonGroup& group : ctx.buttons.groups)
    if (group.initialised != 0 && QelButtonHitTest(group.object, x, y) != 0) return true;
  return false;
}

void AdvButtonViewCtrl(GameContext& ctx, u32 group, i32 button, u32 show) noexcept {
  if (group >= kButtonGroups) return;
  if (button == -1) {
    for (const ButtonSlot& b : ctx.buttons.groups[group].buttons)
      if (b.slot != nullptr) QelSpriteViewCtrl(b.slot->sprite, show);
    return;
  }
  if (const ButtonSlot* b = ExistingButton(ctx, group, button)) QelSpriteViewCtrl(b->slot->sprite, show);
}

void AdvButtonSetState(GameContext& ctx, u32 group, i32 button, u32 state, u32 cell) noexcept {
  const ButtonSlot* b = ExistingButton(ctx, group, button);
  if (b == nullptr) return;
  const u32 object = ctx.buttons.groups[group].object;
  QelButtonCtrl(object, b->slot->sprite, state);
  QelButtonSetPos(object, b->slot->sprite, cell);
}

void AdvButtonReset(GameContext& ctx, u32 group, i32 button) noexcept {
  const ButtonSlot* b = ExistingButton(ctx, group, button);
  if (b == nullptr) return;
  const u32 object = ctx.buttons.groups[group].object;
  QelButtonReset(object, b->slot->sprite);
  QelButtonSetPos(object, b->slot->sprite, 3);
}

i32 AdvButtonStyleFind(const GameContext& ctx, u32 group, u32 style) noexcept {
  const i32 at = StyleIndex(style);
  if (group >= kButtonGroups || at < 0) return -1;
  const ButtonGroup& g = ctx.buttons.groups[group];
  if (g.initialised == 0) return -1;
  const i32 n = g.styleButtons[at];
  return n >= 0 && n < static_cast<i32>(kButtonsPerGroup) ? n : -1;
}

void AdvButtonGroupUnlock(GameContext& ctx, u32 group) noexcept {
  if (group < kButtonGroups) ctx.buttons.groups[group].locked = 0;
}
