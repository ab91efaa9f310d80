#include "graphics/raster_effects.h"

void AdvRasterEffectReset(GameContext&) noexcept {}
void AdvFxRelease(FxNode*) noexcept {}
