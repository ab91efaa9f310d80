// A small scene composed headless and compared pixel for pixel with the
// committed golden picture: depth order (with a tie), scale and rotation
// about the pivot, colour modulation, alpha, a source rectangle cell,
// additive and multiply modes, a hidden sprite.
//
// On a mismatch the frame is written as scene_actual.png in the test's
// working folder.  ADV_UPDATE_GOLDEN=1 rewrites the golden picture instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/qel/qel.h"
#include "support/golden.h"
#include "support/picture_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(__FILE__).parent_path() / "golden" / "scene.png";

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = 96;
    params.screenH = 64;
    ASSERT_TRUE(QelInit(&params));
    render = QelRenderInit();
    QelRenderSetActive(render);
  }
  void TearDown() override {
    QelRenderUninit(render);
    QelUninit();
  }

  // A sprite whose pixels come from fn(x, y), shown at (x, y).
  template <typename Fn>
  u32 Sprite(i32 w, i32 h, i32 z, float x, float y, Fn fn) {
    u32 s = QelSpriteCreate(render, w, h, z);
    i32 pitch = 0;
    u32* px = QelSpriteLock(s, &pitch, nullptr);
    for (i32 j = 0; j < h; ++j)
      for (i32 i = 0; i < w; ++i) px[j * pitch + i] = fn(i, j);
    QelSpriteUnlock(s);
    QelSpriteSetPos(s, x, y, 0);
    QelSpriteViewCtrl(s, 1);
    return s;
  }

  u32 render = 0;
};

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

TEST_F(SceneTest, ComposedSceneMatchesTheGoldenPicture) {
  // Background: a gradient, far behind.
  Sprite(96, 64, 9000, 0, 0, [](i32 x, i32 y) { return Argb(255, 20 + x, 40 + 2 * y, 90); });
  // A two-cell sheet showing its second cell.
  u32 sheet = Sprite(32, 16, 7000, 4, 42, [](i32 x, i32 y) {
    bool check = ((x / 4) + (y / 4)) % 2 == 0;
    return x < 16 ? (check ? 0xFFFF0000u : 0xFFFFFFFFu) : (check ? 0xFF0000FFu : 0xFFFFFF00u);
  });
  QelRect cell{0, 0, 16, 16};
  QelSpriteSetRect(sheet, &cell);
  QelSpriteRectSetPos(sheet, 1, 0);
  // Equal priorities: the later sprite in front.
  Sprite(12, 12, 6000, 30, 40, [](i32, i32) { return 0xFF00FFFFu; });
  Sprite(12, 12, 6000, 36, 46, [](i32, i32) { return 0xFFFF8000u; });
  // Half-transparent through its colour, scaled 1.5 about its centre.
  u32 square = Sprite(20, 20, 5000, 10, 8, [](i32, i32) { return 0xFFFF00FFu; });
  QelSpriteSetColor(square, 0x80FFFFFF);
  QelSpriteSetScale(square, 1.5f, 1.5f);
  // Turned 30 degrees about a pivot 5 pixels right of its centre, blue halved.
  u32 bar = Sprite(30, 10, 4000, 50, 12, [](i32 x, i32) { return Argb(255, 40, 200, 8 * x); });
  QelSpriteSetRotateEx(bar, 0, 0, 30);
  QelSpriteSetCenterOffset(bar, 5, 0);
  QelSpriteSetColor(bar, 0xFFFFFF80);
  // Additive glow with straight alpha falling off from the centre.
  u32 glow = Sprite(24, 24, 3000, 62, 32, [](i32 x, i32 y) {
    i32 d = std::abs(x - 12) + std::abs(y - 12);
    return Argb(static_cast<u32>(std::max(0, 255 - d * 20)), 0x4E, 0x4E, 0x4E);
  });
  QelSpriteSetRenderMode(glow, kQelRenderAdd);
  // Multiply darkens what is under it.
  u32 shade = Sprite(16, 8, 2000, 78, 2, [](i32 x, i32) { return Argb(255, 255, 128, 16 * x); });
  QelSpriteSetRenderMode(shade, kQelRenderMultiply);
  // Hidden, in front of everything: never drawn.
  u32 hidden = Sprite(96, 64, 0, 0, 0, [](i32, i32) { return 0xFFFFFFFFu; });
  QelSpriteViewCtrl(hidden, 0);

  qel::Frame frame = qel::CaptureFrame();
  ASSERT_EQ(frame.width, 96);
  ASSERT_EQ(frame.height, 64);

  if (advtest::GoldenRewrite(frame, kGolden)) GTEST_SKIP() << "golden picture rewritten: " << kGolden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, kGolden, "scene_actual.png"));
}

}  // namespace
