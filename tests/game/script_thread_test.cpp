// The script thread and engine messages as a game runs them: the thread's
// commands with the frame driver's runs, the message routine fetching what
// the engine posted, and the window-mode pair the demo's routine uses.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/engine_messages.h"
#include "core/interpreter.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

using advtest::GameFiles;
using advtest::GameRun;
using advtest::HeadlessGame;
using advtest::Sandbox;

// An empty command slot made into "wait for the next frame".
u32 ThreadTestYield(GameContext& ctx) noexcept {
  ctx.run.yield.store(1);
  return 1;
}

bool Busy(const GameContext& c) { return c.run.workMode.load() != 0 || c.workerBusy.load() != 0; }

using FramePairs = std::vector<std::pair<i32, i32>>;

// Two words as every frame after the loading one left them.
void WatchEachFrame(HeadlessGame& game, FramePairs& seen, std::pair<i32, i32> (*words)(const GameContext&)) {
  game.after = [&seen, words](GameTaskData& t, u32 frame) {
    if (frame > 1) seen.push_back(words(t.ctx));
  };
}

class ScriptThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  GameRun Run(const GameFiles& files, int frames, HeadlessGame& game) {
    advtest::WriteGame(box, files);
    return game.Run(frames);
  }

  Sandbox box;
  advtest::ScopedCommand yield{7, 0, ThreadTestYield};
};

// ---------------------------------------------------------------- script thread

// temp[0] counts the thread's runs, user[0] the main script's frames; the
// main script holds the thread once it has run six frames.
const char kCounterThread[] =
    "    create_thread thread\n"
    "main:\n"
    "    r3 = get_script_thread_id\n"
    "    mov r4, 9\n"
    "    mov temp[r4], r3\n"
    "    add user[r0], 1\n"
    "    mov r4, user[r0]\n"
    "    eq r4, 6\n"
    "    jz main_wait, r4\n"
    "    r7 = enable_thread 0\n"
    "    mov r4, 10\n"
    "    mov temp[r4], r7\n"
    "main_wait:\n"
    "    call 0x00070000\n"
    "    jmp main\n"
    "thread:\n"
    "    mov r5, 0\n"
    "    add temp[r5], 1\n"
    "    r6 = get_script_thread_id\n"
    "    mov r5, 8\n"
    "    mov temp[r5], r6\n"
    "    r6 = get_thread\n"
    "    mov r5, 11\n"
    "    mov temp[r5], r6\n"
    "    ret\n";

TEST_F(ScriptThreadTest, TheThreadRunsEachFrameBeforeTheMainScriptUntilItIsHeld) {
  GameFiles files = GameFiles::Assemble(kCounterThread);
  HeadlessGame game(box);
  FramePairs seen;  // {thread runs, main frames}
  WatchEachFrame(game, seen,
                 [](const GameContext& c) { return std::pair(c.memory.TempMemory[0], c.memory.UserMemory[0]); });
  GameRun run = Run(files, 10, game);

  ASSERT_TRUE(run.released);
  // Frame 2 creates the thread after its turn has passed; from frame 3 on it
  // runs in every frame, until the main script holds it in frame 7.
  const FramePairs expected = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}};
  EXPECT_EQ(seen, expected);
  const GameContext& c = run.last->ctx;
  EXPECT_EQ(c.memory.TempMemory[10], 1) << "enable_thread gives the old setting";
  EXPECT_EQ(c.memory.TempMemory[8], 1) << "the thread's own id";
  EXPECT_EQ(c.memory.TempMemory[9], 0) << "the main script's id";
  EXPECT_EQ(c.memory.TempMemory[11], static_cast<i32>(c.thread.label)) << "get_thread: the label number";
  EXPECT_NE(c.thread.label, 0u);
  EXPECT_EQ(c.thread.exists, 1u);
  EXPECT_EQ(c.thread.enabled, 0u);
  EXPECT_EQ(c.thread.depth, 0u);
  EXPECT_EQ(advtest::LogCount(10, "enable_thread 0"), 1);
  EXPECT_EQ(advtest::LogCount(10, "create_thread " + std::to_string(c.thread.label)), 1);
}

