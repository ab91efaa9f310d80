// The text* route in a running game: with the switch on, a message's voice
// is read on the work process while frames go on; the message and its
// voices come in the frame the job is collected, and the script stays held
// meanwhile.  A missing voice shows the message without one, skip mode
// loads nothing, and a reset while the job is out leaves nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/advance_bits.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "sound/sound_state.h"
#include "sound/voice_worker.h"
#include "sound/voices.h"
#include "support/headless_game.h"
#include "support/sound_files.h"
#include "text/text_window.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

// One entry for each frame, taken after the frame has run. An unfilled entry reads as no message,
// no load and no sound.
struct StarFrame {
  i32 user0 = 0;
  u32 state = 0;
  bool continuation = false, flag = false;
  bool playing[2] = {};
  u32 textFlags = 0;
};

class TextStarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    // The click latch is a global that outlives a game, so a click from an earlier test could
    // otherwise end a wait here.
    AdvClickLatchReset(g_advClickLatch, true);
    // Two seconds outlasts the 30-frame runs, which last half a second at 60 frames a second, so a
    // voice that has started is still playing in later frames.
    box.writeGameFile("VO_A01.wav", advtest::WavBytes({.ms = 2000}));
    box.writeGameFile("VO_B01.wav", advtest::WavBytes({.ms = 2000, .hz = 500}));
    box.writeGameFile("DUO.mix", advtest::MixBytes({"vo_a01", "vo_b01"}));
  }
  // The script's text_set_star_mode 1 changes a global, which would otherwise stay on for the
  // tests that follow.
  void TearDown() override { g_textWindowSettings.starMode = 0; }

  // Plays one star message and returns the snapshots, where seen[n] is the state after frame n.
  // The script writes 1 to user[0] just before the text command and 2 just after it, so user0
  // tells whether the script has reached the message and whether it has been let past it. The
  // `after` hook runs once the snapshot is taken, so what it changes first shows in the next
  // entry.
  std::vector<StarFrame> Run(const std::string& voice, const std::string& input, u32 frames,
                             std::function<void(GameTaskData&, u32)> before = {},
                             std::function<void(GameTaskData&, u32)> after = {}) {
    const std::string script = "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
                               "    r1 = text_set_star_mode 1\n"
                               "    mov r0, 0\n"
                               "    mov user[r0], 1\n"
                               "    text " + voice + ", \"Name\", \"Body\", -1\n"
                               "    mov r0, 0\n"
                               "    mov user[r0], 2\n"
                               "idle:\n"
                               "    wait_next_frame\n"
                               "    jmp idle\n";
    advtest::WriteGame(box, GameFiles::Assemble(script));
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t, frame);
    };
    std::vector<StarFrame> seen(frames + 1);
    game.after = [&](GameTaskData& t, u32 frame) {
      const GameContext& c = t.ctx;
      if (frame <= frames) {
        StarFrame& f = seen[frame];
        f.user0 = c.memory.UserMemory[0];
        f.state = c.text.state;
        f.continuation = AdvAsyncFuncIs();
        f.flag = AdvVoiceAsyncIs() != 0;
        // Handle 0 means an empty slot, and the && keeps it from reaching QelSoundPlayIs.
        for (u32 i = 0; i < 2; ++i) f.playing[i] = c.sound.voice[i].handle != 0 && QelSoundPlayIs(c.sound.voice[i].handle);
        f.textFlags = c.text.flags;
      }
      if (after) after(t, frame);
    };
    run = game.Run(static_cast<int>(frames));
    return seen;
  }

  // Returns 0 for no match. That cannot be mistaken for a hit, because the script has not run by
  // frame 0.
  static u32 FirstWith(const std::vector<StarFrame>& seen, std::function<bool(const StarFrame&)> p) {
    for (u32 f = 0; f < seen.size(); ++f)
      if (p(seen[f])) return f;
    return 0;
  }

  Sandbox box;
  advtest::GameRun run;
};

TEST_F(TextStarTest, AVoiceListLoadsWhileTheScriptIsHeldAndItsMembersStartTogetherWithTheMessage) {
  // A click scripted at 20 is acted on in frame 21 and the script runs on in frame 22, so the
  // checks on frames 19 and 23 lie clearly on either side of it.
  const auto seen = Run("@\"DUO\"", "20 click\n", 30);
  const u32 held = FirstWith(seen, [](const StarFrame& f) { return f.continuation; });
  ASSERT_NE(held, 0u) << "the text command left the load to the work process";
  EXPECT_TRUE(seen[held].flag) << "the voice housekeeping stands aside";
  EXPECT_EQ(seen[held].state, 0u) << "no message yet";
  EXPECT_FALSE(seen[held].playing[0] || seen[held].playing[1]) << "nothing plays before the collect";
  const u32 shown = FirstWith(seen, [](const StarFrame& f) { return f.state != 0; });
  // held is above 0 here, so this also fails when the message never shows and shown is 0.
  ASSERT_GT(shown, held);
  EXPECT_TRUE(seen[shown].playing[0] && seen[shown].playing[1]) << "both members start in the message's frame";
  EXPECT_FALSE(seen[shown].continuation);
  EXPECT_FALSE(seen[shown].flag);
  EXPECT_NE(seen[shown].textFlags & 0x2u, 0u) << "the message has its voice";
  EXPECT_EQ(seen[shown].user0, 1);
  EXPECT_EQ(seen[19].user0, 1) << "held at the message until the click";
  EXPECT_EQ(seen[23].user0, 2);
  EXPECT_EQ(advtest::LogCount(10, "text : voice DUO"), 1);
}

