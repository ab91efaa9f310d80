// System buttons: 32 slots that bind script routines to the wheel and to
// single key bits.
#pragma once

#include "core/game_context.h"

// Input-invalid time after a system button fired (not while skipping).
constexpr u32 kSystemButtonInvalidMs = 50;

// Runs when no script button fired: 1 when a system button fired and its
// routine is set to run, else 0.
u32 AdvSystemButtonTask(GameContext& ctx) noexcept;
