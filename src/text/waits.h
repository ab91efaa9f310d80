// The wait commands (category 7): the script pauses for a time, until a
// click, until a point of a time line marked earlier, or for one frame.  A
// blocking command runs itself again: it steps the position back to its own
// command word and yields, keeping its progress in the context's WaitState.
// While fast-forwarding the position stays, so every wait passes at once.
#pragma once

#include "core/game_context.h"

// Zeroes the wait state (a reset).
void AdvWaitReset(GameContext& ctx) noexcept;

void RegisterWaitCommands() noexcept;
