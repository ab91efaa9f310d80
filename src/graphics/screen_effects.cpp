#include "graphics/screen_effects.h"

u32 AdvEffectPoll(GameContext& ctx) noexcept {
  ++ctx.pending.effectPoll;
  return 0;
}

void AdvEffectReset(GameContext& ctx) noexcept { ++ctx.pending.effectReset; }
