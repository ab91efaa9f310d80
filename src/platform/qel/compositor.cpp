// The software compositor (see compositor.h for the arithmetic).
//
// A frame is composed in bands of rows: every item is drawn into a band
// before the next band starts, so the band stays in cache while the sprites
// stream through it.  Bands are shared out to a small pool of threads when
// the frame has enough work; each pixel is computed the same way whichever
// thread draws it, so the result does not depend on the split.
#include "platform/qel/compositor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/qel/qel_image_ops.h"
#include "platform/qel/task_pool.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel::compose {

static_assert(std::endian::native == std::endian::little, "frame bytes are written as little-endian words");

// What the sampling kernels read: premultiplied texels and the rectangle
// samples are clamped to.
struct SampleSource {
  const u32* pixels;
  i32 stride;
  i32 srcL, srcT, srcR, srcB;
};

namespace {

i64 FloorDiv(i64 n, i64 d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }  // d > 0
i64 CeilDiv(i64 n, i64 d) { return n >= 0 ? (n + d - 1) / d : -(-n / d); }   // d > 0

// Narrows [lo, hi) to the integers x with min <= a x + c < max.
void Narrow(i64 a, i64 c, i64 min, i64 max, i64& lo, i64& hi) {
  if (a == 0) {
    if (c < min || c >= max) hi = lo;
    return;
  }
  if (a > 0) {
    lo = std::max(lo, CeilDiv(min - c, a));
    hi = std::min(hi, CeilDiv(max - c, a));
  } else {
    lo = std::max(lo, FloorDiv(c - max, -a) + 1);
    hi = std::min(hi, FloorDiv(c - min, -a) + 1);
  }
}

}  // namespace

#define ADV_KERNELS_FILE "platform/qel/compositor_kernels.inc"
#include "platform/qel/kernel_variants.inc"

namespace {

struct Kernels {
  void (*plain)(u32*, const u32*, i32);
  void (*straight)(u32*, const u32*, i32, u32, u32, Blend);
  void (*premultiplied)(u32*, const u32*, i32, u32, u32, Blend);
  void (*premultipliedPlain)(u32*, const u32*, i32);
  void (*toRgba)(u32*, i32);
  void (*sample)(u32*, const SampleSource&, i64, i64, i64, i64, i32);
  void (*sampleOnto)(u32*, const SampleSource&, i64, i64, i64, i64, i32);
};

constexpr Kernels kBaseline = {kernels_base::SpanPlain,         kernels_base::SpanStraight,
                               kernels_base::SpanPremultiplied, kernels_base::SpanPremultipliedPlain,
                               kernels_base::SpanToRgba,        kernels_base::SampleSpan,
                               kernels_base::SampleSpanOnto};

Kernels PickKernels() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    return {kernels_avx2::SpanPlain,         kernels_avx2::SpanStraight,
            kernels_avx2::SpanPremultiplied, kernels_avx2::SpanPremultipliedPlain,
            kernels_avx2::SpanToRgba,        kernels_avx2::SampleSpan,
            kernels_avx2::SampleSpanOnto};
#endif
  return kBaseline;
}

std::atomic<bool> g_baseline{false};  // UseBaselineKernels

const Kernels& K() {
  static const Kernels kernels = PickKernels();
  return g_baseline.load(std::memory_order_relaxed) ? kBaseline : kernels;
}

constexpr i32 kBandRows = 16;
// Below this much work a frame is composed on the calling thread alone:
// waking helpers costs more than they save.  Work counts the frame's pixels
// (its clear and copy), a sprite's, and a sampled sprite's four times.
constexpr u64 kThreadedWork = u64{1} << 20;
// Positions beyond this many pixels are off any screen (and keep the fixed
// point maths far from overflow).
constexpr double kFarAway = 1.0e7;

