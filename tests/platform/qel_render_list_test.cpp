// The target render list: listed sprites drawn over the scene in the order
// added, as a frame draws them, into the back buffer the back-buffer copy
// reads; gone again once a frame is presented; released sprites dropped;
// the list's bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_render_list.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

#include "qel_render_fixture.h"

namespace {

using Pixels = std::vector<u32>;

class RenderListTest : public qeltest::QelRenderFixture {
 protected:
  void SetUp() override {
    QelRenderFixture::SetUp();
    if (HasFatalFailure()) return;
    QelTargetRenderListClear();
    // The scene: a grey backdrop, shown.
    backdrop = Plain(kW, kH, 0xFF404040u, 1000);
    QelSpriteViewCtrl(backdrop, 1);
    // Two hidden sprites that overlap: a red one moved and scaled up, a
    // half-transparent green one drawn additively.
    red = Plain(10, 10, 0xFFFF0000u, 20);
    QelSpriteSetPos(red, 4, 6, 0);
    QelSpriteSetScale(red, 2.0f, 1.5f);
    green = Plain(12, 12, 0xFF00C000u, 10);
    QelSpriteSetPos(green, 14, 10, 0);
    QelSpriteSetColor(green, 0x80FFFFFFu);
    QelSpriteSetRenderMode(green, kQelRenderAdd);
  }
  void TearDown() override {
    QelTargetRenderListClear();
    QelRenderFixture::TearDown();
  }

  u32 Plain(i32 w, i32 h, u32 argb, i32 z) {
    const u32 s = QelSpriteCreate(render, w, h, z);
    EXPECT_NE(s, 0u);
    Paint(s, 0, 0, w, h, argb);
    return s;
  }

