// The timed reveal on small sprites whose alpha the tests paint: what the
// capture takes out of the sprite and how it stamps it in each order, and
// what the apply step puts back for a reveal position.
#include "text/text_reveal.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel_render_fixture.h"
#include "support/qel_readback.h"
#include "text/text_render.h"

namespace {

constexpr u32 kRgb = 0x00ABCDEF;

class RevealTest : public qeltest::QelRenderFixture {
 protected:
  void SetUp() override {
    QelRenderFixture::SetUp();
    g_textLayout = TextLayoutSettings{};
    g_textRevealMode = TextRevealMode{0, 1, 0};
    g_currentGlyphRects.clear();
    g_earlierGlyphRects.clear();
    QelFontSetEffect(0);  // margins: left -1, bottom +1, right +4 at a line's end
  }
  void TearDown() override {
    AdvTextRevealBufferFree(buffer);
    for (u32 s : sprites) QelSpriteRelease(render, s);
    g_textRevealMode = TextRevealMode{0, 1, 0};
    g_currentGlyphRects.clear();
    g_earlierGlyphRects.clear();
    QelFontSetEffect(0);
    QelRenderFixture::TearDown();
  }

  // A sprite of w x h whose every pixel is kRgb at alpha a.
  u32 Sprite(i32 w, i32 h, u32 a = 255) {
    const u32 s = QelSpriteCreate(render, w, h, 0);
    EXPECT_NE(s, 0u);
    QelSpritePaint(s, nullptr, a << 24 | kRgb);
    sprites.push_back(s);
    return s;
  }
  static u32 AlphaAt(u32 sprite, i32 x, i32 y) {
    i32 pitch = 0;
    u32* px = QelSpriteLock(sprite, &pitch, nullptr);
    const u32 a = px[y * pitch + x] >> 24;
    QelSpriteUnlock(sprite);
    return a;
  }
  u32 StampAt(u32 x, u32 y) const { return buffer.stamps[y * buffer.width + x]; }

