#include "graphics/actions.h"

void AdvActionUpdate(GameContext& ctx) noexcept { ++ctx.pending.actionUpdate; }

void AdvActionUninitAll(GameContext& ctx) noexcept { ++ctx.pending.actionUninitAll; }

bool AdvActionSyncIs(const GameContext&) noexcept { return false; }

void AdvActionClearReserved(GameContext&) noexcept {}
