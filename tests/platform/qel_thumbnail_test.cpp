// Thumbnails: box-filter reduction of given pixels and of the composed
// screen, the mosaic, and the bound on what is written.
#include <gtest/gtest.h>

#include <vector>

#include <functional>

#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_thumbnail.h"
#include "platform/qel/thumbnail_box.h"
#include "platform/qel_render_fixture.h"

namespace {

// 20 x 10: the left 10 x 10 block a checkerboard of 0x000000 and 0xFEFEFE
// (mean 0x7F7F7F), the right one 0x204060 in rows 0..4 and 0x6080A0 in rows
// 5..9 (mean 0x406080); alpha 0 everywhere.
std::vector<u32> TwoBlocks() {
  std::vector<u32> px(200);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      px[static_cast<std::size_t>(y * 20 + x)] =
          x < 10 ? ((x + y) % 2 == 0 ? 0x000000u : 0xFEFEFEu) : (y < 5 ? 0x204060u : 0x6080A0u);
  return px;
}

TEST(QelThumbnail, ReductionGivesTheBlockAveragesOpaque) {
  const std::vector<u32> src = TwoBlocks();
  u32 dst[2] = {0, 0};
  ASSERT_TRUE(QelThumbnailCreateEx(dst, sizeof dst, 2, 1, src.data(), 20, 10));
  EXPECT_EQ(dst[0], 0xFF7F7F7Fu);
  EXPECT_EQ(dst[1], 0xFF406080u);
}

TEST(QelThumbnail, UnevenReductionAndEnlargementCoverEverySourcePixel) {
  // 3 x 1 -> 2 x 1: columns {0} and {1, 2}.
  const u32 row[3] = {0x102030, 0x204060, 0x406080};
  u32 dst[2] = {};
  ASSERT_TRUE(QelThumbnailCreateEx(dst, sizeof dst, 2, 1, row, 3, 1));
  EXPECT_EQ(dst[0], 0xFF102030u);
  EXPECT_EQ(dst[1], 0xFF305070u);
  // 1 x 1 -> 2 x 2: the one pixel repeated.
  const u32 one = 0x11223344;
  u32 big[4] = {};
  ASSERT_TRUE(QelThumbnailCreateEx(big, sizeof big, 2, 2, &one, 1, 1));
  for (u32 p : big) EXPECT_EQ(p, 0xFF223344u);
}

TEST(QelThumbnail, MosaicAveragesBlockCellsOfTheReducedPicture) {
  // 5 x 3 kept at its size, cells of 2: [0,2)x[0,2), [2,4)x[0,2), [4,5)x[0,2),
  // and the last row of cells one pixel high.
  std::vector<u32> src(15);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src[static_cast<std::size_t>(y * 5 + x)] = static_cast<u32>(x * 10 + y * 100);
  std::vector<u32> dst(15);
  ASSERT_TRUE(QelThumbnailCreateMosaicEx(dst.data(), 60, 5, 3, src.data(), 5, 3, 2));
  const auto at = [&](int x, int y) { return dst[static_cast<std::size_t>(y * 5 + x)]; };
  // Blue channel only: (0 + 10 + 100 + 110) / 4 = 55, (20 + 30 + 120 + 130) / 4 = 75,
  // (40 + 140) / 2 = 90, (200 + 210) / 2 = 205, (220 + 230) / 2 = 225, 240.
  const struct {
    int x, y;
    u32 want;
  } cases[] = {{0, 0, 55}, {1, 1, 55}, {2, 0, 75}, {3, 1, 75}, {4, 0, 90}, {4, 1, 90},
               {0, 2, 205}, {1, 2, 205}, {2, 2, 225}, {4, 2, 240}};
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), 0xFF000000u | c.want) << c.x << "," << c.y;

  // Reduction first, then the cells: the 20 x 10 pair reduced to 2 x 1 with
  // cells of 2 becomes one mean of the two block means.
  const std::vector<u32> two = TwoBlocks();
  u32 pair[2] = {};
  ASSERT_TRUE(QelThumbnailCreateMosaicEx(pair, sizeof pair, 2, 1, two.data(), 20, 10, 2));
  EXPECT_EQ(pair[0], 0xFF607080u);
  EXPECT_EQ(pair[1], pair[0]);
}

