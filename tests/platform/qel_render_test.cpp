// Frames in the frame loop: screenshots by frame number, when each backend
// composes, and captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

class RenderTest : public QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    params.screenW = 32;
    params.screenH = 24;
    params.frameRate = -1;
  }
  void TearDown() override {
    QelRenderUninit(render);
    QelSession::TearDown();
  }

  // Start: a render and a 4 x 4 white sprite that moves 2 pixels right every
  // frame (x = 2 * frame number when the frame's tasks have run).
  std::function<u32()> MovingSprite() {
    return [this] {
      render = QelRenderInit();
      QelRenderSetActive(render);
      sprite = QelSpriteCreate(render, 4, 4, 0);
      QelSpritePaint(sprite, nullptr, 0xFFFFFFFF);
      QelSpriteViewCtrl(sprite, 1);
      Spawn({.exec = [this] { QelSpriteSetPos(sprite, 2.0f * qel::FrameNumber(), 1, 0); }});
      return 1u;
    };
  }

  advtest::Sandbox box;
  u32 render = 0;
  u32 sprite = 0;
};

// Left edge of the white square in a PNG, -1 when absent.
int SquareLeft(const std::string& path) {
  advtest::RgbaImage img;
  if (!advtest::ReadPngFile(path, img)) return -2;
  for (int x = 0; x < img.width; ++x)
    if (advtest::ArgbAt(img, x, 2) == 0xFFFFFFFFu) return x;
  return -1;
}

TEST_F(RenderTest, ScreenshotsShowTheFrameTheyNameAndHeadlessComposesOnlyThose) {
  const std::string two = box.root() + "/frame2.png", four = box.root() + "/frame4.png";
  const std::string again = box.root() + "/frame2-again.png", never = box.root() + "/frame99.png";
  qel::RequestScreenshot(4, four);
  qel::RequestScreenshot(2, two);
  qel::RequestScreenshot(2, again);
  qel::RequestScreenshot(99, never);
  u64 composedBefore = qel::CompositionCount();
  params.maxFrames = 6;
  Run(MovingSprite());
  EXPECT_EQ(qel::CompositionCount() - composedBefore, 2u);  // frames 2 and 4, nothing else
  EXPECT_EQ(SquareLeft(two), 4);
  EXPECT_EQ(SquareLeft(again), 4);
  EXPECT_EQ(SquareLeft(four), 8);
  advtest::RgbaImage img;
  ASSERT_TRUE(advtest::ReadPngFile(two, img));
  EXPECT_EQ(img.width, 32);
  EXPECT_EQ(img.height, 24);
  EXPECT_EQ(advtest::ArgbAt(img, 0, 0), 0xFF000000u);
  EXPECT_FALSE(std::filesystem::exists(never));
  EXPECT_EQ(qel::PendingScreenshots(), 1u);
  // Drop the unreached one by asking too late for it; it counts as failed.
  std::size_t failed = qel::FailedScreenshots();
  qel::Frame unused;
  qel::RenderFrameEnd(100, unused, false);
  EXPECT_EQ(qel::PendingScreenshots(), 0u);
  EXPECT_EQ(qel::FailedScreenshots(), failed + 1);
}

TEST_F(RenderTest, AnUnwritableScreenshotIsLoggedAndCounted) {
  std::size_t failed = qel::FailedScreenshots();
  qel::RequestScreenshot(1, box.root() + "/no/such/folder/shot.png");
  params.maxFrames = 3;
  Run(MovingSprite());
  EXPECT_EQ(qel::FailedScreenshots(), failed + 1);
  EXPECT_EQ(qeltest::ErrorsContaining("screenshot of frame 1 could not be written"), 1);
}

TEST_F(RenderTest, TheRealTimeBackendComposesEveryFrame) {
  params.backend = QelBackendKind::Realtime;
  params.maxFrames = 3;
  u64 before = qel::CompositionCount();
  Run(MovingSprite());
  EXPECT_EQ(qel::CompositionCount() - before, 3u);
}

TEST_F(RenderTest, CaptureComposesTheSceneAsItIsNow) {
  ASSERT_TRUE(QelInit(&params));
  qel::Frame none = qel::CaptureFrame();
  EXPECT_EQ(none.width, 0);  // no render yet
  EXPECT_TRUE(none.rgba.empty());
  MovingSprite()();
  QelSpriteSetPos(sprite, 10, 3, 0);
  qel::Frame f = qel::CaptureFrame();
  ASSERT_EQ(f.width, 32);
  ASSERT_EQ(f.height, 24);
  ASSERT_EQ(f.rgba.size(), 32u * 24 * 4);
  auto at = [&](int x, int y) { return f.rgba[(static_cast<std::size_t>(y) * 32 + x) * 4]; };
  EXPECT_EQ(at(10, 3), 255);
  EXPECT_EQ(at(13, 6), 255);
  EXPECT_EQ(at(9, 3), 0);
  EXPECT_EQ(at(14, 3), 0);
  const std::string path = box.root() + "/capture.png";
  ASSERT_TRUE(qel::WritePng(f, path));
  EXPECT_EQ(SquareLeft(path), -1);  // row 2 is above the square
  EXPECT_FALSE(qel::WritePng(none, box.root() + "/empty.png"));
}

}  // namespace
