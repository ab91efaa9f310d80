// The box filter that reduces a frame to a thumbnail: destination pixel
// (dx, dy) is the rounded mean of the source pixels whose centres it covers
// (every destination pixel takes at least one, so an enlargement repeats
// pixels).  Results are 0xFFRRGGBB.  A frame exactly ten times the thumbnail
// on both sides (the usual screen / 10) goes through a vectorised kernel
// with the same results; every other size takes the general loop.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"

namespace qel::thumbnail {

// The general box: at(x, y) gives source pixel (x, y) as 0x??RRGGBB.
template <class At>
void ReduceBox(u32* dst, i32 w, i32 h, i32 srcW, i32 srcH, const At& at) noexcept {
  for (i32 dy = 0; dy < h; ++dy) {
    const i32 y0 = static_cast<i32>(static_cast<i64>(dy) * srcH / h);
    i32 y1 = static_cast<i32>(static_cast<i64>(dy + 1) * srcH / h);
    if (y1 <= y0) y1 = y0 + 1;
    for (i32 dx = 0; dx < w; ++dx) {
      const i32 x0 = static_cast<i32>(static_cast<i64>(dx) * srcW / w);
      i32 x1 = static_cast<i32>(static_cast<i64>(dx + 1) * srcW / w);
      if (x1 <= x0) x1 = x0 + 1;
      u64 r = 0, g = 0, b = 0;
      for (i32 y = y0; y < y1; ++y)
        for (i32 x = x0; x < x1; ++x) {
          const u32 p = at(x, y);
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      const u64 n = static_cast<u64>(y1 - y0) * static_cast<u64>(x1 - x0);
      dst[static_cast<std::size_t>(dy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(dx)] =
          0xFF000000u | static_cast<u32>((r + n / 2) / n) << 16 | static_cast<u32>((g + n / 2) / n) << 8 |
          static_cast<u32>((b + n / 2) / n);
    }
  }
}

// The general box over RGBA8 bytes (srcW x srcH, rows srcW * 4 bytes).
void BoxRgbaGeneral(const u8* rgba, i32 srcW, i32 srcH, u32* dst, i32 w, i32 h) noexcept;

// Which compiled kernel the 10:1 box runs: the one this processor supports
// best, or the baseline one (tests compare the two).
enum class Kernel { Best, Baseline };
// The 10:1 box: rgba is 10 w x 10 h pixels.
void Box10(const u8* rgba, i32 w, i32 h, u32* dst, Kernel kernel = Kernel::Best) noexcept;

// Box10 when srcW == 10 w and srcH == 10 h, else the general box.
void BoxRgba(const u8* rgba, i32 srcW, i32 srcH, u32* dst, i32 w, i32 h) noexcept;

}  // namespace qel::thumbnail
