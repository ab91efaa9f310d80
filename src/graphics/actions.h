// The action engine: 16 action slots.  Not built yet.
#pragma once

#include "core/game_context.h"

// Steps every running action, each frame.
void AdvActionUpdate(GameContext& ctx) noexcept;
// Ends every action (the end of the game, a reset).
void AdvActionUninitAll(GameContext& ctx) noexcept;
// True while any slot runs in synchronous mode: the script then waits and
// only the text window's wait step runs.
bool AdvActionSyncIs(const GameContext& ctx) noexcept;
// Drops the actions reserved to start with the next message; inert until the
// action engine exists.
void AdvActionClearReserved(GameContext& ctx) noexcept;
