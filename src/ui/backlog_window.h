// The history window over the backlog ring: the page of rows laid out from
// the bottom of its rectangle upward, the row buttons (face and jump) and the
// hover and click of history_update.
#pragma once

#include "core/game_context.h"

// Opens the window: measures the ring from the oldest entry (content height,
// top max) and lays out the page with the newest entry at the bottom.
void AdvHistoryBegin(GameContext& ctx) noexcept;
// Closes it: every row sprite, row button and the highlight released, the
// rows forgotten.
void AdvHistoryEnd(GameContext& ctx) noexcept;
// Lays out the page with entry `top` at the bottom; a top outside the ring
// leaves the page empty and gives 0.
u32 AdvHistoryLayout(GameContext& ctx, i32 top) noexcept;
// One frame of the open window: the voiced row under the mouse is
// highlighted, and a click replays its voice.
void AdvHistoryUpdate(GameContext& ctx) noexcept;
// The shown rows' jump buttons (face buttons) released, before the script
// changes their group: buttons of a group the page no longer knows would
// stay up.
void AdvHistoryJumpButtonsRelease(GameContext& ctx) noexcept;
void AdvHistoryFaceButtonsRelease(GameContext& ctx) noexcept;
