// The skip and auto commands: the modes and their buttons, the settings,
// the advance bits the script reads, the cancels and their snapshots; the
// scene skip that runs the script within its command, nested runs and their
// word budget; and scene and history skips in a running game.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/core_hooks.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/system_data.h"
#include "graphics/draw_queue.h"
#include "platform/qel/qel_debug.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/script_builder.h"
#include "text/text_window_record.h"
#include "ui/button_fixture.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Imm;
using advtest::Reg;
using advtest::ScriptBuilder;

// ---- the commands, called directly ----------------------------------------------

// Counts what the cancels ask of the save floor.
struct HookCounts {
  u32 writes = 0;
  u32 resumes = 0;
  // The resume position is kept as it stood when the snapshot was written, since a later look at
  // the context could not show that it was set in time.
  u32 resumePcAtWrite = 0;
};
// The counters are global because the hooks are lambdas without captures and cannot reach the
// fixture.
HookCounts g_hookCounts;

// Runs the commands on the button fixture with the two snapshot hooks replaced by counters, so a
// cancel can be watched without any save data. The hooks are global and are put back afterwards.
class SkipCommandTest : public buttontest::ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    // A fatal failure in the base class leaves just that function, so the rest of this set-up has
    // to be skipped by hand.
    if (HasFatalFailure()) return;
    saved = g_coreHooks;
    g_hookCounts = {};
    g_coreHooks.snapshotWrite = [](GameContext& c) noexcept {
      ++g_hookCounts.writes;
      g_hookCounts.resumePcAtWrite = c.save.resumePc;
    };
    // Returning true tells the cancel that the resume worked.
    g_coreHooks.snapshotResume = [](GameContext&) noexcept {
      ++g_hookCounts.resumes;
      return true;
    };
    // Without a button group, a mode command has no sprites to change. The tests about buttons set
    // their own group.
    ctx->text.buttonGroup = kTextNoButtonGroup;
    // The log is cleared last, so lines from the set-up do not count in a test.
    qel::LogClear();
  }
  void TearDown() override {
    g_coreHooks = saved;
    ButtonFixture::TearDown();
  }
  // A command without arguments; its result.
  i32 Result(const char* name) {
    // The result goes to the register that resultIndex names. The odd start value makes a command
    // that writes no result stand out, as neither 0 nor 1 nor a mask equals it.
    ctx->memory.resultIndex = 3;
    ctx->memory.registers[3] = -12345;
    EXPECT_EQ(Call(name, {}), 1u);
    return ctx->memory.registers[3];
  }

  CoreHooks saved;
};