TEST(QelThumbnail, NeverWritesPastBytesAndRefusesBadArguments) {
  const std::vector<u32> src = TwoBlocks();
  constexpr u32 kCanary = 0xDEADBEEF;
  struct Case {
    const char* what;
    u32 bytes;
    i32 w, h;
    const u32* source;
    i32 srcW, srcH;
  };
  const Case cases[] = {
      {"one byte short", 7, 2, 1, src.data(), 20, 10},
      {"wider than bytes", 8, 3, 1, src.data(), 20, 10},
      {"zero width", 8, 0, 1, src.data(), 20, 10},
      {"negative height", 8, 2, -1, src.data(), 20, 10},
      {"no source", 8, 2, 1, nullptr, 20, 10},
      {"empty source", 8, 2, 1, src.data(), 0, 10},
      {"huge sizes", 0xFFFFFFFFu, 0x40000000, 0x40000000, src.data(), 20, 10},
  };
  for (const Case& c : cases) {
    u32 dst[4] = {kCanary, kCanary, kCanary, kCanary};
    EXPECT_FALSE(QelThumbnailCreateEx(dst, c.bytes, c.w, c.h, c.source, c.srcW, c.srcH)) << c.what;
    EXPECT_FALSE(QelThumbnailCreateMosaicEx(dst, c.bytes, c.w, c.h, c.source, c.srcW, c.srcH, 6)) << c.what;
    for (u32 p : dst) EXPECT_EQ(p, kCanary) << c.what;
  }
  u32 canary[2] = {kCanary, kCanary};
  EXPECT_FALSE(QelThumbnailCreate(nullptr, 8, 2, 1));
  EXPECT_FALSE(QelThumbnailCreate(canary, 7, 2, 1));
  EXPECT_FALSE(QelThumbnailCreateMosaic(canary, 4, 2, 1, 6));
  EXPECT_EQ(canary[0], kCanary);
  EXPECT_EQ(canary[1], kCanary);
}

using QelThumbnailScreen = qeltest::QelRenderFixture;

TEST_F(QelThumbnailScreen, ReducesTheComposedFrame) {
  // The default 800 x 600 screen: the left half red, the right half a
  // half-transparent green over the black clear.
  const u32 back = QelSpriteCreate(render, 800, 600, 10);
  ASSERT_NE(back, 0u);
  Paint(back, 0, 0, 400, 600, 0xFFFF0000u);
  Paint(back, 400, 0, 800, 600, 0x8000FF00u);
  QelSpriteViewCtrl(back, 1);

  std::vector<u32> thumb(80 * 60, 0);
  ASSERT_TRUE(QelThumbnailCreate(thumb.data(), static_cast<u32>(thumb.size() * 4), 80, 60));
  EXPECT_EQ(thumb[0], 0xFFFF0000u);
  EXPECT_EQ(thumb[80 * 59 + 39], 0xFFFF0000u);
  const u32 right = thumb[80 * 30 + 79];
  EXPECT_EQ(right >> 24, 0xFFu) << "opaque whatever the scene's alpha";
  EXPECT_EQ(right & 0xFF00FFu, 0u);
  EXPECT_NEAR(static_cast<int>((right >> 8) & 0xFF), 128, 2);

  // The mosaic of the same frame with cells of 40 thumbnail pixels: one
  // cell per half.
  std::vector<u32> mosaic(80 * 60, 0);
  ASSERT_TRUE(QelThumbnailCreateMosaic(mosaic.data(), static_cast<u32>(mosaic.size() * 4), 80, 60, 40));
  EXPECT_EQ(mosaic[0], 0xFFFF0000u);
  EXPECT_EQ(mosaic[80 * 59 + 79], right);
  QelSpriteRelease(render, back);
}

// The screen's thumbnail at 80 x 60 (a tenth of the default screen).
constexpr i32 kTw = 80, kTh = 60;

std::vector<u32> Thumbnail() {
  std::vector<u32> t(kTw * kTh, 0);
  EXPECT_TRUE(QelThumbnailCreate(t.data(), static_cast<u32>(t.size() * 4), kTw, kTh));
  return t;
}

std::vector<u32> Reduced(const qel::Frame& f) {
  std::vector<u32> t(kTw * kTh, 0);
  qel::thumbnail::BoxRgbaGeneral(f.rgba.data(), f.width, f.height, t.data(), kTw, kTh);
  return t;
}

// What a thumbnail showed when every one composed the screen afresh.
std::vector<u32> Recomposed() { return Reduced(qel::CaptureFrame()); }

class QelThumbnailScene : public qeltest::QelRenderFixture {
 protected:
  void SetUp() override {
    qeltest::QelRenderFixture::SetUp();
    back = QelSpriteCreate(render, 800, 600, 20);
    Paint(back, 0, 0, 800, 600, 0xFF204060u);
    Paint(back, 100, 100, 300, 250, 0xFFC08040u);
    QelSpriteViewCtrl(back, 1);
    front = QelSpriteCreate(render, 64, 48, 10);
    Paint(front, 0, 0, 64, 48, 0x80FFFFFFu);
    QelSpriteSetPos(front, 33, 47, 0);
    QelSpriteViewCtrl(front, 1);
  }

