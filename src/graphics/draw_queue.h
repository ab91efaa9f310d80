// The draw queue and `run`: commands prepare pictures hidden and queue what
// is to become visible; `run`, `run_no_wait` and `run_stack` (category 22)
// apply the queue in order, `run` then starting the full-screen transition.
// Entries are tag-1 blocks at the tail of the shared call list.
#pragma once

#include "core/game_context.h"

// A DrawQueueEntry: the code (category << 16 | command index), then
// arguments 0..9.  Argument 0 is a layer number unless said.
constexpr u32 kDrawQueueEntryWords = 11;
enum : u32 {
  kDrawQueueShowSet = 0x30002,      // sp_set
  kDrawQueueShowSetEx = 0x30003,    // sp_set_ex, the forced run at the end of a history skip
  kDrawQueueSpriteRelease = 0x30005,  // argument 0: the sprite to release
  kDrawQueueClearTransition = 0x3000D,
  kDrawQueueShowFace = 0x30014,     // visibility: the text window's shown flag
  kDrawQueueShowText = 0x30016,
  kDrawQueueShowDraw = 0x3002B,
  kDrawQueueViewShow = 0x3002E,     // argument 0 sprite, 1 visibility
  kDrawQueueViewHide = 0x3002F,
  kDrawQueuePictureTransition = 0x30032,
  kDrawQueueButtonShow = 0x80003,   // argument 0 group, 1 item
  kDrawQueueButtonView = 0x80004,   // and 0x80005: group, item, visibility
  kDrawQueueButtonView2 = 0x80005,
  kDrawQueueButtonMove = 0x8000D,
  kDrawQueueAnimeStart = 0xF0000001,  // argument 0: AnimeSlot number
};

// Appends a copy of the entry; 0 without memory (logged, the entry is lost).
u32 AdvDrawQueuePush(GameContext& ctx, const u32 (&entry)[kDrawQueueEntryWords]) noexcept;
// The same for a code and up to three arguments.
u32 AdvDrawQueuePush(GameContext& ctx, u32 code, u32 arg0 = 0, u32 arg1 = 0, u32 arg2 = 0) noexcept;
// Applies and frees every queued entry in push order; 1.
u32 AdvDrawQueueFlush(GameContext& ctx) noexcept;
// The reset's end of the queue: queued sprite releases are carried out (so
// no replaced picture stays on screen), every other entry is dropped.
void AdvDrawQueueDiscard(GameContext& ctx) noexcept;
// The next flush gives layer transitions their own recorded time, so the
// script goes on while they play (`run_no_wait`); every flush clears it.
void AdvDrawQueueTransitionTimesKeep() noexcept;
// The forced immediate run at the end of a history skip.
void AdvForceRunNoWait(GameContext& ctx) noexcept;