TEST_F(SkipCommandTest, TheCancelsSnapshotAndResumeOnlyARunningSkip) {
  struct Case {
    const char* name;
    const char* command;
    u32 scene, history, lock;
    u32 snapshots;  // writes and resumes
    u32 sceneAfter, historyAfter;
    const char* line;  // on channel 10; null none
  };
  // A cancel acts on its own kind of skip and leaves the other one running. The lock keeps the
  // snapshot from being written and resumed, but the skip ends and is logged all the same.
  const Case cases[] = {
      {"NoSceneSkip", "cancel_scene_skip", 0, 0, 0, 0, 0, 0, nullptr},
      {"OnlyAHistorySkip", "cancel_scene_skip", 0, 1, 0, 0, 0, 1, nullptr},
      {"SceneSkip", "cancel_scene_skip", 1, 0, 0, 1, 0, 0, "cancel scene skip"},
      {"SceneSkipLocked", "cancel_scene_skip", 1, 0, 1, 0, 0, 0, "cancel scene skip"},
      {"NoHistorySkip", "cancel_history_skip", 1, 0, 0, 0, 1, 0, nullptr},
      {"HistorySkip", "cancel_history_skip", 0, 1, 0, 1, 0, 0, "cancel history skip"},
      {"HistorySkipLocked", "cancel_history_skip", 0, 1, 1, 0, 0, 0, "cancel history skip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    g_hookCounts = {};
    ctx->flags.sceneSkip = c.scene;
    ctx->flags.historySkip = c.history;
    ctx->save.savePointLock = c.lock;
    // The two positions start out different, so the 64 seen by the write hook proves that the
    // command's position was copied before the write and not after it.
    ctx->save.resumePc = 0;
    ctx->run.pc = 64;
    EXPECT_EQ(Call(c.command, {}), 1u);
    EXPECT_EQ(g_hookCounts.writes, c.snapshots);
    EXPECT_EQ(g_hookCounts.resumes, c.snapshots);
    if (c.snapshots != 0) {
      EXPECT_EQ(g_hookCounts.resumePcAtWrite, 64u) << "the resume goes on after the command";
    }
    EXPECT_EQ(ctx->flags.sceneSkip, c.sceneAfter);
    EXPECT_EQ(ctx->flags.historySkip, c.historyAfter);
    if (c.line != nullptr) {
      EXPECT_TRUE(HasLine(10, c.line)) << Lines(10);
    } else {
      // A cancel with nothing to end must leave the channel empty, not just lack the usual line.
      EXPECT_TRUE(advtest::LogUtf8(10).empty()) << Lines(10);
    }
  }
}

TEST_F(SkipCommandTest, AdvSkipSetGivesTheAdvanceBitsWithTheSceneSkipWinning) {
  struct Case {
    u32 scene, history;
    u32 bits;
    const char* line;
  };
  // Each mask has all bits set but one: FFFFFFDF lacks 20H for the scene skip, and FFFFFFEF lacks
  // 10H for the history skip. With both running, the first is given. A null line here means the
  // log is not compared, unlike in the table above.
  for (const Case& c : {Case{1, 1, 0xFFFFFFDFu, "adv_skip_set FFFFFFDFH"}, Case{1, 0, 0xFFFFFFDFu, nullptr},
                        Case{0, 1, 0xFFFFFFEFu, "adv_skip_set FFFFFFEFH"}, Case{0, 0, 0, "adv_skip_set 0H"}}) {
    SCOPED_TRACE(testing::Message() << c.scene << c.history);
    qel::LogClear();
    ctx->flags.sceneSkip = c.scene;
    ctx->flags.historySkip = c.history;
    // The register is signed, so the mask comes back as a negative number and is cast before the
    // comparison.
    EXPECT_EQ(static_cast<u32>(Result("adv_skip_set")), c.bits);
    if (c.line != nullptr) {
      EXPECT_TRUE(HasLine(10, c.line)) << Lines(10);
    }
  }
}

TEST_F(SkipCommandTest, HistorySkipSetsItsTargetAndIsHistorySkipReadsIt) {
  EXPECT_EQ(Result("is_history_skip"), 0);
  ASSERT_EQ(Call("history_skip", {0x1A4}), 1u);
  EXPECT_EQ(ctx->flags.historySkip, 1u);
  // The target is stored as given; the log prints it in hex without a prefix.
  EXPECT_EQ(ctx->flags.historySkipTarget, 0x1A4u);
  EXPECT_TRUE(HasLine(10, "history_skip 1a4")) << Lines(10);
  EXPECT_EQ(Result("is_history_skip"), 1);
}

TEST_F(SkipCommandTest, SkipSetOnUnreadTextKeepsTheModeAndPostsMessage1) {
  // Without a game the skip-unread setting reads 0.
  ctx->text.textRead = 0;
  // A refusal is still a command that ran, hence the result of 1. It shows in the unchanged mode
  // and in the message posted to slot 1.
  ASSERT_EQ(Call("skip_set", {1}), 1u);
  EXPECT_EQ(ctx->flags.skipMode, 0u);
  EXPECT_EQ(ctx->messages.slots[1].posted, 1u);
  EXPECT_EQ(ctx->messages.slots[1].param, 0u);
  EXPECT_EQ(ctx->messages.pending, 1u);
  EXPECT_TRUE(HasLine(10, "cancel skip_set")) << Lines(10);
  EXPECT_FALSE(HasLine(10, "skip_set 1")) << Lines(10);

  // Clearing the messages makes the zeros below speak for the next commands and not for the
  // refusal before them.
  ctx->messages = {};
  ASSERT_EQ(Call("skip_set", {0}), 1u);
  EXPECT_EQ(ctx->messages.pending, 0u) << "switching off always goes through";
  // With the text marked as read, the same command that was refused above goes through and posts
  // nothing.
  ctx->text.textRead = 1;
  ASSERT_EQ(Call("skip_set", {1}), 1u);
  EXPECT_EQ(ctx->flags.skipMode, 1u) << "on read text";
  EXPECT_EQ(ctx->messages.pending, 0u);
  EXPECT_TRUE(HasLine(10, "skip_set 1")) << Lines(10);
  EXPECT_EQ(Result("skip_is"), 1);
  EXPECT_TRUE(HasLine(10, "[40]skip_is")) << Lines(10);
}

TEST_F(SkipCommandTest, TheModeButtonsShowTheModesCell) {
  // Group 0 is the text window's; button 4 is its skip button (style 1),
  // button 5 its auto button (style 3).  Cells are 20 high.
  ASSERT_EQ(Call("btn_init", {0, buttontest::kNone, buttontest::kNone}), 1u);
  ASSERT_EQ(Make(0, 4), 1u);
  ASSERT_EQ(Make(0, 5), 1u);
  AdvDrawQueueFlush(*ctx);
  // Entry 0 is the button that skip_set changes and entry 1 the one of auto_set.
  G(0).styleButtons[0] = 4;
  G(0).styleButtons[1] = 5;
  ctx->text.buttonGroup = 0;
  ctx->text.textRead = 1;
  struct Step {
    const char* command;
    i64 value;
    u32 skipMode, autoMode;
    i32 skipCell, autoCell;
  };
  // The steps build on each other, as each leaves its modes to the next. The value's low byte
  // decides: 256 is 100H with a low byte of 0 and switches off, while 101H switches on. The auto
  // steps leave the skip mode as it was.
  const Step steps[] = {
      {"skip_set", 1, 1, 0, 3, 0}, {"skip_set", 256, 0, 0, 0, 0}, {"skip_set", 0x101, 1, 0, 3, 0},
      {"auto_set", 1, 1, 1, 3, 3}, {"auto_set", 0, 1, 0, 3, 0},   {"skip_set", 0, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.command << " " << s.value);
    ASSERT_EQ(Call(s.command, {s.value}), 1u);
    EXPECT_EQ(ctx->flags.skipMode, s.skipMode);
    EXPECT_EQ(ctx->flags.autoMode, s.autoMode);
    // The shown cell can be read from the top of the sprite's source rectangle: cell 3 starts at 3
    // * 20 = 60, cell 0 at 0.
    EXPECT_EQ(Info(SpriteOf(0, 4)).rectT, s.skipCell * 20);
    EXPECT_EQ(Info(SpriteOf(0, 5)).rectT, s.autoCell * 20);
  }
  EXPECT_EQ(Result("auto_is"), 0);
  EXPECT_TRUE(HasLine(10, "skip_set 256")) << Lines(10);
  EXPECT_TRUE(HasLine(10, "auto_set 1")) << Lines(10);
  EXPECT_TRUE(advtest::LogUtf8(16).empty()) << Lines(16);
}

TEST_F(SkipCommandTest, AModeWithoutItsButtonLogsWhy) {
  ASSERT_EQ(Call("btn_init", {1, buttontest::kNone, buttontest::kNone}), 1u);
  ctx->text.textRead = 1;
  struct Case {
    const char* name;
    u32 group;
    i32 styleButton;  // of both styles in group 1; the group has no buttons
    const char* command;
    u32 channel;
    const char* line;
  };
  // Both the constant and FFFFH count as no group, which gives a plain line on channel 10. A group
  // that names button 7, which was not made, gives the warning on channel 16 instead.
  const Case cases[] = {
      {"SkipWithoutAGroup", kTextNoButtonGroup, -1, "skip_set", 10, "not skip button"},
      {"AutoWithoutAGroup", 0xFFFF, -1, "auto_set", 10, "not auto button"},
      {"SkipButtonWithoutASprite", 1, 7, "skip_set", 16, "*Warnning skip_set SpriteIcon is NULL !!"},
      {"AutoButtonWithoutASprite", 1, 7, "auto_set", 16, "*Warnning auto_set SpriteIcon is NULL !!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    ctx->text.buttonGroup = c.group;
    // Both entries get the same button, so one column of the table serves either command.
    G(1).styleButtons[0] = c.styleButton;
    G(1).styleButtons[1] = c.styleButton;
    ASSERT_EQ(Call(c.command, {1}), 1u);
    EXPECT_TRUE(HasLine(c.channel, c.line)) << Lines(c.channel);
    EXPECT_TRUE(HasLine(10, std::string(c.command) + " 1")) << "the mode is set all the same: " << Lines(10);
  }
  // A group without a button of the style: nothing to show, nothing logged.
  qel::LogClear();
  G(1).styleButtons[0] = -1;
  ctx->text.buttonGroup = 1;
  ASSERT_EQ(Call("skip_set", {1}), 1u);
  // The whole channel is compared, so a stray "not skip button" line would fail here.
  EXPECT_EQ(advtest::LogUtf8(10), std::vector<std::string>{"skip_set 1"});
  EXPECT_TRUE(advtest::LogUtf8(16).empty());
}

// ---- a scene skip's run within its command ----------------------------------------

std::vector<u32> g_runningSeen;
// Notes how many runs are active at the point in the script where it is called. The list is global
// because a command is a plain function.
u32 RecordRunning(GameContext& ctx) noexcept {
  g_runningSeen.push_back(ctx.run.running.load());
  return 1;
}

// Runs small scripts with two extra commands: 7:0 yields and 7:1 records the nesting. The scripts
// start with empty hooks, so a cancel just ends the skip and the script goes on behind it.
class SceneSkipRunTest : public ::testing::Test {
 protected:
  // Core alone: the cancels find no snapshot to go back to.
  void SetUp() override {
    qel::LogClear();
    g_runningSeen.clear();
    saved = g_coreHooks;
    g_coreHooks = CoreHooks{};
  }
  void TearDown() override { g_coreHooks = saved; }
  CoreHooks saved;
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  advtest::ScopedCommand probe{7, 1, RecordRunning};
};

TEST_F(SceneSkipRunTest, TheCallerStopsWhenTheRunWithinTheCommandStoppedOnAYield) {
  // The first probe runs in the caller and sees 1. The two others run inside the command's own run
  // and see 2. The first yield is passed over, as the skip is on; the second comes after the
  // cancel and stops the inner run, and the caller must stop with it.
  ScriptBuilder b;
  b.Call(7, 1)
      .Push(Imm(1))
      .Call("scene_skip")
      .Call(7, 1)  // within scene_skip's run
      .Call(7, 0)  // a yield, ignored while skipping
      .Mov(Reg(2), Imm(1))
      .Call("cancel_scene_skip")  // without a snapshot to go back to, it goes on
      .Call(7, 1)
      .Call(7, 0)  // this yield ends the run within the command, and the caller's
      .Label("after")
      .Mov(Reg(3), Imm(1));
  advtest::LoadedScript s(b.Build());
  s.Frame();
  EXPECT_EQ(g_runningSeen, (std::vector<u32>{1, 2, 2})) << "running counts the nested runs";
  EXPECT_EQ(s.reg(2), 1);
  // Had the caller gone on after the command returned, it would have run the line behind the label
  // a frame too early.
  EXPECT_EQ(s.reg(3), 0) << "the caller did not run on past the yield";
  EXPECT_EQ(s.pc(), s.label("after"));
  EXPECT_EQ(s.ctx().run.running.load(), 0u);
  // The argument pushed for scene_skip has been taken, and the nested run has left nothing behind.
  EXPECT_EQ(s.ctx().memory.stackCount, 0u);
  EXPECT_EQ(s.ctx().flags.sceneSkip, 0u);
  EXPECT_TRUE(advtest::LogHasLine(10, "scene_skip 1")) << advtest::LogShow(10);
  s.Frame();
  EXPECT_EQ(s.reg(3), 1) << "the next run goes on there";
}

TEST_F(SceneSkipRunTest, ASceneSkipEmptiesTheScriptPoints) {
  ScriptBuilder b;
  b.Push(Imm(1)).Call("scene_skip").Label("held").Mov(Reg(2), Imm(1));
  advtest::LoadedScript s(b.Build());
  RunContext& r = s.ctx().run;
  // Three points are planted right behind the command. If scene_skip left them in place, the run
  // would be held at the label and register 2 would stay 0.
  r.pointCount = 3;
  for (u32 k = 0; k < 3; ++k) r.points[k] = s.label("held");
  s.Frame();
  EXPECT_EQ(r.pointCount, 0u);
  // All slots have to be zero, not just the three that were in use.
  EXPECT_EQ(std::count(r.points, r.points + kScriptPointMax, 0u), static_cast<long>(kScriptPointMax));
  EXPECT_EQ(s.reg(2), 1) << "no point held the run";
}

TEST_F(SceneSkipRunTest, SceneSkipsStartedFromTheirOwnRunNestAFewDeepAndShareOneWordBudget) {
  // Each pass starts a scene skip from within the last one's run, for ever.
  ScriptBuilder b;
  // A pass is five words: the probe, the add, the push, the command and the jump. Register 1
  // counts the passes.
  b.Label("again").Call(7, 1).Add(Reg(1), Imm(1)).Push(Imm(1)).Call("scene_skip").Jmp("again");
  advtest::LoadedScript s(b.Build());
  constexpr u32 kBudget = 400;
  // 400 words at five a pass make 80 passes, shared by all nested runs. With a budget for each
  // run, the count could go far beyond the 81 allowed below.
  s.ctx().wordBudget = kBudget;
  s.Frame();
  ASSERT_FALSE(g_runningSeen.empty());
  EXPECT_EQ(*std::max_element(g_runningSeen.begin(), g_runningSeen.end()), 4u) << "four runs deep at most";
  EXPECT_LE(s.reg(1), static_cast<i32>(kBudget / 5) + 1) << "every pass costs five words of the one budget";
  EXPECT_GT(s.reg(1), static_cast<i32>(kBudget / 5) - 5);
  EXPECT_EQ(s.ctx().run.running.load(), 0u);
  // The budget may stop the run between an argument's push and its command,
  // which the next run then takes; the nested runs leave nothing.
  EXPECT_LE(s.ctx().memory.stackCount, 1u);
  // At the fourth level a further scene_skip starts no deeper run and logs a line instead. The
  // script then loops on in that run until the words are used up.
  EXPECT_GE(advtest::LogCount(0, "scene_skip nests 4 runs deep"), 1) << advtest::LogShow(0);
  EXPECT_EQ(advtest::LogCount(0, "without yielding"), 1) << "the budget runs out once: " << advtest::LogShow(0);
}

// ---- in a running game ------------------------------------------------------------

constexpr char kInit[] = "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n";

// A copy of the state after one frame. The strings and numbers are taken out of the context
// because the next frame changes it.
struct Seen {
  u32 frame;
  i32 user[4];
  u32 sceneSkip, historySkip;
  u32 pc;
  u32 textState;
  std::string body;
  u32 selectShown;
};

// Plays an assembled script in a headless game and keeps one record a frame. The frames count from
// 1, so seen[1] is frame 2, the frame in which the script commands under test run.
class SkipGameTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // The game's state after every frame; `before` runs before each.
  std::vector<Seen> Run(const std::string& body, u32 frames, std::function<void(GameTaskData&, u32)> before = {},
                        const std::string& input = "") {
    // The assembled files stay in the fixture, so labels can be looked up after the run. The text
    // window set-up stands before the body and is part of the offsets.
    files = GameFiles::Assemble(kInit + body);
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t, frame);
    };
    std::vector<Seen> seen;
    game.after = [&](GameTaskData& t, u32 frame) {
      const GameContext& c = t.ctx;
      Seen s{frame, {}, c.flags.sceneSkip, c.flags.historySkip, c.run.pc, c.text.state, c.text.body, c.select.shown};
      // Only the first four user words are kept, which the scripts use as marks to show how far
      // they came.
      std::copy_n(c.memory.UserMemory, 4, s.user);
      seen.push_back(s);
    };
    // The result holds the last context and the frame count, which a test needs when the game ends
    // before the frames asked for.
    run = game.Run(static_cast<int>(frames));
    return seen;
  }
  // Where a label of the last script is.
  u32 At(const std::string& label) const { return kScriptBase + files.labels.at(label); }

  advtest::Sandbox box;
  GameFiles files;
  advtest::GameRun run;
  // The scripts reach this command as "call 0x00070000": group 7, number 0.
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
};

