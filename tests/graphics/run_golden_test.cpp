// The first visible game, end to end: assembled scripts run headless frame by
// frame.  A background and a character fade in together at `run` (frames at
// the start, middle and end of the cross-fade match golden pictures), the
// script waits while the effect runs, `run_no_wait` lets it go on while a
// layer transition plays, and while fast-forwarding no transition starts.
//
// On a mismatch the frame is written as run_<name>_actual.png in the test's
// working folder.  ADV_UPDATE_GOLDEN=1 rewrites the golden pictures instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGoldenFolder = fs::path(__FILE__).parent_path() / "golden";

// 60 frames a second on the headless clock: 15 frames are exactly 250 ms.
constexpr u32 kHalfFade = 15, kFullFade = 30;

constexpr u32 kBackground = 0xFF3060A0;

// A 120 x 200 figure on a transparent ground: a head, two eyes, a body.
std::string CharacterPng() {
  constexpr int w = 120, h = 200;
  std::vector<u32> px(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u32& p = px[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
      const int dx = x - 60, dy = y - 40;
      if (dx * dx + dy * dy <= 30 * 30) p = 0xFFF0C8A0;
      if ((x - 48) * (x - 48) + (y - 36) * (y - 36) <= 16 || (x - 72) * (x - 72) + (y - 36) * (y - 36) <= 16)
        p = 0xFF302020;
      const int half = 20 + (y - 75) / 3;  // the body widens downwards
      if (y >= 75 && dx >= -half && dx < half) p = 0xFFC03050;
    }
  }
  return advtest::PngBytes(px, w, h);
}

i32 Reg(const GameTaskData& t, u32 i) { return t.ctx.memory.registers[i]; }

u32 RgbAt(const qel::Frame& f, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) + static_cast<std::size_t>(x)) * 4;
  return static_cast<u32>(f.rgba[at]) << 16 | static_cast<u32>(f.rgba[at + 1]) << 8 | f.rgba[at + 2];
}

bool UpdateGoldens() {
  const char* update = std::getenv("ADV_UPDATE_GOLDEN");
  return update != nullptr && *update == '1';
}

void ExpectGolden(const qel::Frame& frame, const std::string& name) {
  const fs::path golden = kGoldenFolder / ("run_" + name + ".png");
  ASSERT_GT(frame.width, 0) << name;
  if (UpdateGoldens()) {
    ASSERT_TRUE(qel::WritePng(frame, golden.string()));
    return;
  }
  advtest::RgbaImage expected;
  ASSERT_TRUE(advtest::ReadPngFile(golden.string(), expected)) << "cannot read " << golden;
  ASSERT_EQ(expected.width, frame.width);
  ASSERT_EQ(expected.height, frame.height);
  int differ = 0;
  for (std::size_t i = 0; i < frame.rgba.size(); ++i) differ += frame.rgba[i] != expected.rgba[i];
  if (differ != 0) {
    const fs::path actual = fs::current_path() / ("run_" + name + "_actual.png");
    qel::WritePng(frame, actual.string());
    ADD_FAILURE() << differ << " bytes differ from " << golden << "; the frame is in " << actual;
  }
}

class RunGameTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override { qel::LogClear(); }

  void Write(const std::string& source) {
    advtest::WriteGame(box, advtest::GameFiles::Assemble(source));
    box.writeGameFile("CHARA.png", CharacterPng());
  }

  advtest::Sandbox box;
};

// The idle loop at the end of each script: a `run` with nothing queued
// yields every frame, so the game keeps running frame by frame.
constexpr const char* kIdle =
    "idle:\n"
    "    run 0, 0, 0\n"
    "    jmp idle\n";

TEST_F(RunGameTest, BackgroundAndCharacterCrossFadeInTogetherAtRun) {
  // A grey scene first; the new background replaces its picture, and the
  // grey stays on screen until the cross-fade starts from it.
  Write(std::string("    sp_set @\"#FF808080\", 0, 10, 0\n"
                    "    run 0, 0, 0\n"
                    "    sp_set @\"#FF3060A0\", 0, 10, 0\n"
                    "    sp_set_ex @\"chara\", 10, 340, 300, 0\n"
                    "    mov r1, 1\n"
                    "    run 0, 500, 0\n"
                    "    mov r1, 2\n") +
        kIdle);
  advtest::HeadlessGame game(box);
  u32 runFrame = 0;
  std::map<u32, qel::Frame> frames;
  std::map<u32, i32> r1;
  std::map<u32, bool> effect;
  game.after = [&](GameTaskData& t, u32 frame) {
    if (runFrame == 0 && Reg(t, 1) == 1) runFrame = frame;
    if (runFrame == 0) return;
    const u32 k = frame - runFrame;
    r1[k] = Reg(t, 1);
    effect[k] = QelEffectIs() != 0;
    if (k == 0 || k == kHalfFade || k == kFullFade) frames[k] = qel::CaptureFrame();
  };
  game.Run(static_cast<int>(kFullFade) + 12);
  ASSERT_NE(runFrame, 0u) << "the script never reached run";
  ASSERT_EQ(frames.size(), 3u);

  // The script waits for the effect and goes on in the frame it ends.
  EXPECT_EQ(r1[kFullFade - 1], 1);
  EXPECT_TRUE(effect[kFullFade - 1]);
  EXPECT_EQ(r1[kFullFade], 2);
  EXPECT_FALSE(effect[kFullFade]);
  EXPECT_EQ(advtest::LogCount(10, "run  0, 500"), 1);
  EXPECT_EQ(advtest::LogCount(0, "run error"), 0);

  const qel::Frame& start = frames[0];
  const qel::Frame& middle = frames[kHalfFade];
  const qel::Frame& end = frames[kFullFade];
  // Background at (10, 10), the character's body at (400, 450).
  EXPECT_EQ(RgbAt(start, 10, 10), 0x808080u) << "from: the grey frame presented before run";
  EXPECT_EQ(RgbAt(start, 400, 450), 0x808080u);
  EXPECT_EQ(RgbAt(middle, 10, 10), 0x587090u) << "both half-way at once";
  EXPECT_EQ(RgbAt(middle, 400, 450), 0xA05868u);
  EXPECT_EQ(RgbAt(end, 10, 10), kBackground & 0xFFFFFF);
  EXPECT_EQ(RgbAt(end, 400, 450), 0xC03050u);
  ExpectGolden(start, "start");
  ExpectGolden(middle, "middle");
  ExpectGolden(end, "end");
  if (UpdateGoldens()) GTEST_SKIP() << "golden pictures rewritten in " << kGoldenFolder;
}

