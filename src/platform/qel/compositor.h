// The software compositor: draws textures (straight-alpha 0xAARRGGBB) over
// an opaque black frame and hands out RGBA8 bytes.
//
// Every step is integer arithmetic with one rounding rule, m(v, w) =
// (v * w + 127) / 255, so a frame is the same on every run, thread count and
// build.  For one source pixel (straight r, g, b, a) drawn with colour
// (cr, cg, cb, ca) and transition factor f:
//
//   premultiplied   P  = (m(r, a), m(g, a), m(b, a), a)      (bilinear samples
//                                                             interpolate P)
//   modulated       k  = m(ca, f);  a' = m(Pa, k);  c' = m(m(Pc, cc), k)
//   normal    (1)   d  = c' + m(d, 255 - a')
//   additive  (2)   d  = min(255, d + c')
//   subtract  (3)   d  = max(0, d - c')
//   multiply  (4)   d  = m(d, c' + 255 - a')
//   screen    (5)   d  = d + c' - m(d, c')
//
// The frame stays opaque (A = 255) whatever is drawn.
//
// A sprite's render option filters its straight texels before all of that
// (see QelSpriteSetOption); the blur filter draws a blurred copy of the
// texture instead, made once per texture version.
//
// Sampled items read a premultiplied copy of their (filtered) texels when
// they have one, made once per texture version, and draw only the span of
// each row whose pixel centres map inside the source rectangle.  Items
// behind one that hides the whole frame (opaque texels, full colour alpha and
// factor, normal blending, covering every pixel) are not drawn: they could
// not change a pixel.  Neither changes a byte of the frame.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/qel/huge_page_allocator.h"
#include "platform/qel/qel_types.h"

namespace qel::compose {

inline constexpr u32 Mul255(u32 v, u32 w) {
  u32 t = v * w + 128;
  return (t + (t >> 8)) >> 8;
}

enum class Blend : u8 { Normal, Add, Subtract, Multiply, Screen };

// Per-texel filters of the render option, on straight pixels, alpha kept:
//   Grey      y = (77 r + 150 g + 29 b + 128) >> 8 in all three channels
//   Sepia     r = (101 r + 197 g + 48 b + 128) >> 8, g = (89 r + 176 g + 43 b
//             + 128) >> 8, b = (70 r + 137 g + 34 b + 128) >> 8, each at most 255
//   Negative  c = 255 - c
//   Night     r = (96 r + 128) >> 8, g = (128 g + 128) >> 8,
//             b = ((160 b + 128) >> 8) + 40
//   White     rgb = 255
enum class Filter : u8 { None, Grey, Sepia, Negative, Night, White };

u32 FilterPixel(Filter f, u32 p) noexcept;

// What a render option asks for: a per-texel filter, or (blurRadius > 0) the
// blurred copy of the texture.  Options outside the table draw unfiltered.
struct OptionEffect {
  Filter filter = Filter::None;
  i32 blurRadius = 0;
};
OptionEffect EffectOfOption(u32 option) noexcept;

// The blurred copy of a texture for the blur option, kept with the sprite.
struct BlurCache {
  std::vector<u32> pixels;
  u64 version = 0;
  i32 radius = 0;
  bool valid = false;
};
// The blurred pixels of a w x h texture at `version`: made again only when
// the version or the radius changed.  Null when they cannot be made.
const u32* Blurred(BlurCache& cache, const u32* pixels, i32 w, i32 h, u64 version, i32 radius) noexcept;

// Facts and pictures derived from a texture, kept with the sprite and made
// again when the texture (its pixels, its version or the blur that made it)
// changes: the premultiplied copy the sampled path reads and whether every
// texel is opaque.  The key names the source: its pixels and their count,
// the version, and the blur radius (0 for the texture itself).
struct SourceKey {
  const u32* pixels = nullptr;
  std::size_t count = 0;
  u64 version = 0;
  i32 blurRadius = 0;
  bool operator==(const SourceKey&) const = default;
};
struct SampleCache {
  std::vector<u32, HugePageAllocator<u32>> premultiplied;  // sampled scattered
  SourceKey premultipliedKey;
  Filter filter = Filter::None;
  bool premultipliedValid = false;
  SourceKey opaqueKey;
  bool opaque = false;
  bool opaqueValid = false;
};
// Each texel filtered, then P = (m(r, a), m(g, a), m(b, a), a); null when
// the copy cannot be made.
const u32* Premultiplied(SampleCache& cache, const SourceKey& key, Filter filter) noexcept;
// Whether every texel of the source has alpha 255.
bool Opaque(SampleCache& cache, const SourceKey& key) noexcept;

// QEL's render-mode numbers: 1 normal, 2 additive, 3 subtractive, 4 multiply,
// 5 screen; 0 and every other value draw as normal.
Blend BlendOfRenderMode(u32 mode) noexcept;

// Where a sprite goes: the top-left of its shown rectangle (offsets
// included), the pivot relative to the centre of that rectangle, scale and
// rotation in degrees.  Rotation z turns in the screen plane (positive =
// clockwise on screen); x and y tilt the picture, which only foreshortens it
// (height by cos x, width by cos y) in 2D.
struct Placement {
  double x = 0, y = 0;
  double pivotX = 0, pivotY = 0;
  double scaleX = 1, scaleY = 1;
  double rotX = 0, rotY = 0, rotZ = 0;
};

// Maps destination pixel centres to texture coordinates in 16.16 fixed
// point: u = ux * X + uy * Y + u0 for pixel (X, Y).
struct Affine {
  i64 ux = 0, uy = 0, u0 = 0;
  i64 vx = 0, vy = 0, v0 = 0;
  bool operator==(const Affine&) const = default;
};

struct DrawItem {
  const u32* pixels = nullptr;
  i32 stride = 0;  // texture width = pixels per row
  i32 rows = 0;    // texture height
  // Source rectangle.  Place() takes the sprite's rectangle as given and
  // clamps it to the texture: the part outside shows nothing.
  i32 srcL = 0, srcT = 0, srcR = 0, srcB = 0;
  bool affine = false;
  i32 dx = 0, dy = 0;  // 1:1 copies: where (srcL, srcT) lands
  Affine map;          // affine: destination -> source, sampled bilinearly
  i32 boxL = 0, boxT = 0, boxR = 0, boxB = 0;  // destination pixels that may be touched
  u32 colour = 0xFFFFFFFFu;
  u32 factor = 255;
  Blend blend = Blend::Normal;
  Filter filter = Filter::None;
  bool blurred = false;  // pixels are the sprite's BlurCache, not its texture
  // Optional: pixels filtered and premultiplied (Premultiplied()), which the
  // sampled path then reads instead of pixels.
  const u32* premultiplied = nullptr;
  bool opaque = false;  // every texel of pixels has alpha 255
  // Raster wave: frame row y is drawn shifted right by RowShift(item, y).
  // waveAmplitude 0: no wave.
  float waveAmplitude = 0;
  float wavePeriod = 1;  // pixels per full wave (at least 1)
  float wavePhase = 0;   // in turns
  i32 waveTop = 0;       // the row the wave counts from

