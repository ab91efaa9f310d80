// The wait commands in a running game on the headless virtual clock (frame
// n starts at n * 1000 / 60 ms): how many frames each wait holds the main
// script, what ends it (a click, skip mode, a fast-forward, wait_clear from
// the script thread), wait_click and the click carried over from the text
// before it, wait_sync's time line, a wait parked around a routine of its
// own, and the refusal inside the script thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/advance_bits.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "text/wait_record.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

// Goes ahead of the scripts below that show text with text_w; the scripts that just wait do
// without it.
constexpr char kInit[] = "text_init 24, 0, 400, 640, 120, 0, 360, 0\n";
// user[0] = 1 before the command under test, 2 after it; then idles.
constexpr char kMark1[] = "    mov r0, 0\n    mov user[r0], 1\n";
// The idle loop also keeps the main script from running into the thread: and routine: code that
// some tests append after this block. It yields each time round, so user[0] stays 2 for the
// remaining frames.
constexpr char kMark2[] =
    "    mov r0, 0\n"
    "    mov user[r0], 2\n"
    "idle:\n"
    "    wait_next_frame\n"
    "    jmp idle\n";

// State copied after one game frame: user0 is the progress mark, user1 a value whose meaning each
// test chooses, and now the virtual clock in ms, so waits can be checked in time as well as in
// frames.
struct Frame {
  i32 user0 = 0;
  i32 user1 = 0;
  u32 now = 0;
};

// Runs an assembled script in a headless game and hands back one Frame per game frame; the tests
// then find the frames where the marks change and compare their clock values.
class WaitGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
  }
  // The click latch is a global that outlives the game of a test, and WaitClickCarryTest sets
  // clickThrough in it. Both are put back here so that the next test in the process does not
  // inherit them.
  void TearDown() override {
    g_advClickLatch.clickThrough.store(0);
    AdvClickLatchReset(g_advClickLatch, true);
  }

  // The optional hook is called before each frame with the live task data, which lets a test set
  // flags or queue a message at an exact frame.
  std::vector<Frame> Run(const std::string& script, const std::string& input, u32 frames,
                         std::function<void(GameTaskData&, u32)> before = {}) {
    // Kept in the fixture and filled before the game starts, because a hook may look up a script
    // label in files.labels while the game is running.
    files = GameFiles::Assemble(script);
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      // An empty std::function throws when called, so a test that passes no hook must be skipped
      // over here.
      if (before) before(t, frame);
    };
    // One element more than frames, so that the index is the frame number and seen[frames] exists.
    // The hook below drops later frames instead of writing past the end.
    std::vector<Frame> seen(frames + 1);
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame <= frames) seen[frame] = {t.ctx.memory.UserMemory[0], t.ctx.memory.UserMemory[1], QeltimeGetTime()};
    };
    game.Run(static_cast<int>(frames));
    return seen;
  }

  // Gives the first frame after which user[0] held the value, or 0 if it never did. Elements start
  // with user0 = 0, so the result has a meaning just for the marks 1 and 2.
  static u32 FirstFrame(const std::vector<Frame>& seen, i32 user0) {
    for (u32 f = 0; f < seen.size(); ++f)
      if (seen[f].user0 == user0) return f;
    return 0;
  }

  Sandbox box;
  GameFiles files;
  // Holds the latest run for the test whose lambda runs several games; Run itself fills a local
  // vector of the same name.
  std::vector<Frame> seen;
};

// ---------------------------------------------------------------- wait

// A wait yields in the frame it ends too, so the command after it runs one
// frame later; input of frame n of the input script arrives in game frame
// n + 1.
struct WaitCase {
  const char* name;
  const char* command;
  const char* input;
  u32 beforeFrame;  // frame whose `before` sets `flag` (0 none)
  enum { kNone, kSkipMode, kSceneSkip } flag;
  i32 frames;  // from the frame that starts the wait to the one that runs on; -1 never (in 40 frames)
};

