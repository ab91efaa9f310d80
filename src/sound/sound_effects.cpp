#include "sound/sound_effects.h"

void AdvSeReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.seReleaseAll; }
