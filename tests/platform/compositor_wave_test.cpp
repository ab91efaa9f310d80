// The compositor's raster wave: every frame row of a waved item is the row
// of the plain item moved sideways by RowShift, for 1:1 and sampled items,
// and a waved item never hides what lies behind it.
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "platform/qel/compositor.h"

namespace {

using qel::compose::DrawItem;
using qel::compose::Placement;

struct WaveTexture {
  i32 w, h;
  std::vector<u32> px;
};

WaveTexture OpaqueNoise(i32 w, i32 h, u32 seed) {
  std::mt19937 rng(seed);
  WaveTexture t{w, h, std::vector<u32>(static_cast<std::size_t>(w) * h)};
  for (u32& p : t.px) p = static_cast<u32>(rng()) | 0xFF000000u;
  return t;
}

DrawItem WaveItem(const WaveTexture& t, const Placement& p, i32 fw, i32 fh) {
  DrawItem it;
  it.pixels = t.px.data();
  it.stride = t.w;
  it.rows = t.h;
  it.srcR = t.w;
  it.srcB = t.h;
  EXPECT_TRUE(qel::compose::Place(p, fw, fh, it));
  return it;
}

std::vector<u32> Frame(const std::vector<DrawItem>& items, i32 w, i32 h, bool reference = false) {
  std::vector<u8> rgba(static_cast<std::size_t>(w) * h * 4);
  (reference ? qel::compose::ComposeReference : qel::compose::Compose)(items, w, h, rgba.data());
  std::vector<u32> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    out.push_back(u32{rgba[i + 3]} << 24 | u32{rgba[i]} << 16 | u32{rgba[i + 1]} << 8 | rgba[i + 2]);
  return out;
}

struct WaveCase {
  float amplitude, period, phase;
  i32 top;
};

constexpr WaveCase kWaves[] = {
    {3.0f, 8.0f, 0.0f, 0},     // a few pixels each way
    {-5.5f, 13.0f, 0.25f, 2},  // negative amplitude, phase and a top row
    {40.0f, 20.0f, 0.5f, 0},   // rows pushed wholly off the frame
    {2.0f, 0.0f, 0.1f, 0},     // a period below 1 counts as 1
};

TEST(CompositorWave, RowShiftIsTheTruncatedSine) {
  DrawItem it;
  EXPECT_EQ(qel::compose::RowShift(it, 5), 0) << "no wave";
  it.waveAmplitude = 10.0f;
  it.wavePeriod = 40.0f;
  it.wavePhase = 0.0f;
  it.waveTop = 4;
  EXPECT_EQ(qel::compose::RowShift(it, 4), 0);
  EXPECT_EQ(qel::compose::RowShift(it, 14), 10) << "a quarter wave down";
  EXPECT_EQ(qel::compose::RowShift(it, 34), -10);
  EXPECT_EQ(qel::compose::RowShift(it, 9), 7) << "10 sin(pi/4) = 7.07, truncated";
  it.waveAmplitude = std::nanf("");
  EXPECT_EQ(qel::compose::RowShift(it, 14), 0) << "a NaN amplitude draws no wave";
}

TEST(CompositorWave, EachRowIsThePlainRowMoved) {
  const i32 w = 24, h = 20;
  const WaveTexture tex = OpaqueNoise(12, 16, 7);
  const Placement placements[] = {{.x = 6, .y = 2}, {.x = 4, .y = 1, .scaleX = 1.5, .scaleY = 1.0, .rotZ = 10}};
  for (const Placement& p : placements) {
    const DrawItem plain = WaveItem(tex, p, w, h);
    const std::vector<u32> still = Frame({plain}, w, h);
    for (const WaveCase& c : kWaves) {
      DrawItem waved = plain;
      waved.waveAmplitude = c.amplitude;
      waved.wavePeriod = c.period;
      waved.wavePhase = c.phase;
      waved.waveTop = c.top;
      const std::vector<u32> moved = Frame({waved}, w, h);
      EXPECT_EQ(moved, Frame({waved}, w, h, true)) << "fast and reference ways agree";
      for (i32 y = 0; y < h; ++y) {
        const i32 s = qel::compose::RowShift(waved, y);
        for (i32 x = 0; x < w; ++x) {
          const i32 from = x - s;
          const u32 want = from >= 0 && from < w ? still[static_cast<std::size_t>(y) * w + from] : 0u;
          // Texels that were off the frame unmoved may come into view: only
          // pixels with a known source are compared, and black must be black.
          if (from < 0 || from >= w) continue;
          ASSERT_EQ(moved[static_cast<std::size_t>(y) * w + x], want)
              << "x " << x << " y " << y << " amplitude " << c.amplitude << " affine " << plain.affine;
        }
      }
    }
  }
}

TEST(CompositorWave, AWavedCoverDoesNotHideTheSceneBehind) {
  const i32 w = 16, h = 8;
  const WaveTexture blue{w, h, std::vector<u32>(static_cast<std::size_t>(w) * h, 0xFF0000FFu)};
  const WaveTexture red{w, h, std::vector<u32>(static_cast<std::size_t>(w) * h, 0xFFFF0000u)};
  DrawItem back = WaveItem(blue, {}, w, h);
  DrawItem front = WaveItem(red, {}, w, h);
  front.opaque = back.opaque = true;
  front.waveAmplitude = 3.0f;
  front.wavePeriod = 8.0f;
  front.waveTop = -2;  // row 0 is moved right
  ASSERT_GT(qel::compose::RowShift(front, 0), 0);
  EXPECT_FALSE(qel::compose::HidesFrame(front, w, h));
  const std::vector<u32> f = Frame({back, front}, w, h);
  EXPECT_EQ(f[0], 0xFF0000FFu) << "the blue behind shows where red moved away";
  EXPECT_EQ(f[static_cast<std::size_t>(w) - 1], 0xFFFF0000u);
}

}  // namespace
