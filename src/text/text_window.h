// The text window and its message wait.  Not built yet.
#pragma once

#include "core/game_context.h"

// Each frame after the main script: reveals the text, waits for a click, for
// skip or for auto mode, and on advance lets the script pass its point.
void AdvTextWaitUpdate(GameContext& ctx) noexcept;
// Releases the window's sprites and resets its three wait words.
void AdvTextWindowRelease(GameContext& ctx) noexcept;
// Whether the window is shown (the visibility face pictures take).
u32 AdvTextWindowShownIs(const GameContext& ctx) noexcept;
// Clears the force-advance flag (the end of every draw-queue flush).
void AdvTextWindowForceAdvanceClear(GameContext& ctx) noexcept;
// Logs the current message as "name=%s / voice=%s / %s" on channel 0.
void AdvTextLogCurrent(GameContext& ctx) noexcept;

struct LayerExText;
// Draws a layer text into the sprite in the text's own font, restoring the
// font state after; false when it cannot be drawn.
bool AdvLayerTextDraw(u32 sprite, const LayerExText& text) noexcept;
