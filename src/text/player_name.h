// Player-name entry.  The name itself is kept in the game context
// (player_name_record.h); the entry window is not built yet.
#pragma once

#include "platform/qel/qel_types.h"
#include "text/player_name_record.h"

struct GameContext;

// The bytes texts show for "/n" and their count: the stored length, never
// more than the name field holds.
const char* AdvPlayerNameText(const GameContext& ctx, u32* length) noexcept;

// Destroys the name-entry window when it exists, on the frame thread.
void AdvPlayerNameDestroyWindow(GameContext& ctx) noexcept;
// Zeroes the PlayerName block (a reset).
void AdvPlayerNameReset(GameContext& ctx) noexcept;