// Exact cosine and sine for multiples of 90 degrees, so that quarter turns
// and mirrors sample texel centres exactly.
void CosSin(double degrees, double& c, double& s) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a == 0.0) {
    c = 1, s = 0;
  } else if (a == 90.0) {
    c = 0, s = 1;
  } else if (a == 180.0) {
    c = -1, s = 0;
  } else if (a == 270.0) {
    c = 0, s = -1;
  } else {
    double r = a * (3.14159265358979323846 / 180.0);
    c = std::cos(r);
    s = std::sin(r);
  }
}

i64 Fixed(double v) { return std::llround(v * 65536.0); }

// Bilinear sample at (u, v) (16.16, texel centres at +0.5), clamped to the
// source rectangle; returns a premultiplied pixel.  Items without a
// premultiplied copy are sampled this way; SampleOne() gives the same pixel
// from the copy.
u32 Sample(const DrawItem& it, i64 u, i64 v) {
  i64 us = u - 32768, vs = v - 32768;
  i32 x0 = static_cast<i32>(us >> 16), y0 = static_cast<i32>(vs >> 16);
  u32 fx = static_cast<u32>(us >> 8) & 255, fy = static_cast<u32>(vs >> 8) & 255;
  i32 x1 = x0 + 1, y1 = y0 + 1;
  x0 = std::clamp(x0, it.srcL, it.srcR - 1);
  x1 = std::clamp(x1, it.srcL, it.srcR - 1);
  y0 = std::clamp(y0, it.srcT, it.srcB - 1);
  y1 = std::clamp(y1, it.srcT, it.srcB - 1);
  const u32* row0 = it.pixels + static_cast<std::size_t>(y0) * it.stride;
  const u32* row1 = it.pixels + static_cast<std::size_t>(y1) * it.stride;
  u32 taps[4] = {row0[x0], row0[x1], row1[x0], row1[x1]};
  if (it.filter != Filter::None)
    for (u32& t : taps) t = FilterPixel(it.filter, t);
  u32 w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  u32 acc[4] = {32768, 32768, 32768, 32768};  // b, g, r, a
  for (int t = 0; t < 4; ++t) {
    u32 p = taps[t], a = p >> 24;
    acc[0] += Mul255(p & 255, a) * w[t];
    acc[1] += Mul255((p >> 8) & 255, a) * w[t];
    acc[2] += Mul255((p >> 16) & 255, a) * w[t];
    acc[3] += a * w[t];
  }
  return (acc[3] >> 16) << 24 | (acc[2] >> 16) << 16 | (acc[1] >> 16) << 8 | (acc[0] >> 16);
}

bool Inside(const DrawItem& it, i64 u, i64 v) {
  return u >= i64{it.srcL} << 16 && u < i64{it.srcR} << 16 && v >= i64{it.srcT} << 16 && v < i64{it.srcB} << 16;
}

// The pixels of [x0, x1) on row y that Inside() accepts, [first, last):
// solved from the map in the same integers, so the edges are the same pixels.
// The accepted pixels of a row are one run, as the source rectangle is
// convex.
bool RowSpan(const DrawItem& it, i32 y, i32 x0, i32 x1, i32& first, i32& last) {
  i64 lo = x0, hi = x1;
  Narrow(it.map.ux, it.map.uy * y + it.map.u0, i64{it.srcL} << 16, i64{it.srcR} << 16, lo, hi);
  Narrow(it.map.vx, it.map.vy * y + it.map.v0, i64{it.srcT} << 16, i64{it.srcB} << 16, lo, hi);
  if (lo >= hi) return false;
  first = static_cast<i32>(lo);
  last = static_cast<i32>(hi);
  return true;
}

struct Job {
  Job(std::span<const DrawItem> drawn, i32 w, i32 h, u8* out, bool plainly)
      : items(drawn), width(w), height(h), rgba(out), bands((h + kBandRows - 1) / kBandRows), reference(plainly) {}
  std::span<const DrawItem> items;
  i32 width = 0, height = 0;
  u8* rgba = nullptr;
  i32 bands = 0;
  bool reference = false;  // ComposeReference's way
  std::atomic<i32> next{0};
};

