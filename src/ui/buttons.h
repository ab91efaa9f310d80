// Script buttons: the per-frame button task that turns the button objects'
// reports into script routines, the functions the text window drives its
// group's buttons with, the release of the groups and the child buttons that
// follow a parent picture.
#pragma once

#include "core/game_context.h"
#include "core/script_args.h"

// Pool index of button 0 of group 0.
constexpr u32 kButtonSlotBase = 144;
// Invalid times the task sets after a click and after a mouse-on or a
// mouse-off to nothing.
constexpr u32 kButtonClickInvalidMs = 100;
constexpr u32 kButtonHoverInvalidMs = 50;

// The button task of the frame: 1 when a group took the frame's input (a
// click, or a press held on one of its buttons) and the frame's script work
// ends after the button's routine, else 0.  Mouse-on and mouse-off routines
// are entered as plain subroutines and run with the main script.
u32 AdvButtonTask(GameContext& ctx) noexcept;
// Enters the button's mouse-off routine as a plain subroutine of the running
// script; nothing when it has none.
void AdvButtonOffMouse(GameContext& ctx, const ButtonSlot& button) noexcept;

using ButtonFileName = AdvFileName;
// A group sound named by a file argument, loaded as a button sound: its
// handle, 0 when the name is empty or nothing loads.
u32 AdvButtonSoundLoad(GameContext& ctx, u32 arg) noexcept;

// Frees the group's loaded sounds (the button object does not own them).
void AdvButtonSoundsRelease(ButtonGroup& group) noexcept;

// Releases every group: sprites at once, button objects and sounds; run-skip
// is cleared.  The click mode and the invalid time stay.
void AdvButtonReleaseAll(GameContext& ctx) noexcept;
// Releases one initialised group the same way (nothing for any other).
void AdvButtonGroupRelease(GameContext& ctx, ButtonGroup& group) noexcept;
// Every child button with a parent picture follows its parent, each frame.
void AdvChildButtonFollowAll(GameContext& ctx) noexcept;
// Empties the child-button table (a reset).
void AdvChildButtonReset(GameContext& ctx) noexcept;

// What the text window asks of the button groups.
// Whether an initialised group has a shown button under (x, y).
bool AdvButtonHitAny(GameContext& ctx, i32 x, i32 y) noexcept;
// Shows or hides a button of a group (-1: all of them); a group beyond 15 or
// another number does nothing.
void AdvButtonViewCtrl(GameContext& ctx, u32 group, i32 button, u32 show) noexcept;
// Enables (state not 0) or disables the button's object entry and sets its
// base cell; nothing for a bad group or number or a missing button.
void AdvButtonSetState(GameContext& ctx, u32 group, i32 button, u32 state, u32 cell) noexcept;
// Back to the normal look, on cell 3.  Same guards.
void AdvButtonReset(GameContext& ctx, u32 group, i32 button) noexcept;
// The group's button of that expansion style (1, 2, 3, 4, 8, 9, 10), -1 none.
i32 AdvButtonStyleFind(const GameContext& ctx, u32 group, u32 style) noexcept;
// text_set_btn: the group takes part in the button task again.
void AdvButtonGroupUnlock(GameContext& ctx, u32 group) noexcept;
