// The thumbnail box: the 10:1 kernel (best and baseline builds) gives the
// general box's bytes for every size and content, and every other size is
// taken by the general box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qel/thumbnail_box.h"

namespace {

using qel::thumbnail::Kernel;

enum class Fill { Random, White, Black, Stripes };

// A w x h RGBA8 frame.  White makes every sum its largest (25500 per block).
std::vector<u8> Frame(i32 w, i32 h, Fill fill, u32 seed) {
  std::vector<u8> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    switch (fill) {
      case Fill::Random: rgba[i] = static_cast<u8>(seed >> 16); break;
      case Fill::White: rgba[i] = 255; break;
      case Fill::Black: rgba[i] = 0; break;
      case Fill::Stripes: rgba[i] = (i / 4 / static_cast<std::size_t>(w) + i / 4) % 3 == 0 ? 255 : 1; break;
    }
  }
  return rgba;
}

std::vector<u32> General(const std::vector<u8>& rgba, i32 srcW, i32 srcH, i32 w, i32 h) {
  std::vector<u32> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  qel::thumbnail::BoxRgbaGeneral(rgba.data(), srcW, srcH, out.data(), w, h);
  return out;
}

TEST(ThumbnailBox, TheTenToOneKernelsGiveTheGeneralBoxBytes) {
  // 128 x 72 is the usual thumbnail; 64 and 65 pixels meet and cross the
  // kernel's pass width; odd widths leave a tail of words after the vectors.
  const struct {
    i32 w, h;
    Fill fill;
  } cases[] = {{128, 72, Fill::Random}, {128, 72, Fill::White}, {128, 72, Fill::Black}, {128, 72, Fill::Stripes},
               {1, 1, Fill::Random},    {1, 3, Fill::White},    {3, 2, Fill::Random},  {63, 2, Fill::Stripes},
               {64, 2, Fill::Random},   {65, 3, Fill::White},   {129, 2, Fill::Random}, {80, 60, Fill::Random}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " fill " +
                             std::to_string(static_cast<int>(c.fill));
    const std::vector<u8> rgba = Frame(c.w * 10, c.h * 10, c.fill, static_cast<u32>(c.w * 31 + c.h));
    const std::vector<u32> want = General(rgba, c.w * 10, c.h * 10, c.w, c.h);
    for (Kernel k : {Kernel::Best, Kernel::Baseline}) {
      // One pixel more on each side than asked for, to see nothing is written
      // past the thumbnail.
      std::vector<u32> got(want.size() + 1, 0xDEADBEEFu);
      qel::thumbnail::Box10(rgba.data(), c.w, c.h, got.data(), k);
      EXPECT_EQ(got.back(), 0xDEADBEEFu) << what;
      got.pop_back();
      EXPECT_EQ(got, want) << what << (k == Kernel::Best ? " best" : " baseline");
    }
  }
  // The rounding at the top: a block of 255s is 255, a block of 1s and one
  // 51 is (99 + 51 + 50) / 100 = 2.
  std::vector<u8> ones = Frame(10, 10, Fill::Black, 0);
  for (std::size_t i = 0; i < ones.size(); ++i) ones[i] = 1;
  ones[0] = ones[1] = ones[2] = 51;
  u32 one = 0;
  qel::thumbnail::Box10(ones.data(), 1, 1, &one);
  EXPECT_EQ(one, 0xFF020202u);
}

TEST(ThumbnailBox, OtherSizesTakeTheGeneralBox) {
  const struct {
    i32 srcW, srcH, w, h;
  } cases[] = {{1285, 723, 128, 72}, {1280, 721, 128, 72}, {1279, 720, 128, 72},
               {640, 360, 128, 72},  {100, 100, 20, 10},   {10, 10, 20, 20}};
  for (const auto& c : cases) {
    const std::vector<u8> rgba = Frame(c.srcW, c.srcH, Fill::Random, static_cast<u32>(c.srcW));
    const std::vector<u32> want = General(rgba, c.srcW, c.srcH, c.w, c.h);
    std::vector<u32> got(want.size());
    qel::thumbnail::BoxRgba(rgba.data(), c.srcW, c.srcH, got.data(), c.w, c.h);
    EXPECT_EQ(got, want) << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h;
  }
}

}  // namespace