// Texts 0 ("one") and 2 ("three") have been read, text 1 ("two") not; a
// yield and the texts lie between the marks user[0..3].
std::string MarkedTexts(const std::string& start) {
  // A mark is set before the first text, after it, after the yield and after the last text. The
  // four words thus tell which of these the script has passed.
  return start +
         "    mov r0, 0\n"
         "    mov user[r0], 1\n"
         "    text 0x0FFFFFFF, 0x0FFFFFFF, \"one\", 0\n"
         "    mov r0, 1\n"
         "    mov user[r0], 1\n"
         "    call 0x00070000\n"
         "    mov r0, 2\n"
         "    mov user[r0], 1\n"
         "two:\n"
         "    text 0x0FFFFFFF, 0x0FFFFFFF, \"two\", 0\n"
         "three:\n"
         "    text 0x0FFFFFFF, 0x0FFFFFFF, \"three\", 0\n"
         "    mov r0, 3\n"
         "    mov user[r0], 1\n";
}
void ReadOneAndThree(GameTaskData& t, u32 frame) {
  // The flags are set right before the frame in which the script runs, so the skip in that frame
  // already finds them.
  if (frame != 2) return;
  AdvReadFlagSet(t.ctx, 0);
  AdvReadFlagSet(t.ctx, 2);
}