class WaitFrameCountTest : public WaitGameTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitFrameCountTest, TheWaitHoldsTheScriptForItsFrames) {
  const WaitCase& c = GetParam();
  const auto seen = Run(std::string(kMark1) + "    " + c.command + "\n" + kMark2, c.input, 40,
                        [&](GameTaskData& t, u32 frame) {
                          if (frame != c.beforeFrame) return;
                          if (c.flag == WaitCase::kSkipMode) t.ctx.flags.skipMode = 1;
                          if (c.flag == WaitCase::kSceneSkip) t.ctx.flags.sceneSkip = 1;
                        });
  const u32 start = FirstFrame(seen, 1);
  // The click and flag frames in the table are absolute, while the expected counts are relative to
  // the start. A start in another frame would shift those counts, so it is pinned here.
  ASSERT_EQ(start, 2u);
  const u32 end = FirstFrame(seen, 2);
  if (c.frames < 0) {
    EXPECT_EQ(end, 0u) << "the wait never ends";
  } else {
    ASSERT_NE(end, 0u);
    EXPECT_EQ(static_cast<i32>(end - start), c.frames);
  }
}

// Frame 2 starts at 33 ms. A wait of 100 ms is over at 133 ms, frame 8, and the mark follows in
// frame 9: 9 - 2 = 7. A click of input frame 7 arrives in frame 8 and gives 7 as well. Skip mode
// set before frame 9 ends the wait there, so the mark comes in frame 10: 8. The fast-forward set
// before frame 9 lets the mark run in frame 9 itself: 7.
INSTANTIATE_TEST_SUITE_P(
    Waits, WaitFrameCountTest,
    ::testing::Values(WaitCase{"ZeroWaitsOneFrame", "wait 0, 0", "", 0, WaitCase::kNone, 2},
                      WaitCase{"OneMillisecondWaitsOneFrame", "wait 1, 0", "", 0, WaitCase::kNone, 2},
                      WaitCase{"HundredMillisecondsAreSixFrames", "wait 100, 0", "", 0, WaitCase::kNone, 7},
                      WaitCase{"ForeverSkippableEndsOnAClick", "wait -1, 1", "7 click\n", 0, WaitCase::kNone, 7},
                      WaitCase{"ForeverSkippableEndsInSkipMode", "wait -1, 1", "", 9, WaitCase::kSkipMode, 8},
                      WaitCase{"ForeverUnskippableIgnoresAClick", "wait -1, 0", "7 click\n", 0, WaitCase::kNone, -1},
                      WaitCase{"ForeverUnskippableIgnoresSkipMode", "wait -1, 0", "", 9, WaitCase::kSkipMode, -1},
                      WaitCase{"TimedUnskippableIgnoresAClick", "wait 200, 0", "4 click\n", 0, WaitCase::kNone, 13},
                      // Yields are ignored while fast-forwarding: it runs on in the frame it passes.
                      WaitCase{"AFastForwardPassesEvenAnUnskippableWait", "wait -1, 0", "", 9,
                               WaitCase::kSceneSkip, 7}),
    [](const auto& p) { return std::string(p.param.name); });

// The wait ends in the frame before the next command runs.
TEST_F(WaitGameTest, WaitEndsAtTheFirstFrameItsTimeHasPassed) {
  for (const u32 ms : {50u, 100u, 250u, 333u}) {
    const auto seen = Run(std::string(kMark1) + "    wait " + std::to_string(ms) + ", 0\n" + kMark2, "", 40);
    // For 50 ms the wait starts in frame 2 at 33 ms and ends in frame 5 at 83 ms; the mark shows
    // in frame 6, hence the - 1. Frame 4, at 66 ms, is still too early, which the second bound
    // checks.
    const u32 start = FirstFrame(seen, 1), end = FirstFrame(seen, 2) - 1;
    ASSERT_GT(end, start) << ms;
    EXPECT_GE(seen[end].now - seen[start].now, ms) << ms;
    EXPECT_LT(seen[end - 1].now - seen[start].now, ms) << ms;
  }
}

