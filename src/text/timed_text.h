// Timed text reveal and its task "AdvTextTimeCheckTask".  Not built yet.
#pragma once

#include "core/game_context.h"

// Frees the text time-check task when it exists.
void AdvTextTimeCheckFree(GameContext& ctx) noexcept;