TEST_F(SkipGameTest, SceneSkip0RunsWithinTheCommandToTheFirstUnreadText) {
  // The skip passes the read text 0 and the yield, then meets the unread text 1. Marks 0 to 2 are
  // set and mark 3 is not, all within frame 2.
  const auto seen = Run(MarkedTexts("    scene_skip 0\n"), 8, ReadOneAndThree);
  ASSERT_GE(seen.size(), 7u);
  const Seen& f2 = seen[1];
  ASSERT_EQ(f2.frame, 2u);
  EXPECT_EQ(std::vector<i32>(f2.user, f2.user + 4), (std::vector<i32>{1, 1, 1, 0}))
      << "the text read and the yield were passed in the command's frame";
  EXPECT_EQ(f2.sceneSkip, 0u) << "the unread text ended the skip";
  // The position lies between the two labels and not on the first, as the arguments of the text
  // have been passed already.
  EXPECT_GT(f2.pc, At("two")) << "and holds the script at its command word";
  EXPECT_LT(f2.pc, At("three"));
  EXPECT_EQ(seen[2].body, "two") << "shown in the next frame";
  EXPECT_NE(seen[6].textState, 0u) << "and waiting";
  EXPECT_EQ(seen[6].user[3], 0);
  EXPECT_TRUE(advtest::LogHasLine(10, "scene_skip 0")) << advtest::LogShow(10);
  EXPECT_EQ(advtest::LogCount(10, "cancel scene skip text"), 1);
}

