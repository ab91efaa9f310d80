// Sprite-to-sprite pixel operations and texture filters.
//
// Everything runs under the store's mutex on the textures themselves, in
// integer arithmetic (the motion blur's tap offsets aside), so a replayed
// log gives the same pixels every time.  Blurs and the stretch average
// premultiplied colour: a transparent pixel's colour bits must not bleed into
// its neighbours.
#include "platform/qel/qel_image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/qel/compositor.h"
#include "platform/qel/image_blur.h"
#include "platform/qel/premultiplied_pixel.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite_store.h"

namespace {

using qel::compose::Mul255;
using qel::pm::FromPm;
using qel::pm::Pm;
using qel::pm::ToPm;
using qel::sprites::Find;
using qel::sprites::S;
using qel::sprites::Sprite;
using qel::sprites::Store;

struct Tex {
  u32* px = nullptr;
  i32 w = 0, h = 0;
  u32& at(i32 x, i32 y) const { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; }
};

// The texture of a live sprite with pixels, about to be edited (a held scene
// keeps its own copy); false for dead handles and info sprites.
bool TexOf(Store& s, u32 handle, const char* caller, Sprite*& sp, Tex& t) noexcept {
  sp = Find(s, handle, caller);
  if (sp == nullptr || sp->pixels.empty()) return false;
  qel::sprites::BeforeTextureChange(s, *sp);
  t.px = sp->pixels.data();
  t.w = static_cast<i32>(sp->info.textureW);
  t.h = static_cast<i32>(sp->info.textureH);
  return true;
}

// A block of w x h at (dx, dy) in a dst of dw x dh and at (sx, sy) in a src
// of sw x sh, cut to the part inside both.  False when nothing is left.
bool ClipBlock(i64& dx, i64& dy, i64& sx, i64& sy, i64& w, i64& h, i64 dw, i64 dh, i64 sw, i64 sh) noexcept {
  if (dx < 0) sx -= dx, w += dx, dx = 0;
  if (sx < 0) dx -= sx, w += sx, sx = 0;
  if (dy < 0) sy -= dy, h += dy, dy = 0;
  if (sy < 0) dy -= sy, h += sy, sy = 0;
  w = std::min({w, dw - dx, sw - sx});
  h = std::min({h, dh - dy, sh - sy});
  return w > 0 && h > 0;
}

// A rectangle of one texture cut to it.
bool ClipRect(i64& x, i64& y, i64& w, i64& h, i64 tw, i64 th) noexcept {
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  w = std::min(w, tw - x);
  h = std::min(h, th - y);
  return w > 0 && h > 0;
}

// Straight-alpha "over", straight result.
u32 Over(u32 dst, u32 src) noexcept {
  const u32 sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  const u32 da = dst >> 24;
  const u32 outA = sa + Mul255(da, 255 - sa);
  auto channel = [&](int shift) {
    const u32 s = (src >> shift) & 255, d = (dst >> shift) & 255;
    const u32 num = s * sa * 255 + d * da * (255 - sa);  // premultiplied sum, times 255
    return (num + outA * 255 / 2) / (outA * 255);
  };
  return outA << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// src and dst looked up together; dst may be src.
struct Pair {
  Sprite* dstSprite = nullptr;
  Sprite* srcSprite = nullptr;
  Tex dst, src;
};

bool PairOf(Store& s, u32 dst, u32 src, const char* caller, Pair& p) noexcept {
  return TexOf(s, dst, caller, p.dstSprite, p.dst) && TexOf(s, src, caller, p.srcSprite, p.src);
}

// A copy of src's pixels when it is dst, so reads never see this call's
// writes; src itself otherwise.
bool Detach(Pair& p, std::vector<u32>& copy) noexcept {
  if (p.dstSprite != p.srcSprite) return true;
  try {
    copy = p.srcSprite->pixels;
  } catch (...) {
    return false;
  }
  p.src.px = copy.data();
  return true;
}

void OutOfMemory(const char* caller) noexcept { QelDebugPrintf(0, 0, "%s: out of memory", caller); }

// The filters: blur(src pixels, w, h, dst pixels, dw, dh) writes the
// overlap; false when out of memory.
template <typename Fn>
BOOL FilterOp(u32 dst, u32 src, const char* caller, Fn&& blur) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, caller, p)) return FALSE;
  if (!blur(p.src.px, p.src.w, p.src.h, p.dst.px, p.dst.w, p.dst.h)) {
    OutOfMemory(caller);
    return FALSE;
  }
  ++p.dstSprite->version;
  return TRUE;
}

}  // namespace

