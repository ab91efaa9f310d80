#include "text/text_window.h"

void AdvTextWaitUpdate(GameContext& ctx) noexcept { ++ctx.pending.textWaitUpdate; }

void AdvTextWindowRelease(GameContext& ctx) noexcept { ++ctx.pending.textWindowRelease; }
