/*
 * Computes box and motion blurs on one premultiplied copy of the picture, with a full u32 per
 * channel. Both entry points load the whole source, blur that copy and store at the very end, so
 * dst may be src and an allocation failure leaves dst as it was. A box pass rewrites the copy line
 * by line in place, while motion blur gathers into a second buffer and swaps it in. Limits and tap
 * offsets come from the image_blur.h code, so both paths sample the same pixels.
 */
#include "platform/qel/image_blur_reference.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/qel/image_blur.h"
#include "platform/qel/premultiplied_pixel.h"

namespace qel::blur_reference {
namespace {

using qel::pm::FromPm;
using qel::pm::Pm;
using qel::pm::ToPm;

// A premultiplied working copy of a picture, four planes interleaved.
struct PmImage {
  i32 w = 0, h = 0;
  std::vector<u32> c;  // (y * w + x) * 4 + channel
  u32* at(i32 x, i32 y) { return c.data() + (static_cast<std::size_t>(y) * w + x) * 4; }
};

void LoadPm(const u32* src, i32 w, i32 h, PmImage& out) {
  out.w = w;
  out.h = h;
  out.c.resize(static_cast<std::size_t>(w) * h * 4);
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const Pm p = ToPm(src[static_cast<std::size_t>(y) * w + x]);
      std::memcpy(out.at(x, y), p.c, sizeof p.c);
    }
}

void StorePm(PmImage& img, u32* dst, i32 dw, i32 dh) noexcept {
  // Only the top-left overlap is written, with rows dw apart in dst but img.w apart in the copy.
  const i32 w = std::min(img.w, dw), h = std::min(img.h, dh);
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      const u32* p = img.at(x, y);
      dst[static_cast<std::size_t>(y) * dw + x] = FromPm(p[0], p[1], p[2], p[3]);
    }
}

// One box pass along a line of n pixels (stride between them in u32s,
// channels interleaved), radius r, edges repeated.
void BoxLine(u32* line, std::size_t stride, i32 n, i32 r, std::vector<u32>& tmp) {
  const u32 count = 2 * static_cast<u32>(r) + 1;
  tmp.resize(static_cast<std::size_t>(n) * 4);
  // Clamping the index is what repeats the edge pixels; n must be at least 1 for the bounds to be
  // in order.
  auto px = [&](i32 i) { return line + static_cast<std::size_t>(std::clamp(i, 0, n - 1)) * stride; };
  u32 sum[4] = {0, 0, 0, 0};
  for (i32 k = -r; k <= r; ++k)
    for (int ch = 0; ch < 4; ++ch) sum[ch] += px(k)[ch];
  for (i32 i = 0; i < n; ++i) {
    // Results wait in tmp because px still reads the unblurred line for later windows. With r = 1
    // and 10, 20, 60 the sums are 40, 90, 140, which round to 13, 30, 47.
    for (int ch = 0; ch < 4; ++ch) tmp[static_cast<std::size_t>(i) * 4 + ch] = (sum[ch] + count / 2) / count;
    const u32* in = px(i + r + 1);
    const u32* out = px(i - r);
    // The difference may wrap below zero in u32, but the addition wraps back, so the sum stays
    // exact.
    for (int ch = 0; ch < 4; ++ch) sum[ch] += in[ch] - out[ch];
  }
  for (i32 i = 0; i < n; ++i)
    std::memcpy(line + static_cast<std::size_t>(i) * stride, &tmp[static_cast<std::size_t>(i) * 4], 16);
}

i32 ClampRadius(i32 r, i32 w, i32 h) noexcept { return std::clamp(r, 0, std::max(w, h)); }

}  // namespace

bool BoxBlur(const u32* src, i32 w, i32 h, i32 rx, i32 ry, i32 passes, u32* dst, i32 dw, i32 dh) noexcept {
  try {
    PmImage img;
    LoadPm(src, w, h, img);
    rx = ClampRadius(rx, w, h);
    ry = ClampRadius(ry, w, h);
    passes = std::clamp(passes, 1, blur::kMaxBoxPasses);
    std::vector<u32> tmp;
    for (i32 p = 0; p < passes; ++p) {
      // Rows go before columns in each pass; rounding after each stage makes the order part of the
      // result.
      if (rx > 0)
        for (i32 y = 0; y < h; ++y) BoxLine(img.at(0, y), 4, w, rx, tmp);
      if (ry > 0)
        for (i32 x = 0; x < w; ++x) BoxLine(img.at(x, 0), static_cast<std::size_t>(w) * 4, h, ry, tmp);
    }
    StorePm(img, dst, dw, dh);
  } catch (...) {
    return false;
  }
  return true;
}

bool MotionBlur(const u32* src, i32 w, i32 h, i32 length, double angle, i32 samples, u32* dst, i32 dw,
                i32 dh) noexcept {
  try {
    PmImage img;
    LoadPm(src, w, h, img);
    const i32 len = ClampRadius(length, w, h);
    const i32 n = std::clamp(samples, 1, blur::kMaxMotionSamples);
    // One sample must skip this branch, as MotionTaps divides by n - 1.
    if (len != 0 && n != 1) {
      std::vector<i32> ox(static_cast<std::size_t>(n)), oy(static_cast<std::size_t>(n));
      blur::MotionTaps(len, angle, n, ox.data(), oy.data());
      // Taps reach other rows and columns, so the source has to stay unchanged until the last
      // pixel is done.
      std::vector<u32> out(img.c.size());
      for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
          u32 sum[4] = {0, 0, 0, 0};
          for (i32 k = 0; k < n; ++k) {
            const u32* p = img.at(std::clamp(x + ox[static_cast<std::size_t>(k)], 0, w - 1),
                                  std::clamp(y + oy[static_cast<std::size_t>(k)], 0, h - 1));
            for (int ch = 0; ch < 4; ++ch) sum[ch] += p[ch];
          }
          u32* o = out.data() + (static_cast<std::size_t>(y) * w + x) * 4;
          for (int ch = 0; ch < 4; ++ch) o[ch] = (sum[ch] + static_cast<u32>(n) / 2) / static_cast<u32>(n);
        }
      img.c.swap(out);
    }
    StorePm(img, dst, dw, dh);
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace qel::blur_reference
