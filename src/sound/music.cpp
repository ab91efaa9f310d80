#include "sound/music.h"

void AdvBgmReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.bgmReleaseAll; }
