// Script layers.  Not built yet.
#pragma once

#include "core/game_context.h"

// Releases every layer's pictures and state (the end of the game, a reset).
void AdvLayerResetAll(GameContext& ctx) noexcept;
// Layer blinking and shaking and the end of layer transitions, each frame.
void AdvLayerUpdateFrame(GameContext& ctx) noexcept;
