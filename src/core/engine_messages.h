// Engine messages: parts of the engine post into eight numbered slots; the
// frame driver then runs the script's message routine, which fetches them.
#pragma once

#include "core/game_context.h"

// Slot n posted with param, and the block pending.  A slot outside 0..7
// does nothing.
void AdvMessagePost(GameContext& ctx, u32 slot, u32 param) noexcept;
