// An allocator for large pictures that are read scattered, such as the
// premultiplied copies a turned sprite samples: one destination row of such
// a sprite touches a hundred source rows, each on a page of its own, and
// with 4 KB pages the address translations miss more often than the texels
// do.  Blocks of 2 MiB or more are placed on 2 MiB boundaries and offered to
// the kernel for transparent huge pages; where it declines (or the system
// has none) they are ordinary memory.  Smaller blocks come from operator new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qel {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() noexcept = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  static bool Huge(std::size_t n) noexcept { return n >= kHugePageBytes / sizeof(T); }

  T* allocate(std::size_t n) {
    if (n > (static_cast<std::size_t>(PTRDIFF_MAX) - kHugePageBytes) / sizeof(T)) throw std::bad_alloc();
    if (!Huge(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
    const std::size_t bytes = (n * sizeof(T) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = std::aligned_alloc(kHugePageBytes, bytes);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: refused, the pages stay small
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (Huge(n))
      std::free(p);
    else
      ::operator delete(p);
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace qel
