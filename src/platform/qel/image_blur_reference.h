// The blurs of image_blur.h done the plain way: a whole-picture premultiplied
// copy walked pixel by pixel, column passes with a stride, one division per
// channel.  Slow, but simple enough to read as the definition of the result;
// the fast path must match it bit for bit.
#pragma once

#include "platform/qel/qel_types.h"

namespace qel::blur_reference {

bool BoxBlur(const u32* src, i32 w, i32 h, i32 rx, i32 ry, i32 passes, u32* dst, i32 dw, i32 dh) noexcept;
bool MotionBlur(const u32* src, i32 w, i32 h, i32 length, double angle, i32 samples, u32* dst, i32 dw,
                i32 dh) noexcept;

}  // namespace qel::blur_reference