TEST_F(SkipGameTest, SceneSkip1PassesUnreadTextToTheCodeEnd) {
  const auto seen = Run(MarkedTexts("    scene_skip 1\n"), 8, ReadOneAndThree);
  ASSERT_NE(run.last, nullptr);
  // The script has no idle loop, so running through all of it ends the game. The marks are read
  // from the last context for that reason.
  EXPECT_EQ(run.frames, 2u) << "the script ran off its end in the command's frame, and the game ended";
  const i32* user = run.last->ctx.memory.UserMemory;
  EXPECT_EQ(std::vector<i32>(user, user + 4), (std::vector<i32>{1, 1, 1, 1}));
  EXPECT_EQ(advtest::LogCount(10, "cancel scene skip text"), 0);
}

TEST_F(SkipGameTest, SceneSkip1StopsAtAChoiceAndTheChoiceWaitsThere) {
  // The picture is a white strip of 100 x 320 pixels, eight cells of 40 one below the other.
  const std::string strip = advtest::PngBytes(std::vector<u32>(100 * 40 * 8, 0xFFFFFFFFu), 100, 40 * 8);
  // The file has to be in the game's folder before the run, as the script names it in select_init.
  box.writeGameFile("item.pgd", advtest::PgdBytes('1', 0, 0, 100, 40, nullptr, strip));
  const auto seen =
      Run("    select_init @\"item\", 0x404040, 0xFF0000, 0x00FF00\n"
          "    scene_skip 1\n"
          "    mov r0, 0\n"
          "    mov user[r0], 1\n"
          "    text 0x0FFFFFFF, 0x0FFFFFFF, \"unread\", 0\n"
          "    mov r0, 1\n"
          "    mov user[r0], 1\n"
          "choice:\n"
          "    select 0\n"
          "    select_item \"A\", pickA, 100, 100, 3, 0\n"
          "    end_select\n"
          "pickA:\n"
          "    mov r0, 2\n"
          "    mov user[r0], 1\n",
          8);
  ASSERT_GE(seen.size(), 7u);
  const Seen& f2 = seen[1];
  // Mark 2 lies behind the choice and stays 0, so the skip went through the unread text but not
  // through the choice.
  EXPECT_EQ(std::vector<i32>(f2.user, f2.user + 3), (std::vector<i32>{1, 1, 0})) << "the unread text was passed";
  EXPECT_EQ(f2.sceneSkip, 0u) << "the choice ended the skip";
  EXPECT_EQ(advtest::LogCount(10, "cancel scene skip select"), 1) << advtest::LogShow(10);
  EXPECT_EQ(seen.back().selectShown, 1u) << "the choice was built after the skip";
  EXPECT_EQ(seen.back().user[2], 0) << "and waits for the player";
}

