// The button commands that enable buttons, set their object states and
// toggle cells, mark the message window's special buttons, and keep links
// and tips ids with a button's slot.
#include "core/command_table.h"
#include "core/operands.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "ui/button_checks.h"
#include "ui/button_commands.h"
#include "ui/buttons.h"

namespace {

// Priorities the message window's name and record buttons (in front of the
// window's other buttons) and its voice button are lifted to.
constexpr i32 kStyleFrontPriority = 4870;
constexpr i32 kStyleVoicePriority = 4869;

ButtonGroup& Group(GameContext& ctx, i32 group) noexcept { return ctx.buttons.groups[group]; }

// btn_enable and btn_set_toggle: group, number and a value, traced, then
// checked signed with lines that name all three.  -1 passes as the number
// where it means every button.
struct ValueArgs {
  i32 group, number, value;
};
bool PopValueArgs(GameContext& ctx, const char* name, bool allowAll, ValueArgs& a) noexcept {
  a.group = AdvStackPop(ctx);
  a.number = AdvStackPop(ctx);
  a.value = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "%s  %d, %d, %d", name, a.group, a.number, a.value);
  const char* over = nullptr;
  if (!AdvButtonGroupInRange(a.group)) {
    over = "ID";
  } else if (!(allowAll && a.number == -1) && !AdvButtonNumberInRange(a.number)) {
    over = "NO";
  }
  if (over == nullptr) return true;
  QelDebugPrintf(0, 0, "%s  %d, %d, %d over %s", name, a.group, a.number, a.value, over);
  return false;
}

// ---- enabling and object states ---------------------------------------------------

u32 btn_enable(GameContext& ctx) noexcept {
  ValueArgs a{};
  if (!PopValueArgs(ctx, "btn_enable", true, a)) return 1;
  const i32 g = a.group, number = a.number, enable = a.value;
  ButtonGroup& group = Group(ctx, g);
  const i32 first = number == -1 ? 0 : number;
  const i32 last = number == -1 ? static_cast<i32>(kButtonsPerGroup) - 1 : number;
  for (i32 n = first; n <= last; ++n) {
    ButtonSlot& b = group.buttons[n];
    if (b.slot == nullptr) continue;
    QelButtonCtrl(group.object, b.slot->sprite, static_cast<u32>(enable));
    // The button task passes over disabled buttons on its own, whatever the
    // object reports.
    if (enable == 0) {
      b.flags |= kButtonDisabled;
    } else {
      b.flags &= ~kButtonDisabled;
    }
  }
  return 1;
}

u32 btn_set_state(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 state = AdvStackPop(ctx);
  const i32 frame = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_state  %d, %d, %d, %d", g, number, state, frame);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  AdvButtonSetState(ctx, static_cast<u32>(g), number, static_cast<u32>(state), static_cast<u32>(frame));
  return 1;
}

u32 btn_set_hit(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_hit %d, %d", g, number);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "***btn_set_hit %d, %d over ID", g, number);
    return 1;
  }
  // A number outside 0..127 names no button and is let go quietly.
  if (const ButtonSlot* b = AdvButtonFind(ctx, g, number)) QelButtonSetReaction(Group(ctx, g).object, b->slot->sprite);
  return 1;
}

// ---- toggles ---------------------------------------------------------------------

u32 btn_set_toggle(GameContext& ctx) noexcept {
  ValueArgs a{};
  if (!PopValueArgs(ctx, "btn_set_toggle", false, a)) return 1;
  const i32 g = a.group, number = a.number, value = a.value;
  if (AdvButtonFind(ctx, g, number) == nullptr) return 1;
  Group(ctx, g).toggleValue = value;
  // The cell changes with the next run, together with the rest of the scene.
  AdvDrawQueuePush(ctx, kDrawQueueButtonMove, static_cast<u32>(g), static_cast<u32>(number), static_cast<u32>(value));
  return 1;
}

u32 btn_get_toggle(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  AdvResultSet(ctx, 0);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  const i32 value = AdvButtonFind(ctx, g, number) != nullptr ? Group(ctx, g).toggleValue : 0;
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d]btn_get_toggle  %d, %d", value, g, number);
  return 1;
}

// ---- expansion styles --------------------------------------------------------------

