// Entry points the interpreter calls into subsystems that are not built yet
// (save buffer and snapshot, save files, draw queue).  Each does what the
// state that exists so far allows, counts its call in ctx.pending, and is
// filled in by its subsystem under the same name.
#pragma once

#include "core/game_context.h"

// Appends a snapshot at the save-buffer position.
void AdvSnapshotWrite(GameContext& ctx) noexcept;
// Restores the state from the save buffer, position 0 to size.
void AdvSnapshotRead(GameContext& ctx) noexcept;
// Writes the last snapshot as the next history file.
void AdvHistoryFileSave(GameContext& ctx) noexcept;
// Applies and frees every queued draw entry (tag 1) in push order; 1.
u32 AdvDrawQueueFlush(GameContext& ctx) noexcept;
// A DrawQueueEntry: the code (category << 16 | command index), then
// arguments 0..9.
constexpr u32 kDrawQueueEntryWords = 11;
constexpr u32 kDrawQueueSpriteRelease = 0x30005;  // argument 0: the sprite to release
// Appends a copy of the entry to the draw queue; 0 without memory (logged,
// the entry is lost).
u32 AdvDrawQueuePush(GameContext& ctx, const u32 (&entry)[kDrawQueueEntryWords]) noexcept;
// The forced immediate run at the end of a history skip.
void AdvForceRunNoWait(GameContext& ctx) noexcept;
