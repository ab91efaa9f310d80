// Player-name entry.  The name itself is kept in the game context
// (player_name_record.h); while an entry is open, PlayerNameWindow holds the
// platform's edit control placed over the game window.
#pragma once

#include "platform/qel/qel_types.h"
#include "text/player_name_record.h"

struct GameContext;

// The entry: the control's place as the script gave it (logical screen) and
// as it stands on the window now.
struct PlayerNameWindow {
  bool hasControl;  // the control could be made
  u32 state;        // 1 editing, 2 checked (the typed text was accepted)
  i32 lastWidth, lastHeight;
  u32 lastMode;
  i32 x, y, w, h, fontHeight;
  i32 sx, sy, sw, sh, sFontHeight;
};

// The bytes texts show for "/n" and their count: the stored length, never
// more than the name field holds.
const char* AdvPlayerNameText(const GameContext& ctx, u32* length) noexcept;

// Recomputes the scaled place when the window's client size or mode changed
// since the last time; 1 when it did.  Logical screen width x height.
u32 AdvPlayerNameUpdateLayout(PlayerNameWindow& w, i32 screenW, i32 screenH) noexcept;

// Window-thread jobs (QelAttachProcess) with the PlayerName as parameter.
void AdvPlayerNameCreateWindow(void* playerName) noexcept;
void AdvPlayerNameMoveWindow(void* playerName) noexcept;

// Destroys the name-entry window when it exists, on the frame thread.
void AdvPlayerNameDestroyWindow(GameContext& ctx) noexcept;
// A reset for a new game: the name, its length and changed survive it.
void AdvPlayerNameReset(GameContext& ctx) noexcept;