  u32 back = 0, front = 0;
};

TEST_F(QelThumbnailScene, AnUnchangedSceneIsNotComposedAgainAndEveryChangeIsSeen) {
  const std::vector<u32> first = Thumbnail();
  EXPECT_EQ(first, Recomposed());
  u64 composed = qel::CompositionCount();
  EXPECT_EQ(Thumbnail(), first);
  EXPECT_EQ(qel::CompositionCount(), composed) << "the frame of the last thumbnail shows the same scene";

  u32 added = 0;
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a texel drawn", [&] { QelSetPixel(back, 5, 5, 0xFFFFFFFFu); }},
      {"a sprite moved", [&] { QelSpriteSetPos(front, 34, 47, 0); }},
      {"a sprite's colour", [&] { QelSpriteSetColor(front, 0x40FF8080u); }},
      {"a sprite hidden", [&] { QelSpriteViewCtrl(front, 0); }},
      {"a sprite shown again", [&] { QelSpriteViewCtrl(front, 1); }},
      {"a sprite added on top",
       [&] {
         added = QelSpriteCreate(render, 16, 16, 5);
         Paint(added, 0, 0, 16, 16, 0xFF00FF00u);
         QelSpriteViewCtrl(added, 1);
       }},
      {"a sprite released", [&] { QelSpriteRelease(render, added); }},
      {"a rectangle painted", [&] { Paint(back, 700, 500, 800, 600, 0xFF000000u); }},
      {"a filter", [&] { QelSpriteSetOption(front, 3); }},
      {"a blur", [&] { QelSpriteSetOption(back, 0x105); }},
      {"a wider blur", [&] { QelSpriteSetOption(back, 0x305); }},
  };
  for (const auto& c : changes) {
    c.change();
    const std::vector<u32> want = Recomposed();
    composed = qel::CompositionCount();
    EXPECT_EQ(Thumbnail(), want) << c.what;
    EXPECT_EQ(qel::CompositionCount(), composed + 1) << c.what;
  }
}

TEST_F(QelThumbnailScene, TheFrameComposedForDisplayIsReducedWhileItShowsTheScene) {
  // The frame loop's frame: it lives until the next frame ends.
  static qel::Frame shown;
  qel::RenderFrameEnd(0, shown, true, true);
  u64 composed = qel::CompositionCount();
  EXPECT_EQ(Thumbnail(), Reduced(shown));
  EXPECT_EQ(qel::CompositionCount(), composed);

  QelSpriteSetPos(front, 200, 100, 0);
  const std::vector<u32> moved = Recomposed();
  EXPECT_NE(moved, Reduced(shown));
  composed = qel::CompositionCount();
  EXPECT_EQ(Thumbnail(), moved);
  EXPECT_EQ(qel::CompositionCount(), composed + 1);

  // A frame not composed (a headless frame nobody reads) is not used.
  qel::RenderFrameEnd(1, shown, false, true);
  EXPECT_TRUE(shown.rgba.empty());
  EXPECT_EQ(Thumbnail(), moved);
}

TEST_F(QelThumbnailScene, DuringAFullScreenEffectTheBlendIsShownNotAnEarlierFrame) {
  // The last thumbnail's frame shows the scene without the back picture ...
  QelSpriteViewCtrl(back, 0);
  const std::vector<u32> without = Thumbnail();
  QelSpriteViewCtrl(back, 1);
  // ... then an effect starts from the scene with it, and the scene goes
  // back to the one that frame shows.  The clock stands still: the effect
  // shows its "from" picture, the scene with the back picture.
  QelEffectEx(0, 1000, 0, 0);
  ASSERT_NE(QelEffectIs(), 0);
  QelSpriteViewCtrl(back, 0);
  const std::vector<u32> want = Recomposed();
  EXPECT_NE(want, without);
  for (int i = 0; i < 2; ++i) {
    const u64 composed = qel::CompositionCount();
    EXPECT_EQ(Thumbnail(), want) << i;
    EXPECT_EQ(qel::CompositionCount(), composed + 1) << "a blended frame is never reused";
  }
  // The mosaic goes the same way.
  std::vector<u32> mosaic(kTw * kTh, 0);
  ASSERT_TRUE(QelThumbnailCreateMosaic(mosaic.data(), static_cast<u32>(mosaic.size() * 4), kTw, kTh, 6));
  std::vector<u32> wantMosaic(kTw * kTh, 0);
  ASSERT_TRUE(QelThumbnailCreateMosaicEx(wantMosaic.data(), static_cast<u32>(wantMosaic.size() * 4), kTw, kTh,
                                         want.data(), kTw, kTh, 6));
  EXPECT_EQ(mosaic, wantMosaic);
}

}  // namespace
