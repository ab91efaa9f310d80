// The Win32 profile (ini) functions with Windows' own semantics over CP932
// files.  The engine's own ini reader (general/ini_files.h) is another thing:
// these serve the installer ini, the debug-window ini and every write.
#pragma once

#include "platform/win32/types.h"

// The value of [section] key in `file` (a full Windows path), trimmed and with
// one pair of enclosing quotes removed; else the default (null: "") with its
// trailing blanks cut.  At most size - 1 bytes and a NUL are copied, never
// ending inside a CP932 pair.  Returns the bytes copied.  A missing file sets
// ERROR_FILE_NOT_FOUND.  A bare file name lies in the Windows folder.  The
// name lists (a null section or key) are not provided: an empty buffer.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file) noexcept;
// The value read as a decimal number (leading blanks, an optional sign,
// digits; no digits gives 0; wraps modulo 2^32), or the default when the key
// is missing or its value empty.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) noexcept;
// Sets [section] key=value (a null value deletes the key, a null key the
// section), keeping every other byte of the file, and
// replaces the file whole (a temporary file renamed over it).  Non-zero on
// success; 0 with GetLastError set when the folder is missing
// (ERROR_PATH_NOT_FOUND), a name or value holds a line break or would break
// the file's structure or make it bigger than 1 MiB (ERROR_INVALID_PARAMETER,
// with a line on channel 0), or the write fails.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) noexcept;