  // The back buffer now, through the back-buffer copy into a hidden sprite.
  Pixels BackBuffer() {
    const u32 target = QelSpriteCreate(render, kW, kH, 0);
    QelSpriteBackBafferCopy(target);
    i32 pitch = 0, rows = 0;
    const u32* p = QelSpriteLock(target, &pitch, &rows);
    Pixels out;
    if (p != nullptr) out.assign(p, p + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(target);
    QelSpriteRelease(render, target);
    return out;
  }
  Pixels Drawn(std::initializer_list<u32> sprites) {
    QelTargetRenderListClear();
    for (u32 s : sprites) EXPECT_EQ(QelTargetRenderListAdd(s), TRUE);
    EXPECT_EQ(QelTargetRenderListDraw(), TRUE);
    Pixels out = BackBuffer();
    PresentFrame();
    return out;
  }
  static void PresentFrame() {
    qel::Frame frame;
    qel::RenderFrameEnd(qel::FrameNumber(), frame, false);
  }
  static u32 At(const Pixels& p, i32 x, i32 y) { return p[static_cast<std::size_t>(y) * kW + x]; }

  static constexpr i32 kW = 48, kH = 32;
  u32 backdrop = 0, red = 0, green = 0;
};

TEST_F(RenderListTest, ListedSpritesAreDrawnOverTheSceneInTheOrderAdded) {
  const Pixels scene = BackBuffer();
  ASSERT_EQ(scene.size(), static_cast<std::size_t>(kW) * kH);
  const Pixels listed = Drawn({red, green});
  // The frame that shows the same two sprites in the scene, red behind.
  QelSpriteViewCtrl(red, 1);
  QelSpriteViewCtrl(green, 1);
  const Pixels shown = BackBuffer();
  EXPECT_EQ(listed, shown);
  EXPECT_EQ(At(listed, 0, 0), 0xFF404040u) << "the scene stays under the list";
  EXPECT_EQ(At(listed, 5, 7), 0xFFFF0000u) << "moved";
  EXPECT_EQ(At(listed, 18, 4), 0xFFFF0000u) << "scaled to 20 x 15 about its centre";
  EXPECT_NE(At(listed, 16, 12), 0xFFFF0000u) << "green added over red";
  QelSpriteViewCtrl(red, 0);
  QelSpriteViewCtrl(green, 0);
  // Added the other way round, the additive green goes under the red.
  const Pixels reversed = Drawn({green, red});
  EXPECT_EQ(At(reversed, 16, 12), 0xFFFF0000u);
  EXPECT_NE(reversed, listed);
}

TEST_F(RenderListTest, TheBackBufferHoldsTheDrawUntilAFrameIsPresented) {
  const Pixels scene = BackBuffer();
  ASSERT_EQ(QelTargetRenderListAdd(red), TRUE);
  ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  QelTargetRenderListClear();
  const Pixels drawn = BackBuffer();
  EXPECT_NE(drawn, scene) << "clearing the list leaves what it drew";
  EXPECT_EQ(BackBuffer(), drawn) << "read again, the same";
  PresentFrame();
  EXPECT_EQ(BackBuffer(), scene);
  EXPECT_EQ(QelTargetRenderListDraw(), TRUE) << "an empty list draws nothing";
  EXPECT_EQ(BackBuffer(), scene);
}

TEST_F(RenderListTest, DrawingTwiceDrawsTwice) {
  ASSERT_EQ(QelTargetRenderListAdd(green), TRUE);
  ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  const Pixels once = BackBuffer();
  ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  const Pixels twice = BackBuffer();
  EXPECT_GT(At(twice, 16, 12) & 0xFF00u, At(once, 16, 12) & 0xFF00u) << "added twice";
}

TEST_F(RenderListTest, ReleasedSpritesAreDropped) {
  const Pixels redOnly = Drawn({red});
  // Released between the add and the draw.
  QelTargetRenderListClear();
  ASSERT_EQ(QelTargetRenderListAdd(red), TRUE);
  ASSERT_EQ(QelTargetRenderListAdd(green), TRUE);
  QelSpriteRelease(render, green);
  ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  EXPECT_EQ(qel::TargetRenderListSize(), 1u);
  EXPECT_EQ(BackBuffer(), redOnly);
  PresentFrame();
  // Released between the draw and the read.
  const u32 blue = Plain(8, 8, 0xFF0000FFu, 5);
  QelTargetRenderListClear();
  ASSERT_EQ(QelTargetRenderListAdd(red), TRUE);
  ASSERT_EQ(QelTargetRenderListAdd(blue), TRUE);
  ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  QelSpriteRelease(render, blue);
  EXPECT_EQ(BackBuffer(), redOnly);
  EXPECT_EQ(QelTargetRenderListAdd(blue), FALSE) << "a dead handle is refused";
}

TEST_F(RenderListTest, AFullListRefusesFurtherAdds) {
  for (u32 i = 0; i < kQelTargetRenderListCapacity; ++i) ASSERT_EQ(QelTargetRenderListAdd(i % 2 ? red : green), TRUE);
  qel::LogClear();
  EXPECT_EQ(QelTargetRenderListAdd(red), FALSE);
  EXPECT_EQ(qel::TargetRenderListSize(), kQelTargetRenderListCapacity);
  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"QelTargetRenderListAdd: the list is full (256 sprites)"});
  QelTargetRenderListClear();
  EXPECT_EQ(qel::TargetRenderListSize(), 0u);
  EXPECT_EQ(QelTargetRenderListAdd(red), TRUE);
}

TEST_F(RenderListTest, DrawsOfOneFrameAreBounded) {
  for (u32 i = 0; i < kQelTargetRenderListCapacity; ++i) ASSERT_EQ(QelTargetRenderListAdd(red), TRUE);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(QelTargetRenderListDraw(), TRUE);
  EXPECT_EQ(QelTargetRenderListDraw(), FALSE);
  PresentFrame();
  EXPECT_EQ(QelTargetRenderListDraw(), TRUE);
}

TEST_F(RenderListTest, NothingIsDrawnWithoutAnActiveRender) {
  ASSERT_EQ(QelTargetRenderListAdd(red), TRUE);
  QelRenderSetActive(0);
  EXPECT_EQ(QelTargetRenderListDraw(), FALSE);
  QelRenderSetActive(render);
}

}  // namespace
