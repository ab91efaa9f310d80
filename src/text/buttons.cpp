/*
 * Adds one to a counter in ctx.pending for three of the calls, while the reset changes nothing.
 */
#include "text/buttons.h"

u32 AdvButtonTask(GameContext& ctx) noexcept {
  ++ctx.pending.buttonTask;
  return 0;
}

void AdvButtonReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.buttonReleaseAll; }

void AdvChildButtonFollowAll(GameContext& ctx) noexcept { ++ctx.pending.childButtonFollow; }

void AdvChildButtonReset(GameContext&) noexcept {}
