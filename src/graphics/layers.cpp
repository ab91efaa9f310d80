#include "graphics/layers.h"

void AdvLayerResetAll(GameContext& ctx) noexcept { ++ctx.pending.layerResetAll; }

void AdvLayerUpdateFrame(GameContext& ctx) noexcept { ++ctx.pending.layerUpdateFrame; }
