// The advance bits in a running game: AdvSkipIs over the headless backend's
// input scripts, the frame rate they switch, and the click latch across
// frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "support/headless_game.h"

namespace {

using advtest::GameFiles;
using advtest::GameRun;
using advtest::HeadlessGame;
using advtest::Sandbox;

using advtest::YieldHere;

// Logs the bits as the script sees them, then waits for the next frame.
u32 LogBits(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "bits %08X", AdvSkipIs(ctx));
  return YieldHere(ctx);
}

// A game that yields every frame until the run's frame limit.
constexpr char kIdleLoop[] =
    "loop:\n"
    "    call 0x00070000\n"
    "    jmp loop\n";

class AdvanceGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    advtest::WriteGame(box, GameFiles::Assemble(kIdleLoop));
  }
  void TearDown() override { AdvClickLatchReset(g_advClickLatch, true); }

  Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
};

struct ModeCase {
  const char* name;
  const char* input;  // input frame n is the game's frame n + 1
  u32 sceneSkip, historySkip, skipMode, clickOnRelease;
  u32 frame3, frame4;  // AdvSkipIs at the end of game frames 3 and 4
};

const ModeCase kModeCases[] = {
    {"a click is an advance in its frame", "2 click\n", 0, 0, 0, 0, 0x08, 0},
    {"Enter is an advance", "2 press enter\n", 0, 0, 0, 0, 0x08, 0},
    {"Ctrl held is the skip key", "2 down ctrl\n", 0, 0, 0, 0, 0x04, 0x04},
    {"Alt held suppresses the click", "1 down alt\n2 click\n", 0, 0, 0, 0, 0, 0},
    {"the wheel toward the player advances", "2 wheel 1\n", 0, 0, 0, 0, 0x08, 0},
    {"the wheel away does not", "2 wheel -1\n", 0, 0, 0, 0, 0, 0},
    {"click-on-release: the release advances", "2 click\n", 0, 0, 0, 1, 0, 0x08},
    {"scene skip, whatever the input", "2 click\n3 down ctrl\n", 1, 0, 0, 0, 0xFFFFFFDF, 0xFFFFFFDF},
    {"history skip, whatever the input", "2 click\n3 down ctrl\n", 0, 1, 0, 0, 0xFFFFFFEF, 0xFFFFFFEF},
    {"skip mode, then with Ctrl", "3 down ctrl\n", 0, 0, 1, 0, 0x01, 0x05},
};

TEST_F(AdvanceGameTest, TheBitsFollowTheInputScriptAndTheModes) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    HeadlessGame game(box);
    game.inputScript = c.input;
    std::vector<u32> bits;
    game.after = [&](GameTaskData& t, u32) {
      // The modes only for the question: the game itself runs unskipped.
      InteractionFlags& f = t.ctx.flags;
      f.sceneSkip = c.sceneSkip;
      f.historySkip = c.historySkip;
      f.skipMode = static_cast<u8>(c.skipMode);
      t.ctx.buttons.clickOnRelease = c.clickOnRelease;
      bits.push_back(AdvSkipIs(t.ctx));
      f.sceneSkip = 0;
      f.historySkip = 0;
      f.skipMode = 0;
    };
    ASSERT_TRUE(game.Run(6).released);
    ASSERT_GE(bits.size(), 4u);
    EXPECT_EQ(bits[2], c.frame3);
    EXPECT_EQ(bits[3], c.frame4);
  }
}

TEST_F(AdvanceGameTest, AnySkipBitUnpacesTheFramesAndNoneRestoresSixty) {
  HeadlessGame game(box);
  game.inputScript = "2 down ctrl\n4 up ctrl\n";
  std::vector<i32> rates;
  game.after = [&](GameTaskData&, u32) { rates.push_back(qel::FrameRate()); };
  ASSERT_TRUE(game.Run(7).released);
  ASSERT_GE(rates.size(), 6u);
  EXPECT_EQ(rates[1], 60);
  EXPECT_EQ(rates[2], -1) << "Ctrl held in this frame";
  EXPECT_EQ(rates[3], -1);
  EXPECT_EQ(rates[4], 60) << "released";
}

TEST_F(AdvanceGameTest, TheClickLatchKeepsAClickForTheNextWaitUntilItIsReset) {
  HeadlessGame game(box);
  game.inputScript = "2 click\n";
  // What a message does to the latch while it shows: enabled when it starts,
  // output off while it reveals, reset at the wait that takes the click.
  game.before = [](GameTaskData&, u32 frame) {
    if (frame == 3) g_advClickLatch.enabled = 1;
    if (frame == 4) g_advClickLatch.output = 0;
    if (frame == 5) g_advClickLatch.output = 1;
    if (frame == 7) AdvClickLatchReset(g_advClickLatch, false);
  };
  std::vector<u32> bits;
  game.after = [&](GameTaskData& t, u32) { bits.push_back(AdvSkipIs(t.ctx) & kAdvanceClick); };
  ASSERT_TRUE(game.Run(9).released);
  ASSERT_GE(bits.size(), 8u);
  const std::vector<u32> expected = {0, 0, 0x08, 0, 0x08, 0x08, 0, 0};
  EXPECT_EQ(std::vector<u32>(bits.begin(), bits.begin() + 8), expected)
      << "kept while output is off, reported again when it is on, gone after the reset";
}

TEST_F(AdvanceGameTest, TheSameInputScriptGivesTheSameLog) {
  advtest::WriteGame(box, GameFiles::Assemble("loop:\n    call 0x00070001\n    jmp loop\n"));
  advtest::ScopedCommand logBits{7, 1, LogBits};
  const std::string input = "1 click\n+2 down ctrl\n+3 wheel 2\n+1 up ctrl\n+1 press space\n+2 click\n";
  std::vector<std::vector<std::string>> logs;
  for (int run = 0; run < 2; ++run) {
    qel::LogClear();
    HeadlessGame game(box);
    game.inputScript = input;
    ASSERT_TRUE(game.Run(16).released);
    logs.push_back(advtest::LogUtf8(10));
  }
  ASSERT_FALSE(logs[0].empty());
  EXPECT_EQ(logs[0], logs[1]);
  int advances = 0, skips = 0;
  for (const std::string& line : logs[0]) {
    advances += line == "bits 00000008" ? 1 : 0;
    skips += line == "bits 00000004" ? 1 : 0;
  }
  EXPECT_GE(advances, 2) << "the log saw the input";
  EXPECT_GE(skips, 2);
}

}  // namespace