  // Equal items over unchanged textures draw the same pixels.
  bool operator==(const DrawItem&) const = default;
};

// trunc(waveAmplitude * sin(2 pi ((y - waveTop) / wavePeriod + wavePhase))),
// computed in double precision; 0 without a wave.
i32 RowShift(const DrawItem& item, i32 y) noexcept;

// Fills the geometry of item (affine, dx/dy, map, box) from a placement and
// clamps its source rectangle; pixels, stride, rows and the source rectangle
// must be set.  False when nothing of it can reach a frame of width x height.
bool Place(const Placement& p, i32 width, i32 height, DrawItem& item) noexcept;

// Whether frame pixel (x, y) is covered by the item, and the texel there.
bool Covers(const DrawItem& item, i32 x, i32 y, i32& u, i32& v) noexcept;

// Whether the item, given opaque texels, is drawn over every pixel of a
// width x height frame at full opacity with normal blending, so that what is
// below cannot show.
bool HidesFrame(const DrawItem& item, i32 width, i32 height) noexcept;

// Draws the items in order, the first at the back, into width x height RGBA
// bytes.  Large frames are split into bands over the compositor's threads.
void Compose(std::span<const DrawItem> items, i32 width, i32 height, u8* rgba) noexcept;

// The same frame made the plain way, for tests: every item drawn, on the
// calling thread, sampled items testing each pixel of their box and
// premultiplying the four texels of each sample.
void ComposeReference(std::span<const DrawItem> items, i32 width, i32 height, u8* rgba) noexcept;

// Threads Compose may use (1 = only the caller); for benchmarks and tests.
void SetThreadLimit(u32 threads) noexcept;

// Draws with the baseline kernels even where the processor has AVX2; for
// tests, so that both builds of the kernels are checked on one machine.
void UseBaselineKernels(bool baseline) noexcept;

}  // namespace qel::compose
