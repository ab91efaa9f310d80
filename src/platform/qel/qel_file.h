// File access through the game's archives.
#pragma once

#include "platform/qel/qel_types.h"

struct QelFileInfo {
  u32 offset;     // member's first byte inside its container
  u32 archiveId;  // 0 = plain file, else 1 + index of the registered archive
  u32 size;       // member size in bytes
  u32 reserved;
};

HANDLE QelFileCreate(const char* name, QelFileInfo* info) noexcept;
u32 QelFileSetFilePointer(HANDLE file, i32 offset, i32 high, u32 reserved, u32 origin) noexcept;
const char* QelGetFilePath() noexcept;
void QelSystemPathInit() noexcept;
void QelSystemPathUninit() noexcept;
void QelSystemPathSet(const char* name) noexcept;
void QelSystemPathClear() noexcept;
