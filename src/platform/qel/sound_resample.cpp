/*
 * Evaluates one voice's frames at fixed-point positions and mixes the results through kernels
 * chosen for the processor. Run picks the path: a plain copy at step 1 with no fraction, Down for
 * steps above 1, and a table-driven kernel for the rest. The coefficient tables and the kernel
 * choice are function statics built on first use and only read afterwards, so every voice shares
 * them. The entry points at the end use the chosen set, while the With forms take the set from the
 * caller.
 */
#include "platform/qel/sound_resample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace qel {
namespace {

static_assert(kResampleTaps % 8 == 0, "the kernels take taps eight at a time");
static_assert((kResamplePhases & (kResamplePhases - 1)) == 0, "phases are the top bits of the fraction");

// With 32 taps, 16 frames lie on each side of a position. With 2048 phases, the phase is the top
// 11 bits of the fraction, the shift is 21 and half a phase is 2^20.
constexpr u32 kHalf = kResampleTaps / 2;
constexpr u32 kPhaseBits = std::countr_zero(kResamplePhases);
constexpr u32 kPhaseShift = 32 - kPhaseBits;
constexpr u32 kPhaseHalf = 1u << (kPhaseShift - 1);
// About 75 dB of stop band.
constexpr double kKaiserBeta = 7.5;
// Samples per unit of the kernel kept for the stretched (downsampling) case.
constexpr u32 kFineSteps = 512;

// Sums the power series, each term made from the one before: for x = 2 the terms run 1, 1, 0.25,
// 0.028. It stops once a term no longer matters at double precision, or after 63 steps.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The kernel at u source frames from the position: 0 beyond half the taps.
double Kernel(double u) {
  const double a = std::fabs(u);
  if (a >= kHalf) return 0.0;
  // The limit of sin(x)/x; the formula below would divide 0 by 0.
  if (a == 0.0) return 1.0;
  // Exact zeros at whole frames, so a whole position gives the frame itself.
  if (a == std::floor(a)) return 0.0;
  const double q = a / kHalf;
  const double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - q * q)) / BesselI0(kKaiserBeta);
  return std::sin(std::numbers::pi * u) / (std::numbers::pi * u) * window;
}