struct Scratch {
  std::vector<u32> band;
  std::vector<u32> samples;
  std::vector<u32> filtered;  // one row of filtered texels
};

void ComposeBand(const Job& job, i32 y0, i32 y1, Scratch& scratch) {
  const Kernels& k = K();
  const i32 w = job.width;
  u32* buf = scratch.band.data();
  std::fill(buf, buf + static_cast<std::size_t>(y1 - y0) * w, 0xFF000000u);
  for (const DrawItem& it : job.items) {
    const u32 f = Mul255((it.colour >> 24) & 255, it.factor);
    // A wave moves each row sideways: the columns a row covers are found per row.
    const bool wave = it.waveAmplitude != 0;
    if (!it.affine) {
      i32 x0 = std::max(0, it.dx), x1 = std::min(w, it.dx + (it.srcR - it.srcL));
      i32 ya = std::max(y0, it.dy), yb = std::min(y1, it.dy + (it.srcB - it.srcT));
      if ((x0 >= x1 && !wave) || ya >= yb) continue;
      bool plain = it.colour == 0xFFFFFFFFu && it.factor == 255 && it.blend == Blend::Normal;
      for (i32 y = ya; y < yb; ++y) {
        i32 dx = it.dx;
        if (wave) {
          dx = static_cast<i32>(std::clamp<i64>(i64{it.dx} + RowShift(it, y), -(i64{1} << 30), i64{1} << 30));
          x0 = std::max(0, dx);
          x1 = static_cast<i32>(std::min<i64>(w, i64{dx} + (it.srcR - it.srcL)));
          if (x0 >= x1) continue;
        }
        const u32* src = it.pixels + static_cast<std::size_t>(it.srcT + y - it.dy) * it.stride + it.srcL + (x0 - dx);
        u32* dst = buf + static_cast<std::size_t>(y - y0) * w + x0;
        if (it.filter != Filter::None) {
          u32* out = scratch.filtered.data();
          for (i32 i = 0; i < x1 - x0; ++i) out[i] = FilterPixel(it.filter, src[i]);
          src = out;
        }
        if (plain)
          k.plain(dst, src, x1 - x0);
        else
          k.straight(dst, src, x1 - x0, it.colour, f, it.blend);
      }
      continue;
    }
    i32 x0 = std::max(0, it.boxL), x1 = std::min(w, it.boxR);
    i32 ya = std::max(y0, it.boxT), yb = std::min(y1, it.boxB);
    if ((x0 >= x1 && !wave) || ya >= yb) continue;
    u32* samples = scratch.samples.data();
    // With a wave, row y samples as if drawn at x - shift: [x0, x1) are then
    // the unshifted columns whose shifted place is on the frame.
    auto shiftRow = [&](i32 y, i32& shift) {
      shift = static_cast<i32>(std::clamp<i64>(RowShift(it, y), -(i64{1} << 30), i64{1} << 30));
      x0 = static_cast<i32>(std::max<i64>(0, i64{it.boxL} + shift) - shift);
      x1 = static_cast<i32>(std::min<i64>(w, i64{it.boxR} + shift) - shift);
      return x0 < x1;
    };
    if (!job.reference) {
      const SampleSource source{it.premultiplied, it.stride, it.srcL, it.srcT, it.srcR, it.srcB};
      const bool plain = it.colour == 0xFFFFFFFFu && it.factor == 255 && it.blend == Blend::Normal;
      for (i32 y = ya; y < yb; ++y) {
        i32 shift = 0;
        if (wave && !shiftRow(y, shift)) continue;
        i32 first, last;
        if (!RowSpan(it, y, x0, x1, first, last)) continue;
        i64 u = it.map.ux * first + it.map.uy * y + it.map.u0;
        i64 v = it.map.vx * first + it.map.vy * y + it.map.v0;
        const i32 n = last - first;
        u32* dst = buf + static_cast<std::size_t>(y - y0) * w + first + shift;
        if (it.premultiplied != nullptr && plain) {
          k.sampleOnto(dst, source, u, v, it.map.ux, it.map.vx, n);
          continue;
        }
        if (it.premultiplied != nullptr) {
          k.sample(samples, source, u, v, it.map.ux, it.map.vx, n);
        } else {
          for (i32 i = 0; i < n; ++i, u += it.map.ux, v += it.map.vx) samples[i] = Sample(it, u, v);
        }
        if (plain)
          k.premultipliedPlain(dst, samples, n);
        else
          k.premultiplied(dst, samples, n, it.colour, f, it.blend);
      }
      continue;
    }
    for (i32 y = ya; y < yb; ++y) {
      i32 shift = 0;
      if (wave && !shiftRow(y, shift)) continue;
      i64 u = it.map.ux * x0 + it.map.uy * y + it.map.u0;
      i64 v = it.map.vx * x0 + it.map.vy * y + it.map.v0;
      i32 first = x1, last = x0;
      for (i32 x = x0; x < x1; ++x, u += it.map.ux, v += it.map.vx) {
        if (Inside(it, u, v)) {
          samples[x - x0] = Sample(it, u, v);
          first = std::min(first, x);
          last = x + 1;
        } else {
          samples[x - x0] = 0;  // transparent: leaves the frame as it is in every mode
        }
      }
      if (first < last)
        k.premultiplied(buf + static_cast<std::size_t>(y - y0) * w + first + shift, samples + (first - x0),
                        last - first, it.colour, f, it.blend);
    }
  }
  for (i32 y = y0; y < y1; ++y) {
    u32* row = buf + static_cast<std::size_t>(y - y0) * w;
    k.toRgba(row, w);
    std::memcpy(job.rgba + static_cast<std::size_t>(y) * w * 4, row, static_cast<std::size_t>(w) * 4);
  }
}

