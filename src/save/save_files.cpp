#include "save/save_files.h"

// Not built yet.
bool AdvSaveSlotPath(i32, char (&)[kSaveSlotPathSize]) noexcept { return false; }
bool AdvSaveSlotReadAll(i32, std::vector<u8>&) noexcept { return false; }
bool AdvSaveSlotHeader(i32, SaveFileHeader&) noexcept { return false; }
bool AdvSaveSlotTime(i32, SYSTEMTIME&) noexcept { return false; }
