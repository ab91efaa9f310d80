#include "text/backlog.h"

void AdvBacklogReset(GameContext&) noexcept {}

HistorySeamState g_historySeam{};

u32 AdvHistoryRecordingIs(const GameContext&) noexcept { return g_historySeam.recordingOff == 0 ? 1 : 0; }

void AdvHistoryRecordingSet(GameContext&, u32 on) noexcept { g_historySeam.recordingOff = on != 0 ? 0 : 1; }

void AdvHistoryEntryShift(GameContext&) noexcept {}

void AdvHistoryEntryNameSet(GameContext&, const char*) noexcept {}

void AdvHistoryEntryVoiceSet(GameContext&, const char*) noexcept {}

void AdvHistoryEntryFinish(GameContext&, u32 point, u32) noexcept {
  if (g_historySeam.recordingOff != 0) return;
  g_historySeam.lastPoint = point;
  if (g_historySeam.count < 128) ++g_historySeam.count;
}

void AdvHistoryAdd(GameContext&, const char*, u32) noexcept {
  if (g_historySeam.recordingOff == 0) ++g_historySeam.adds;
}
