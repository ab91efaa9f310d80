// The raster effect of the platform: its states over the start and end
// ramps, which sprites the screen effect waves, and the refusals.
#include "platform/qel/qel_fx.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "qel_render_fixture.h"

namespace {

// Each test paints striped sprites, takes a picture with Screen, sets an effect, moves the clock
// with Advance and compares a second picture with the first.
class QelFxTest : public qeltest::QelRenderFixture {
 protected:
  // The clock moves first and is sampled second, so the sample already includes the step. An
  // effect's ramp and phase advance in a test only through this call.
  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // An opaque w x h sprite of vertical stripes, shown at (x, y).
  u32 Stripes(i32 x, i32 y, i32 w, i32 h, i32 z) {
    const u32 s = QelSpriteCreate(render, w, h, z);
    // Column i gets green i * 9 + 20, so neighbouring columns differ by 9 and a sideways shift
    // shows in the pixels. The value fits its byte up to i = 26, which gives 254.
    for (i32 i = 0; i < w; ++i) Paint(s, i, 0, i + 1, h, 0xFF000000u | static_cast<u32>(i * 9 + 20) << 8);
    QelSpriteSetPos(s, static_cast<float>(x), static_cast<float>(y), 0);
    QelSpriteViewCtrl(s, 1);
    return s;
  }
  // Packs each captured pixel as 0xRRGGBB and drops alpha. It also sets width, so a test must call
  // it before it computes an index y * width + x.
  std::vector<u32> Screen() {
    qel::Frame f = qel::CaptureFrame();
    std::vector<u32> out;
    for (std::size_t i = 0; i < f.rgba.size(); i += 4)
      out.push_back(u32{f.rgba[i]} << 16 | u32{f.rgba[i + 1]} << 8 | f.rgba[i + 2]);
    width = f.width;
    return out;
  }
  i32 width = 0;
};

TEST_F(QelFxTest, StateFollowsTheStartAndTheEndRamp) {
  const u32 s = Stripes(0, 0, 8, 8, 100);
  EXPECT_EQ(QelSpriteGetFxEffectState(s), 0u) << "no effect yet";
  const QelFxParams p{200, 4.0f, 0.2f};
  ASSERT_TRUE(QelSetFxEffect(&s, kQelFxSprite, kQelFxStart, 200, &p));
  EXPECT_EQ(QelSpriteGetFxEffectState(s), 1u);
  Advance(500);
  ASSERT_TRUE(QelSetFxEffect(&s, kQelFxSprite, kQelFxEnd, 300, nullptr));
  // The end ramp lasts 300 ms: after 299 ms the effect still counts as on, and the next
  // millisecond finishes it.
  Advance(299);
  EXPECT_EQ(QelGetFxEffectState(&s, kQelFxSelectSprite), 1u) << "still ramping out";
  Advance(1);
  EXPECT_EQ(QelGetFxEffectState(&s, kQelFxSelectSprite), 0u) << "0 exactly when the ramp ends";
  EXPECT_EQ(QelSpriteGetFxEffectState(s), 0u);

  // Started again without a ramp, so that the release below has a running effect to remove.
  ASSERT_TRUE(QelSetFxEffect(&s, kQelFxSprite, kQelFxStart, 0, &p));
  QelReleaseFxEffect(&s, kQelFxSelectSprite);
  EXPECT_EQ(QelSpriteGetFxEffectState(s), 0u) << "a release removes it at once";
}

TEST_F(QelFxTest, ASpriteWaveMovesOnlyThatSpritesRows) {
  const u32 waved = Stripes(8, 0, 16, 16, 100);
  Stripes(8, 20, 16, 8, 100);
  const std::vector<u32> before = Screen();
  // Period 0.2 x 100 = 20 rows, amplitude 4 pixels, fully in at once.
  const QelFxParams p{0, 4.0f, 0.2f};
  ASSERT_TRUE(QelSetFxEffect(&waved, kQelFxSprite, kQelFxStart, 0, &p));
  Advance(250);  // a quarter turn of phase
  const std::vector<u32> after = Screen();
  bool moved = false;
  // Rows 0 to 15 hold the waved sprite. One differing pixel is enough here; the exact shift is
  // checked at the end.
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < width; ++x)
      moved |= after[static_cast<std::size_t>(y) * width + x] != before[static_cast<std::size_t>(y) * width + x];
  EXPECT_TRUE(moved);
  // Row 20 is where the second sprite starts, and the comparison runs on to the bottom of the
  // screen.
  for (std::size_t i = static_cast<std::size_t>(20) * width; i < before.size(); ++i)
    ASSERT_EQ(after[i], before[i]) << "the other sprite keeps still";
  // Row 0 at a quarter turn: shift = trunc(4 sin(pi/2)) = 4.
  EXPECT_EQ(after[12], before[8]);
}

