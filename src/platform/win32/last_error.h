// Internal: the thread's last error and how POSIX errors read as Win32 ones.
#pragma once

#include "platform/win32/types.h"

namespace win32 {

// Error values the layer needs that the public headers do not name.
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// The Win32 error for an errno value.  ENOENT reads as ERROR_FILE_NOT_FOUND:
// the path walk reports a missing folder itself, as ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int err) noexcept;

// SetLastError(ErrorFromErrno(err)).
void SetLastErrorFromErrno(int err) noexcept;

}  // namespace win32