TEST_F(RunGameTest, RunNoWaitLetsTheScriptGoOnWhileTheLayerTransitionPlays) {
  Write(std::string("    sp_set @\"#FFFF0000\", 0, 10, 0\n"
                    "    run 0, 0, 0\n"
                    "    sp_cls_transition 0, 0, 400\n"
                    "    run_no_wait\n"
                    "    mov r1, 1\n") +
        kIdle);
  advtest::HeadlessGame game(box);
  u32 noWaitFrame = 0;
  std::map<u32, u32> red;  // the red channel at the centre, by frames after run_no_wait
  game.after = [&](GameTaskData& t, u32 frame) {
    if (noWaitFrame == 0 && Reg(t, 1) == 1) noWaitFrame = frame;
    if (noWaitFrame == 0) return;
    red[frame - noWaitFrame] = RgbAt(qel::CaptureFrame(), 400, 300) >> 16;
  };
  game.Run(40);
  ASSERT_NE(noWaitFrame, 0u);
  EXPECT_EQ(advtest::LogCount(10, "run_no_wait"), 1);
  ASSERT_EQ(red.count(24), 1u);
  EXPECT_EQ(red[0], 255u) << "the script went on in the frame of run_no_wait";
  EXPECT_GE(red[12], 126u) << "half visible at 200 of 400 ms";
  EXPECT_LE(red[12], 129u);
  EXPECT_EQ(red[24], 0u) << "gone after its time";
}

TEST_F(RunGameTest, ALayerClearedBeforeRunIsLoggedAndTheRestOfTheQueueShows) {
  Write(std::string("    sp_set @\"#FFFF0000\", 3, 10, 0\n"
                    "    sp_cls 3\n"
                    "    sp_set @\"#FF00FF00\", 4, 10, 0\n"
                    "    run 0, 0, 0\n"
                    "    mov r1, 1\n") +
        kIdle);
  advtest::HeadlessGame game(box);
  u32 centre = 0xDEAD;
  game.after = [&](GameTaskData& t, u32) {
    if (Reg(t, 1) == 1 && centre == 0xDEAD) centre = RgbAt(qel::CaptureFrame(), 400, 300);
  };
  game.Run(6);
  EXPECT_EQ(centre, 0x00FF00u);
  const std::vector<std::string> errors = advtest::LogUtf8(0);
  const std::string line = "run error : 既に消されたレイヤーを表示しようとしています。drawlayer = 3";
  auto it = std::find(errors.begin(), errors.end(), line);
  ASSERT_NE(it, errors.end());
  ASSERT_NE(it + 1, errors.end());
  EXPECT_EQ(*(it + 1), "name= / voice= / ") << "followed by the current message line";
}

TEST_F(RunGameTest, WhileFastForwardingRunStartsNoTransitionAndTheScriptRunsOn) {
  Write("    sp_set @\"#FFFF0000\", 0, 10, 0\n"
        "    run 0, 500, 0\n"
        "    sp_set @\"#FF00FF00\", 0, 10, 0\n"
        "    run 1, 500, 0\n"
        "    mov r1, 1\n"
        "    end\n");
  advtest::HeadlessGame game(box);
  bool effectSeen = false;
  game.before = [&](GameTaskData& t, u32) { t.ctx.flags.sceneSkip = 1; };
  game.after = [&](GameTaskData&, u32) { effectSeen |= QelEffectIs() != 0; };
  advtest::GameRun run = game.Run(20);
  ASSERT_TRUE(run.released);
  EXPECT_EQ(Reg(*run.last, 1), 1);
  EXPECT_FALSE(effectSeen);
  EXPECT_EQ(advtest::LogCount(10, "run  skip"), 2);
  EXPECT_EQ(advtest::LogCount(10, "run  0, 500") + advtest::LogCount(10, "run  1, 500"), 0);
}

}  // namespace
