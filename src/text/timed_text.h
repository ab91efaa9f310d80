// The free-standing timed text, the task "AdvTextTimeCheckTask": a text that
// reveals itself, holds for a while and reveals itself again, over and over,
// until the script frees it (text_time_check_set / _free / _clear).
#pragma once

#include "core/game_context.h"
#include "text/text_reveal.h"

constexpr u32 kTimedTextSize = 4096;      // the longest text kept, in bytes
constexpr i32 kTimedTextPriority = 4866;  // above the layer priority base

// The task's data block.
struct TimedText {
  u32 sprite;
  i32 x, y;
  u32 holdTime;   // ms; 0 while revealing
  u32 holdStart;  // ms
  u32 length;     // the reveal length
  u32 position;
  u32 live;
  u16 fontSize, fontType, fontEffect;
  char text[kTimedTextSize + 2];
  u32 revealStart;  // ms
  TextRevealBuffer reveal;
};

// Draws text (cut at kTimedTextSize bytes) into a new sprite at (x, y) within
// width x height with QEL's current font and starts its task.  The task's
// handle, 0 when QEL cannot create it.
u32 AdvTextTimeCheckTask(GameContext& ctx, const char* text, i32 x, i32 y, i32 width, i32 height) noexcept;
// Frees the window's timed text when there is one; its release frees the
// sprite and the reveal arrays.
void AdvTextTimeCheckFree(GameContext& ctx) noexcept;

void RegisterTimedTextCommands() noexcept;
