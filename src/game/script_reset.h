// The full reset of the game state for a new game or a load: every region
// back to its start, the pictures, sounds and windows of the old game gone.
#pragma once

#include "core/game_context.h"

void AdvScriptReset(GameContext& ctx) noexcept;
