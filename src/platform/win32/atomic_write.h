// The one way the engine replaces a file's whole content (system data,
// saves, config, favourites): a temporary file in the same folder, every
// write checked, flushed, renamed over the old file, the folder flushed.  A
// failure anywhere leaves the old file byte-identical.
#pragma once

#include <cstddef>

namespace win32 {

// `path` is a CP932 Windows path, resolved with the calling thread's trust.
// False with GetLastError set on any failure (ERROR_DISK_FULL for a full disk).
bool AtomicWriteFile(const char* path, const void* data, std::size_t size) noexcept;

}  // namespace win32
