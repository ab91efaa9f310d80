// The thumbnail box filter, with the 10:1 kernel compiled for the baseline
// and for AVX2 and chosen at run time.
#include "platform/qel/thumbnail_box.h"

#include <cstring>

namespace qel::thumbnail {

#define ADV_KERNELS_FILE "platform/qel/thumbnail_kernels.inc"
#include "platform/qel/kernel_variants.inc"

namespace {

using RowKernel = void (*)(const u8*, std::size_t, std::size_t, u32*) noexcept;

RowKernel PickRowKernel() noexcept {
#if defined(__x86_64__)
  // AVX2 instructions fault on a processor without them, so the pointer is handed out only after
  // this check.
  if (__builtin_cpu_supports("avx2")) return kernels_avx2::Box10Row;
#endif
  return kernels_base::Box10Row;
}

}  // namespace

void BoxRgbaGeneral(const u8* rgba, i32 srcW, i32 srcH, u32* dst, i32 w, i32 h) noexcept {
  const std::size_t sw = static_cast<std::size_t>(srcW);
  ReduceBox(dst, w, h, srcW, srcH, [&](i32 x, i32 y) noexcept {
    const u8* p = rgba + (static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)) * 4;
    // Alpha is dropped; ReduceBox sets the top byte itself. Bytes 10 20 30 FF (hex) give 0x102030.
    return u32{p[0]} << 16 | u32{p[1]} << 8 | u32{p[2]};
  });
}

void Box10(const u8* rgba, i32 w, i32 h, u32* dst, Kernel kernel) noexcept {
  // Picked once, on the first call; the language makes this initialisation thread-safe.
  static const RowKernel best = PickRowKernel();
  const RowKernel row = kernel == Kernel::Best ? best : kernels_base::Box10Row;
  const std::size_t width = static_cast<std::size_t>(w);
  // Bytes per source row: a thumbnail 128 wide has rows of 1280 pixels, 5120 bytes.
  const std::size_t stride = width * 10 * 4;
  for (std::size_t dy = 0; dy < static_cast<std::size_t>(h); ++dy)
    row(rgba + dy * 10 * stride, stride, width, dst + dy * width);
}

void BoxRgba(const u8* rgba, i32 srcW, i32 srcH, u32* dst, i32 w, i32 h) noexcept {
  // Widened to 64 bits so that ten times a large w cannot overflow. 1280x720 to 128x72 takes the
  // kernel, to 128x71 the general loop.
  if (w > 0 && h > 0 && static_cast<i64>(srcW) == i64{10} * w && static_cast<i64>(srcH) == i64{10} * h)
    Box10(rgba, w, h, dst);
  else
    BoxRgbaGeneral(rgba, srcW, srcH, dst, w, h);
}

}  // namespace qel::thumbnail
