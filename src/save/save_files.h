// The slot files of the save folder: "save%03d.dat" for slots 0..999 and
// "continue.dat" for slot -1 (only read, locked and deleted).
#pragma once

#include <vector>

#include "core/startup_values.h"
#include "platform/win32/types.h"
#include "save/snapshot.h"

inline constexpr u32 kSaveSlotPathSize = kSaveFolderPathSize + 16;

// A save or history file whole, at most the save buffer's size; false (out
// empty) when it cannot be opened, is larger, or cannot be read to its end.
bool AdvSaveFileRead(const char* path, std::vector<u8>& out) noexcept;
// The real path of a slot's file; false for a slot outside -1..999.
bool AdvSaveSlotPath(i32 slot, char (&out)[kSaveSlotPathSize]) noexcept;
// The whole file; false when it is missing, shorter than its header and
// pixels, or longer than the save buffer.
bool AdvSaveSlotReadAll(i32 slot, std::vector<u8>& out) noexcept;
// Its header (the checks of AdvSaveHeaderParse); false as above.
bool AdvSaveSlotHeader(i32 slot, SaveFileHeader& out) noexcept;
// Its last write, in local time; false when the file is missing.
bool AdvSaveSlotTime(i32 slot, SYSTEMTIME& out) noexcept;
