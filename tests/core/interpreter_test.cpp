// The interpreter loop: what stops it, script points, returns and the call
// list, the history-skip end, the interpreter's category-18 commands, and the
// guards against positions outside the code and scripts that never yield.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "save/snapshot.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override {
    AdvAsyncFuncSet(nullptr);
    qel::LogClear();
  }
};

std::string Fmt(const char* f, u32 a, u32 b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

u32 Yield(GameContext& ctx) {
  ctx.run.yield = 1;
  return 1;
}

// A message: holds the script at a point and yields.
i32 g_pushed = 0;
u32 PushPoint(GameContext& ctx) {
  g_pushed = AdvScriptPointPush(ctx);
  ctx.run.yield = 1;
  return 1;
}

// lpop's part: the frame pairs the next op_ret pops.
u32 SetDropCount(GameContext& ctx) {
  ctx.flags.returnDropCount = static_cast<u32>(AdvStackPop(ctx));
  return 1;
}

void Continuation(GameContext&) {}
u32 StartContinuation(GameContext&) {
  AdvAsyncFuncSet(Continuation);
  return 1;
}

constexpr u32 kYield = 1;
constexpr u32 kPushPoint = 4;
constexpr u32 kDropCount = 5;
constexpr u32 kContinuation = 6;

std::vector<u32> ReturnPcs(GameContext& ctx, u32 tag) {
  std::vector<u32> out;
  QelListIter it;
  for (void* p = QelListFind(ctx.callList, tag, &it); p; p = QelListFindNext(&it)) {
    out.push_back(static_cast<DataEntry*>(p)->pc);
  }
  return out;
}

}  // namespace

TEST_F(InterpreterTest, AYieldStopsTheScriptUntilTheNextFrame) {
  ScriptBuilder b;
  b.Add(Reg(0), Imm(1)).Call(18, kYield).Add(Reg(0), Imm(1)).Call(18, kYield).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand y(18, kYield, Yield);
  EXPECT_EQ(s.Frame(), 1u);
  EXPECT_EQ(s.reg(0), 1);
  EXPECT_EQ(s.ctx().curPc, 24u) << "the word being run when it stopped";
  s.Frame();
  EXPECT_EQ(s.reg(0), 2);
  s.Frame();
  EXPECT_EQ(s.reg(0), 3);
  EXPECT_EQ(s.pc(), s.size());
  s.Frame();
  EXPECT_EQ(s.reg(0), 3) << "nothing runs at the end of the code";
  EXPECT_EQ(s.ctx().run.running, 0u);
  EXPECT_TRUE(qel::LogLines(0).empty()) << "reaching the end exactly is not an error";
}

