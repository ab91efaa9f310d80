#include "graphics/animation.h"

void AdvAnimeUpdate(GameContext& ctx) noexcept { ++ctx.pending.animeUpdate; }

void AdvAnimeFreeAll(GameContext& ctx) noexcept { ++ctx.pending.animeFreeAll; }