  TextRevealBuffer buffer{};
  std::vector<u32> sprites;
};

// ---- apply ----------------------------------------------------------------

TEST_F(RevealTest, ApplyGivesEachPixelItsAlphaByStampAndPosition) {
  struct Case {
    u32 stamp, saved, before, position, fade, expected;
  };
  const Case cases[] = {
      {10, 200, 0, 200, 1, 200},   // below the edge (136): in full
      {100, 128, 0, 150, 1, 100},  // in the edge, 50 of 64: 128 * 50 >> 6
      {100, 128, 0, 150, 0, 128},  // no fade: no edge either
      {136, 200, 0, 200, 1, 200},  // at the edge itself: 64 of 64
      {199, 200, 0, 200, 1, 3},    // just reached: 200 * 1 >> 6
      {200, 200, 9, 200, 1, 9},    // not reached: left as it was
      {100, 0, 77, 150, 1, 77},    // reached, nothing saved: left as it was
      {10, 0, 90, 200, 1, 0},      // passed, nothing saved: hidden
      {0, 200, 0, 10, 1, 200},     // before 64 the edge is measured from 0
      {5, 200, 0, 10, 1, 184},     // 200 * 59 >> 6
      {40, 255, 0, 0, 1, 0},       // position 0 shows nothing
      {900, 255, 0, 964, 1, 255},  // length + 64 shows a stamp below length in full
  };
  // A row of 12: pixel 1 goes through the eight-pixel steps, pixel 10
  // through the rest of the row.
  const u32 sprite = Sprite(12, 1, 0);
  AdvTextRevealBufferAlloc(4, 1, 24, 0, buffer);
  ASSERT_EQ(buffer.width, 12u);
  ASSERT_NE(buffer.alpha, nullptr);
  for (const Case& c : cases) {
    for (const i32 x : {1, 10}) {
      SCOPED_TRACE(testing::Message() << "stamp " << c.stamp << " saved " << c.saved << " position " << c.position
                                      << " fade " << c.fade << " pixel " << x);
      QelSetPixel(sprite, x, 0, c.before << 24 | kRgb);
      std::memset(buffer.alpha, 0, buffer.pixels);
      for (u32 i = 0; i < buffer.pixels; ++i) buffer.stamps[i] = 0xFFFFFFFFu;
      buffer.alpha[x] = static_cast<u8>(c.saved);
      buffer.stamps[x] = c.stamp;
      buffer.captured = 1;
      g_textRevealMode.fade = c.fade;
      EXPECT_EQ(AdvTextRevealApply(sprite, buffer, c.position), 1u);
      EXPECT_EQ(QelGetPixel(sprite, x, 0), c.expected << 24 | kRgb) << "the colour stays, the alpha is set";
    }
  }
}

TEST_F(RevealTest, NothingHappensWithoutACaptureOrASprite) {
  const u32 sprite = Sprite(8, 1, 99);
  AdvTextRevealBufferAlloc(0, 1, 24, 0, buffer);
  EXPECT_EQ(AdvTextRevealApply(sprite, buffer, 0), 1u);
  EXPECT_EQ(AlphaAt(sprite, 0, 0), 99u) << "not captured: the text stays whole";
  EXPECT_EQ(AdvTextRevealCapture(0, buffer), 0u) << "no sprite to lock";
  EXPECT_EQ(buffer.captured, 0u);
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(AdvTextRevealApply(0, buffer, 100), 0u);
}

// ---- line-ordered capture -------------------------------------------------

TEST_F(RevealTest, LineOrderedStampsCountWholeBufferRowsPerBandOfRows) {
  const u32 sprite = Sprite(16, 4);
  AdvTextRevealBufferAlloc(8, 4, 2, 0, buffer);  // 16 wide
  ASSERT_EQ(buffer.width, 16u);
  ASSERT_EQ(buffer.band, 2u) << "font size 2, no interval";
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(buffer.captured, 1u);
  for (u32 y = 0; y < 4; ++y)
    for (u32 x = 0; x < 16; ++x) {
      EXPECT_EQ(StampAt(x, y), x + (y / 2) * 16) << x << "," << y;
      EXPECT_EQ(AlphaAt(sprite, static_cast<i32>(x), static_cast<i32>(y)), 0u) << "taken out of the sprite";
    }
  // The second line starts only where the first one's stamps end ...
  AdvTextRevealApply(sprite, buffer, 17);
  EXPECT_GT(AlphaAt(sprite, 0, 2), 0u);
  EXPECT_EQ(AlphaAt(sprite, 1, 2), 0u);
  EXPECT_EQ(AlphaAt(sprite, 1, 3), 0u);
  // ... the first is whole once the edge has passed it, and at length + 64
  // everything is.
  AdvTextRevealApply(sprite, buffer, 16 + 64);
  for (i32 x = 0; x < 16; ++x) EXPECT_EQ(AlphaAt(sprite, x, 1), 255u) << x;
  EXPECT_LT(AlphaAt(sprite, 15, 2), 255u);
  AdvTextRevealApply(sprite, buffer, 32 + 64);
  for (i32 y = 0; y < 4; ++y)
    for (i32 x = 0; x < 16; ++x) EXPECT_EQ(AlphaAt(sprite, x, y), 255u) << x << "," << y;
}

TEST_F(RevealTest, ABandOfNoRowsCountsAsOneRow) {
  const u32 sprite = Sprite(16, 3);
  g_textLayout.interval = -40;  // makes the band negative: cut to 0
  AdvTextRevealBufferAlloc(8, 3, 24, 0, buffer);
  ASSERT_EQ(buffer.band, 0u);
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(StampAt(3, 2), 3u + 2 * 16);
}

TEST_F(RevealTest, LineOrderedStampsPastSixteenBitsKeepTheirOrder) {
  // 70 one-row lines of 1,032: the last stamps pass 65,535.
  const u32 sprite = Sprite(2048, 70);
  AdvTextRevealBufferAlloc(1024, 70, 1, 0, buffer);
  ASSERT_EQ(buffer.width, 1032u);
  ASSERT_EQ(buffer.band, 1u);
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(StampAt(5, 69), 69u * 1032 + 5);
  AdvTextRevealApply(sprite, buffer, 65 * 1032);
  EXPECT_EQ(AlphaAt(sprite, 5, 63), 255u);
  EXPECT_EQ(AlphaAt(sprite, 5, 69), 0u) << "a later line must not wrap round to an early stamp";
}

// ---- glyph orders ---------------------------------------------------------

TEST_F(RevealTest, WholeGlyphsPopUpAtTheirTurn) {
  const u32 sprite = Sprite(16, 4);
  AdvTextRevealBufferAlloc(8, 4, 2, 0, buffer);
  g_textRevealMode = TextRevealMode{1, 1, 0};
  g_currentGlyphRects = {{0, 0, 4, 2}, {4, 0, 10, 2}};
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  for (u32 x = 0; x < 4; ++x) EXPECT_EQ(StampAt(x, 1), 0u);
  for (u32 x = 4; x < 10; ++x) EXPECT_EQ(StampAt(x, 0), 4u) << "the second glyph after the first one's width";
  AdvTextRevealApply(sprite, buffer, 4);
  EXPECT_EQ(AlphaAt(sprite, 3, 1), 255u);
  EXPECT_EQ(AlphaAt(sprite, 4, 0), 0u) << "not its turn yet";
  AdvTextRevealApply(sprite, buffer, 36);
  const u32 a = AlphaAt(sprite, 4, 0);
  EXPECT_EQ(a, (60u * 255) >> 6) << "before 64 the edge is measured from 0";
  for (i32 x = 4; x < 10; ++x) EXPECT_EQ(AlphaAt(sprite, x, 1), a) << "the whole glyph at once";
}

TEST_F(RevealTest, TheSweepStampsAreSumsOfGlyphWidthsAndGapsCostNothing) {
  const u32 sprite = Sprite(16, 8);
  AdvTextRevealBufferAlloc(8, 8, 2, 0, buffer);
  g_textRevealMode = TextRevealMode{0, 0, 0};  // glyph sweep with hard edges
  // Two glyphs with a gap, then a second line; the line's last glyph takes
  // the right margin of 4 and every glyph a bottom margin of 1.
  g_currentGlyphRects = {{0, 0, 4, 2}, {6, 0, 9, 2}, {0, 4, 5, 6}};
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  const u32 row0[16] = {0, 1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0};
  const u32 row4[16] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0};
  for (u32 x = 0; x < 16; ++x) {
    EXPECT_EQ(StampAt(x, 0), row0[x]) << x;
    EXPECT_EQ(StampAt(x, 2), row0[x]) << x << ": the bottom margin";
    EXPECT_EQ(StampAt(x, 4), row4[x]) << x << ": the next line goes on from the sum of the widths";
  }
  EXPECT_EQ(AlphaAt(sprite, 5, 0), 255u) << "outside every glyph: not taken";
  EXPECT_EQ(AlphaAt(sprite, 6, 0), 0u);
  AdvTextRevealApply(sprite, buffer, 6);
  EXPECT_EQ(AlphaAt(sprite, 3, 1), 255u);
  EXPECT_EQ(AlphaAt(sprite, 7, 0), 255u) << "the gap cost no time";
  EXPECT_EQ(AlphaAt(sprite, 8, 0), 0u);
  EXPECT_EQ(AlphaAt(sprite, 0, 4), 0u);
}