bool PrepareScratch(Scratch& s, i32 width) {
  std::size_t need = static_cast<std::size_t>(width) * kBandRows;
  try {
    if (s.band.size() < need) s.band.resize(need);
    if (s.samples.size() < static_cast<std::size_t>(width)) s.samples.resize(static_cast<std::size_t>(width));
    if (s.filtered.size() < static_cast<std::size_t>(width)) s.filtered.resize(static_cast<std::size_t>(width));
  } catch (...) {
    return false;
  }
  return true;
}

void RunBands(Job& job) {
  thread_local Scratch scratch;
  // Out of memory: the bands are left to the other threads (or not drawn).
  if (!PrepareScratch(scratch, job.width)) return;
  for (;;) {
    i32 band = job.next.fetch_add(1, std::memory_order_relaxed);
    if (band >= job.bands) return;
    i32 y0 = band * kBandRows;
    ComposeBand(job, y0, std::min(job.height, y0 + kBandRows), scratch);
  }
}

// The compositor's own helpers: a frame never queues behind the mixer's work.
TaskPool& ComposePool() noexcept {
  static TaskPool& pool = *new TaskPool(TaskPoolDefaultThreads());  // never freed: helpers are detached
  return pool;
}

}  // namespace

u32 FilterPixel(Filter f, u32 p) noexcept {
  const u32 a = p & 0xFF000000u, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  auto pack = [a](u32 rr, u32 gg, u32 bb) {
    return a | std::min<u32>(rr, 255) << 16 | std::min<u32>(gg, 255) << 8 | std::min<u32>(bb, 255);
  };
  switch (f) {
    case Filter::None: return p;
    case Filter::Grey: {
      const u32 y = (77 * r + 150 * g + 29 * b + 128) >> 8;
      return pack(y, y, y);
    }
    case Filter::Sepia:
      return pack((101 * r + 197 * g + 48 * b + 128) >> 8, (89 * r + 176 * g + 43 * b + 128) >> 8,
                  (70 * r + 137 * g + 34 * b + 128) >> 8);
    case Filter::Negative: return p ^ 0x00FFFFFFu;
    case Filter::Night: return pack((96 * r + 128) >> 8, (128 * g + 128) >> 8, ((160 * b + 128) >> 8) + 40);
    case Filter::White: return a | 0x00FFFFFFu;
  }
  return p;
}

