#include "ui/choices.h"

void AdvSelectRelease(GameContext& ctx) noexcept { ++ctx.pending.selectRelease; }