// A thread that ends itself returns with its block already zeroed: the depth
// stays 0 and the thread created again runs again the next frame, while the
// main script still runs as the main script.
TEST_F(ScriptThreadTest, AThreadThatEndsItselfCanBeCreatedAgain) {
  GameFiles files = GameFiles::Assemble(
      "main:\n"
      "    create_thread thread\n"
      "    add user[r0], 1\n"
      "    r3 = get_script_thread_id\n"
      "    add user[r3], 10\n"  // user[0] would grow by 11 in thread state
      "    call 0x00070000\n"
      "    jmp main\n"
      "thread:\n"
      "    mov r5, 0\n"
      "    add temp[r5], 1\n"
      "    exit_thread\n"
      "    ret\n");
  HeadlessGame game(box);
  FramePairs seen;  // {thread runs, depth}
  WatchEachFrame(game, seen, [](const GameContext& c) {
    return std::pair(c.memory.TempMemory[0], static_cast<i32>(c.thread.depth));
  });
  GameRun run = Run(files, 7, game);

  ASSERT_TRUE(run.released);
  const FramePairs expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(run.last->ctx.memory.UserMemory[0], 6 * 11) << "six main frames, each in the main state";
  EXPECT_EQ(advtest::LogCount(10, "exit_thread"), 5);
}

// ---------------------------------------------------------------- engine messages

// The routine takes every posted slot with its param into temp[20..], and
// asks for the param of a slot that does not exist.
const char kMessageGame[] =
    "    create_message message\n"
    "main:\n"
    "    add user[r0], 1\n"
    "    call 0x00070000\n"
    "    jmp main\n"
    "message:\n"
    "    mov r1, 1\n"
    "    add user[r1], 1\n"
    "    mov r5, 20\n"
    "next:\n"
    "    r3 = get_message\n"
    "    r4 = get_message_param r3\n"
    "    mov temp[r5], r3\n"
    "    add r5, 1\n"
    "    mov temp[r5], r4\n"
    "    add r5, 1\n"
    "    mov r6, r3\n"
    "    eq r6, -1\n"
    "    jz next, r6\n"
    "    r4 = get_message_param 8\n"
    "    mov r5, 30\n"
    "    mov temp[r5], r4\n"
    "    ret\n";

TEST_F(ScriptThreadTest, TwoPostsInOneFrameRunTheRoutineOnceAndComeLowestFirst) {
  GameFiles files = GameFiles::Assemble(kMessageGame);
  HeadlessGame game(box);
  FramePairs seen;  // {main frames, routine runs}
  WatchEachFrame(game, seen,
                 [](const GameContext& c) { return std::pair(c.memory.UserMemory[0], c.memory.UserMemory[1]); });
  game.before = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) AdvMessagePost(t.ctx, 5, 55);  // create_message clears it
    if (frame == 4) {
      AdvMessagePost(t.ctx, 2, 22);
      AdvMessagePost(t.ctx, 1, 11);
    }
    if (frame == 2) t.ctx.memory.TempMemory[30] = 0x7777;
  };
  GameRun run = Run(files, 6, game);

  ASSERT_TRUE(run.released);
  const FramePairs expected = {{1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 1}};
  EXPECT_EQ(seen, expected) << "frame 3 has nothing to deliver; frame 4 runs only the routine, once";
  const i32* temp = run.last->ctx.memory.TempMemory;
  // Each get_message_param came after get_message had cleared the slot.
  EXPECT_EQ(std::vector<i32>(temp + 20, temp + 26), (std::vector<i32>{1, 11, 2, 22, -1, 0}));
  EXPECT_EQ(temp[30], 0) << "a slot outside 0..7 gives 0";
  EXPECT_EQ(advtest::LogCount(0, "get_message_param: no message slot 8"), 1);
  EXPECT_EQ(advtest::LogCount(0, "get_message_param: no message slot -1"), 1);
  EXPECT_EQ(advtest::LogCount(10, "get_message  0x0001"), 1);
  EXPECT_EQ(advtest::LogCount(10, "get_message_param  0x00000016"), 1);
  const MessageBlock& m = run.last->ctx.messages;
  for (u32 slot = 0; slot < kMessageSlots; ++slot) EXPECT_EQ(m.slots[slot].posted, 0u) << slot;
  EXPECT_EQ(m.slots[5].param, 0u) << "the post before create_message was cleared";
  EXPECT_EQ(m.pending, 0u);
}

