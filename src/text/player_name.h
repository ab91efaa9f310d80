// Player-name entry.  Not built yet.
#pragma once

#include "core/game_context.h"

// Destroys the name-entry window when it exists, on the frame thread.
void AdvPlayerNameDestroyWindow(GameContext& ctx) noexcept;
// Zeroes the PlayerName block (a reset).
void AdvPlayerNameReset(GameContext& ctx) noexcept;