TEST_F(WaitGameTest, WaitClearFromTheThreadEndsAWaitThatNothingElseEnds) {
  // The thread counts its runs in temp[0]. eq leaves r6 non-zero just on the tenth run, so
  // wait_clear is reached once, and the jz skips it on the others. The main script stores what
  // wait_is_clear gives in user[1] before it sets the final mark.
  const std::string script =
      "    create_thread thread\n" + std::string(kMark1) + "    wait -1, 0\n    r1 = wait_is_clear\n" +
      "    mov r2, 1\n    mov user[r2], r1\n" + kMark2 +
      "thread:\n"
      "    mov r5, 0\n"
      "    add temp[r5], 1\n"
      "    mov r6, temp[r5]\n"
      "    eq r6, 10\n"
      "    jz thread_done, r6\n"
      "    wait_clear\n"
      "thread_done:\n"
      "    ret\n";
  const auto seen = Run(script, "", 30);
  const u32 end = FirstFrame(seen, 2);
  ASSERT_NE(end, 0u) << "wait_clear ended the wait";
  // The thread needs ten runs before it clears, so an end within the first five frames would mean
  // that something else ended the wait.
  EXPECT_GT(end, FirstFrame(seen, 1) + 5);
  EXPECT_EQ(advtest::LogCount(10, "wait is clear 0, 0"), 1);
  EXPECT_EQ(advtest::LogCount(10, "wait_clear"), 1);
  EXPECT_EQ(seen[end].user1, 0) << "the ending wait consumed the cleared flag";
}

TEST_F(WaitGameTest, WaitInsideTheScriptThreadIsRefusedAndTheThreadGoesOn) {
  // Thread and main script both issue a wait. The add after the refused one raises user[1] once
  // per thread run, so user[1] shows whether the thread got past its wait.
  const std::string script = "    create_thread thread\n" + std::string(kMark1) + "    wait 50, 0\n" + kMark2 +
                             "thread:\n"
                             "    wait 1000, 1\n"
                             "    mov r5, 1\n"
                             "    add user[r5], 1\n"
                             "    ret\n";
  const auto seen = Run(script, "", 12);
  EXPECT_GE(advtest::LogCount(0, "** error wait method from thread call 1000, 1"), 5);
  EXPECT_EQ(seen[12].user1, seen[11].user1 + 1) << "the thread runs through every frame";
  const u32 start = FirstFrame(seen, 1), end = FirstFrame(seen, 2) - 1;
  ASSERT_GT(end, start);
  EXPECT_GE(seen[end].now - seen[start].now, 50u) << "the main script's own wait was not disturbed";
  EXPECT_LT(seen[end - 1].now - seen[start].now, 50u);
}

TEST_F(WaitGameTest, AParkedWaitResumesWithItsRemainingTimeAfterARoutineWithItsOwnWait) {
  // The outer wait starts at 33 ms and is due at 333 ms, frame 20. The routine is queued before
  // frame 6, at 100 ms, and its own 50 ms are over at about 150 ms. If the pop began the 300 ms
  // afresh, the outer wait would last until about 450 ms.
  const std::string script = std::string(kMark1) + "    wait 300, 0\n" + kMark2 +
                             "routine:\n"
                             "    wait_time_push\n"
                             "    wait 50, 0\n"
                             "    mov r5, 1\n"
                             "    mov user[r5], 7\n"
                             "    wait_time_pop\n"
                             "    ret\n";
  const auto seen = Run(script, "", 40, [&](GameTaskData& t, u32 frame) {
    if (frame != 6) return;
    // Queues the routine directly as a pending message, so it interrupts the main script while the
    // 300 ms wait is still running.
    t.ctx.messages.target = files.labels.at("routine");
    t.ctx.messages.pending = 1;
  });
  const u32 start = FirstFrame(seen, 1), end = FirstFrame(seen, 2) - 1;
  ASSERT_GT(end, start);
  EXPECT_EQ(seen[end].user1, 7) << "the routine ran";
  EXPECT_EQ(advtest::LogCount(10, "wait: is over 50, 0"), 1);
  EXPECT_EQ(advtest::LogCount(10, "wait: is over 300, 0"), 1);
  EXPECT_GE(seen[end].now - seen[start].now, 300u) << "the outer wait kept its start";
  EXPECT_LT(seen[end - 1].now - seen[start].now, 300u);
}

