// Player-name entry.  The name itself is kept here; the entry window is not
// built yet.
#pragma once

#include "platform/qel/qel_types.h"

struct GameContext;
struct PlayerNameWindow;

constexpr u32 kPlayerNameBytes = 32;

// The player name: saved with the game, read by the text expander for "/n".
struct PlayerName {
  PlayerNameWindow* window;  // while an entry is open, else null
  u32 maxBytes;              // 2 x the maximum characters of the last entry; recorded only
  u32 length;                // bytes of the name that texts use
  u32 changed;               // 1 when the last accepted entry differed from the stored name
  char name[kPlayerNameBytes + 1];  // Shift-JIS, NUL-terminated
};

// The bytes texts show for "/n" and their count: the stored length, never
// more than the name field holds.
const char* AdvPlayerNameText(const GameContext& ctx, u32* length) noexcept;

// Destroys the name-entry window when it exists, on the frame thread.
void AdvPlayerNameDestroyWindow(GameContext& ctx) noexcept;
// Zeroes the PlayerName block (a reset).
void AdvPlayerNameReset(GameContext& ctx) noexcept;
