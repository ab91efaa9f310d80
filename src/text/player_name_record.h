// The player name as the game context holds it; its operations are in
// player_name.h.
#pragma once

#include "platform/qel/qel_types.h"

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
