// The button commands that read back what the button task recorded and
// what the groups' button objects report, and end a hover.
#include "core/command_table.h"
#include "core/operands.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "ui/button_checks.h"
#include "ui/button_commands.h"
#include "ui/buttons.h"

namespace {

// A getter of one group: -1 and its line for a group outside 0..15, else
// what `read` takes from the group; traced with the result first.
template <typename Read>
u32 GroupGetter(GameContext& ctx, const char* trace, const char* overId, Read read) noexcept {
  // The group need not be initialised: for any group in range the stored field is read as it
  // stands.
  const i32 g = AdvStackPop(ctx);
  i32 result = -1;
  if (AdvButtonGroupInRange(g)) {
    result = read(ctx.buttons.groups[g]);
  } else {
    QelDebugPrintf(0, 0, overId, g);
  }
  // Set for a refused group as well, and the command returns 1, so the script can test for -1
  // itself.
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, trace, result, g);
  return 1;
}

// Reading does not clear the record, so repeated calls give the same number until something else
// writes it.
u32 btn_get_push(GameContext& ctx) noexcept {
  return GroupGetter(ctx, "[%d] btn_get_push %d", "btn_get_push %d",
                     [](const ButtonGroup& g) { return g.lastClicked; });
}
u32 btn_get_onmouse(GameContext& ctx) noexcept {
  return GroupGetter(ctx, "[%d] btn_get_onmouse %d", "***btn_get_onmouse %d over ID",
                     [](const ButtonGroup& g) { return g.lastOn; });
}
// The number may name a button that is gone, because AdvButtonRelease also records the button it
// deletes from under the mouse.
u32 btn_get_offmouse(GameContext& ctx) noexcept {
  return GroupGetter(ctx, "[%d] btn_get_offmouse %d", "***btn_get_offmouse %d",
                     [](const ButtonGroup& g) { return g.lastOff; });
}

// Written out instead of using GroupGetter because its trace line prints the group before the
// result. It reads the flag alone and does not compare the lock's time with the clock.
u32 btn_is_lock(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  i32 result = -1;
  if (AdvButtonGroupInRange(g)) {
    result = static_cast<i32>(ctx.buttons.groups[g].locked);
  } else {
    QelDebugPrintf(0, 0, "btn_is_lock  %d over ID", g);
  }
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "btn_is_lock %d => %d", g, result);
  return 1;
}

u32 btn_is_processing(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  // -1 asks about all groups at once and answers 1 when at least one initialised group is busy. It
  // is handled before the range check, which would refuse it.
  if (g == -1) {
    i32 any = 0;
    for (const ButtonGroup& group : ctx.buttons.groups)
      if (group.initialised != 0 && QelButtonIsProcessing(group.object) != 0) any = 1;
    AdvResultSet(ctx, any);
    return 1;
  }
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "***btn_is_processing group %d error", g);
    // Unlike the getters above, a bad group gives 0, not -1, and the command itself returns 0.
    AdvResultSet(ctx, 0);
    return 0;
  }
  AdvResultSet(ctx, QelButtonIsProcessing(ctx.buttons.groups[g].object) != 0 ? 1 : 0);
  return 1;
}

u32 btn_onmouse_clear(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_onmouse_clear %d", g);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "*** btn_onmouse_clear %d over ID", g);
    return 1;
  }
  ButtonGroup& group = ctx.buttons.groups[g];
  // Kept in a local because the group's hover is cleared before the mouse-off call, so the group
  // no longer shows a hover while that call runs.
  const ButtonSlot* hovered = group.hovered;
  group.hovered = nullptr;
  group.hoveredSlot = nullptr;
  if (hovered != nullptr) {
    // The distance from the start of the array is the button number: a pointer to buttons[7] gives
    // 7.
    group.lastOff = static_cast<i32>(hovered - group.buttons);
    AdvButtonOffMouse(ctx, *hovered);
  }
  return 1;
}

u32 btn_on_check(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(g, number)) return 0;
  i32 result = 0;
  if (AdvButtonFind(ctx, g, number) != nullptr) {
    // Any click in the group this frame, not only on this button.
    QelButtonReaction reaction{};
    // Only the return value counts; what is written to `reaction` is not looked at.
    result = QelButtonGetReaction(ctx.buttons.groups[g].object, &reaction) != 0 ? 1 : 0;
  }
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d]btn_on_check  %d, %d", result, g, number);
  return 1;
}

u32 btn_get_onmouse_btn_no(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  // Set first, so that each early return below, and a search that finds nothing, leaves -1 as the
  // answer.
  AdvResultSet(ctx, -1);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "btn_get_onmouse_btn_no %d", g);
    return 1;
  }
  const ButtonGroup& group = ctx.buttons.groups[g];
  if (group.initialised == 0) return 1;
  // Disabled buttons count here, unlike in the button task.
  const u32 sprite = QelButtonGetHitSprite(group.object, QelInputGetMouseX(), QelInputGetMouseY());
  if (sprite == 0) return 1;
  // The library answers with a sprite, so the group's buttons are searched for the one that owns
  // it.
  for (i32 n = 0; n < static_cast<i32>(kButtonsPerGroup); ++n) {
    const ButtonSlot& b = group.buttons[n];
    if (b.slot != nullptr && b.slot->sprite == sprite) {
      AdvResultSet(ctx, n);
      break;
    }
  }
  return 1;
}

}  // namespace

// A new getter needs its line here as well as its function above.
void RegisterButtonEventCommands() noexcept {
  ADV_COMMAND(btn_is_lock);
  ADV_COMMAND(btn_is_processing);
  ADV_COMMAND(btn_onmouse_clear);
  ADV_COMMAND(btn_get_push);
  ADV_COMMAND(btn_get_onmouse);
  ADV_COMMAND(btn_get_offmouse);
  ADV_COMMAND(btn_on_check);
  ADV_COMMAND(btn_get_onmouse_btn_no);
}
