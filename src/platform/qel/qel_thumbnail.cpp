#include "platform/qel/qel_thumbnail.h"

#include <cstddef>

#include "platform/backend/backend.h"
#include "platform/qel/qel_render.h"

namespace {

// Side limits of a thumbnail: far beyond any screen, and small enough that
// every sum below fits 64 bits.
constexpr i32 kMaxSide = 16384;

// Whether a w x h thumbnail fits dst's `bytes`.
bool Fits(const u32* dst, u32 bytes, i32 w, i32 h) noexcept {
  if (dst == nullptr || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  return static_cast<u64>(w) * static_cast<u64>(h) * 4 <= bytes;
}

// Box filter: destination pixel (dx, dy) is the mean of the source pixels
// whose centres it covers; every destination pixel takes at least one source
// pixel, so an enlargement repeats pixels.  at(x, y) gives 0x00RRGGBB.
template <class At>
void Reduce(u32* dst, i32 w, i32 h, i32 srcW, i32 srcH, const At& at) noexcept {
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

// Every block x block cell of the w x h pixels (the last row and column of
// cells may be smaller) takes the mean of its pixels.
void Mosaic(u32* px, i32 w, i32 h, i32 block) noexcept {
  if (block <= 1) return;
  for (i32 cy = 0; cy < h; cy += block) {
    const i32 ey = cy + block < h ? cy + block : h;
    for (i32 cx = 0; cx < w; cx += block) {
      const i32 ex = cx + block < w ? cx + block : w;
      u64 r = 0, g = 0, b = 0;
      for (i32 y = cy; y < ey; ++y)
        for (i32 x = cx; x < ex; ++x) {
          const u32 p = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      const u64 n = static_cast<u64>(ey - cy) * static_cast<u64>(ex - cx);
      const u32 mean = 0xFF000000u | static_cast<u32>((r + n / 2) / n) << 16 |
                       static_cast<u32>((g + n / 2) / n) << 8 | static_cast<u32>((b + n / 2) / n);
      for (i32 y = cy; y < ey; ++y)
        for (i32 x = cx; x < ex; ++x)
          px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = mean;
    }
  }
}

BOOL FromScreen(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept {
  if (!Fits(pixels, bytes, w, h)) return FALSE;
  // The frame buffer is kept between thumbnails: one per snapshot would
  // otherwise allocate a whole screen every message.  Per thread, so that no
  // lock of ours is ever held while the render lock is awaited.
  thread_local qel::Frame frame;
  if (!qel::ComposeInto(frame) || frame.width <= 0 || frame.height <= 0) return FALSE;
  const u8* rgba = frame.rgba.data();
  const std::size_t fw = static_cast<std::size_t>(frame.width);
  Reduce(pixels, w, h, frame.width, frame.height, [&](i32 x, i32 y) noexcept {
    const u8* p = rgba + (static_cast<std::size_t>(y) * fw + static_cast<std::size_t>(x)) * 4;
    return u32{p[0]} << 16 | u32{p[1]} << 8 | u32{p[2]};
  });
  Mosaic(pixels, w, h, block);
  return TRUE;
}

BOOL FromPixels(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH, i32 block) noexcept {
  if (!Fits(dst, bytes, w, h) || src == nullptr || srcW <= 0 || srcH <= 0 || srcW > kMaxSide ||
      srcH > kMaxSide)
    return FALSE;
  const std::size_t sw = static_cast<std::size_t>(srcW);
  Reduce(dst, w, h, srcW, srcH, [&](i32 x, i32 y) noexcept {
    return src[static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)];
  });
  Mosaic(dst, w, h, block);
  return TRUE;
}

}  // namespace

BOOL QelThumbnailCreate(u32* pixels, u32 bytes, i32 w, i32 h) noexcept { return FromScreen(pixels, bytes, w, h, 1); }

BOOL QelThumbnailCreateMosaic(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept {
  return FromScreen(pixels, bytes, w, h, block);
}

BOOL QelThumbnailCreateEx(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH) noexcept {
  return FromPixels(dst, bytes, w, h, src, srcW, srcH, 1);
}

BOOL QelThumbnailCreateMosaicEx(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH,
                                i32 block) noexcept {
  return FromPixels(dst, bytes, w, h, src, srcW, srcH, block);
}