// The routine would move the position under the block: a post made while it
// runs is delivered in the first frame after async_end, not before.
TEST_F(ScriptThreadTest, APostDuringTheAsynchronousBlockWaitsForItsEnd) {
  GameFiles files = GameFiles::Assemble(
      "    create_message message\n"
      "    async_begin\n"
      "    mov r2, 0\n"
      "spin:\n"
      "    add r2, 1\n"
      "    mov r6, r2\n"
      "    lt r6, 200\n"
      "    jz spun, r6\n"
      "    jmp spin\n"
      "spun:\n"
      "    async_end\n"
      "main:\n"
      "    add user[r0], 1\n"
      "    call 0x00070000\n"
      "    jmp main\n"
      "message:\n"
      "    mov r1, 1\n"
      "    add user[r1], 1\n"
      "    ret\n");
  HeadlessGame game(box);
  std::vector<bool> busyAtStart;
  std::vector<i32> routineRuns;
  bool posted = false;
  u32 postFrame = 0;
  game.before = [&](GameTaskData& t, u32 frame) {
    busyAtStart.push_back(Busy(t.ctx));
    if (!posted && Busy(t.ctx)) {
      AdvMessagePost(t.ctx, 1, 0);
      posted = true;
      postFrame = frame;
    }
  };
  game.after = [&](GameTaskData& t, u32) { routineRuns.push_back(t.ctx.memory.UserMemory[1]); };
  GameRun run = Run(files, 40, game);

  ASSERT_TRUE(run.released);
  ASSERT_TRUE(posted) << "the block never ran across a frame";
  u32 firstFree = 0;
  for (u32 f = postFrame; f <= busyAtStart.size(); ++f) {
    if (!busyAtStart[f - 1]) {
      firstFree = f;
      break;
    }
  }
  ASSERT_GT(firstFree, postFrame + 1) << "the block spans more than the frame of the post";
  for (u32 f = postFrame; f < firstFree; ++f) EXPECT_EQ(routineRuns[f - 1], 0) << "frame " << f;
  EXPECT_EQ(routineRuns[firstFree - 1], 1) << "delivered in frame " << firstFree;
  EXPECT_EQ(routineRuns.back(), 1);
  EXPECT_EQ(run.last->ctx.memory.UserMemory[0], static_cast<i32>(busyAtStart.size() - firstFree));
}

// ---------------------------------------------------------------- window mode

TEST_F(ScriptThreadTest, SetWindowModeKeepsTheModeAndSwitchesTheWindow) {
  struct Case {
    const char* name;
    i32 mode;
    u32 changesOn;  // QelWindowChangeEnable
    u32 window;     // what the window reports after it
  };
  // Switched off, the window stays as the first command left it; the
  // setting still keeps what the script chose, as the next system-data
  // write puts the window's own mode back into it.
  const Case cases[] = {{"full screen", 1, 1, 1}, {"windowed again", 0, 1, 0}, {"changes switched off", 1, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QelWindowChangeEnable(1);
    GameFiles files = GameFiles::Assemble("    set_window_mode " + std::to_string(1 - k.mode) +
                                          "\n"
                                          "    set_window_mode " +
                                          std::to_string(k.mode) +
                                          "\n"
                                          "    r3 = get_window_mode\n"
                                          "    mov r4, 0\n"
                                          "    mov user[r4], r3\n"
                                          "loop:\n"
                                          "    call 0x00070000\n"
                                          "    jmp loop\n");
    HeadlessGame game(box);
    i32 setting = -1;
    u32 window = 9;
    game.before = [&](GameTaskData&, u32 frame) {
      if (frame == 2 && k.changesOn == 0) QelWindowChangeEnable(0);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame != 2) return;
      setting = t.settings.word[kSettingWindowMode];
      window = QelCheckWindowMode();
    };
    GameRun run = Run(files, 3, game);
    QelWindowChangeEnable(1);
    ASSERT_TRUE(run.released);
    EXPECT_EQ(setting, k.mode) << "settings word 2";
    EXPECT_EQ(window, k.window);
    EXPECT_EQ(run.last->ctx.memory.UserMemory[0], k.mode) << "get_window_mode reads the setting back";
  }
}

}  // namespace
