// The backlog.  Not built yet.
#pragma once

#include "core/game_context.h"

// Zeroes the HistoryEntry ring, its count and the word after the state's
// head (a reset).
void AdvBacklogReset(GameContext& ctx) noexcept;