TEST_F(InterpreterTest, YieldsAreIgnoredWhileFastForwarding) {
  ScriptBuilder b;
  b.Call(18, kYield).Add(Reg(0), Imm(1)).Call(18, kYield).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand y(18, kYield, Yield);
  s.ctx().flags.sceneSkip = 1;
  s.Frame();
  EXPECT_EQ(s.reg(0), 2);
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(InterpreterTest, OpEndStopsTheInterpreterEvenWhileFastForwarding) {
  ScriptBuilder b;
  b.Add(Reg(0), Imm(1)).End().Add(Reg(0), Imm(1));
  for (u32 scene : {0u, 1u}) {
    SCOPED_TRACE(scene);
    LoadedScript s(b.Build());
    s.ctx().flags.sceneSkip = scene;
    s.Frame();
    EXPECT_EQ(s.reg(0), 1);
    EXPECT_EQ(s.pc(), 28u);
  }
}

TEST_F(InterpreterTest, AScriptPointHoldsTheScriptUntilItIsPopped) {
  ScriptBuilder b;
  b.Call(18, kPushPoint).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand p(18, kPushPoint, PushPoint);
  s.Frame();
  EXPECT_EQ(g_pushed, 24);
  for (int i = 0; i < 5; ++i) s.Frame();
  EXPECT_EQ(s.reg(0), 0);
  EXPECT_EQ(s.pc(), 24u);
  AdvScriptPointPop(s.ctx());  // the text window, on advance
  EXPECT_EQ(s.ctx().run.pointCount, 0u);
  s.Frame();
  EXPECT_EQ(s.reg(0), 1);
}

TEST_F(InterpreterTest, ScriptPointsDoNothingWhileFastForwarding) {
  ScriptBuilder b;
  b.Call(18, kPushPoint).Add(Reg(0), Imm(1)).Call(18, kPushPoint).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand p(18, kPushPoint, PushPoint);
  s.ctx().flags.sceneSkip = 1;
  s.Frame();
  EXPECT_EQ(s.reg(0), 2) << "a scene skip runs through the messages";
  EXPECT_EQ(g_pushed, 0);
  EXPECT_EQ(s.ctx().run.pointCount, 0u);
  s.ctx().run.pointCount = 1;
  AdvScriptPointPop(s.ctx());
  EXPECT_EQ(s.ctx().run.pointCount, 1u);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(InterpreterTest, TheThirtyThirdScriptPointIsRefused) {
  ScriptBuilder b;
  b.Nop();
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  for (u32 i = 0; i < 32; ++i) {
    c.run.pc = 100 + 4 * i;
    EXPECT_EQ(AdvScriptPointPush(c), static_cast<i32>(100 + 4 * i));
  }
  c.run.pc = 300;
  EXPECT_EQ(AdvScriptPointPush(c), -1);
  EXPECT_EQ(c.run.pointCount, 32u);
  EXPECT_EQ(LogUtf8(0), std::vector<std::string>{"[300]script point push stack over"});
  for (u32 i = 0; i < 32; ++i) AdvScriptPointPop(c);
  for (u32 p : c.run.points) EXPECT_EQ(p, 0u) << "popped slots are cleared";
  AdvScriptPointPop(c);
  EXPECT_EQ(LogUtf8(0).back(), "[300]script point pop stack none");
}

TEST_F(InterpreterTest, APendingContinuationStopsTheScriptAndTheNextRunsDoNothing) {
  ScriptBuilder b;
  b.Call(18, kContinuation).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand c(18, kContinuation, StartContinuation);
  EXPECT_EQ(s.Frame(), 1u);
  EXPECT_EQ(s.reg(0), 0);
  EXPECT_EQ(s.ctx().run.running, 0u);
  s.Frame();
  EXPECT_EQ(s.reg(0), 0);
  AdvAsyncFuncSet(nullptr);
  s.Frame();
  EXPECT_EQ(s.reg(0), 1);
}

TEST_F(InterpreterTest, AContinuationStartedWhileFastForwardingIsAnError) {
  ScriptBuilder b;
  b.Call(18, kContinuation).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand c(18, kContinuation, StartContinuation);
  s.ctx().flags.sceneSkip = 1;
  s.Frame();
  EXPECT_EQ(s.reg(0), 0);
  EXPECT_EQ(LogUtf8(0), std::vector<std::string>{"★エラー スキップ中に非同期関数が動作しています!!!"});
}

TEST_F(InterpreterTest, APositionPastTheEndStopsWithALogAndReadsNothing) {
  struct Case {
    const char* name;
    u32 past;  // bytes past the end of the code
  };
  for (const Case& c : std::vector<Case>{{"size + 8", 8}, {"size + 1", 1}, {"far away", 0x7FFF0000}}) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    ScriptBuilder b;
    b.Mov(Reg(0), Imm(1)).Jmp("far").Mov(Reg(1), Imm(1));
    u32 size = b.Here();
    b.LabelAt("far", size + c.past);
    LoadedScript s(b.Build());
    EXPECT_EQ(s.Frame(), 1u);
    EXPECT_EQ(s.reg(0), 1);
    EXPECT_EQ(s.reg(1), 0);
    EXPECT_EQ(s.pc(), size + c.past);
    EXPECT_EQ(LogUtf8(0), std::vector<std::string>{
                              Fmt("[%d]script position out of range : size = %d", size + c.past, size)});
  }
}

TEST_F(InterpreterTest, AWordInTheLastBytesOfTheCodeIsNotRead) {
  ScriptBuilder b;
  b.Jmp("tail").Nop();
  b.LabelAt("tail", b.Here() - 2);
  LoadedScript s(b.Build());
  s.Frame();
  EXPECT_EQ(LogCount(0, "script position out of range"), 1);
}

TEST_F(InterpreterTest, ALoopThatNeverYieldsEndsTheFrameByTheBudgetLoggedOnce) {
  ScriptBuilder b;
  b.Label("l").Add(Reg(0), Imm(1)).Jmp("l");
  LoadedScript s(b.Build());
  EXPECT_EQ(s.Frame(), 1u);
  EXPECT_EQ(s.reg(0), static_cast<i32>(kScriptWordBudget / 2));
  EXPECT_EQ(s.ctx().run.running, 0u);
  s.ctx().wordBudget = 1000;
  s.Frame();
  s.Frame();
  EXPECT_EQ(LogCount(0, "without yielding"), 1);
}

TEST_F(InterpreterTest, TheBudgetAlsoEndsALoopWhoseYieldsAreIgnored) {
  ScriptBuilder b;
  b.Label("l").Call(18, kYield).Jmp("l");
  LoadedScript s(b.Build());
  ScopedCommand y(18, kYield, Yield);
  s.ctx().wordBudget = 5000;
  s.ctx().flags.sceneSkip = 1;
  s.Frame();
  s.Frame();
  EXPECT_EQ(LogCount(0, "without yielding"), 1);
  s.ctx().flags.sceneSkip = 0;
  s.Frame();  // ends by its yield
  s.ctx().flags.sceneSkip = 1;
  s.Frame();
  EXPECT_EQ(LogCount(0, "without yielding"), 2) << "a new runaway is logged again";
}

TEST_F(InterpreterTest, ReturnWithNothingToReturnToRestartsAtTheEntry) {
  ScriptBuilder b;
  b.Nop().Label("entry").Mov(Reg(3), Imm(3)).Mov(User(0), Imm(4)).Ret();
  b.Entry("entry");
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  u32 blocks = QelGetAllocCount();
  QelListPushLast(c.callList, QelMemoryAlloc(44, 1), kCallListDrawQueue);
  c.memory.TempMemory[0] = 5;
  c.memory.SystemMemory[0] = 6;
  c.systemButtons[31].enabled = 1;
  c.flags.sceneSkip = 1;
  s.mem().stackCount = 2;
  c.wordBudget = 3;  // one pass, then the budget stops it
  s.Frame();
  EXPECT_EQ(s.pc(), c.run.entry);
  EXPECT_EQ(s.reg(3), 0);
  EXPECT_EQ(c.memory.UserMemory[0], 0);
  EXPECT_EQ(c.memory.stackCount, 0u);
  EXPECT_EQ(c.memory.TempMemory[0], 5);
  EXPECT_EQ(c.memory.SystemMemory[0], 6);
  EXPECT_EQ(c.systemButtons[31].enabled, 0u);
  EXPECT_EQ(c.flags.sceneSkip, 0u);
  EXPECT_EQ(QelGetAllocCount(), blocks) << "the call list was emptied";
  const std::string want = Fmt("戻り先がないので始めから開始します %x", c.run.entry);
  EXPECT_EQ(LogCount(0, want), 1);
  EXPECT_EQ(LogCount(10, want), 1);
}

TEST_F(InterpreterTest, ReturnByEntryType) {
  struct Case {
    u32 type;
    bool yields;
    bool traced;
    u32 depthAfter;
  };
  for (const Case& t : std::vector<Case>{{0, false, true, 1}, {1, true, true, 1}, {2, true, true, 1},
                                         {3, true, false, 0}}) {
    SCOPED_TRACE(t.type);
    qel::LogClear();
    ScriptBuilder b;
    b.Ret().Label("back").Add(Reg(0), Imm(1)).Call(18, kYield).Add(Reg(0), Imm(1));
    LoadedScript s(b.Build());
    ScopedCommand y(18, kYield, Yield);
    s.ctx().thread.depth = 1;
    AdvDataEntryPush(s.ctx(), kCallListDataEntry, s.label("back"), t.type);
    s.Frame();
    EXPECT_EQ(s.reg(0), t.yields ? 0 : 1);
    EXPECT_EQ(s.ctx().thread.depth, t.depthAfter);
    EXPECT_EQ(LogCount(10, "ret ["), t.traced ? 1 : 0);
  }
}

TEST_F(InterpreterTest, TheThreadResumeEntryIsTakenByTheNextReturnOfAnyRoutine) {
  ScriptBuilder b;
  b.Gosub("a");
  u32 backFromA = b.Here();
  b.Mov(Reg(1), Imm(1)).Jmp("end");
  b.Label("a").Push(Imm(0x40)).Call("set_thread_resume");
  u32 resume = b.Here();
  b.Mov(Reg(2), Imm(2)).Ret();
  b.Label("end");
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  c.thread.depth = 1;
  s.Frame();
  EXPECT_EQ(c.thread.target, 0x40u);
  EXPECT_EQ(c.thread.depth, 0u);
  EXPECT_EQ(s.pc(), resume) << "back after set_thread_resume, and yielded";
  EXPECT_EQ(ReturnPcs(c, kCallListDataEntry), std::vector<u32>{backFromA}) << "the gosub's return is still there";
  EXPECT_EQ(LogCount(10, "ret ["), 0);
  s.Frame();
  EXPECT_EQ(s.reg(1), 1);
  EXPECT_EQ(s.reg(2), 2);
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(InterpreterTest, LpopFramePairsArePoppedByTheNextReturn) {
  for (u32 pairs : {0u, 1u}) {
    SCOPED_TRACE(pairs);
    ScriptBuilder b;
    b.Gosub("f").Jmp("end");
    b.Label("f").Push(Imm(7)).Push(Imm(3)).Push(Imm(static_cast<i32>(pairs))).Call(18, kDropCount).Ret();
    b.Label("end");
    LoadedScript s(b.Build());
    ScopedCommand d(18, kDropCount, SetDropCount);
    s.mem().ebp = 50;
    s.mem().esp = 60;
    s.Run();
    EXPECT_EQ(s.pc(), s.size());
    EXPECT_EQ(s.ctx().flags.returnDropCount, 0u);
    if (pairs == 1) {
      EXPECT_EQ(s.mem().ebp, 3) << "the first of the pair";
      EXPECT_EQ(s.mem().esp, 7);
      EXPECT_EQ(s.mem().stackCount, 0u);
    } else {
      EXPECT_EQ(s.mem().ebp, 50);
      EXPECT_EQ(s.mem().esp, 60);
      EXPECT_EQ(s.mem().stackCount, 2u);
    }
  }
}

TEST_F(InterpreterTest, AHugeDropCountOnlyEmptiesTheStack) {
  ScriptBuilder b;
  b.Gosub("f").Label("f").Push(Imm(1)).Push(Imm(-1)).Call(18, kDropCount).Ret();
  LoadedScript s(b.Build());
  ScopedCommand d(18, kDropCount, SetDropCount);
  s.ctx().wordBudget = 5;
  s.Frame();
  EXPECT_EQ(s.mem().stackCount, 0u);
  EXPECT_EQ(LogCount(0, "not stack"), 63);
}

TEST_F(InterpreterTest, TheCallListSavesItsReturnsOldestFirst) {
  ScriptBuilder b;
  b.Gosub("a");
  u32 backA = b.Here();
  b.Jmp("end");
  b.Label("a").Gosub("b");
  u32 backB = b.Here();
  b.Ret();
  b.Label("b").Push(Imm(8)).Call("set_thread_resume").Call(18, kYield);
  b.Label("end");
  LoadedScript s(b.Build());
  ScopedCommand y(18, kYield, Yield);
  GameContext& c = s.ctx();
  s.Frame();
  ASSERT_EQ(ReturnPcs(c, kCallListDataEntry), (std::vector<u32>{backB, backA}));
  ASSERT_EQ(QelListGetDataCount(c.callList, kCallListThreadResume), 1u);
  QelListPushLast(c.callList, QelMemoryAlloc(44, 1), kCallListDrawQueue);

  adv::ByteWriter out;
  AdvCallListWrite(out, c);
  EXPECT_EQ(out.data(), (std::vector<u8>{2, 0, 0, 0, static_cast<u8>(backA), 0, 0, 0, static_cast<u8>(backB), 0, 0, 0}));

  AdvReturnListLog(c);
  EXPECT_EQ(LogUtf8(10).back(), Fmt("ret stack %08x 2/2", backA));

  ScriptBuilder other;
  other.Nop();
  LoadedScript t(other.Build());
  adv::ByteReader in(out.data());
  ASSERT_TRUE(AdvCallListRead(in, t.ctx()));
  EXPECT_EQ(ReturnPcs(t.ctx(), kCallListDataEntry), (std::vector<u32>{backB, backA})) << "newest on top";
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(static_cast<DataEntry*>(QelListGetData(t.ctx().callList, kCallListDataEntry, i))->type,
              kDataEntryPlain);
  }
}

TEST_F(InterpreterTest, ACallListCountLargerThanItsDataIsRefused) {
  ScriptBuilder b;
  b.Nop();
  LoadedScript s(b.Build());
  adv::ByteWriter out;
  out.u32(1000);
  out.u32(12);
  adv::ByteReader in(out.data());
  EXPECT_FALSE(AdvCallListRead(in, s.ctx()));
  EXPECT_EQ(QelListGetDataCount(s.ctx().callList, kCallListDataEntry), 0u);
}

TEST_F(InterpreterTest, SetLastProcessAndTheEndRoutine) {
  ScriptBuilder b;
  b.Push(Imm(static_cast<i32>(b.LabelNo("bye")))).Call("set_last_process").Jmp("end");
  b.Label("bye").Mov(Reg(9), Imm(9)).Ret();
  b.Label("end");
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  s.Run();
  EXPECT_EQ(c.run.lastProcess, s.label("bye") - kScriptBase);
  EXPECT_EQ(LogUtf8(10).front(), Fmt("set_last_process 0x%08X", s.label("bye") - kScriptBase));
  c.flags.sceneSkip = 1;
  AdvLastProcessRun(c);
  EXPECT_EQ(s.reg(9), 9);
  EXPECT_EQ(c.flags.sceneSkip, 0u);
  EXPECT_EQ(s.pc(), s.size()) << "the routine returned to where the script was";
}

TEST_F(InterpreterTest, SaveAndClearSavePoint) {
  for (u32 locked : {0u, 1u}) {
    SCOPED_TRACE(locked);
    ScriptBuilder b;
    b.Call("set_save_point");
    u32 after = b.Here();
    b.Call(18, kYield).Call("clear_save_point");
    LoadedScript s(b.Build());
    ScopedCommand y(18, kYield, Yield);
    GameContext& c = s.ctx();
    c.flags.savePoint = SavePoint{1, {2, 3}};
    c.save.savePointLock = locked;
    c.save.position = 77;
    s.Frame();
    EXPECT_EQ(c.flags.savePoint.pc, after);
    EXPECT_EQ(c.flags.savePoint.words[0], 0u);
    EXPECT_EQ(c.flags.savePoint.words[1], 0u);
    EXPECT_EQ(c.save.snapshotValid, locked ? 0u : 1u);
    EXPECT_EQ(c.save.resumePc, locked ? 0u : after);
    EXPECT_EQ(c.save.position, locked ? 77u : c.save.snapshotLength) << "a snapshot written from 0";
    if (!locked) {
      SaveFileHeader h{};
      ASSERT_TRUE(AdvSaveHeaderParse({c.save.saveBuffer, c.save.position}, h));
      EXPECT_EQ(h.resumePc, after);
    }
    c.flags.savePoint.words[1] = 5;
    s.Frame();
    EXPECT_EQ(c.flags.savePoint.pc, 0u);
    EXPECT_EQ(c.flags.savePoint.words[1], 0u);
  }
}

TEST_F(InterpreterTest, TheHistorySkipRunsToItsTargetAndEndsThere) {
  ScriptBuilder b;
  b.Call(18, kYield).Add(Reg(0), Imm(1)).Call(18, kYield).Label("target").Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScopedCommand y(18, kYield, Yield);
  GameContext& c = s.ctx();
  c.flags.historySkip = 1;
  c.flags.historySkipTarget = s.label("target") - 4;  // a target inside the word before counts too
  AdvDataEntryPush(c, kCallListDataEntry, 0x123, kDataEntryPlain);
  s.Frame();
  EXPECT_EQ(s.reg(0), 1) << "yields ignored up to the target, and it stops there";
  EXPECT_EQ(s.pc(), s.label("target"));
  EXPECT_EQ(c.flags.historySkip, 0u);
  EXPECT_EQ(c.save.snapshotValid, 1u);
  EXPECT_EQ(c.save.snapshotLength, c.save.position);
  EXPECT_EQ(c.save.resumePc, s.pc());
  // The forced run: layer 65 covers what the skip left behind, and the queue
  // that shows it is applied at once.
  EXPECT_NE(c.layers[65].slot, nullptr);
  EXPECT_EQ(QelListGetDataCount(c.callList, kCallListDrawQueue), 0u);
  EXPECT_EQ(c.forceNoWait, 1u);
  EXPECT_EQ(c.buttons.invalidTime, 100u);
  EXPECT_EQ(c.run.yield, 1u) << "no after-load routine: it yields";
  auto trace = LogUtf8(10);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], Fmt("history_skip end [%x:%x]", c.flags.historySkipTarget, s.pc()));
  EXPECT_EQ(trace[1], "ret stack 00000123 1/1");
  EXPECT_EQ(trace[2], "force run_no_wait");
  s.Frame();
  EXPECT_EQ(s.reg(0), 2) << "the script goes on from the target";
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(InterpreterTest, TheHistorySkipEndCallsTheJumpAndAfterLoadRoutines) {
  ScriptBuilder b;
  b.Nop().Label("target").Nop().Label("jump").Mov(Reg(1), Imm(1)).Ret();
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  c.flags.historySkip = 1;
  c.flags.historySkipTarget = s.label("target");
  c.history.jumpRoutine = s.label("jump") - kScriptBase;
  c.memory.registers[5] = 5;
  s.Frame();
  EXPECT_EQ(c.save.snapshotValid, 1u);
  EXPECT_EQ(c.save.position, c.save.size) << "the snapshot was read back whole";
  EXPECT_EQ(c.save.size, c.save.snapshotLength);
  EXPECT_EQ(s.reg(5), 0) << "reset before the snapshot is read back";
  EXPECT_EQ(s.pc(), s.label("jump"));
  EXPECT_EQ(ReturnPcs(c, kCallListDataEntry), std::vector<u32>{s.label("target")});

  ScriptBuilder b2;
  b2.Nop().Label("target").Nop().Jmp("end").Label("after").Mov(Reg(2), Imm(2)).Ret().Label("end");
  LoadedScript t(b2.Build());
  GameContext& d = t.ctx();
  d.flags.historySkip = 1;
  d.flags.historySkipTarget = t.label("target");
  d.save.afterLoadLabel = static_cast<i32>(t.label("after") - kScriptBase);
  t.Frame();
  EXPECT_EQ(t.pc(), t.label("after"));
  EXPECT_EQ(d.run.yield, 0u);
  t.Frame();
  EXPECT_EQ(t.reg(2), 2);
  EXPECT_EQ(t.pc(), t.size()) << "the routine returned to the target";
}
