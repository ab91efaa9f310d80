// Animation programs: 128 slots of eight sub-programs.  Not built yet.
#pragma once

#include "core/game_context.h"

// Steps every running slot's sub-programs and then the slot, each frame.
void AdvAnimeUpdate(GameContext& ctx) noexcept;
// Frees every slot (the end of the game, a reset).
void AdvAnimeFreeAll(GameContext& ctx) noexcept;
