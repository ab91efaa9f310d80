// Blurs of straight BGRA pixels, averaged in premultiplied form so that a
// transparent pixel's colour bits never bleed into its neighbours.  Edges
// repeat; each pass rounds back to 8 bits per channel, so the result is the
// same on every machine and thread count.  The blurred w x h picture's
// top-left overlap with the dw x dh dst is written; dst may be src.
#pragma once

#include "platform/qel/qel_types.h"

namespace qel::blur {

// Upper bounds that keep hostile parameters from turning one call into
// minutes of work.
constexpr i32 kMaxBoxPasses = 8;
constexpr i32 kMaxMotionSamples = 64;

// `passes` (cut to 1..kMaxBoxPasses) of a horizontal box of radius rx then a
// vertical one of radius ry; radii are cut to 0..max(w, h).  False when out
// of memory (dst untouched).
bool BoxBlur(const u32* src, i32 w, i32 h, i32 rx, i32 ry, i32 passes, u32* dst, i32 dw, i32 dh) noexcept;

// The mean of `samples` (cut to 1..kMaxMotionSamples) nearest texels spread
// evenly over `length` pixels (cut to 0..max(w, h)) centred on each pixel, at
// `angle` radians clockwise on screen from +x.
bool MotionBlur(const u32* src, i32 w, i32 h, i32 length, double angle, i32 samples, u32* dst, i32 dw,
                i32 dh) noexcept;

// Tests: the kernels built for the baseline instruction set even where
// AVX2 is there.
void UseBaselineKernels(bool on) noexcept;

// The motion blur's n tap offsets for a line of len pixels at angle.
void MotionTaps(i32 len, double angle, i32 n, i32* ox, i32* oy) noexcept;

}  // namespace qel::blur
