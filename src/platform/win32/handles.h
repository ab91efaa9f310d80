// Functions of the handle table that the platform library's own modules use
// (the archive reader hands out member handles through it).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace win32 {

// Turns an open read handle into a window onto bytes [begin, begin + size) of
// its file: the handle is positioned at begin, ReadFile stops at begin + size,
// and positions (SetFilePointer) stay absolute in the whole file.
// False with ERROR_INVALID_HANDLE for a stale handle.
bool HandleSetWindow(HANDLE file, std::uint64_t begin, std::uint64_t size) noexcept;

// Number of live handles in the table (tests check that nothing leaks).
std::size_t HandleLiveCount() noexcept;

}  // namespace win32