TEST_F(SkipGameTest, AHistorySkipEndsAtItsTarget) {
  // The target's position is known once the script has been assembled.
  const std::string script =
      "    mov r0, 0\n"
      "    mov user[r0], 1\n"
      "    text 0x0FFFFFFF, 0x0FFFFFFF, \"one\", 0\n"
      "    call 0x00070000\n"
      "    mov r0, 1\n"
      "    mov user[r0], 1\n"
      "target:\n"
      "    mov r0, 2\n"
      "    mov user[r0], 1\n"
      "    text 0x0FFFFFFF, 0x0FFFFFFF, \"two\", 0\n"
      "    mov r0, 3\n"
      "    mov user[r0], 1\n";
  // This first assembly serves just to find the label, with 0 in place of the target. It relies on
  // the command taking the same room for any number, so the label stays put when the real target
  // is filled in.
  files = GameFiles::Assemble(kInit + ("    history_skip 0\n" + script));
  const u32 target = At("target");
  const auto seen = Run("    history_skip " + std::to_string(target) + "\n" + script, 8);
  ASSERT_GE(seen.size(), 7u);
  const Seen& f2 = seen[1];
  // The text and the yield before the target are passed and mark 1 is set. Mark 2 comes right
  // behind the label and must wait for the next frame.
  EXPECT_EQ(std::vector<i32>(f2.user, f2.user + 4), (std::vector<i32>{1, 1, 0, 0}));
  EXPECT_EQ(f2.historySkip, 0u);
  EXPECT_EQ(f2.pc, target);
  char line[64];
  // The log pairs the target with the position where the skip ended. They are equal here because
  // the target was met.
  std::snprintf(line, sizeof line, "history_skip end [%x:%x]", target, target);
  EXPECT_TRUE(advtest::LogHasLine(10, line)) << advtest::LogShow(10);
  EXPECT_EQ(seen[2].user[2], 1) << "the next frame goes on from the target";
  EXPECT_EQ(seen[6].body, "two");
  EXPECT_EQ(seen[6].user[3], 0) << "the text after the target waits as usual";
}

