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

constexpr u32 kHistoryFaceSounds = 3;
constexpr u32 kHistoryPictureSize = 33;  // a 32-byte file name and its terminator

// The history window: one page of rows, row r showing entry top + r.
struct HistoryWindow {
  const char* rowVoice[kHistoryEntries];  // the entry's voice; null none
  u32 rowName[kHistoryEntries];           // sprites, 0 none
  u32 rowText[kHistoryEntries];
  u32 rowVoiceMark[kHistoryEntries];
  u32 rowFace[kHistoryEntries];  // the row's face and jump button sprites (the button slots own them)
  u32 rowJump[kHistoryEntries];
  u32 rowIcon[kHistoryEntries];
  u32 highlight;
  u32 faceSounds[kHistoryFaceSounds];
  u32 normalColour, hoverColour;
  i32 nameX, nameY, textX, textY, markX, markY;
  i32 faceX, faceY;
  i32 faceClickLabel;
  u32 faceSound;
  i32 faceGroup;  // 0 none
  i32 jumpGroup;  // 0 none
  i32 jumpClickLabel, jumpOnLabel;
  i32 jumpX, jumpY;
  char jumpPicture[kHistoryPictureSize];
  i32 iconX, iconY;
  char iconPicture[kHistoryPictureSize];
  i32 lineGap;
  i32 left, top, right, bottom;  // the page; rows go from the bottom up
  i32 contentHeight;
  i32 topMax;
  i32 topEntry;  // the entry at the bottom of the page
  u32 markOn;
  char markPicture[kHistoryPictureSize];
  i32 rowsShown;
};

struct HistoryState {
  u32 recordingOff;  // nonzero: no lines are added
  u32 jumpRoutine;  // history_set_jump_button: code offset run at the end of a history skip; 0 none
  HistoryWindow window;
  i32 count;        // entries in use, 0..kHistoryEntries
  u32 open;         // the history window is open
  HistoryEntry entries[kHistoryEntries];  // 0 the newest
};
