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
