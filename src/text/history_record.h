// The backlog ring as the game context holds it; its operations are in
// backlog.h.
#pragma once

#include "platform/qel/qel_types.h"

// One backlog line.  Its save form is these fields in order, little-endian,
// 492 bytes.
constexpr u32 kHistoryEntries = 128;
constexpr u32 kHistoryNameSize = 64;
constexpr u32 kHistoryTextSize = 384;
constexpr u32 kHistoryVoiceSize = 32;
struct HistoryEntry {
  char name[kHistoryNameSize];  // Shift-JIS; the bytes 0x00 0x81 mark a line without speaker
  char text[kHistoryTextSize];
  char voice[kHistoryVoiceSize];  // empty: none
  u32 point;        // script position of the line
  u32 historyFile;  // SystemMemory word 509 when the line was added
  u32 faceFlag;     // the face-on switch when the line was committed
};
static_assert(sizeof(HistoryEntry) == 492);

struct HistoryState {
  u32 recordingOff;  // nonzero: no lines are added
  u32 jumpRoutine;  // history_set_jump_button: code offset run at the end of a history skip; 0 none
  i32 count;        // entries in use, 0..kHistoryEntries
  u32 open;         // the history window is open
  HistoryEntry entries[kHistoryEntries];  // 0 the newest
};