TEST_F(RevealTest, EarlierGlyphsShowAtOnceAndTheNewOnesStartAfterTheEdge) {
  const u32 sprite = Sprite(16, 4);
  AdvTextRevealBufferAlloc(8, 4, 2, 0, buffer);
  g_textRevealMode = TextRevealMode{1, 1, 0};
  g_earlierGlyphRects = {{0, 0, 4, 2}};
  g_currentGlyphRects = {{4, 0, 8, 2}, {8, 0, 12, 2}};
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(StampAt(0, 0), 0u);
  EXPECT_EQ(StampAt(4, 0), 64u);
  EXPECT_EQ(StampAt(8, 0), 68u);
}

TEST_F(RevealTest, CaptureMarginsFollowTheFontEffect) {
  struct Case {
    u32 effect;
    i32 left, bottom, right;  // the taken rectangle of the glyph {4, 1, 8, 3}
  };
  const Case cases[] = {{0, 3, 4, 12}, {1, 2, 5, 12}, {2, 2, 5, 12}, {3, 1, 7, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.effect);
    const u32 sprite = Sprite(16, 8);
    AdvTextRevealBufferAlloc(8, 8, 2, 0, buffer);
    g_textRevealMode = TextRevealMode{1, 1, 0};
    g_currentGlyphRects = {{4, 1, 8, 3}};
    QelFontSetEffect(c.effect);
    ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
    for (i32 y = 0; y < 8; ++y)
      for (i32 x = 0; x < 16; ++x) {
        const bool taken = x >= c.left && x < c.right && y >= 1 && y < c.bottom;
        EXPECT_EQ(AlphaAt(sprite, x, y), taken ? 0u : 255u) << x << "," << y;
      }
  }
}