TEST_F(SkipGameTest, AHistorySkipThatCannotMeetItsTargetEndsWhereTheScriptStopped) {
  // A system button starts the skip while a message holds the script, at
  // the very end of the code or before it; the skip has nowhere to go, as
  // fast-forwarding never pops the message's script point.  Or the script
  // starts it and runs off the end of its code, where the game ends.
  const std::string button =
      "    system_btn_set 2, skip, 0\n"
      "    jmp main\n"
      "skip:\n"
      "    history_skip 0x0FFFFFF0\n"
      "    ret\n"
      "main:\n"
      "    text 0x0FFFFFFF, 0x0FFFFFFF, \"last\", 0\n";
  // Put behind the message, these lines make the difference between a script held at its end and
  // one held before it. They also show whether the message was passed.
  const std::string marks = "    mov r0, 0\n    mov user[r0], 1\n";
  struct Case {
    const char* name;
    std::string script;
    const char* where;  // null: the game ends in the skip's frame
  };
  // The first two cases differ only in whether code follows the message, and the reported place
  // changes with it. In the third the skip begins before the message and runs past it, so the mark
  // is set and no unreached target is reported.
  const Case cases[] = {
      {"HeldAtTheEnd", button, "the end of the code"},
      {"HeldBeforeTheEnd", button + marks, "a script point"},
      {"RunningOffTheEnd", "    history_skip 0x0FFFFFF0\n    text 0x0FFFFFFF, 0x0FFFFFFF, \"last\", 0\n" + marks,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    // The wheel input of frame 5 sets off the system button in the first two scripts, when the
    // message is already waiting. The third script has ended in frame 2 and does not get that far.
    const auto seen = Run(c.script, 16, {}, "5 wheel 1\n");
    if (c.where == nullptr) {
      EXPECT_EQ(advtest::LogCount(0, "the script ran off the end of its code"), 1) << advtest::LogShow(0);
      EXPECT_EQ(run.frames, 2u) << "the game ended at the end of its code";
      ASSERT_NE(run.last, nullptr);
      EXPECT_EQ(run.last->ctx.memory.UserMemory[0], 1);
      continue;
    }
    EXPECT_EQ(advtest::LogCount(0, std::string("history_skip target ffffff0 not reached; the skip ends at ") + c.where),
              1)
        << advtest::LogShow(0);
    // Only the front of the line is compared, as the end position differs between the cases.
    EXPECT_EQ(advtest::LogCount(10, "history_skip end [ffffff0:"), 1) << advtest::LogShow(10);
    ASSERT_GE(seen.size(), 12u);
    EXPECT_EQ(seen.back().historySkip, 0u) << "the skip ended";
    EXPECT_EQ(seen.back().body, "last") << "and the message waits";
    // The mark behind the message is still 0, so the failed skip has not carried the script past
    // it.
    EXPECT_EQ(seen.back().user[0], 0);
  }
}

TEST_F(SkipGameTest, SkipUnreadLetsSkipModeStartOnUnreadText) {
  const auto seen =
      Run("    text_set_read_flag 0\n"
          "    set_skip_unread 1\n"
          "    skip_set 1\n"
          "    r1 = get_skip_unread\n"
          "    r2 = skip_is\n"
          "    mov r0, 0\n"
          "    mov user[r0], r1\n"
          "    mov r0, 1\n"
          "    mov user[r0], r2\n"
          "    set_skip_unread 0\n"
          "    skip_set 0\n"
          "    skip_set 1\n"
          "    r2 = skip_is\n"
          "    mov r0, 2\n"
          "    mov user[r0], r2\n"
          "idle:\n"
          "    call 0x00070000\n"
          "    jmp idle\n",
          3);
  ASSERT_GE(seen.size(), 2u);
  // The setting is read back as 1 and the mode starts although the text is unread. After the
  // setting and the mode are switched off, the same skip_set is refused, so the third word is 0
  // and the refusal is logged once.
  EXPECT_EQ(std::vector<i32>(seen[1].user, seen[1].user + 3), (std::vector<i32>{1, 1, 0}));
  EXPECT_EQ(advtest::LogCount(10, "cancel skip_set"), 1);
}

TEST_F(SkipGameTest, AutoTimeIsCappedAt100) {
  struct Case {
    i32 value, stored;
  };
  // Values above 100 are stored as 100, and so is -1, which is not taken as 0. 100 itself and 37
  // pass unchanged.
  const Case cases[] = {{150, 100}, {-1, 100}, {100, 100}, {37, 37}};
  std::string script;
  // Each value is written, read back through the command and put in its own user word, so one run
  // covers the table.
  for (u32 i = 0; i < 4; ++i) {
    script += "    auto_set_time " + std::to_string(cases[i].value) + "\n    r1 = auto_get_time\n    mov r0, " +
              std::to_string(i) + "\n    mov user[r0], r1\n";
  }
  const auto seen = Run(script + "idle:\n    call 0x00070000\n    jmp idle\n", 3);
  ASSERT_GE(seen.size(), 2u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(seen[1].user[i], cases[i].stored) << cases[i].value;
  EXPECT_TRUE(advtest::LogHasLine(10, "auto_get_time  [100]")) << advtest::LogShow(10);
}

}  // namespace
