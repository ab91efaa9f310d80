// The text window and its message wait: the message box (speaker name, body,
// the page of page mode, a base picture, three wait icons), its current
// message and the per-frame wait step that reveals the text, waits for a
// click, for skip or for auto mode, and then lets the script pass its point.
#pragma once

#include "core/game_context.h"
#include "graphics/graphic_slots.h"
#include "text/text_reveal.h"
#include "text/text_window_record.h"

// Process-wide settings of the window, kept until changed.
struct TextWindowSettings {
  i32 priority;      // of the body, name and page sprites
  u32 paintColour;   // text sprites are cleared with it
  u32 readColourOn;  // read texts are drawn in the read colours
  u32 readColour[2];  // text, edge
  u32 starMode;      // text_set_star_mode
};
extern TextWindowSettings g_textWindowSettings;
constexpr i32 kTextDefaultPriority = 4867;
constexpr u32 kTextDefaultReadColour = 0x00A8A8A8;

// The header text save files take: the body of the last recorded message.
extern char g_savePointText[kTextBodySize];

// A system settings word (0 before the game's task data exists).
i32 AdvTextSettingGet(u32 word) noexcept;
void AdvTextSettingSet(u32 word, i32 value) noexcept;
// The edition's ruby spacing flag.
u32 AdvTextRubySpacing() noexcept;
// a / b, 0 when b <= 0: a window made with font size 0 shows at once.
i32 AdvTextDivide(i32 a, i32 b) noexcept;

// Each frame after the main script: reveals the text, waits for a click, for
// skip or for auto mode, and on advance lets the script pass its point.
void AdvTextWaitUpdate(GameContext& ctx) noexcept;
u32 AdvTextRevealStep(GameContext& ctx, TextWindow& w, u32 bits) noexcept;
void AdvTextWaitClickBegin(GameContext& ctx, TextWindow& w) noexcept;
void AdvTextWaitEnd(GameContext& ctx, TextWindow& w) noexcept;
u32 AdvTextAutoWaitDone(GameContext& ctx, TextWindow& w, u32 bits) noexcept;
void AdvTextSetDisplayTime(GameContext& ctx, TextWindow& w, i32 time) noexcept;
void AdvTextWindowShow(GameContext& ctx, TextWindow& w, u32 show) noexcept;
void AdvTextDisplayStart(GameContext& ctx, TextWindow& w) noexcept;
void AdvTextIconSetMode(GameContext& ctx, TextWindow& w, u32 index) noexcept;
void AdvTextWindowButtonsUpdate(GameContext& ctx, TextWindow& w) noexcept;

// The window's save block, appended at the save position item by item.
void AdvTextWindowSave(GameContext& ctx, TextWindow& w) noexcept;
// Reads the block into a window the reset has zeroed; 1.  A block cut short
// ends the read with what was read so far.
u32 AdvTextWindowLoad(GameContext& ctx, TextWindow& w) noexcept;

// Frees one icon (its sprite at the next run) and its animation.
void AdvTextIconFree(GameContext& ctx, TextIcon& icon) noexcept;
// Releases every sprite at once, the reveal arrays, and zeroes the window.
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
