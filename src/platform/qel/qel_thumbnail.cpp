#include "platform/qel/qel_thumbnail.h"

#include <cstddef>

#include "platform/backend/backend.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/thumbnail_box.h"

namespace {

// Side limits of a thumbnail: far beyond any screen, and small enough that
// every sum of the box and the mosaic fits 64 bits.
constexpr i32 kMaxSide = 16384;

// Whether a w x h thumbnail fits dst's `bytes`.
bool Fits(const u32* dst, u32 bytes, i32 w, i32 h) noexcept {
  if (dst == nullptr || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  return static_cast<u64>(w) * static_cast<u64>(h) * 4 <= bytes;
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

struct ScreenRequest {
  u32* pixels;
  i32 w, h;
  bool made;
};

void ReduceScene(const qel::Frame& frame, void* context) noexcept {
  auto& r = *static_cast<ScreenRequest*>(context);
  if (frame.width <= 0 || frame.height <= 0) return;
  qel::thumbnail::BoxRgba(frame.rgba.data(), frame.width, frame.height, r.pixels, r.w, r.h);
  r.made = true;
}

// The scene as it is now; a frame already composed for it is reused rather
// than composed again (qel::ReadScene).
BOOL FromScreen(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept {
  if (!Fits(pixels, bytes, w, h)) return FALSE;
  ScreenRequest request{pixels, w, h, false};
  if (!qel::ReadScene(ReduceScene, &request) || !request.made) return FALSE;
  Mosaic(pixels, w, h, block);
  return TRUE;
}

BOOL FromHeld(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept {
  if (!Fits(pixels, bytes, w, h)) {
    qel::DropHeldScene();
    return FALSE;
  }
  ScreenRequest request{pixels, w, h, false};
  if (!qel::ReadHeldScene(ReduceScene, &request) || !request.made) return FALSE;
  Mosaic(pixels, w, h, block);
  return TRUE;
}

BOOL FromPixels(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH, i32 block) noexcept {
  if (!Fits(dst, bytes, w, h) || src == nullptr || srcW <= 0 || srcH <= 0 || srcW > kMaxSide ||
      srcH > kMaxSide)
    return FALSE;
  const std::size_t sw = static_cast<std::size_t>(srcW);
  qel::thumbnail::ReduceBox(dst, w, h, srcW, srcH, [&](i32 x, i32 y) noexcept {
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

BOOL QelThumbnailHold() noexcept { return qel::HoldScene() ? TRUE : FALSE; }

BOOL QelThumbnailCreateHeld(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept {
  return FromHeld(pixels, bytes, w, h, block);
}

void QelThumbnailDrop() noexcept { qel::DropHeldScene(); }