TEST_F(RevealTest, OverlappingMarginsKeepTheFirstGlyphsAlpha) {
  const u32 sprite = Sprite(16, 4);
  AdvTextRevealBufferAlloc(8, 4, 2, 0, buffer);
  g_textRevealMode = TextRevealMode{1, 1, 0};
  QelFontSetEffect(3);
  // The second line's left margin reaches into the first glyph's bottom margin.
  g_currentGlyphRects = {{0, 0, 4, 1}, {3, 1, 6, 2}};
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  AdvTextRevealApply(sprite, buffer, 1000);
  for (i32 x = 0; x < 10; ++x) EXPECT_EQ(AlphaAt(sprite, x, 1), 255u) << x;
}

// ---- sizes ----------------------------------------------------------------

TEST_F(RevealTest, ABufferWiderAndTallerThanTheSpriteStaysInsideIt) {
  // Buffer 40 x 6 over a 16 x 2 texture.
  const u32 sprite = Sprite(16, 2);
  AdvTextRevealBufferAlloc(30, 6, 2, 0, buffer);
  ASSERT_EQ(buffer.width, 40u);
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(AlphaAt(sprite, 15, 1), 0u);
  AdvTextRevealApply(sprite, buffer, 40 * 6 + 64);
  EXPECT_EQ(AlphaAt(sprite, 15, 1), 255u);
  g_textRevealMode = TextRevealMode{1, 1, 0};
  g_currentGlyphRects = {{-5, -5, 100, 100}};
  ASSERT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  AdvTextRevealApply(sprite, buffer, 200);
  EXPECT_EQ(AlphaAt(sprite, 15, 1), 255u);
}

TEST_F(RevealTest, WildSizesAreBoundedAndAnEmptyBufferCapturesNothing) {
  AdvTextRevealBufferAlloc(0xFFFFFFF0u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, buffer);
  EXPECT_LE(buffer.width, 16384u + 8);
  EXPECT_EQ(buffer.pixels, 0u);
  const u32 sprite = Sprite(16, 2, 77);
  EXPECT_EQ(AdvTextRevealCapture(sprite, buffer), 1u);
  EXPECT_EQ(buffer.captured, 0u);
  EXPECT_EQ(AlphaAt(sprite, 0, 0), 77u) << "the text shows whole";
}

}  // namespace