// Render options: 0 none, 1 grey, 2 sepia, 3 negative, 4 night, 0x0n05 blur
// of strength n = 1..8 (box radius n, two passes), 0xFFFFFFFF white.
OptionEffect EffectOfOption(u32 option) noexcept {
  switch (option) {
    case 1: return {Filter::Grey, 0};
    case 2: return {Filter::Sepia, 0};
    case 3: return {Filter::Negative, 0};
    case 4: return {Filter::Night, 0};
    case 0xFFFFFFFFu: return {Filter::White, 0};
    default: break;
  }
  const u32 strength = option >> 8;
  if ((option & 0xFF) == 5 && strength >= 1 && strength <= 8) return {Filter::None, static_cast<i32>(strength)};
  return {};
}

const u32* Blurred(BlurCache& cache, const u32* pixels, i32 w, i32 h, u64 version, i32 radius) noexcept {
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (cache.valid && cache.version == version && cache.radius == radius && cache.pixels.size() == n)
    return cache.pixels.data();
  cache.valid = false;
  if (!BoxBlurPixels(pixels, w, h, radius, radius, 2, cache.pixels)) return nullptr;
  cache.valid = true;
  cache.version = version;
  cache.radius = radius;
  return cache.pixels.data();
}

Blend BlendOfRenderMode(u32 mode) noexcept {
  switch (mode) {
    case 2: return Blend::Add;
    case 3: return Blend::Subtract;
    case 4: return Blend::Multiply;
    case 5: return Blend::Screen;
    default: return Blend::Normal;
  }
}

