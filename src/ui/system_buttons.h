// System buttons: 32 slots.  Not built yet.
#pragma once

#include "core/game_context.h"

// Runs when no script button fired: 1 when a system button fired and its
// routine is set to run, else 0.
u32 AdvSystemButtonTask(GameContext& ctx) noexcept;
