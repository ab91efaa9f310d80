// The row-wise, threaded blurs against the plain per-pixel reference: every
// bit of random pictures of odd sizes, radii from 0 past the picture,
// transparent, opaque and mixed alpha, into a dst of another size and in
// place.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "platform/qel/image_blur.h"
#include "platform/qel/image_blur_reference.h"

namespace {

using Pixels = std::vector<u32>;

enum class Alpha { Clear, Opaque, Mixed, Extremes };

// Random colours; alpha 0 everywhere, 255 everywhere, anything, or only 0
// and 255 with full-white pixels (the largest sums a pass can hold).
Pixels Random(i32 w, i32 h, Alpha alpha, u32 seed) {
  std::mt19937 rng(seed);
  Pixels p(static_cast<std::size_t>(w) * h);
  for (u32& v : p) {
    const u32 c = rng() & 0x00FFFFFFu;
    switch (alpha) {
      case Alpha::Clear: v = c; break;
      case Alpha::Opaque: v = 0xFF000000u | c; break;
      case Alpha::Mixed: v = (rng() & 0xFF000000u) | c; break;
      case Alpha::Extremes: v = (rng() & 1) != 0 ? 0xFFFFFFFFu : c; break;
    }
  }
  return p;
}

struct Size {
  i32 w, h;
};

// Odd and lopsided sizes, a one-pixel line each way, and two large enough
// that the work is shared out between threads.
const Size kSizes[] = {{1, 1}, {1, 9}, {13, 1}, {7, 5}, {31, 17}, {65, 3}, {3, 67}, {301, 157}, {129, 263}};
const Alpha kAlphas[] = {Alpha::Clear, Alpha::Opaque, Alpha::Mixed, Alpha::Extremes};

std::string Describe(Size s, Alpha a, i32 x, i32 y, i32 extra) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + " alpha " + std::to_string(static_cast<int>(a)) +
         " params " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(extra);
}

// Each comparison runs with the kernels chosen for this machine and with
// the baseline ones.
class ImageBlurTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { qel::blur::UseBaselineKernels(GetParam()); }
  void TearDown() override { qel::blur::UseBaselineKernels(false); }
};

TEST_P(ImageBlurTest, BoxBlurMatchesTheReferenceBitForBit) {
  // Radii 0, small, around the largest reciprocal (90 / 91 give counts 181
  // and 183, either side of the switch to division), past the picture, and
  // hostile; passes 1..8 and out of range.
  struct Radii {
    i32 rx, ry, passes;
  };
  const Radii kRadii[] = {{0, 0, 1}, {1, 0, 1},   {0, 1, 2},   {1, 1, 3},       {3, 3, 3},         {2, 7, 1},
                          {12, 12, 3}, {90, 91, 1}, {91, 90, 2}, {200, 5, 1},     {1000, 1000, 8}, {-5, 4, 0},
                          {INT_MAX, INT_MAX, INT_MAX}};
  u32 seed = 1;
  for (const Size s : kSizes)
    for (const Alpha a : kAlphas)
      for (const Radii r : kRadii) {
        const Pixels src = Random(s.w, s.h, a, seed++);
        Pixels want(src.size()), got(src.size(), 0xDEADBEEFu);
        ASSERT_TRUE(qel::blur_reference::BoxBlur(src.data(), s.w, s.h, r.rx, r.ry, r.passes, want.data(), s.w, s.h));
        ASSERT_TRUE(qel::blur::BoxBlur(src.data(), s.w, s.h, r.rx, r.ry, r.passes, got.data(), s.w, s.h));
        ASSERT_EQ(got, want) << Describe(s, a, r.rx, r.ry, r.passes);
      }
}

TEST_P(ImageBlurTest, MotionBlurMatchesTheReferenceBitForBit) {
  struct Motion {
    i32 length;
    double angle;
    i32 samples;
  };
  const Motion kMotions[] = {{0, 0.0, 8},  {5, 0.0, 1},     {2, 0.0, 3},          {9, 1.5707963, 5},
                             {16, 0.7, 16}, {40, -2.3, 64}, {500, 3.0, 7},        {INT_MAX, 1.0, INT_MAX},
                             {7, 0.2, 2},   {33, 4.1, 63},  {-3, 0.5, 9}};
  u32 seed = 1000;
  for (const Size s : kSizes)
    for (const Alpha a : kAlphas)
      for (const Motion m : kMotions) {
        const Pixels src = Random(s.w, s.h, a, seed++);
        Pixels want(src.size()), got(src.size(), 0xDEADBEEFu);
        ASSERT_TRUE(
            qel::blur_reference::MotionBlur(src.data(), s.w, s.h, m.length, m.angle, m.samples, want.data(), s.w, s.h));
        ASSERT_TRUE(qel::blur::MotionBlur(src.data(), s.w, s.h, m.length, m.angle, m.samples, got.data(), s.w, s.h));
        ASSERT_EQ(got, want) << Describe(s, a, m.length, static_cast<i32>(m.angle * 100), m.samples);
      }
}

