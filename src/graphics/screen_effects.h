// Screen effects: shake, flash, snow, sakura.  Not built yet.
#pragma once

#include "core/game_context.h"

// Advances the running effects; 1 when a flash has just ended and released
// the script point that held the script, which then waits for the next frame.
u32 AdvEffectPoll(GameContext& ctx) noexcept;
// Releases the effects' sprites, drops a script point an effect holds
// (unless fast-forwarding) and zeroes the effect state.
void AdvEffectReset(GameContext& ctx) noexcept;
