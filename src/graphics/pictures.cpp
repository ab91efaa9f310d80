#include "graphics/pictures.h"

void AdvGraphicDatLoad(GameContext& ctx) noexcept { ++ctx.pending.graphicDatLoad; }

void AdvGraphicDatFree(GameContext& ctx) noexcept { ++ctx.pending.graphicDatFree; }
