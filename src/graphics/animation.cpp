#include "graphics/animation.h"

void AdvAnimeUpdate(GameContext& ctx) noexcept { ++ctx.pending.animeUpdate; }

void AdvAnimeFreeAll(GameContext& ctx) noexcept { ++ctx.pending.animeFreeAll; }

// Animation programs come later: no program loads, so no slot is ever in use.
u32 AdvAnimeLoad(GameContext&, GraphicSlot&, const char*) noexcept { return 0; }
void AdvAnimeFree(u32) noexcept {}
u32 AdvAnimeStateGet(u32) noexcept { return 0; }
void AdvAnimeResume(u32) noexcept {}
void AdvAnimeStop(u32) noexcept {}