struct Tables {
  // Phase p = 0 .. kResamplePhases: kResampleTaps coefficients for frames
  // -(kHalf - 1) .. kHalf at fraction p / kResamplePhases, each row summing
  // to 1.
  std::vector<float> polyStore;
  // Points into polyStore at its first 64-byte boundary. The 16 spare floats leave room for the
  // skip, which is at most 15. A copied Tables would still point into the original's store.
  float* poly;
  // The kernel every 1 / kFineSteps frame over [0, kHalf], for stretching.
  std::vector<double> fine;
  Tables()
      : polyStore(std::size_t{kResamplePhases + 1} * kResampleTaps + 16), fine(std::size_t{kHalf} * kFineSteps + 2) {
    poly = polyStore.data() + ((64 - reinterpret_cast<std::uintptr_t>(polyStore.data()) % 64) % 64) / sizeof(float);
    std::vector<double> r(kResampleTaps);
    // The extra last row serves fractions that round up to a whole frame: there the 1 sits at tap
    // 16 (the next frame), while in row 0 it sits at tap 15.
    for (u32 p = 0; p <= kResamplePhases; ++p) {
      double sum = 0;
      for (u32 j = 0; j < kResampleTaps; ++j) {
        r[j] = Kernel(static_cast<double>(j) - (kHalf - 1) - static_cast<double>(p) / kResamplePhases);
        sum += r[j];
      }
      float* out = poly + std::size_t{p} * kResampleTaps;
      for (u32 j = 0; j < kResampleTaps; ++j) out[j] = static_cast<float>(r[j] / sum);
    }
    // Down interpolates between entries i and i + 1, hence the two entries from kHalf on, both 0.
    for (std::size_t i = 0; i < fine.size(); ++i) fine[i] = Kernel(static_cast<double>(i) / kFineSteps);
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

#define ADV_KERNELS_FILE "platform/qel/sound_mix_kernels.inc"
#include "platform/qel/kernel_variants.inc"

struct Kernels {
  void (*mono)(const float*, u32, u32, u64, const float*, float*);
  void (*stereo)(const float*, const float*, u32, u32, u64, const float*, float*);
  void (*mix)(float*, const float*, u32, bool, float, float, const float*);
  void (*sum)(float*, const float*, std::size_t, std::size_t, std::size_t);
  void (*clear)(float*, std::size_t);
};

constexpr Kernels kBase{kernels_base::UpMono, kernels_base::UpStereo, kernels_base::MixAdd, kernels_base::SumRuns,
                        kernels_base::ClearRun};
#if defined(__x86_64__)
constexpr Kernels kAvx2{kernels_avx2::UpMono, kernels_avx2::UpStereo, kernels_avx2::MixAdd, kernels_avx2::SumRuns,
                        kernels_avx2::ClearRun};
#endif

bool Runs(MixKernels set) {
  switch (set) {
    case MixKernels::Baseline: return true;
#if defined(__x86_64__)
    case MixKernels::Avx2: return __builtin_cpu_supports("avx2");
#endif
    default: return false;
  }
}

// Does not ask the processor: the caller must have had a yes from Runs, or the AVX2 code may hit
// an illegal instruction.
const Kernels& Set(MixKernels set) {
#if defined(__x86_64__)
  if (set == MixKernels::Avx2) return kAvx2;
#endif
  return kBase;
}

Kernels PickKernels() { return Runs(MixKernels::Avx2) ? Set(MixKernels::Avx2) : kBase; }

const Kernels& K() {
  static const Kernels kernels = PickKernels();
  return kernels;
}

// The kernel stretched by the step: its cut-off falls to the output's
// Nyquist rate.  Rare (fast playback, files above 48 kHz), so plain code.
void Down(const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) {
  const Tables& t = T();
  const double ratio = static_cast<double>(step) / 4294967296.0;
  // At ratio 2 the kernel reaches 32 frames each way; at the largest step, 8, it reaches 128,
  // which is kResampleReach.
  const i64 reach = static_cast<i64>(std::ceil(kHalf * ratio));
  const u32 stepFrac = static_cast<u32>(step);
  const u64 stepInt = step >> 32;
  u64 at = 0;
  for (u32 k = 0; k < n; ++k) {
    const double f = frac * (1.0 / 4294967296.0);
    double sum = 0, accL = 0, accR = 0;
    for (i64 j = 1 - reach; j <= reach; ++j) {
      const double u = std::fabs((static_cast<double>(j) - f) / ratio) * kFineSteps;
      const std::size_t i = static_cast<std::size_t>(u);
      if (i + 1 >= t.fine.size()) continue;
      const double w = t.fine[i] + (t.fine[i + 1] - t.fine[i]) * (u - static_cast<double>(i));
      const std::ptrdiff_t x = static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(j);
      sum += w;
      accL += w * l[x];
      if (r != nullptr) accR += w * r[x];
    }
    // Dividing by the weights actually used keeps a constant input at its own level, whatever the
    // ratio and fraction.
    if (r != nullptr) {
      y[2 * k] = static_cast<float>(accL / sum);
      y[2 * k + 1] = static_cast<float>(accR / sum);
    } else {
      y[k] = static_cast<float>(accL / sum);
    }
    // The 32-bit fraction wraps, so its carry moves the whole frame on. At step 1.5 from fraction
    // 0, positions go 0, 1.5, 3: the second move adds 1 plus a carry.
    const u64 carry = (u64{frac} + stepFrac) >> 32;
    frac += stepFrac;
    at += stepInt + carry;
  }
}

void Run(const Kernels& k, const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) {
  if (step == (u64{1} << 32) && frac == 0) {
    if (r == nullptr) {
      std::memcpy(y, l, std::size_t{n} * sizeof(float));
    } else {
      for (u32 i = 0; i < n; ++i) {
        y[2 * i] = l[i];
        y[2 * i + 1] = r[i];
      }
    }
    return;
  }
  if (step > (u64{1} << 32)) {
    Down(l, r, n, frac, step, y);
    return;
  }
  const float* table = T().poly;
  // The kernels get a pointer to the first tap, 15 frames before the position, matching the first
  // coefficient of each row.
  const std::size_t back = kHalf - 1;
  if (r == nullptr) {
    k.mono(l - back, n, frac, step, table, y);
  } else {
    k.stereo(l - back, r - back, n, frac, step, table, y);
  }
}

}  // namespace

void ResamplePrepare() noexcept {
  T();
  K();
}

void Resample(const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) noexcept {
  Run(K(), l, r, n, frac, step, y);
}

void MixAdd(float* out, const float* y, u32 n, bool stereo, float gainL, float gainR, const float* ramp) noexcept {
  K().mix(out, y, n, stereo, gainL, gainR, ramp);
}

void MixSum(float* out, const float* runs, std::size_t n, std::size_t stride, std::size_t count) noexcept {
  K().sum(out, runs, n, stride, count);
}

void MixSumWith(MixKernels set, float* out, const float* runs, std::size_t n, std::size_t stride,
                std::size_t count) noexcept {
  Set(set).sum(out, runs, n, stride, count);
}

void MixRunClear(float* run, std::size_t n) noexcept { K().clear(run, n); }

bool MixKernelsRun(MixKernels set) noexcept { return Runs(set); }

// The set matters only for steps up to 1 that are not a plain copy; Down is the same code for
// both.
void ResampleWith(MixKernels set, const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) noexcept {
  Run(Set(set), l, r, n, frac, step, y);
}

void MixAddWith(MixKernels set, float* out, const float* y, u32 n, bool stereo, float gainL, float gainR,
                const float* ramp) noexcept {
  Set(set).mix(out, y, n, stereo, gainL, gainR, ramp);
}

}  // namespace qel
