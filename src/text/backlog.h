// The backlog.  Not built yet.
#pragma once

#include "core/game_context.h"

// Zeroes the HistoryEntry ring, its count and the word after the state's
// head (a reset).
void AdvBacklogReset(GameContext& ctx) noexcept;

// The message commands' side of the backlog.  Until the ring is built these
// keep only the recording switch and the count of entries made, process-wide.
struct HistorySeamState {
  u32 recordingOff;  // 0: recording
  u32 count;         // entries made, at most 128
  u32 lastPoint;     // script point of the newest entry
  u32 adds;          // AdvHistoryAdd calls while recording
};
extern HistorySeamState g_historySeam;
u32 AdvHistoryRecordingIs(const GameContext& ctx) noexcept;
void AdvHistoryRecordingSet(GameContext& ctx, u32 on) noexcept;
// Moves the ring down one place and zeroes entry 0 (recording only).
void AdvHistoryEntryShift(GameContext& ctx) noexcept;
// Entry 0's name (cut to 63 bytes), voice (cut to 31 bytes); recording only.
void AdvHistoryEntryNameSet(GameContext& ctx, const char* name) noexcept;
void AdvHistoryEntryVoiceSet(GameContext& ctx, const char* voice) noexcept;
// Entry 0's script point and history-file number; the count grows, at most 128.
void AdvHistoryEntryFinish(GameContext& ctx, u32 point, u32 historyFile) noexcept;
// Records a part of a message in entry 0; nothing while recording is off.
void AdvHistoryAdd(GameContext& ctx, const char* text, u32 kind) noexcept;