BOOL QelMixSpriteToSprite(u32 dst, i32 dx, i32 dy, i32 w, i32 h, u32 src, i32 sx, i32 sy) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, "QelMixSpriteToSprite", p)) return FALSE;
  std::vector<u32> copy;
  if (!Detach(p, copy)) {
    OutOfMemory("QelMixSpriteToSprite");
    return FALSE;
  }
  i64 x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
  if (ClipBlock(x0, y0, u0, v0, bw, bh, p.dst.w, p.dst.h, p.src.w, p.src.h)) {
    for (i64 y = 0; y < bh; ++y)
      for (i64 x = 0; x < bw; ++x) {
        u32& d = p.dst.at(static_cast<i32>(x0 + x), static_cast<i32>(y0 + y));
        d = Over(d, p.src.at(static_cast<i32>(u0 + x), static_cast<i32>(v0 + y)));
      }
    ++p.dstSprite->version;
  }
  return TRUE;
}

BOOL QelCopySpriteToSpriteRGB(u32 dst, i32 dx, i32 dy, u32 src, i32 sx, i32 sy, i32 w, i32 h) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, "QelCopySpriteToSpriteRGB", p)) return FALSE;
  i64 x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
  if (ClipBlock(x0, y0, u0, v0, bw, bh, p.dst.w, p.dst.h, p.src.w, p.src.h)) {
    // memmove per row: overlapping blocks of one texture copy like a
    // snapshot only when rows are walked away from the overlap.
    const bool upward = p.dstSprite == p.srcSprite && y0 > v0;
    for (i64 i = 0; i < bh; ++i) {
      const i64 y = upward ? bh - 1 - i : i;
      std::memmove(&p.dst.at(static_cast<i32>(x0), static_cast<i32>(y0 + y)),
                   &p.src.at(static_cast<i32>(u0), static_cast<i32>(v0 + y)), static_cast<std::size_t>(bw) * 4);
    }
    ++p.dstSprite->version;
  }
  return TRUE;
}

BOOL QelCopySpriteToSpriteChannel(u32 dst, i32 dx, i32 dy, u32 dstChannel, u32 src, i32 sx, i32 sy, i32 w, i32 h,
                                  u32 srcChannel) noexcept {
  if (dstChannel > 3 || srcChannel > 3) {
    QelDebugPrintf(0, 0, "QelCopySpriteToSpriteChannel: channel %u -> %u out of range 0..3", srcChannel, dstChannel);
    return FALSE;
  }
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, "QelCopySpriteToSpriteChannel", p)) return FALSE;
  std::vector<u32> copy;
  if (!Detach(p, copy)) {
    OutOfMemory("QelCopySpriteToSpriteChannel");
    return FALSE;
  }
  i64 x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
  if (ClipBlock(x0, y0, u0, v0, bw, bh, p.dst.w, p.dst.h, p.src.w, p.src.h)) {
    const u32 dShift = dstChannel * 8, sShift = srcChannel * 8;
    for (i64 y = 0; y < bh; ++y)
      for (i64 x = 0; x < bw; ++x) {
        u32& d = p.dst.at(static_cast<i32>(x0 + x), static_cast<i32>(y0 + y));
        const u32 v = (p.src.at(static_cast<i32>(u0 + x), static_cast<i32>(v0 + y)) >> sShift) & 255;
        d = (d & ~(0xFFu << dShift)) | v << dShift;
      }
    ++p.dstSprite->version;
  }
  return TRUE;
}