TEST_F(QelFxTest, TheScreenWaveTakesItsPriorityAndEverythingBehind) {
  const u32 back = Stripes(8, 0, 16, 8, 5000);
  const u32 front = Stripes(8, 10, 16, 8, 4000);
  (void)back;
  (void)front;
  const std::vector<u32> before = Screen();
  // For a screen effect the target points to a priority and not to a sprite handle. 4500 lies
  // between the two sprites, so exactly one of them should wave.
  const u32 priority = 4500;
  const QelFxParams p{0, 3.0f, 0.16f};
  ASSERT_TRUE(QelSetFxEffect(&priority, kQelFxScreen, kQelFxStart, 0, &p));
  Advance(250);
  const std::vector<u32> after = Screen();
  EXPECT_EQ(after[8 + 3], before[8]) << "the back sprite (5000 >= 4500) waves: row 0 moves 3";
  // Rows 10 to 17 are those of the front sprite.
  for (std::size_t i = static_cast<std::size_t>(10) * width; i < static_cast<std::size_t>(18) * width; ++i)
    ASSERT_EQ(after[i], before[i]) << "the sprite in front (4000) keeps still";
  EXPECT_EQ(QelGetFxEffectState(nullptr, kQelFxSelectScreen), 1u);
  // The end names the one screen effect whatever its target says.
  const u32 other = 12345;
  ASSERT_TRUE(QelSetFxEffect(&other, kQelFxScreen, kQelFxEnd, 0, nullptr));
  EXPECT_EQ(QelGetFxEffectState(nullptr, kQelFxSelectScreen), 0u);
  EXPECT_EQ(Screen(), before) << "a finished effect draws nothing";
  QelReleaseFxEffect(nullptr, kQelFxSelectScreen);
}

TEST_F(QelFxTest, BadCallsAreRefused) {
  const u32 s = Stripes(0, 0, 4, 4, 100);
  // A handle that this test never created.
  const u32 gone = 0x7FFFFFF0u;
  const QelFxParams ok{0, 1.0f, 1.0f};
  // The amplitude is not a number; the other fields are the same as in the accepted form.
  const QelFxParams nan{0, std::nanf(""), 1.0f};
  EXPECT_FALSE(QelSetFxEffect(&s, kQelFxSprite, 3, 0, &ok)) << "unknown command";
  EXPECT_FALSE(QelSetFxEffect(&s, kQelFxSprite, kQelFxStart, 0, nullptr)) << "a start without parameters";
  EXPECT_FALSE(QelSetFxEffect(&gone, kQelFxSprite, kQelFxStart, 0, &ok)) << "no such sprite";
  EXPECT_FALSE(QelSetFxEffect(nullptr, kQelFxSprite, kQelFxStart, 0, &ok));
  EXPECT_FALSE(QelSetFxEffect(&s, kQelFxSprite, kQelFxStart, 0, &nan));
  // None of the refused starts may leave an effect behind on the live sprite.
  EXPECT_EQ(QelSpriteGetFxEffectState(s), 0u);
  EXPECT_EQ(QelSpriteGetFxEffectState(gone), 0u);
  QelReleaseFxEffect(&gone, kQelFxSelectSprite);  // nothing to remove, no crash
  QelReleaseFxEffect(nullptr, kQelFxSelectSprite);
}

}  // namespace