// ---------------------------------------------------------------- wait_sync

TEST_F(WaitGameTest, WaitSyncReleasesAtPointsOfOneTimeLineAndAlwaysYieldsOnce) {
  // Both targets count from wait_sync_begin, not from each other: with the beginning at 33 ms they
  // fall at 133 and 233 ms, frames 8 and 14. If the 200 counted from the first release, it would
  // fall at 333 ms. The last target, 1, is long past when it is reached.
  const std::string script = std::string(kMark1) +
                             "    wait_sync_begin\n"
                             "    mov r5, 1\n"
                             "    mov user[r5], 1\n"
                             "    wait_sync 100\n"
                             "    mov user[r5], 2\n"
                             "    wait_sync 200\n"
                             "    mov user[r5], 3\n"
                             "    wait_sync 1\n" +
                             kMark2;
  const auto seen = Run(script, "", 30);
  // The same search as FirstFrame, but over user[1], which numbers the steps of the time line. The
  // 0u matches the type of f, as a lambda with a deduced return type needs.
  auto first = [&](i32 v) {
    for (u32 f = 0; f < seen.size(); ++f)
      if (seen[f].user1 == v) return f;
    return 0u;
  };
  const u32 begin = first(1), at100 = first(2), at200 = first(3), after = FirstFrame(seen, 2);
  ASSERT_NE(after, 0u);
  // The script runs on in the very frame that reaches the target, so at100 is compared as it is,
  // without the - 1 that the checks of wait need.
  EXPECT_GE(seen[at100].now - seen[begin].now, 100u);
  EXPECT_LT(seen[at100 - 1].now - seen[begin].now, 100u);
  EXPECT_GE(seen[at200].now - seen[begin].now, 200u);
  EXPECT_LT(seen[at200 - 1].now - seen[begin].now, 200u);
  EXPECT_EQ(after, at200 + 1) << "a target already passed still costs one frame";
}

// ---------------------------------------------------------------- wait_click

struct ClickCase {
  const char* name;
  bool clickThrough;
  const char* input;
  bool endsAtOnce;  // in the frame wait_click first runs
};

class WaitClickCarryTest : public WaitGameTest, public ::testing::WithParamInterface<ClickCase> {};

// text_w ends by itself at about 50 ms; the click falls during the wait
// after it and is latched; then wait_click -1 runs.
TEST_P(WaitClickCarryTest, AClickAfterTheSelfEndingTextEndsTheClickWaitInItsFrame) {
  const ClickCase& c = GetParam();
  // The first mark stands after the wait of 300 ms, so start is the frame in which wait_click
  // first runs. The click of input frame 12 arrives in frame 13, at 216 ms, when the text has
  // ended and that wait still holds the script.
  const std::string script = std::string(kInit) + "    text_w 0x0FFFFFFF, \"Name\", \"Body\", 50\n" +
                             "    wait 300, 0\n" + kMark1 + "    wait_click -1\n" + kMark2;
  const auto seen = Run(script, c.input, 40, [&](GameTaskData&, u32 frame) {
    if (frame == 2) g_advClickLatch.clickThrough.store(c.clickThrough ? 1 : 0);
  });
  const u32 start = FirstFrame(seen, 1), end = FirstFrame(seen, 2);
  ASSERT_NE(start, 0u);
  if (c.endsAtOnce) {
    // It ends in the frame it first runs; its yield puts the next command in the frame after.
    EXPECT_EQ(end, start + 1);
    EXPECT_EQ(advtest::LogCount(0, "*text wait done after"), 1);
  } else {
    EXPECT_EQ(end, 0u) << "it waits for a click of its own";
    EXPECT_EQ(advtest::LogCount(0, "*text wait done after"), 0);
  }
}

