// Command dispatch: the category table, op_call's handler convention, the
// errors of missing commands, top-level words that are not opcodes, and
// waiting commands that re-run themselves with AdvPcBack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/operands.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/paths.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override { qel::LogClear(); }
};

// Formats an expected log line from the script position after the word read and the code. The
// buffer takes 128 bytes, terminator included, and longer text is cut.
std::string Fmt(const char* f, u32 a, u32 b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

struct Seen {
  std::vector<i32> args;
  u32 resultIndex = 0;
  u32 command = 0;
  bool scriptTrust = false;
};
Seen g_seen;

u32 ThreeArgs(GameContext& ctx) {
  // A braced list is evaluated left to right, so args[0] is the value pushed last.
  g_seen.args = {AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  g_seen.resultIndex = ctx.memory.resultIndex;
  g_seen.command = ctx.run.command;
  g_seen.scriptTrust = win32::CurrentPathTrust() == win32::PathTrust::Script;
  AdvResultSet(ctx, g_seen.args[0] * 100 + g_seen.args[1] * 10 + g_seen.args[2]);
  return 1;
}

}  // namespace

TEST_F(DispatchTest, CategoryTablesHaveTheirSizes) {
  const u32 sizes[] = {67, 92, 21, 19, 11, 13, 48, 65, 41, 14, 3, 31, 26, 14, 6, 47, 135, 4, 12, 5, 3, 3};
  u32 total = 0;
  for (u32 c = 2; c <= 23; ++c) {
    EXPECT_EQ(AdvCommandTableSize(c), sizes[c - 2]) << "category " << c;
    total += AdvCommandTableSize(c);
  }
  // Twelve more than the 668 catalogued commands, because empty slots count here too.
  EXPECT_EQ(total, 680u);
  for (u32 c : {0u, 1u, 24u, 25u, 0xFFFFu}) EXPECT_EQ(AdvCommandTableSize(c), 0u) << c;
  // Index 135 is one past the last slot of category 18, and categories 24 and 1 have no table, so
  // registering has to be refused.
  EXPECT_FALSE(AdvCommandRegister(18, 135, ThreeArgs));
  EXPECT_FALSE(AdvCommandRegister(24, 0, ThreeArgs));
  EXPECT_FALSE(AdvCommandRegister(1, 0, ThreeArgs));
  EXPECT_EQ(CommandWord("async_begin"), 18u << 16 | 28);
  EXPECT_NE(AdvCommandGet(18, 28), nullptr) << "the interpreter's own commands are there";
  EXPECT_EQ(CommandWord("set_thread_resume"), 18u << 16 | 81);
  EXPECT_NE(AdvCommandGet(18, 81), nullptr);
}

TEST_F(DispatchTest, AHandlerPopsItsArgumentsAndWritesTheChosenRegister) {
  ScriptBuilder b;
  // The third number of the call picks the result register. Pushing 1, 2, 3 pops as 3, 2, 1, and 3
  // * 100 + 2 * 10 + 1 = 321 goes into r7.
  b.Push(Imm(1)).Push(Imm(2)).Push(Imm(3)).Call(18, 2, 7);
  LoadedScript s(b.Build());
  ScopedCommand cmd(18, 2, ThreeArgs);
  s.Run();
  EXPECT_EQ(g_seen.args, (std::vector<i32>{3, 2, 1})) << "argument 1 is the value pushed last";
  EXPECT_EQ(s.reg(7), 321);
  EXPECT_EQ(g_seen.resultIndex, 7u);
  EXPECT_EQ(g_seen.command, 18u << 16 | 2);
  EXPECT_TRUE(g_seen.scriptTrust) << "file access inside a command is a script access";
  EXPECT_EQ(win32::CurrentPathTrust(), win32::PathTrust::Trusted);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(DispatchTest, MissingCommandsGiveZeroAndTheInternalErrorLog) {
  struct Case {
    const char* name;
    u32 category, index;
  };
  const std::vector<Case> cases = {
      {"category 24", 24, 0},       {"category 0xFFFF", 0xFFFF, 0}, {"category 0", 0, 0},
      {"category 1", 1, 1},         {"index beyond its table", 18, 135},
      {"index 0xFFFF", 2, 0xFFFF},  {"last category, beyond", 23, 3},
      {"an empty slot", 2, 43},
  };
  // A catalogued command whose handler is not there (emptied here, so that
  // the case does not depend on which commands are built).
  ScopedCommand emptied{2, 43, nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    ScriptBuilder b;
    b.Call(c.category, c.index, 3).Mov(Reg(1), Imm(1));
    LoadedScript s(b.Build());
    s.Run();
    EXPECT_EQ(s.reg(1), 1) << "the script goes on";
    // The call starts at 12 and is three words long, so the position logged is 24 in every case.
    // Category 18, index 135 gives the code 0x00120087.
    EXPECT_EQ(LogUtf8(0), std::vector<std::string>{Fmt("[%u]内部エラー code = [0x%08X]", 24, c.category << 16 | c.index)});
  }
}

TEST_F(DispatchTest, AHandlerThatFailsIsLoggedWithItsCommandWord) {
  ScriptBuilder b;
  b.Mov(Reg(0), Imm(1)).Call(20, 11).Mov(Reg(1), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand cmd(20, 11, [](GameContext&) { return 0u; });
  s.Run();
  EXPECT_EQ(s.reg(1), 1);
  // The mov in front moves the call to 24, so the position after it is 36. A handler fails by
  // returning 0.
  EXPECT_EQ(LogUtf8(0), std::vector<std::string>{Fmt("[%u]内部エラー code = [0x%08X]", 36, 20u << 16 | 11)});
}

TEST_F(DispatchTest, ACommandWordAtTheTopLevelIsLoggedAndSkipped) {
  ScriptBuilder b;
  // Two raw words stand where an instruction should start. Each is skipped by itself: after the
  // mov at 12, the first is read at 24 and logged as 28, the second is logged as 32.
  b.Mov(Reg(0), Imm(1)).Emit(0x00120005).Emit(0).Mov(Reg(1), Imm(2));
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(1), 2);
  const std::string want1 = Fmt("[%u]内部コマンドエラー1 code = [0x%08X]", 28, 0x00120005);
  const std::string want0 = Fmt("[%u]内部コマンドエラー1 code = [0x%08X]", 32, 0);
  EXPECT_EQ(LogUtf8(0), (std::vector<std::string>{want1, want0}));
  EXPECT_EQ(LogUtf8(10), (std::vector<std::string>{want1, want0}));
}

TEST_F(DispatchTest, TheLogTextsAreCp932Bytes) {
  ScriptBuilder b;
  b.Call(24, 0);
  LoadedScript s(b.Build());
  s.Run();
  ASSERT_EQ(qel::LogLines(0).size(), 1u);
  // Compares the raw bytes, where the other tests go through LogUtf8. In the literal a hex escape
  // takes every hex digit that follows, so the space after \x5b has to stay.
  EXPECT_EQ(qel::LogLines(0)[0], "[24]\x93\xe0\x95\x94\x83\x47\x83\x89\x81\x5b code = [0x00180000]");
}

namespace {

int g_waits = 0;
int g_calls = 0;

// Waits g_waits frames before it passes, as a voice or timer wait does.
u32 WaitingCommand(GameContext& ctx) {
  ++g_calls;
  // AdvPcBack puts the position back on the op_call word, or returns 0 while fast-forwarding, and
  // the command then passes in the same frame. Setting yield ends the frame, so the command runs
  // again in the next one. Once g_calls is past g_waits, the && does not call AdvPcBack at all.
  if (g_calls <= g_waits && AdvPcBack(ctx) != 0) ctx.run.yield = 1;
  return 1;
}

}  // namespace

TEST_F(DispatchTest, AWaitingCommandRunsAgainEachFrameUntilItPasses) {
  ScriptBuilder b;
  b.Call(18, 3).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand cmd(18, 3, WaitingCommand);
  g_waits = 3;
  g_calls = 0;
  // With g_waits at 3, calls 1 to 3 step back and call 4 passes, so the add runs in frame 4.
  for (int frame = 1; frame <= 3; ++frame) {
    s.Frame();
    EXPECT_EQ(g_calls, frame);
    EXPECT_EQ(s.pc(), kScriptBase) << "back on its op_call word";
    EXPECT_EQ(s.reg(0), 0);
  }
  s.Frame();
  EXPECT_EQ(g_calls, 4);
  EXPECT_EQ(s.reg(0), 1);
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(DispatchTest, AWaitingCommandPassesAtOnceWhileFastForwarding) {
  struct Case {
    const char* name;
    u32 skipMode, beginSkipKey, sceneSkip, historySkip;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"scene skip on", 0, 0, 1, 0, false},      {"history skip on", 0, 0, 0, 1, false},
      {"both on", 0, 0, 1, 1, false},            {"skip mode only", 1, 0, 0, 0, true},
      {"a kept advance only", 0, 8, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBuilder b;
    b.Call(18, 3).Add(Reg(0), Imm(1));
    LoadedScript s(b.Build());
    ScopedCommand cmd(18, 3, WaitingCommand);
    GameContext& ctx = s.ctx();
    ctx.flags.skipMode = static_cast<u8>(c.skipMode);
    AdvBeginSkipSet(ctx.flags.beginSkip, c.beginSkipKey != 0 ? 1 : 0);
    ctx.flags.beginSkip.keyState = c.beginSkipKey;
    ctx.flags.sceneSkip = c.sceneSkip;
    ctx.flags.historySkip = c.historySkip;
    ctx.flags.historySkipTarget = 0x7FFFFFF0;  // never reached
    // Five waits would be due, so a pass on the first call can come only from AdvPcBack returning
    // 0.
    g_waits = 5;
    g_calls = 0;
    s.Frame();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(s.reg(0), c.waits ? 0 : 1);
    // Calling AdvPcBack here moves the position again when it works, so this check has to come
    // last.
    EXPECT_EQ(AdvPcBack(ctx), c.waits ? 1u : 0u);
  }
}
