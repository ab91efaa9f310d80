// The blurs over whole rows, on 8-bit premultiplied copies of the picture
// kept in two reused buffers: vertical boxes keep a row of column sums and
// walk down, so memory is read front to back; straight colour comes back
// through a table.  Bands of rows are shared out on a pool of our own.
#include "platform/qel/image_blur.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/qel/compositor.h"
#include "platform/qel/task_pool.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel::blur {

// floor((s + half) / count) for every sum s a pass can hold: at most 255
// count, so x = s + half < 256 count.  With 2^k >= 256 count^2 and magic =
// ceil(2^k / count), write magic count = 2^k + e with e < count; for x =
// q count + rho, x magic / 2^k = q + rho / count + x e / (count 2^k), and
// x e < 256 count^2 <= 2^k keeps the fraction below 1, so (x magic) >> k
// is exactly q.  The 16-bit form (k >= 16, magic and x below 2^16) holds
// for counts up to 127; the 64-bit one for any count a picture allows.
struct Divider {
  u32 count = 1, half = 0;
  u32 magic16 = 0, shift16 = 0;  // k = 16 + shift16; magic16 0: counts too large
  u64 magic64 = 0;               // 0: divide
  u32 shift64 = 0;
};

using compose::Mul255;

#define ADV_KERNELS_FILE "platform/qel/blur_kernels.inc"
#include "platform/qel/kernel_variants.inc"