bool Place(const Placement& p, i32 width, i32 height, DrawItem& item) noexcept {
  const i64 w64 = i64{item.srcR} - item.srcL, h64 = i64{item.srcB} - item.srcT;
  if (w64 <= 0 || h64 <= 0 || w64 > 1 << 24 || h64 > 1 << 24) return false;
  const i32 w = static_cast<i32>(w64), h = static_cast<i32>(h64);
  // The part of the rectangle inside the texture.
  const i32 clampL = std::clamp(item.srcL, 0, item.stride), clampR = std::clamp(item.srcR, 0, item.stride);
  const i32 clampT = std::clamp(item.srcT, 0, item.rows), clampB = std::clamp(item.srcB, 0, item.rows);
  if (clampL >= clampR || clampT >= clampB) return false;
  if (!(std::fabs(p.x) < kFarAway && std::fabs(p.y) < kFarAway && std::fabs(p.pivotX) < kFarAway &&
        std::fabs(p.pivotY) < kFarAway))
    return false;  // also refuses NaN
  double cx, sx, cy, sy, cz, sz;
  CosSin(p.rotX, cx, sx);
  CosSin(p.rotY, cy, sy);
  CosSin(p.rotZ, cz, sz);
  const double ex = p.scaleX * cy, ey = p.scaleY * cx;
  if (!(std::fabs(ex) >= 1.0e-6 && std::fabs(ey) >= 1.0e-6 && std::fabs(ex) < 1.0e6 && std::fabs(ey) < 1.0e6))
    return false;

  if (ex == 1.0 && ey == 1.0 && cz == 1.0) {
    item.affine = false;
    item.dx = static_cast<i32>(std::floor(p.x + 0.5));
    item.dy = static_cast<i32>(std::floor(p.y + 0.5));
    item.dx += clampL - item.srcL;
    item.dy += clampT - item.srcT;
    item.srcL = clampL, item.srcT = clampT, item.srcR = clampR, item.srcB = clampB;
    item.boxL = item.dx;
    item.boxT = item.dy;
    item.boxR = item.dx + (clampR - clampL);
    item.boxB = item.dy + (clampB - clampT);
    return item.boxR > 0 && item.boxB > 0 && item.boxL < width && item.boxT < height;
  }

  // Pivot in the rectangle (C) and on the frame (P).  Forward:
  // D = P + R(z) * diag(ex, ey) * (L - C); the map below is its inverse at
  // pixel centres.
  const double Cx = w / 2.0 + p.pivotX, Cy = h / 2.0 + p.pivotY;
  const double Px = p.x + Cx, Py = p.y + Cy;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int corner = 0; corner < 4; ++corner) {
    double lx = (corner & 1 ? w : 0) - Cx, ly = (corner & 2 ? h : 0) - Cy;
    double dx = Px + cz * ex * lx - sz * ey * ly;
    double dy = Py + sz * ex * lx + cz * ey * ly;
    minX = std::min(minX, dx), maxX = std::max(maxX, dx);
    minY = std::min(minY, dy), maxY = std::max(maxY, dy);
  }
  if (maxX <= 0 || maxY <= 0 || minX >= width || minY >= height) return false;
  item.boxL = static_cast<i32>(std::max(0.0, std::floor(minX)));
  item.boxT = static_cast<i32>(std::max(0.0, std::floor(minY)));
  item.boxR = static_cast<i32>(std::min<double>(width, std::ceil(maxX)));
  item.boxB = static_cast<i32>(std::min<double>(height, std::ceil(maxY)));

  item.affine = true;
  item.map.ux = Fixed(cz / ex);
  item.map.uy = Fixed(sz / ex);
  item.map.u0 = Fixed(item.srcL + Cx + (cz * (0.5 - Px) + sz * (0.5 - Py)) / ex);
  item.map.vx = Fixed(-sz / ey);
  item.map.vy = Fixed(cz / ey);
  item.map.v0 = Fixed(item.srcT + Cy + (-sz * (0.5 - Px) + cz * (0.5 - Py)) / ey);
  item.srcL = clampL, item.srcT = clampT, item.srcR = clampR, item.srcB = clampB;
  return true;
}

bool Covers(const DrawItem& it, i32 x, i32 y, i32& u, i32& v) noexcept {
  if (x < it.boxL || x >= it.boxR || y < it.boxT || y >= it.boxB) return false;
  if (!it.affine) {
    u = it.srcL + (x - it.dx);
    v = it.srcT + (y - it.dy);
    return true;
  }
  i64 fu = it.map.ux * x + it.map.uy * y + it.map.u0;
  i64 fv = it.map.vx * x + it.map.vy * y + it.map.v0;
  if (!Inside(it, fu, fv)) return false;
  u = static_cast<i32>(fu >> 16);
  v = static_cast<i32>(fv >> 16);
  return true;
}

i32 RowShift(const DrawItem& it, i32 y) noexcept {
  if (it.waveAmplitude == 0) return 0;
  constexpr double kTurn = 6.28318530717958647692;
  const double period = it.wavePeriod >= 1.0f ? it.wavePeriod : 1.0;
  const double turns = (static_cast<double>(y) - it.waveTop) / period + it.wavePhase;
  const double shift = static_cast<double>(it.waveAmplitude) * std::sin(kTurn * turns);
  if (!std::isfinite(shift)) return 0;
  // A wave wider than any frame is as good as one that wide.
  return static_cast<i32>(std::clamp(shift, -1.0e7, 1.0e7));
}