BOOL QelSpriteMaskAlpha(u32 dst, i32 dx, i32 dy, i32 w, i32 h, const QelImage* mask, i32 sx, i32 sy) noexcept {
  if (mask == nullptr || mask->pixels == nullptr || mask->width <= 0 || mask->height <= 0 ||
      static_cast<u64>(mask->bytes) < static_cast<u64>(mask->width) * static_cast<u64>(mask->height) * 4) {
    QelDebugPrintf(0, 0, "QelSpriteMaskAlpha: no usable mask image");
    return FALSE;
  }
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = nullptr;
  Tex t;
  if (!TexOf(s, dst, "QelSpriteMaskAlpha", sp, t)) return FALSE;
  const Tex m{mask->pixels, mask->width, mask->height};
  i64 x0 = dx, y0 = dy, u0 = sx, v0 = sy, bw = w, bh = h;
  if (ClipBlock(x0, y0, u0, v0, bw, bh, t.w, t.h, m.w, m.h)) {
    for (i64 y = 0; y < bh; ++y)
      for (i64 x = 0; x < bw; ++x) {
        u32& d = t.at(static_cast<i32>(x0 + x), static_cast<i32>(y0 + y));
        d = (d & 0x00FFFFFFu) | (m.at(static_cast<i32>(u0 + x), static_cast<i32>(v0 + y)) & 255) << 24;
      }
    ++sp->version;
  }
  return TRUE;
}

namespace {
BOOL DeleteBelow(u32 sprite, i32 x, i32 y, i32 w, i32 h, u32 keepFrom, const char* caller) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = nullptr;
  Tex t;
  if (!TexOf(s, sprite, caller, sp, t)) return FALSE;
  i64 x0 = x, y0 = y, bw = w, bh = h;
  if (ClipRect(x0, y0, bw, bh, t.w, t.h)) {
    for (i64 yy = 0; yy < bh; ++yy)
      for (i64 xx = 0; xx < bw; ++xx) {
        u32& d = t.at(static_cast<i32>(x0 + xx), static_cast<i32>(y0 + yy));
        if ((d >> 24) < keepFrom) d = 0;
      }
    ++sp->version;
  }
  return TRUE;
}
}  // namespace

BOOL QelSpriteDeleteNoAlpha(u32 sprite, i32 x, i32 y, i32 w, i32 h) noexcept {
  return DeleteBelow(sprite, x, y, w, h, 1, "QelSpriteDeleteNoAlpha");
}

BOOL QelSpriteDeleteNoAlpha255(u32 sprite, i32 x, i32 y, i32 w, i32 h) noexcept {
  return DeleteBelow(sprite, x, y, w, h, 255, "QelSpriteDeleteNoAlpha255");
}

BOOL QelBoxBlurFilter(u32 dst, u32 src, i32 radiusX, i32 radiusY, i32 passes) noexcept {
  return FilterOp(dst, src, "QelBoxBlurFilter", [&](const u32* px, i32 w, i32 h, u32* out, i32 dw, i32 dh) {
    return qel::blur::BoxBlur(px, w, h, radiusX, radiusY, passes, out, dw, dh);
  });
}

bool qel::BoxBlurPixels(const u32* src, i32 w, i32 h, i32 radiusX, i32 radiusY, i32 passes,
                        std::vector<u32>& out) noexcept {
  if (src == nullptr || w <= 0 || h <= 0) return false;
  try {
    out.resize(static_cast<std::size_t>(w) * h);
  } catch (...) {
    return false;
  }
  return qel::blur::BoxBlur(src, w, h, radiusX, radiusY, passes, out.data(), w, h);
}

// Three box passes approach a Gaussian; radius r uses boxes of radius
// (r + 1) / 3, at least 1.  Radius 0 or less copies.
BOOL QelGaussianBlurFilter(u32 dst, u32 src, i32 radius) noexcept {
  return FilterOp(dst, src, "QelGaussianBlurFilter", [&](const u32* px, i32 w, i32 h, u32* out, i32 dw, i32 dh) {
    const i32 box = radius <= 0 ? 0 : std::max(1, static_cast<i32>((i64{radius} + 1) / 3));
    return qel::blur::BoxBlur(px, w, h, box, box, 3, out, dw, dh);
  });
}

