// Wait commands.  Not built yet.
#pragma once

#include "core/game_context.h"

// Zeroes the wait state (a reset).
void AdvWaitReset(GameContext& ctx) noexcept;
