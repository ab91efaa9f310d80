#include "ui/buttons.h"

u32 AdvButtonTask(GameContext& ctx) noexcept {
  ++ctx.pending.buttonTask;
  return 0;
}

void AdvButtonReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.buttonReleaseAll; }

void AdvChildButtonFollowAll(GameContext& ctx) noexcept { ++ctx.pending.childButtonFollow; }

void AdvChildButtonReset(GameContext&) noexcept {}

bool AdvButtonHitAny(GameContext&, i32, i32) noexcept { return false; }

void AdvButtonViewCtrl(GameContext&, u32, i32, u32) noexcept {}

void AdvButtonSetState(GameContext&, u32, i32, u32, u32) noexcept {}

void AdvButtonReset(GameContext&, u32, i32) noexcept {}

i32 AdvButtonStyleFind(const GameContext&, u32, u32) noexcept { return -1; }

void AdvButtonGroupUnlock(GameContext&, u32) noexcept {}
