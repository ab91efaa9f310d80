// Band-limited resampling of one voice's source frames to the 48 kHz mix,
// and adding the result into the mix (SIMD kernels picked at run time):
// a Kaiser-windowed sinc evaluated at the voice's 32.32 position, so sample
// timing (ends, loop wraps, rate changes between mixes) stays exactly where
// the fixed-point position puts it.
//
// Upsampling (step <= 1) uses a polyphase table of kResampleTaps taps at the
// nearest of kResamplePhases phases (about 73 dB up to 0.43 times the source
// rate); whole positions give the source frame itself.  Downsampling
// stretches the same kernel by the step, so the source's content above
// 24 kHz falls in its stop band.
// Only the transition band (the top ~15 % below the lower Nyquist rate) may
// hold images or aliases.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"

namespace qel {

inline constexpr u32 kResampleTaps = 32;
inline constexpr u32 kResamplePhases = 2048;
// The largest step the mixer plays: a 192 kHz file, sped up twice.
inline constexpr u64 kResampleMaxStep = u64{8} << 32;
// Frames either side of a position any step reads: x[-(reach - 1)] .. x[reach].
inline constexpr u32 kResampleReach = kResampleTaps / 2 * 8;

// Builds the filter tables (some ms, once): a load calls it, so that the
// first mix does not.
void ResamplePrepare() noexcept;

// The source at positions x + (frac + k * step) / 2^32, k < n, into y:
// interleaved stereo from l and r, or n mono values from l when r is null.
// l (and r) point at the first position's whole frame and must be readable
// from -(reach - 1) to the last position + reach.  The native step with
// frac 0 copies.
void Resample(const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) noexcept;

// out (interleaved stereo) += n frames of y (stereo, or mono to both sides)
// times gainL / gainR; with a ramp, each frame is first multiplied by its
// ramp value.
void MixAdd(float* out, const float* y, u32 n, bool stereo, float gainL, float gainR, const float* ramp) noexcept;

// Voices rendered apart and then summed: out[i] = the sum of
// runs[j * stride + i] over j < count, added in order from +0 (as MixAdd
// adds them one after another into a cleared mix), clamped to [-1, 1].
void MixSum(float* out, const float* runs, std::size_t n, std::size_t stride, std::size_t count) noexcept;
// Sets n floats of a run to -0, which keeps any value MixAdd adds to it
// exactly as it is (+0 would turn a -0 into +0).
void MixRunClear(float* run, std::size_t n) noexcept;

// The kernel sets; Resample and MixAdd use the widest the processor runs.
// Each gives the same bits.
enum class MixKernels : u8 { Baseline, Avx2 };
bool MixKernelsRun(MixKernels set) noexcept;
// The same with a given set (one MixKernelsRun says yes to).
void ResampleWith(MixKernels set, const float* l, const float* r, u32 n, u32 frac, u64 step, float* y) noexcept;
void MixAddWith(MixKernels set, float* out, const float* y, u32 n, bool stereo, float gainL, float gainR,
                const float* ramp) noexcept;
void MixSumWith(MixKernels set, float* out, const float* runs, std::size_t n, std::size_t stride,
                std::size_t count) noexcept;

}  // namespace qel
