// The text window and its message wait.  Not built yet.
#pragma once

#include "core/game_context.h"

// Each frame after the main script: reveals the text, waits for a click, for
// skip or for auto mode, and on advance lets the script pass its point.
void AdvTextWaitUpdate(GameContext& ctx) noexcept;
// Releases the window's sprites and resets its three wait words.
void AdvTextWindowRelease(GameContext& ctx) noexcept;