// dst larger and smaller than the picture: only the top-left overlap is
// written, pixels outside it keep their value.
TEST_P(ImageBlurTest, OnlyTheOverlapOfAnotherSizeIsWritten) {
  const Pixels src = Random(37, 23, Alpha::Mixed, 7);
  for (const Size d : {Size{50, 30}, Size{20, 40}, Size{10, 5}}) {
    Pixels want(static_cast<std::size_t>(d.w) * d.h, 0x12345678u), got = want;
    ASSERT_TRUE(qel::blur_reference::BoxBlur(src.data(), 37, 23, 4, 2, 2, want.data(), d.w, d.h));
    ASSERT_TRUE(qel::blur::BoxBlur(src.data(), 37, 23, 4, 2, 2, got.data(), d.w, d.h));
    EXPECT_EQ(got, want) << d.w << "x" << d.h;
    Pixels wantMotion(want.size(), 0x12345678u), gotMotion = wantMotion;
    ASSERT_TRUE(qel::blur_reference::MotionBlur(src.data(), 37, 23, 6, 0.4, 5, wantMotion.data(), d.w, d.h));
    ASSERT_TRUE(qel::blur::MotionBlur(src.data(), 37, 23, 6, 0.4, 5, gotMotion.data(), d.w, d.h));
    EXPECT_EQ(gotMotion, wantMotion) << d.w << "x" << d.h;
  }
}

// dst may be src, also when the work is shared out between threads.
TEST_P(ImageBlurTest, InPlaceGivesTheSamePixels) {
  for (const Size s : {Size{9, 7}, Size{301, 157}}) {
    const Pixels src = Random(s.w, s.h, Alpha::Mixed, 11);
    for (const bool vertical : {false, true}) {
      const i32 rx = vertical ? 0 : 3, ry = vertical ? 3 : 0;
      Pixels want(src.size()), inPlace = src;
      ASSERT_TRUE(qel::blur_reference::BoxBlur(src.data(), s.w, s.h, rx, ry, 1, want.data(), s.w, s.h));
      ASSERT_TRUE(qel::blur::BoxBlur(inPlace.data(), s.w, s.h, rx, ry, 1, inPlace.data(), s.w, s.h));
      EXPECT_EQ(inPlace, want) << s.w << (vertical ? " vertical" : " horizontal");
    }
    Pixels want(src.size()), inPlace = src;
    ASSERT_TRUE(qel::blur_reference::MotionBlur(src.data(), s.w, s.h, 8, 2.0, 9, want.data(), s.w, s.h));
    ASSERT_TRUE(qel::blur::MotionBlur(inPlace.data(), s.w, s.h, 8, 2.0, 9, inPlace.data(), s.w, s.h));
    EXPECT_EQ(inPlace, want) << s.w;
  }
}

// Reused buffers: a smaller blur after a larger one reads none of the
// larger one's leftovers.
TEST_P(ImageBlurTest, ASmallerBlurAfterALargerOneIsUnaffected) {
  const Pixels big = Random(120, 90, Alpha::Opaque, 3), small = Random(11, 6, Alpha::Mixed, 4);
  Pixels scratch(big.size()), want(small.size()), got(small.size());
  ASSERT_TRUE(qel::blur::BoxBlur(big.data(), 120, 90, 5, 5, 2, scratch.data(), 120, 90));
  ASSERT_TRUE(qel::blur_reference::BoxBlur(small.data(), 11, 6, 2, 9, 3, want.data(), 11, 6));
  ASSERT_TRUE(qel::blur::BoxBlur(small.data(), 11, 6, 2, 9, 3, got.data(), 11, 6));
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ImageBlurTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Baseline" : "Best"; });

TEST(ImageBlurRefusalTest, EmptyPicturesAreRefused) {
  Pixels out(4, 0x01020304u);
  const Pixels src(4, 0xFFFFFFFFu);
  EXPECT_FALSE(qel::blur::BoxBlur(nullptr, 2, 2, 1, 1, 1, out.data(), 2, 2));
  EXPECT_FALSE(qel::blur::BoxBlur(src.data(), 0, 2, 1, 1, 1, out.data(), 2, 2));
  EXPECT_FALSE(qel::blur::MotionBlur(src.data(), 2, -1, 3, 0.0, 3, out.data(), 2, 2));
  EXPECT_EQ(out, Pixels(4, 0x01020304u));
}

}  // namespace