namespace {

Divider MakeDivider(u32 count) noexcept {
  Divider d;
  d.count = count;
  d.half = count / 2;
  u32 k = 0;
  while ((u64{1} << k) < u64{256} * count * count) ++k;
  const u64 k16 = std::max<u32>(k, 16);
  const u64 magic16 = ((u64{1} << k16) + count - 1) / count;
  if (u64{256} * count <= 0x10000 && magic16 <= 0xFFFF) {
    d.magic16 = static_cast<u32>(magic16);
    d.shift16 = static_cast<u32>(k16 - 16);
  }
  const u64 magic64 = ((u64{1} << k) + count - 1) / count;
  // x magic64 < 2^64 for every x < 256 count.
  if (k < 63 && magic64 <= ~u64{0} / (u64{256} * count)) {
    d.magic64 = magic64;
    d.shift64 = k;
  }
  return d;
}

std::atomic<bool> g_baseline{false};

bool UseAvx2() noexcept {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && !g_baseline.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

#if defined(__x86_64__)
#define ADV_BLUR_KERNEL(name) (UseAvx2() ? kernels_avx2::name : kernels_base::name)
#else
#define ADV_BLUR_KERNEL(name) (kernels_base::name)
#endif

TaskPool& BlurPool() noexcept {
  static TaskPool& pool = *new TaskPool(TaskPoolDefaultThreads());  // never freed: helpers are detached
  return pool;
}

// Below this many pixels a stage is not worth waking helpers for.
constexpr std::size_t kThreadedPixels = 1 << 15;
constexpr i32 kRowsPerTask = 16;

// fn(i) for i < count, shared out when the picture is large.
template <typename Fn>
void ForEach(u32 count, std::size_t pixels, Fn&& fn) noexcept {
  if (count <= 1 || pixels < kThreadedPixels) {
    for (u32 i = 0; i < count; ++i) fn(i);
    return;
  }
  auto task = [&fn](u32 i) { fn(i); };
  BlurPool().run(count, task);
}

u32 Tasks(i32 n, i32 per) noexcept { return static_cast<u32>((n + per - 1) / per); }

// fn(y0, y1) over bands of rows.
template <typename Fn>
void ForRows(i32 w, i32 h, Fn&& fn) noexcept {
  ForEach(Tasks(h, kRowsPerTask), static_cast<std::size_t>(w) * h, [&](u32 t) {
    const i32 y0 = static_cast<i32>(t) * kRowsPerTask;
    fn(y0, std::min(h, y0 + kRowsPerTask));
  });
}

struct Picture {
  u8* px;
  i32 w, h;
  std::size_t stride() const noexcept { return static_cast<std::size_t>(w) * 4; }
  u8* row(i32 y) const noexcept { return px + static_cast<std::size_t>(y) * stride(); }
};

// Straight colour of a premultiplied channel v under alpha a, at [a][v].
const std::array<u8, 65536>& Unpremultiplied() noexcept {
  static const std::array<u8, 65536> table = [] {
    std::array<u8, 65536> t{};
    for (u32 a = 1; a < 256; ++a)
      for (u32 v = 0; v < 256; ++v) t[a << 8 | v] = static_cast<u8>(std::min<u32>(255, (v * 255 + a / 2) / a));
    return t;
  }();
  return table;
}

void Premultiply(const u32* src, const Picture& out) noexcept {
  const auto kernel = ADV_BLUR_KERNEL(Premultiply);
  const std::size_t w = static_cast<std::size_t>(out.w);
  ForRows(out.w, out.h, [&](i32 y0, i32 y1) {
    kernel(src + static_cast<std::size_t>(y0) * w, reinterpret_cast<u32*>(out.row(y0)),
           static_cast<std::size_t>(y1 - y0) * w);
  });
}

// A box pass is a horizontal stage, a vertical one or both.  Stages run as
// batches over bands of rows, each batch one trip through memory: the
// first may premultiply the rows it reads from the straight picture, the
// last unpremultiplies into dst, and a vertical stage is followed by the
// horizontal one that comes next, on rows still in the cache.  Each batch
// holds a vertical stage's rows around its band, so bands are several
// windows tall.
struct Batch {
  bool load = false, store = false;
  i32 rv = 0, rh = 0;  // 0: no such stage
};

// The batches of `passes` passes of (rx, ry); none when both are 0.
std::vector<Batch> PlanBatches(i32 rx, i32 ry, i32 passes) {
  std::vector<Batch> out;
  bool open = false;
  for (i32 p = 0; p < passes; ++p) {
    if (rx > 0) {
      if (!open || out.back().rh != 0) out.emplace_back();
      out.back().rh = rx;
      open = true;
    }
    if (ry > 0) {
      out.emplace_back();
      out.back().rv = ry;
      open = true;
    }
  }
  return out;
}

i32 BandRows(const Batch& b) noexcept {
  const i32 rows = b.rv > 0 ? std::max(32, 4 * (2 * b.rv + 1)) : 32;
  return (rows + 3) / 4 * 4;
}

// Scratch of one band: the vertical sums (32-bit room) and two 4-row
// buffers.
std::size_t BandBytes(i32 w) noexcept { return static_cast<std::size_t>(w) * 4 * (4 + 4 + 4); }

struct BatchJob {
  const Batch* batch;
  const u32* src;       // straight, for a loading batch
  Picture in, out;      // premultiplied
  u32* dst;             // straight, for a storing batch
  i32 dw, dh;
  u8* scratch;          // BandBytes a band
};

// The rows [y, y + n), premultiplied and w * 4 bytes apart, into dst's
// overlap, straight.
void StoreRows(const u8* rows, i32 y, i32 n, i32 w, u32* dst, i32 dw, i32 dh) noexcept {
  const std::array<u8, 65536>& un = Unpremultiplied();
  const i32 cw = std::min(w, dw);
  for (i32 j = 0; j < n && y + j < dh; ++j) {
    const u32* p = reinterpret_cast<const u32*>(rows + static_cast<std::size_t>(j) * w * 4);
    u32* o = dst + static_cast<std::size_t>(y + j) * static_cast<std::size_t>(dw);
    for (i32 x = 0; x < cw; ++x) {
      const u32 v = p[x], a = v >> 24;
      if (a == 255) {  // the table's row 255 is the identity
        o[x] = v;
        continue;
      }
      o[x] = a == 0 ? 0
                    : a << 24 | u32{un[a << 8 | ((v >> 16) & 255)]} << 16 | u32{un[a << 8 | ((v >> 8) & 255)]} << 8 |
                          un[a << 8 | (v & 255)];
    }
  }
}

// The top-left overlap of the picture into dst.
void Store(const Picture& in, u32* dst, i32 dw, i32 dh) noexcept {
  ForRows(in.w, in.h, [&](i32 y0, i32 y1) { StoreRows(in.row(y0), y0, y1 - y0, in.w, dst, dw, dh); });
}

template <typename Sum, typename Add, typename Step>
void RunBand(const BatchJob& job, i32 y0, i32 y1, u8* scratch, const Divider& dv, Add add, Step step) noexcept {
  const Batch& b = *job.batch;
  const i32 w = job.in.w, last = job.in.h - 1;
  const std::size_t rowBytes = job.in.stride();
  Sum* sums = reinterpret_cast<Sum*>(scratch);
  u8* rowsA = scratch + rowBytes * 4;
  u8* rowsB = rowsA + rowBytes * 4;
  const std::size_t lanes = rowBytes;
  const Divider dh = MakeDivider(2 * static_cast<u32>(b.rh) + 1);
  const auto hrow = dh.magic16 != 0 ? ADV_BLUR_KERNEL(HorizontalRow16) : ADV_BLUR_KERNEL(HorizontalRow32);
  const auto hrows4 = ADV_BLUR_KERNEL(HorizontalRows4);
  const auto premultiply = ADV_BLUR_KERNEL(Premultiply);
  if (b.rv > 0) {
    // The window of row y0, rows past the edges repeating the edge rows.
    const i32 r = b.rv, lo = std::max(y0 - r, 0), hi = std::min(y0 + r, last);
    std::memset(sums, 0, lanes * sizeof(Sum));
    if (y0 - r < 0) add(sums, job.in.row(0), lanes, static_cast<u32>(r - y0));
    for (i32 k = lo; k <= hi; ++k) add(sums, job.in.row(k), lanes, 1);
    if (y0 + r > last) add(sums, job.in.row(last), lanes, static_cast<u32>(y0 + r - last));
  }
  for (i32 y = y0; y < y1; y += 4) {
    const i32 n = std::min(4, y1 - y);
    const bool direct = !job.batch->store && b.rh == 0;  // the vertical stage writes the output
    const u8* cur = job.in.row(y);
    if (b.load) {
      premultiply(job.src + static_cast<std::size_t>(y) * w, reinterpret_cast<u32*>(rowsA),
                  static_cast<std::size_t>(n) * w);
      cur = rowsA;
    } else if (b.rv > 0) {
      u8* to = direct ? job.out.row(y) : rowsA;
      for (i32 j = 0; j < n; ++j)
        step(sums, job.in.row(std::min(y + j + b.rv + 1, last)), job.in.row(std::max(y + j - b.rv, 0)),
             to + static_cast<std::size_t>(j) * rowBytes, lanes, dv);
      cur = to;
    }
    if (b.rh > 0) {
      u8* to = b.store ? rowsB : job.out.row(y);
      if (n == 4 && dh.magic16 != 0)
        hrows4(cur, to, rowBytes, w, b.rh, dh);
      else
        for (i32 j = 0; j < n; ++j)
          hrow(cur + static_cast<std::size_t>(j) * rowBytes, to + static_cast<std::size_t>(j) * rowBytes, w, b.rh, dh);
      cur = to;
    }
    if (b.store)
      StoreRows(cur, y, n, w, job.dst, job.dw, job.dh);
    else if (cur != job.out.row(y))
      std::memcpy(job.out.row(y), cur, static_cast<std::size_t>(n) * rowBytes);
  }
}

void RunBatch(const BatchJob& job) noexcept {
  const i32 bandRows = BandRows(*job.batch);
  const Divider dv = MakeDivider(2 * static_cast<u32>(job.batch->rv) + 1);
  const i32 h = job.in.h;
  ForEach(Tasks(h, bandRows), static_cast<std::size_t>(job.in.w) * h, [&](u32 t) {
    const i32 y0 = static_cast<i32>(t) * bandRows, y1 = std::min(h, y0 + bandRows);
    u8* scratch = job.scratch + static_cast<std::size_t>(t) * BandBytes(job.in.w);
    if (dv.magic16 != 0 || job.batch->rv == 0)
      RunBand<u16>(job, y0, y1, scratch, dv, ADV_BLUR_KERNEL(AddRow16), ADV_BLUR_KERNEL(VerticalStep16));
    else
      RunBand<u32>(job, y0, y1, scratch, dv, ADV_BLUR_KERNEL(AddRow32), ADV_BLUR_KERNEL(VerticalStep32));
  });
}

// Working pictures kept from call to call: a blur of the same size again
// allocates nothing.
struct Scratch {
  std::vector<u32> a, b;
  std::vector<u8> bands;
};
Scratch& Mine() noexcept {
  thread_local Scratch scratch;
  return scratch;
}

bool Prepare(Scratch& s, i32 w, i32 h, bool second) noexcept {
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  try {
    if (s.a.size() < n) s.a.resize(n);
    if (second && s.b.size() < n) s.b.resize(n);
  } catch (...) {
    return false;
  }
  return true;
}

Picture Of(std::vector<u32>& v, i32 w, i32 h) noexcept { return {reinterpret_cast<u8*>(v.data()), w, h}; }

i32 ClampRadius(i32 r, i32 w, i32 h) noexcept { return std::clamp(r, 0, std::max(w, h)); }

}  // namespace

bool BoxBlur(const u32* src, i32 w, i32 h, i32 rx, i32 ry, i32 passes, u32* dst, i32 dw, i32 dh) noexcept {
  if (src == nullptr || w <= 0 || h <= 0) return false;
  rx = ClampRadius(rx, w, h);
  ry = ClampRadius(ry, w, h);
  passes = std::clamp(passes, 1, kMaxBoxPasses);
  Scratch& scratch = Mine();
  std::vector<Batch> plan;
  try {
    plan = PlanBatches(rx, ry, passes);
    // A vertical stage reads whole columns: it needs the picture
    // premultiplied before it starts.
    if (plan.empty() || plan.front().rv > 0) plan.insert(plan.begin(), Batch{});
    plan.front().load = true;
    plan.back().store = true;
    std::size_t bands = 0;
    for (const Batch& b : plan) bands = std::max<std::size_t>(bands, Tasks(h, BandRows(b)));
    if (scratch.bands.size() < bands * BandBytes(w)) scratch.bands.resize(bands * BandBytes(w));
  } catch (...) {
    return false;
  }
  if (!Prepare(scratch, w, h, plan.size() > 1)) return false;
  Picture cur = Of(scratch.a, w, h), next = Of(scratch.b, w, h);
  for (const Batch& b : plan) {
    BatchJob job{&b, src, cur, next, dst, dw, dh, scratch.bands.data()};
    RunBatch(job);
    std::swap(cur, next);
  }
  return true;
}

void UseBaselineKernels(bool on) noexcept { g_baseline.store(on, std::memory_order_relaxed); }

void MotionTaps(i32 len, double angle, i32 n, i32* ox, i32* oy) noexcept {
  const double c = std::cos(angle), s = std::sin(angle);
  for (i32 k = 0; k < n; ++k) {
    const double t = (static_cast<double>(k) / (n - 1) - 0.5) * len;
    ox[k] = static_cast<i32>(std::lround(t * c));
    oy[k] = static_cast<i32>(std::lround(t * s));
  }
}

bool MotionBlur(const u32* src, i32 w, i32 h, i32 length, double angle, i32 samples, u32* dst, i32 dw,
                i32 dh) noexcept {
  if (src == nullptr || w <= 0 || h <= 0) return false;
  const i32 len = ClampRadius(length, w, h);
  const i32 n = std::clamp(samples, 1, kMaxMotionSamples);
  const bool blur = len != 0 && n != 1;
  Scratch& scratch = Mine();
  if (!Prepare(scratch, w, h, blur)) return false;
  const Picture in = Of(scratch.a, w, h), out = Of(scratch.b, w, h);
  Premultiply(src, in);
  if (!blur) {
    Store(in, dst, dw, dh);
    return true;
  }
  i32 ox[kMaxMotionSamples], oy[kMaxMotionSamples];
  MotionTaps(len, angle, n, ox, oy);
  static_assert(kMaxMotionSamples <= 127, "motion sums must keep to the 16-bit form");
  const Divider d = MakeDivider(static_cast<u32>(n));
  const auto row = ADV_BLUR_KERNEL(MotionRow);
  ForRows(w, h, [&](i32 y0, i32 y1) {
    const u8* rows[kMaxMotionSamples];
    for (i32 y = y0; y < y1; ++y) {
      for (i32 k = 0; k < n; ++k) rows[k] = in.row(std::clamp(y + oy[k], 0, h - 1));
      row(rows, ox, n, w, out.row(y), d);
    }
  });
  Store(out, dst, dw, dh);
  return true;
}

}  // namespace qel::blur
