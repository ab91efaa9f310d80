// The four list files of a compiled script as read at the first frame, and
// label offsets from Point.dat.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kListFileHeaderSize = 16;

struct ScriptListFiles {
  u8* fileDat;
  u8* textDat;
  u8* memDat;
  u8* pointDat;
  u32 fileSize;
  u32 textSize;
  u32 memSize;
  u32 pointSize;
};

// Label n >= 1 has its offset at byte (size - 4n) of Point.dat.
inline bool AdvLabelIsValid(const ScriptListFiles& l, u32 label) noexcept {
  return label == 0 ||
         (l.pointDat != nullptr && u64{label} * 4 + kListFileHeaderSize <= l.pointSize);
}

// The code offset (from base) of label n; 0 for label 0.  A label beyond
// Point.dat names no routine: logged on channel 0, and 0.
u32 AdvLabelOffsetGet(const ScriptListFiles& l, u32 label) noexcept;

// Number of Mem.dat data words (after the header).
inline u32 AdvMemDatWordCount(const ScriptListFiles& l) noexcept {
  return l.memDat != nullptr && l.memSize > kListFileHeaderSize ? (l.memSize - kListFileHeaderSize) / 4 : 0;
}
