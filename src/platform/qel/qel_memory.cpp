// Game-state memory, the per-thread work pool and the last-read bytes.
#include "platform/qel/qel_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qel {
namespace {

std::atomic<u32> g_liveBlocks{0};

// 64 MiB holds the largest whole mask or thumbnail a game reads; callers
// check GetMemoryPoolSize and refuse larger data.
constexpr std::size_t kPoolSize = std::size_t{64} << 20;

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// One pool per thread: a picture decoded on the work process while the frame
// thread reads a mask must not share a buffer.  calloc leaves the pages
// untouched until used, so an unused pool costs address space only.
thread_local std::unique_ptr<u8, FreeDeleter> t_pool;

// Big enough for the picture header and name the loader looks at after a
// failed load (offset 14 + 32 bytes) with room to spare.
constexpr std::size_t kLastReadSize = 256;
thread_local u8 t_lastRead[kLastReadSize];

}  // namespace

void SetLastReadBytes(const void* data, std::size_t size) noexcept {
  std::size_t n = size < kLastReadSize ? size : kLastReadSize;
  if (data != nullptr && n > 0) std::memcpy(t_lastRead, data, n);
  else n = 0;
  std::memset(t_lastRead + n, 0, kLastReadSize - n);
}

}  // namespace qel

void* QelMemoryAlloc(u32 size, u32 zero) noexcept {
  // A zero-size request still gets a distinct block, so that the count of
  // live blocks matches the caller's frees.
  std::size_t n = size == 0 ? 1 : size;
  void* p = zero != 0 ? std::calloc(1, n) : std::malloc(n);
  if (p != nullptr) qel::g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void QelMemoryFree(void* block) noexcept {
  if (block == nullptr) return;
  std::free(block);
  qel::g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

u32 QelGetAllocCount() noexcept { return qel::g_liveBlocks.load(std::memory_order_relaxed); }

void* GetMemoryPool(u32 n) noexcept {
  if (n != 0) return nullptr;
  if (!qel::t_pool) qel::t_pool.reset(static_cast<u8*>(std::calloc(1, qel::kPoolSize)));
  return qel::t_pool.get();
}

std::size_t GetMemoryPoolSize(u32 n) noexcept {
  if (n != 0) return 0;
  return GetMemoryPool(0) != nullptr ? qel::kPoolSize : 0;
}

const u8* QelGetlpPool() noexcept { return qel::t_lastRead; }
