// Layer raster effects.  Not built yet.
#pragma once

#include "core/game_context.h"

// Frees the buffers of the raster-effect nodes and clears their globals (a reset).
void AdvRasterEffectReset(GameContext& ctx) noexcept;

struct FxNode;
// Ends a layer's raster effect and frees its node (null does nothing).
void AdvFxRelease(FxNode* node) noexcept;
