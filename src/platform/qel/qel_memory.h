// Game-state memory.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"

void* QelMemoryAlloc(u32 size, u32 zero = 0) noexcept;  // null on failure
void QelMemoryFree(void* block) noexcept;               // null is a no-op
u32 QelGetAllocCount() noexcept;                        // live blocks

// Work memory of the calling thread (n = 0); whole masks and thumbnails are
// read into it.  Callers must check GetMemoryPoolSize before filling it.
void* GetMemoryPool(u32 n) noexcept;
std::size_t GetMemoryPoolSize(u32 n) noexcept;
// The first bytes of the last file read on this thread (at least 46, zero-padded).
const u8* QelGetlpPool() noexcept;
namespace qel {
void SetLastReadBytes(const void* data, std::size_t size) noexcept;
}