BOOL QelAlphaCopyFilter(u32 dst, u32 src, u32 alpha) noexcept {
  const u32 k = std::min<u32>(alpha, 255);
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, "QelAlphaCopyFilter", p)) return FALSE;
  const i32 w = std::min(p.dst.w, p.src.w), h = std::min(p.dst.h, p.src.h);
  // In place is safe: each pixel is read before it is written.
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const u32 v = p.src.at(x, y);
      p.dst.at(x, y) = Mul255(v >> 24, k) << 24 | (v & 0x00FFFFFFu);
    }
  ++p.dstSprite->version;
  return TRUE;
}

// The average of `samples` taps spread evenly over a line of `length`
// pixels centred on each pixel, at the angle (radians, clockwise on screen
// from +x); nearest texels, edges repeated.
BOOL QelMotionBlurFilter(u32 dst, u32 src, i32 length, double angle, i32 samples) noexcept {
  if (!std::isfinite(angle)) angle = 0;
  return FilterOp(dst, src, "QelMotionBlurFilter", [&](const u32* px, i32 w, i32 h, u32* out, i32 dw, i32 dh) {
    return qel::blur::MotionBlur(px, w, h, length, angle, samples, out, dw, dh);
  });
}

// Pixel centres map onto pixel centres: u = (x + 0.5) * sw / dw - 0.5.
BOOL StretchImage(u32 dst, u32 src, u32 mode) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Pair p;
  if (!PairOf(s, dst, src, "StretchImage", p)) return FALSE;
  std::vector<u32> copy;
  if (!Detach(p, copy)) {
    OutOfMemory("StretchImage");
    return FALSE;
  }
  const i64 dw = p.dst.w, dh = p.dst.h, sw = p.src.w, sh = p.src.h;
  if (mode == 0) {
    for (i64 y = 0; y < dh; ++y) {
      const i32 v = static_cast<i32>(((2 * y + 1) * sh) / (2 * dh));
      for (i64 x = 0; x < dw; ++x) {
        const i32 u = static_cast<i32>(((2 * x + 1) * sw) / (2 * dw));
        p.dst.at(static_cast<i32>(x), static_cast<i32>(y)) = p.src.at(u, v);
      }
    }
  } else {
    // 8-bit fractions in 64-bit fixed point.
    auto coord = [](i64 i, i64 srcN, i64 dstN, i32& c0, i32& c1, u32& f) {
      const i64 t = ((2 * i + 1) * srcN * 256) / (2 * dstN) - 128;  // 24.8, may be negative at the first pixel
      i64 whole = t >= 0 ? t >> 8 : -((-t + 255) >> 8);
      f = static_cast<u32>(t - whole * 256);
      c0 = static_cast<i32>(std::clamp<i64>(whole, 0, srcN - 1));
      c1 = static_cast<i32>(std::clamp<i64>(whole + 1, 0, srcN - 1));
    };
    for (i64 y = 0; y < dh; ++y) {
      i32 y0, y1;
      u32 fy;
      coord(y, sh, dh, y0, y1, fy);
      for (i64 x = 0; x < dw; ++x) {
        i32 x0, x1;
        u32 fx;
        coord(x, sw, dw, x0, x1, fx);
        const Pm t[4] = {ToPm(p.src.at(x0, y0)), ToPm(p.src.at(x1, y0)), ToPm(p.src.at(x0, y1)), ToPm(p.src.at(x1, y1))};
        const u32 wt[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        u32 acc[4] = {32768, 32768, 32768, 32768};
        for (int k = 0; k < 4; ++k)
          for (int ch = 0; ch < 4; ++ch) acc[ch] += t[k].c[ch] * wt[k];
        p.dst.at(static_cast<i32>(x), static_cast<i32>(y)) = FromPm(acc[0] >> 16, acc[1] >> 16, acc[2] >> 16, acc[3] >> 16);
      }
    }
  }
  ++p.dstSprite->version;
  return TRUE;
}
