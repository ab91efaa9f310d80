// The full-screen effect on the headless frame clock: a red screen turns
// blue, the red sprite released in the same frame as the call (as a `run`
// flush does).  Frame n starts at floor(n * 1000 / 60) ms, so an effect of
// 100 ms started in frame 1 (16 ms) is half-way in frame 4 (66 ms) and over
// in frame 7 (116 ms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

constexpr i32 kW = 32, kH = 24;
constexpr u32 kRed = 0xFF0000, kBlue = 0x0000FF;

u32 RgbAt(const qel::Frame& f, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + x) * 4;
  return static_cast<u32>(f.rgba[at]) << 16 | static_cast<u32>(f.rgba[at + 1]) << 8 | f.rgba[at + 2];
}

u32 FullScreen(u32 render, u32 argb) {
  u32 sprite = QelSpriteCreate(render, kW, kH, 0);
  QelSpritePaint(sprite, nullptr, argb);
  QelSpriteViewCtrl(sprite, 1);
  return sprite;
}

int LinesContaining(u32 channel, const std::string& text) {
  int n = 0;
  for (const std::string& line : qel::LogLines(channel)) n += line.find(text) != std::string::npos;
  return n;
}

class EffectTest : public QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    params.screenW = kW;
    params.screenH = kH;
    params.frameRate = -1;
    params.maxFrames = 8;
  }
  void TearDown() override {
    QelEffectEnable(1);
    QelRenderUninit(render);
    QelSession::TearDown();
  }

  // Red on screen in frame 0; in frame 1 red is released, blue shown and
  // QelEffectEx(no, time) called.  Frames 1, 4 and 7 are captured and
  // QelEffectIs is read in every frame.
  void RedToBlue(u32 no, u32 time) {
    frames.clear();
    running.clear();
    Run([this, no, time] {
      render = QelRenderInit();
      QelRenderSetActive(render);
      u32 red = FullScreen(render, 0xFFFF0000);
      Spawn({.exec = [this, red, no, time] {
        const u64 n = qel::FrameNumber();
        if (n == 1) {
          QelSpriteRelease(render, red);
          FullScreen(render, 0xFF0000FF);
          QelEffectEx(no, time, 3, 0);
        }
        running.push_back(QelEffectIs() != 0);
        if (n == 1 || n == 4 || n == 7) frames.push_back(qel::CaptureFrame());
      }});
      return 1u;
    });
    QelRenderUninit(render);
    render = 0;
    QelUninit();
  }

  u32 render = 0;
  std::vector<qel::Frame> frames;  // frames 1, 4, 7
  std::vector<bool> running;       // QelEffectIs in frames 0..7
};

TEST_F(EffectTest, EachEffectGoesFromTheReleasedPictureToTheLiveSceneOnTheFrameClock) {
  constexpr u32 kHalf = 0x7F0080;  // w = (50 * 255 + 50) / 100 = 128
  struct Row {
    u32 no;
    int x0, y0;
    u32 half0;  // (x0, y0) half-way
    int x1, y1;
    u32 half1;
  };
  const Row rows[] = {
      {0, 0, 0, kHalf, kW - 1, kH - 1, kHalf},  // cross-fade
      {1, 15, 5, kBlue, 16, 5, kRed},           // left to right: edge at 32 * 50 / 100 = 16
      {2, 15, 5, kRed, 16, 5, kBlue},           // right to left
      {3, 5, 11, kBlue, 5, 12, kRed},           // top down: edge at 24 * 50 / 100 = 12
      {4, 5, 11, kRed, 5, 12, kBlue},           // bottom up
      {57, 0, 0, kHalf, kW - 1, kH - 1, kHalf},  // unknown numbers cross-fade
      {100, 3, 9, kHalf, 20, 2, kHalf},
  };
  int unknownLines = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("effect " + std::to_string(row.no));
    qel::LogClear();
    RedToBlue(row.no, 100);
    unknownLines += LinesContaining(10, "shown as a cross-fade (param 3)");
    EXPECT_EQ(running, (std::vector<bool>{false, true, true, true, true, true, true, false}));
    ASSERT_EQ(frames.size(), 3u);
    for (const qel::Frame& f : frames) ASSERT_EQ(f.width, kW);
    EXPECT_EQ(RgbAt(frames[0], 0, 0), kRed);
    EXPECT_EQ(RgbAt(frames[0], kW - 1, kH - 1), kRed);
    EXPECT_EQ(RgbAt(frames[1], row.x0, row.y0), row.half0);
    EXPECT_EQ(RgbAt(frames[1], row.x1, row.y1), row.half1);
    EXPECT_EQ(RgbAt(frames[2], 0, 0), kBlue);
    EXPECT_EQ(RgbAt(frames[2], kW - 1, kH - 1), kBlue);
  }
  EXPECT_EQ(unknownLines, 1);  // once per process, however many unknown numbers
}

TEST_F(EffectTest, NoTimeOrEffectsSwitchedOffCutAtOnce) {
  struct Row {
    u32 enabled, time;
  };
  for (const Row row : {Row{0, 100}, Row{1, 0}}) {
    SCOPED_TRACE("enabled " + std::to_string(row.enabled) + ", time " + std::to_string(row.time));
    QelEffectEnable(row.enabled);
    RedToBlue(0, row.time);
    EXPECT_EQ(running, std::vector<bool>(8, false));
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].width, kW);
    EXPECT_EQ(RgbAt(frames[0], 0, 0), kBlue);
    EXPECT_EQ(RgbAt(frames[0], kW - 1, kH - 1), kBlue);
  }
}

// Outside the frame loop no frame has been presented: "from" is the scene at
// the call, and a sprite released after the call still shows in it.
TEST_F(EffectTest, TheFromPictureKeepsASpriteReleasedAfterTheCall) {
  ASSERT_TRUE(QelInit(&params));
  render = QelRenderInit();
  QelRenderSetActive(render);
  u32 red = FullScreen(render, 0xFFFF0000);
  u64 composed = qel::CompositionCount();
  QelEffectEx(0, 1000, 0, 0);
  EXPECT_EQ(qel::CompositionCount(), composed);  // "from" is a list, not pixels
  QelSpriteRelease(render, red);
  FullScreen(render, 0xFF0000FF);
  EXPECT_NE(QelEffectIs(), 0);
  qel::Frame f = qel::CaptureFrame();  // the clock stands still: progress 0
  ASSERT_EQ(f.width, kW);
  EXPECT_EQ(RgbAt(f, 0, 0), kRed);
  EXPECT_EQ(RgbAt(f, kW - 1, kH - 1), kRed);
  // A new effect with effects off ends this one: the live scene at once.
  QelEffectEnable(0);
  QelEffectEx(0, 1000, 0, 0);
  EXPECT_EQ(QelEffectIs(), 0);
  f = qel::CaptureFrame();
  EXPECT_EQ(RgbAt(f, 0, 0), kBlue);
}

}  // namespace
