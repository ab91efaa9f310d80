// The backlog: the ring of the last 128 lines of text in ctx.history, fed by
// the text commands and saved with the game.
#pragma once

#include "core/game_context.h"

constexpr u32 kHistoryEntryBlockSize = 492;
constexpr u32 kHistoryBlockSize = 4 + kHistoryEntries * kHistoryEntryBlockSize;

// Zeroes the ring, its count and the recording-off switch (a reset).  The
// jump-end routine stays: a history skip resets and then runs it.
void AdvBacklogReset(GameContext& ctx) noexcept;

// The ring's save block at ctx.save.position: u32 count, then the 128
// entries field by field.  False when the buffer is full.
bool AdvBacklogSave(GameContext& ctx) noexcept;
// Reads the block back, bounded by ctx.save.size.  The count is clamped to
// 0..128 and every text field ends with a NUL whatever the file held.  A
// block cut short leaves an empty ring and gives false.
bool AdvBacklogLoad(GameContext& ctx) noexcept;

u32 AdvHistoryRecordingIs(const GameContext& ctx) noexcept;
void AdvHistoryRecordingSet(GameContext& ctx, u32 on) noexcept;
// Moves the ring down one place and zeroes entry 0 (recording only).
void AdvHistoryEntryShift(GameContext& ctx) noexcept;
// Entry 0's name (cut to 63 bytes), voice (cut to 31 bytes); recording only.
void AdvHistoryEntryNameSet(GameContext& ctx, const char* name) noexcept;
void AdvHistoryEntryVoiceSet(GameContext& ctx, const char* voice) noexcept;
// Entry 0's script point and history-file number; the count grows, at most 128.
void AdvHistoryEntryFinish(GameContext& ctx, u32 point, u32 historyFile) noexcept;
// One step of making a line, nothing while recording is off.  Kinds:
// 1 name (null: no speaker), 2 text, 3 voice, 4 commit (shift the ring),
// 5 finish at the running command, 6 finish at the save point's resume
// position.  Copies are cut before a lead byte without its trail byte.
void AdvHistoryAdd(GameContext& ctx, const char* text, u32 kind) noexcept;