bool HidesFrame(const DrawItem& it, i32 width, i32 height) noexcept {
  // A waving item uncovers the frame at its edges.
  if (it.waveAmplitude != 0) return false;
  if (it.blend != Blend::Normal || it.colour >> 24 != 255 || it.factor != 255) return false;
  if (it.boxL > 0 || it.boxT > 0 || it.boxR < width || it.boxB < height) return false;
  if (!it.affine) return true;  // the box is where the source lands
  // The pixels a sampled item covers are the centres mapping inside the
  // source rectangle, a convex set: the frame's corners inside put every
  // pixel inside.
  for (i32 y : {0, height - 1})
    for (i32 x : {0, width - 1})
      if (!Inside(it, it.map.ux * x + it.map.uy * y + it.map.u0, it.map.vx * x + it.map.vy * y + it.map.v0))
        return false;
  return true;
}

void Compose(std::span<const DrawItem> items, i32 width, i32 height, u8* rgba) noexcept {
  if (width <= 0 || height <= 0 || rgba == nullptr) return;
  // What the frontmost hiding item covers, nothing behind it can change.
  for (std::size_t i = items.size(); i-- > 0;)
    if (items[i].opaque && HidesFrame(items[i], width, height)) {
      items = items.subspan(i);
      break;
    }
  Job job(items, width, height, rgba, false);
  u64 work = static_cast<u64>(width) * static_cast<u64>(height);
  for (const DrawItem& it : items)
    work += static_cast<u64>(std::max(0, it.boxR - it.boxL)) * static_cast<u64>(std::max(0, it.boxB - it.boxT)) *
            (it.affine ? 4 : 1);
  TaskPool& pool = ComposePool();
  u32 threads = std::min<u32>(pool.limit(), static_cast<u32>(job.bands));
  if (work < kThreadedWork || threads <= 1) {
    RunBands(job);
    return;
  }
  // One task a thread, each drawing bands until none is left.
  auto draw = [&job](u32) { RunBands(job); };
  pool.run(threads, draw);
}

void ComposeReference(std::span<const DrawItem> items, i32 width, i32 height, u8* rgba) noexcept {
  if (width <= 0 || height <= 0 || rgba == nullptr) return;
  Job job(items, width, height, rgba, true);
  RunBands(job);
}

const u32* Premultiplied(SampleCache& cache, const SourceKey& key, Filter filter) noexcept {
  if (cache.premultipliedValid && cache.premultipliedKey == key && cache.filter == filter)
    return cache.premultiplied.data();
  cache.premultipliedValid = false;
  if (key.pixels == nullptr || key.count == 0) return nullptr;
  try {
    cache.premultiplied.resize(key.count);
  } catch (...) {
    return nullptr;
  }
  u32* out = cache.premultiplied.data();
  for (std::size_t i = 0; i < key.count; ++i) {
    const u32 p = FilterPixel(filter, key.pixels[i]), a = p >> 24;
    out[i] = a << 24 | Mul255(p >> 16 & 255, a) << 16 | Mul255(p >> 8 & 255, a) << 8 | Mul255(p & 255, a);
  }
  cache.premultipliedKey = key;
  cache.filter = filter;
  cache.premultipliedValid = true;
  return out;
}

bool Opaque(SampleCache& cache, const SourceKey& key) noexcept {
  if (cache.opaqueValid && cache.opaqueKey == key) return cache.opaque;
  // In blocks, so that a picture with a clear texel early on (most
  // sprites) is told at once.
  constexpr std::size_t kBlock = 1024;
  bool opaque = key.pixels != nullptr && key.count != 0;
  for (std::size_t at = 0; opaque && at < key.count; at += kBlock) {
    const std::size_t end = std::min(key.count, at + kBlock);
    u32 all = 0xFFFFFFFFu;
    for (std::size_t i = at; i < end; ++i) all &= key.pixels[i];
    opaque = all >> 24 == 255;
  }
  cache.opaque = opaque;
  cache.opaqueKey = key;
  cache.opaqueValid = true;
  return cache.opaque;
}

void SetThreadLimit(u32 threads) noexcept { ComposePool().setLimit(threads); }

void UseBaselineKernels(bool baseline) noexcept { g_baseline.store(baseline, std::memory_order_relaxed); }

}  // namespace qel::compose
