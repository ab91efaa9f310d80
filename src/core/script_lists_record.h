// The four list files of a compiled script as the game context holds them;
// the lookups in them are in script_lists.h.
#pragma once

#include "platform/qel/qel_types.h"

// File.dat, Text.dat, Mem.dat, Point.dat: buffers from QEL memory (null when
// not loaded) and their sizes in bytes, in this order.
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