// The four rows pair clickThrough with a click or none; the expected end follows the click alone
// and is the same for both settings.
INSTANTIATE_TEST_SUITE_P(WaitClick, WaitClickCarryTest,
                         ::testing::Values(ClickCase{"ClickAfterTheTextEnded", false, "12 click\n", true},
                                           ClickCase{"ClickThroughCarriesTheClick", true, "12 click\n", true},
                                           ClickCase{"NoClickWaits", false, "", false},
                                           ClickCase{"ClickThroughWithoutAClickWaits", true, "", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The click of input frame 30 advances in game frame 31, and the script runs
// on in the next.
TEST_F(WaitGameTest, WaitClickAfterARevealingSelfEndingTextWaitsForAClickAfterTheReveal) {
  // No wait stands between the text and wait_click here, so wait_click meets the text while it is
  // still revealing. The click comes at about 516 ms, long after the 200 ms of the text, so an end
  // caused by the text would show as a much earlier frame.
  const std::string script =
      std::string(kInit) + "    text_w 0x0FFFFFFF, \"Name\", \"Body\", 200\n" + kMark1 + "    wait_click -1\n" + kMark2;
  const auto seen = Run(script, "30 click\n", 40);
  EXPECT_EQ(FirstFrame(seen, 2), 32u) << "the text no longer ends by itself: the click ends it";
}

TEST_F(WaitGameTest, ATimedWaitClickEndsWhenItsTimeAndTheAutoDeadlineHavePassed) {
  // Runs a whole game with the given time-out, stores the start through the reference and returns
  // the frame of the final mark. Each call replaces seen, so the clock checks of one run must come
  // before the next call. 200 frames are about 3333 ms, enough for the longest time-out of 2000
  // ms.
  auto endOf = [&](u32 ms, u32& start) {
    const std::string script = std::string(kInit) + "    text_w 0x0FFFFFFF, \"Name\", \"Body\", -1\n" + kMark1 +
                               "    wait_click " + std::to_string(ms) + "\n" + kMark2;
    seen = Run(script, "", 200);
    start = FirstFrame(seen, 1);
    return FirstFrame(seen, 2);
  };
  u32 start = 0;
  const u32 shortest = endOf(1, start);
  ASSERT_NE(shortest, 0u);
  EXPECT_GE(seen[shortest].now - seen[start].now, 500u) << "the auto deadline holds a short time-out";
  // Time-outs of 1 and 100 ms both lie below the auto deadline, so they must end in the same
  // frame.
  EXPECT_EQ(endOf(100, start), shortest);
  const u32 longer = endOf(2000, start);
  ASSERT_NE(longer, 0u);
  // The window's wait step ends it; the script runs on in the next frame.
  EXPECT_GE(seen[longer - 1].now - seen[start].now, 2000u);
  // The mark is in frame longer and the wait ended in longer - 1, so longer - 2 is the last frame
  // still waiting and must lie short of 2000 ms.
  EXPECT_LT(seen[longer - 2].now - seen[start].now, 2000u);
}

TEST_F(WaitGameTest, ATimedWaitClickEndsEarlyOnAClick) {
  const std::string script = std::string(kInit) + "    text_w 0x0FFFFFFF, \"Name\", \"Body\", -1\n" + kMark1 +
                             "    wait_click 5000\n" + kMark2;
  // 20 frames are about 333 ms, far below the 5000 ms time-out, so the click has to be what ends
  // the wait. It arrives in frame 11 and the script runs on in frame 12.
  const auto v = Run(script, "10 click\n", 20);
  EXPECT_EQ(FirstFrame(v, 2), 12u);
}

// ---------------------------------------------------------------- one command at a time

class WaitCommandTest : public ::testing::Test {
 protected:
  // These tests call handlers directly, with no game or script running. The pc gets a non-zero
  // value so that a handler that steps it back to run again can be noticed.
  void SetUp() override {
    qel::LogClear();
    ctx->run.pc = 100;
  }
  // An unknown name is recorded as a failure and gives 0 instead of a call through null. EXPECT is
  // used because gtest's ASSERT macros need a function that returns void.
  u32 Call(const char* name) {
    CommandHandler h = AdvCommandFind(name);
    EXPECT_NE(h, nullptr) << name;
    return h != nullptr ? h(*ctx) : 0;
  }
  std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>();
};

// A fast-forward that passes a running wait ends it: left running, the next
// wait command would take it for its own re-run and leave its arguments on
// the stack.
TEST_F(WaitCommandTest, AFastForwardEndsTheRunningWaitItPasses) {
  // The field is the duration that marks the command's wait as running: wait_sync has
  // syncDuration, the other three share duration.
  struct Case {
    const char* command;
    u32 WaitState::*field;
  };
  for (const Case& c : {Case{"wait", &WaitState::duration}, Case{"wait_click_no_anim", &WaitState::duration},
                        Case{"wait_click", &WaitState::duration}, Case{"wait_sync", &WaitState::syncDuration}}) {
    // The context is shared by all four cases, so the wait state, the skip flag and the pc are set
    // anew for each one. The endless duration rules out an end by time, which leaves the
    // fast-forward as the cause.
    ctx->wait = WaitState{};
    ctx->wait.*c.field = kWaitForever;
    ctx->wait.start = ctx->wait.syncStart = QeltimeGetTime();
    ctx->flags.sceneSkip = 1;
    ctx->run.pc = 100;
    Call(c.command);
    EXPECT_EQ(ctx->run.pc, 100u) << c.command << ": no step back";
    EXPECT_EQ(ctx->wait.*c.field, 0u) << c.command;
  }
}

TEST_F(WaitCommandTest, TheStackAndTheGettersFollowTheWait) {
  ctx->wait.start = 40;
  ctx->wait.duration = 500;
  Call("wait_time_push");
  EXPECT_EQ(ctx->wait.duration, 0u);
  EXPECT_EQ(ctx->wait.pushMark, 500u);
  // Stands for a routine starting a wait of its own after the push; the pop must overwrite these
  // values with the parked 40 and 500.
  ctx->wait.start = 7;
  ctx->wait.duration = 9;
  Call("wait_time_pop");
  EXPECT_EQ(ctx->wait.start, 40u);
  EXPECT_EQ(ctx->wait.duration, 500u);
  EXPECT_EQ(ctx->wait.pushMark, 0u);
  Call("wait_get_time");
  // The getter gives the full duration of the restored wait, not the time elapsed or left.
  EXPECT_EQ(ctx->memory.registers[0], 500);

  // The 500 ms restored by the pop still count as a running wait. Script points and a sync
  // duration are added, so that one wait_clear has all three to remove.
  ctx->run.points[0] = 60;
  ctx->run.points[1] = 80;
  ctx->run.pointCount = 2;
  ctx->wait.syncDuration = 20;
  Call("wait_clear");
  EXPECT_EQ(ctx->run.pointCount, 0u) << "every script point goes";
  EXPECT_EQ(ctx->run.points[1], 0u);
  EXPECT_EQ(ctx->wait.duration, 0u);
  EXPECT_EQ(ctx->wait.syncDuration, 0u);
  Call("wait_is_clear");
  EXPECT_EQ(ctx->memory.registers[0], 1) << "a wait was running";
  // Both durations are already 0 at this second clear, so the getter must now give 0.
  Call("wait_clear");
  Call("wait_is_clear");
  EXPECT_EQ(ctx->memory.registers[0], 0) << "none was";
}

}  // namespace