TEST_F(TextStarTest, OneVoicePlaysFromTheCollectAndAMissingOneShowsTheMessageWithout) {
  const auto one = Run("@\"VO_A01\"", "", 10);
  const u32 shown = FirstWith(one, [](const StarFrame& f) { return f.state != 0; });
  // shown is unsigned, so a 0 would turn shown - 1 below into a huge index.
  ASSERT_NE(shown, 0u);
  EXPECT_TRUE(one[shown].playing[0]);
  EXPECT_FALSE(one[shown - 1].playing[0]);

  // The first run logged a voice line of its own, which the count of 0 at the end would otherwise
  // pick up.
  qel::LogClear();
  const auto missing = Run("@\"VO_NONE\"", "", 10);
  const u32 shownMissing = FirstWith(missing, [](const StarFrame& f) { return f.state != 0; });
  ASSERT_NE(shownMissing, 0u) << "the message shows all the same";
  EXPECT_GT(shownMissing, FirstWith(missing, [](const StarFrame& f) { return f.continuation; }));
  EXPECT_FALSE(missing[shownMissing].playing[0]);
  EXPECT_EQ(missing[shownMissing].textFlags & 0x2u, 0u) << "without a voice";
  EXPECT_FALSE(missing[shownMissing].flag);
  EXPECT_EQ(advtest::LogCount(10, "text : voice"), 0);
}

TEST_F(TextStarTest, InSkipModeNoJobStartsAndTheMessageShowsInTheSameFrame) {
  const auto seen = Run("@\"DUO\"", "", 10, [](GameTaskData& t, u32 frame) {
    // The script first runs in frame 2, so the mode is on before the text command is reached.
    if (frame == 2) t.ctx.flags.skipMode = 1;
  });
  EXPECT_EQ(FirstWith(seen, [](const StarFrame& f) { return f.continuation; }), 0u) << "no job";
  // user[0] becomes 1 right before the text command, so this is the command's own frame. With a
  // job out, state would still be 0 in it.
  const u32 text = FirstWith(seen, [](const StarFrame& f) { return f.user0 == 1; });
  ASSERT_NE(text, 0u);
  EXPECT_NE(seen[text].state, 0u) << "shown in the frame of its command";
  EXPECT_FALSE(seen[text].playing[0]);
}

TEST_F(TextStarTest, AResetWhileTheJobIsOutWaitsForItAndLeavesNoVoiceNoContinuationAndNoFlag) {
  bool released = false;
  u32 handles = 1;
  const auto seen = Run("@\"DUO\"", "", 10, {}, [&](GameTaskData& t, u32) {
    // Acts once, after the first frame that ends with a continuation out. The slots are counted
    // straight after the release, before another frame could fill them.
    if (released || !AdvAsyncFuncIs()) return;
    AdvVoiceReleaseAll(t.ctx);  // what a reset, a load and the teardown do
    released = true;
    handles = 0;
    for (const VoiceSlot& v : t.ctx.sound.voice) handles += v.handle != 0;
  });
  ASSERT_TRUE(released);
  EXPECT_EQ(handles, 0u);
  EXPECT_FALSE(AdvVoiceLoadPending());
  for (u32 f = 1; f < seen.size(); ++f) {
    EXPECT_FALSE(seen[f].playing[0] || seen[f].playing[1]) << f << ": nothing the job read reaches a slot";
  }
  EXPECT_FALSE(seen.back().continuation);
  EXPECT_FALSE(seen.back().flag);
  // What the abandoned job had read must be freed too, or the run would end with more live blocks
  // than it began with.
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore);
}

// A hundred run-on text* messages in a row, lists and single voices by
// turns: each load is collected before the next message starts, every one
// ends with its voices playing, and the script gets through them all.
TEST_F(TextStarTest, AHundredMessagesInARowEachGetTheirVoiceAndTheScriptGetsThroughThemAll) {
  // Each pass shows two messages and adds 2 to r2, so user[0] goes 2, 4 and so on up to 100. lt
  // overwrites its first operand with the result, hence the copy in r3. After the 50th pass 100 <
  // 100 gives 0 and jz leaves the loop, with 50 messages of each kind shown.
  const std::string script = "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
                             "    r1 = text_set_star_mode 1\n"
                             "    mov r2, 0\n"
                             "again:\n"
                             "    text_n @\"DUO\", \"Name\", \"Body\", -1\n"
                             "    text_n @\"VO_A01\", \"Name\", \"Body\", -1\n"
                             "    add r2, 2\n"
                             "    mov r0, 0\n"
                             "    mov user[r0], r2\n"
                             "    mov r3, r2\n"
                             "    lt r3, 100\n"
                             "    jz done, r3\n"
                             "    jmp again\n"
                             "done:\n"
                             "    wait_next_frame\n"
                             "    jmp done\n";
  advtest::WriteGame(box, GameFiles::Assemble(script));
  HeadlessGame game(box);
  i32 last = 0;
  u32 overlapped = 0;
  game.after = [&](GameTaskData& t, u32) {
    last = t.ctx.memory.UserMemory[0];
    // A message shown while a load is still out would mean two jobs at once.
    if (t.ctx.text.state != 0 && AdvVoiceLoadPending()) ++overlapped;
  };
  // This allows twelve frames a message on average; a slower script would leave last short of 100.
  run = game.Run(1200);
  EXPECT_EQ(last, 100);
  EXPECT_EQ(overlapped, 0u);
  EXPECT_EQ(advtest::LogCount(10, "text : voice DUO"), 50);
  EXPECT_EQ(advtest::LogCount(10, "text : voice VO_A01"), 50);
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore);
}

}  // namespace
