// Script buttons and the child-button table.  Not built yet.
#pragma once

#include "core/game_context.h"

// The button task of the frame: 1 when a button was clicked and its routine
// is set to run (the frame's script work then ends after it), else 0.
u32 AdvButtonTask(GameContext& ctx) noexcept;
// Releases every button group.
void AdvButtonReleaseAll(GameContext& ctx) noexcept;
// Every child button with a parent picture follows its parent, each frame.
void AdvChildButtonFollowAll(GameContext& ctx) noexcept;
// Zeroes the child-button table (a reset).
void AdvChildButtonReset(GameContext& ctx) noexcept;

// What the text window asks of the button groups; inert until they exist.
// Whether an initialised group 0..15 has a shown button under (x, y).
bool AdvButtonHitAny(GameContext& ctx, i32 x, i32 y) noexcept;
// Shows or hides a button of a group (-1: all of them); bad groups do nothing.
void AdvButtonViewCtrl(GameContext& ctx, u32 group, i32 button, u32 show) noexcept;
void AdvButtonSetState(GameContext& ctx, u32 group, i32 button, u32 enabled, u32 cell) noexcept;
void AdvButtonReset(GameContext& ctx, u32 group, i32 button) noexcept;
// The group's button of that style, -1 none.
i32 AdvButtonStyleFind(const GameContext& ctx, u32 group, u32 style) noexcept;
// text_set_btn: the group's locked word = 0.
void AdvButtonGroupUnlock(GameContext& ctx, u32 group) noexcept;