// Where each style keeps its button among the group's style buttons.
enum StyleAt : u32 {
  kStyleFirst = 0,
  kStyleSecond = 1,
  kStyleThird = 2,
  kStyleName = 3,
  kStyleRec = 4,
  kStyleVoice = 5
};

// The button a style with a sprite of its own names: null (its error line
// logged) unless the number names an existing button.
ButtonSlot* StyleButton(GameContext& ctx, i32 g, i32 number, const char* error) noexcept {
  ButtonSlot* b = AdvButtonFind(ctx, g, number);
  if (b == nullptr) QelDebugPrintf(0, 0, "%s", error);
  return b;
}

u32 btn_expansion(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 style = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_expansion %d, %d, %d", g, number, style);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "error : btn_expansion %d %d over ID", g, number);
    return 1;
  }
  i32* styles = Group(ctx, g).styleButtons;
  switch (style) {
    case 1: styles[kStyleFirst] = number; return 1;
    case 2: styles[kStyleThird] = number; return 1;
    case 3: styles[kStyleSecond] = number; return 1;
    case 4:
    case 8:
    case 9: {
      const StyleAt at = style == 4 ? kStyleName : kStyleRec;
      // A negative number clears the style; it names no sprite.
      if (number < 0) {
        styles[at] = number;
        return 1;
      }
      const char* error =
          style == 4 ? "error : btn_expansion BTN_STYLE_NAME" : "error : btn_expansion BTN_STYLE_REC/REC2";
      ButtonSlot* b = StyleButton(ctx, g, number, error);
      if (b == nullptr) return 0;
      styles[at] = number;
      if (style != 9) QelSpriteChangePriority(b->slot->sprite, kStyleFrontPriority);
      return 1;
    }
    case 10: {
      // Kept whether the button exists yet or not; a number past the group
      // is no button at all and is refused.
      const char* error = "error : btn_expansion BTN_STYLE_VOICE2";
      if (number >= static_cast<i32>(kButtonsPerGroup)) {
        QelDebugPrintf(0, 0, "%s", error);
        return 0;
      }
      styles[kStyleVoice] = number;
      if (ButtonSlot* b = StyleButton(ctx, g, number, error))
        QelSpriteChangePriority(b->slot->sprite, kStyleVoicePriority);
      return 1;
    }
    default: QelDebugPrintf(0, 0, "error : btn_expansion"); return 0;
  }
}

// ---- links and tips ------------------------------------------------------------------

// A link is a button number kept with the slot; the button it names need not
// exist (it may be made later).
u32 btn_link(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 a = AdvStackPop(ctx);
  const i32 b = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_link  %d, %d, %d", g, a, b);
  if (!AdvButtonCheckUnsigned(g, a) || !AdvButtonCheckUnsigned(g, b)) return 0;
  ButtonGroup& group = Group(ctx, g);
  group.buttons[a].link = b;
  group.buttons[b].link = a;
  return 1;
}

// btn_get_link and btn_get_tips: one word of the slot, whether the button
// exists or not.
u32 GetSlotWord(GameContext& ctx, i32 ButtonSlot::*word, const char* trace) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  const i32 value = Group(ctx, g).buttons[number].*word;
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, trace, value, g, number);
  return 1;
}

u32 btn_get_link(GameContext& ctx) noexcept { return GetSlotWord(ctx, &ButtonSlot::link, "btn_get_link  %d(%d, %d)"); }

u32 btn_set_tips(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  const i32 id = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_tips  %d(%d, %d)", g, number, id);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  Group(ctx, g).buttons[number].tips = id;
  return 1;
}

u32 btn_get_tips(GameContext& ctx) noexcept { return GetSlotWord(ctx, &ButtonSlot::tips, "btn_get_tips  %d(%d, %d)"); }

}  // namespace

void RegisterButtonStateCommands() noexcept {
  ADV_COMMAND(btn_enable);
  ADV_COMMAND(btn_set_state);
  ADV_COMMAND(btn_set_hit);
  ADV_COMMAND(btn_set_toggle);
  ADV_COMMAND(btn_get_toggle);
  ADV_COMMAND(btn_expansion);
  ADV_COMMAND(btn_link);
  ADV_COMMAND(btn_get_link);
  ADV_COMMAND(btn_set_tips);
  ADV_COMMAND(btn_get_tips);
}
