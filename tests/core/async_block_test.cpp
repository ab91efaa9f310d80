// The asynchronous block: between async_begin and async_end the script runs
// on QEL's work process, inside the render lock, while frames go on; it runs
// on the frame thread instead while skipping or with effects off.  These run
// the real QEL frame loop (headless, so the work process runs in lockstep).
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "platform/qel/qel.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

struct Record {
  i32 marker;
  bool onWorker;
  bool renderLock;
  u32 runState;
  u64 frame;
};

// Guards the push into g_records, since the work process and the frame thread can both run the
// record command.
std::mutex g_mutex;
std::vector<Record> g_records;
LoadedScript* g_script = nullptr;
int g_frames = 0;
int g_framesWhileAsync = 0;

constexpr u32 kRecord = 7;

// Notes where and when it ran, with the marker the script pushed.
u32 RecordCommand(GameContext& ctx) {
  // A braced list is evaluated left to right, so the marker is popped first. The values must stay
  // in the order of Record's fields.
  Record r{AdvStackPop(ctx), QelIsWorkThreadId() != 0, qel::RenderLockHeld(), AdvRunStateGet(),
           qel::FrameNumber()};
  std::lock_guard lock(g_mutex);
  g_records.push_back(r);
  return 1;
}

// The main task's script work.  The frame driver itself would not even call
// the interpreter while the block runs; this one does, to show that it then
// runs nothing.
void ScriptFrame(void*) {
  GameContext& ctx = g_script->ctx();
  ++g_frames;
  // Either flag being nonzero means the work process still has the script. The frame is then
  // counted, and the run state is set to main only when both are zero.
  if (ctx.run.workMode.load() != 0 || ctx.workerBusy.load() != 0) {
    ++g_framesWhileAsync;
  } else {
    AdvRunStateSet(kRunStateMain);
  }
  AdvScriptRun(ctx);
}

// Without this stop, a block that loops for ever would leave workerBusy set after the run.
void ScriptRelease(void*) { AdvWorkProcessStop(g_script->ctx()); }

u32 StartScriptTask() {
  void* data = nullptr;
  return QelTaskCreate(ScriptFrame, ScriptRelease, sizeof(void*), &data, 1, 0, "script") != 0 ? 1 : 0;
}

class AsyncBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvEffectEnableSet(1);
    g_records.clear();
    g_frames = 0;
    g_framesWhileAsync = 0;
  }
  void TearDown() override {
    QelUninit();
    AdvEffectEnableSet(1);
    g_script = nullptr;
    qel::LogClear();
  }

  // Runs the script's task for at most the given number of frames. If QelInit fails, ASSERT_TRUE
  // leaves this helper but not the calling test, whose body goes on.
  void RunFrames(LoadedScript& s, int frames, QelBackendKind backend = QelBackendKind::Headless) {
    g_script = &s;
    QelStartParams params;
    QelDefaultCreate(&params);
    params.backend = backend;
    params.maxFrames = frames;
    params.start = StartScriptTask;
    ASSERT_TRUE(QelInit(&params));
    QelRun();
  }

  // Takes no lock, so call it once RunFrames has returned. Records keep the order in which they
  // were pushed.
  std::vector<Record> Marked(i32 marker) {
    std::vector<Record> out;
    for (const Record& r : g_records) {
      if (r.marker == marker) out.push_back(r);
    }
    return out;
  }
};

constexpr i32 kTurns = 300;

// Marker 0 before the block, 1 for each of its 300 turns, 2 after it.
CompiledScript BlockScript() {
  ScriptBuilder b;
  b.Push(Imm(0)).Call(18, kRecord).Call("async_begin").Mov(Reg(0), Imm(0));
  // The exit test sits at the bottom, so the record comes before the count: turn 300 records,
  // raises r0 to 300, finds 300 < 300 false and jumps to out. That gives 300 records and leaves r0
  // at 300.
  b.Label("turn")
      .Push(Imm(1))
      .Call(18, kRecord)
      .Add(Reg(0), Imm(1))
      .Mov(Reg(1), Reg(0))
      .Lt(Reg(1), Imm(kTurns))
      .Jz("out", Reg(1))
      .Jmp("turn");
  b.Label("out").Call("async_end").Push(Imm(2)).Call(18, kRecord);
  return b.Build();
}

}  // namespace

TEST_F(AsyncBlockTest, TheBlockRunsOnTheWorkProcessWhileFramesGoOn) {
  LoadedScript s(BlockScript());
  ScopedCommand rec(18, kRecord, RecordCommand);
  RunFrames(s, 60);

  auto before = Marked(0), block = Marked(1), after = Marked(2);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before[0].onWorker);
  ASSERT_EQ(block.size(), static_cast<std::size_t>(kTurns));
  std::set<u64> frames;
  for (const Record& r : block) {
    EXPECT_TRUE(r.onWorker);
    EXPECT_TRUE(r.renderLock) << "every word runs inside the render lock";
    EXPECT_EQ(r.runState, kRunStateWorkProcess);
    frames.insert(r.frame);
  }
  EXPECT_GE(frames.size(), 3u) << "the block spans frames";
  EXPECT_GE(g_framesWhileAsync, 3) << "frames went on while it ran";
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].onWorker) << "the frame thread takes the script back";
  EXPECT_GE(after[0].frame, block.back().frame);
  EXPECT_EQ(s.reg(0), kTurns);
  EXPECT_EQ(s.pc(), s.size());
  EXPECT_EQ(s.ctx().run.workMode.load(), 0u);
  EXPECT_EQ(s.ctx().workerBusy.load(), 0u);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

// On a real clock the work process runs beside the frames, not in lockstep.
TEST_F(AsyncBlockTest, TheBlockRunsOnTheWorkProcessOnARealClockToo) {
  LoadedScript s(BlockScript());
  ScopedCommand rec(18, kRecord, RecordCommand);
  // No frame count is checked here, since how much of the block fits in one frame depends on
  // timing.
  RunFrames(s, 60, QelBackendKind::Realtime);
  ASSERT_EQ(Marked(1).size(), static_cast<std::size_t>(kTurns));
  for (const Record& r : Marked(1)) {
    EXPECT_TRUE(r.onWorker);
    EXPECT_TRUE(r.renderLock);
  }
  ASSERT_EQ(Marked(2).size(), 1u);
  EXPECT_FALSE(Marked(2)[0].onWorker);
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(AsyncBlockTest, TheBlockRunsInlineWhileSkippingOrWithEffectsOff) {
  for (bool skipping : {true, false}) {
    SCOPED_TRACE(skipping ? "skipping" : "effects off");
    // SetUp ran once for both passes, so the records of the skipping pass must go before the
    // second one.
    g_records.clear();
    LoadedScript s(BlockScript());
    ScopedCommand rec(18, kRecord, RecordCommand);
    if (skipping) s.ctx().flags.skipMode = 1;
    else AdvEffectEnableSet(0);
    RunFrames(s, 5);
    // Ends this pass's QEL run before the next pass calls QelInit. The effects switch goes back on
    // as well, because it is global and would outlive the pass.
    QelUninit();
    AdvEffectEnableSet(1);
    // All three parts run on the frame thread: 1 record before, 300 in the block and 1 after, 302
    // in all.
    ASSERT_EQ(g_records.size(), static_cast<std::size_t>(kTurns + 2));
    for (const Record& r : g_records) ASSERT_FALSE(r.onWorker);
    EXPECT_EQ(g_framesWhileAsync, 0);
    EXPECT_EQ(s.pc(), s.size());
  }
}

TEST_F(AsyncBlockTest, ABlockWithoutAsyncEndStopsAtTheEndOfTheCode) {
  ScriptBuilder b;
  b.Call("async_begin").Push(Imm(1)).Call(18, kRecord);
  LoadedScript s(b.Build());
  ScopedCommand rec(18, kRecord, RecordCommand);
  RunFrames(s, 10);
  ASSERT_EQ(Marked(1).size(), 1u);
  EXPECT_TRUE(Marked(1)[0].onWorker);
  EXPECT_EQ(s.ctx().run.workMode.load(), 0u) << "handed back to the frame thread";
  EXPECT_EQ(s.pc(), s.size());
  EXPECT_EQ(LogCount(0, "the block ends"), 1);
  // Running out of code ends the block but not the game, so all ten frames are counted.
  EXPECT_EQ(g_frames, 10);
}

TEST_F(AsyncBlockTest, ABlockThatNeverEndsLetsFramesGoOnAndTheGameEnd) {
  ScriptBuilder b;
  b.Call("async_begin").Label("l").Add(Reg(0), Imm(1)).Jmp("l");
  LoadedScript s(b.Build());
  RunFrames(s, 20);
  EXPECT_EQ(g_frames, 20);
  // The frame that starts the block need not count as async, which leaves at least 19 of the 20.
  EXPECT_GE(g_framesWhileAsync, 19);
  EXPECT_GT(s.reg(0), 1000);
  EXPECT_EQ(s.ctx().workerBusy.load(), 0u) << "the release stopped it";
}

TEST_F(AsyncBlockTest, OpEndOnTheWorkProcessEndsTheGameAndTheBlock) {
  ScriptBuilder b;
  // The words after op_end push marker 3, so a marker 3 record would show that the work process
  // ran past the end.
  b.Call("async_begin").Push(Imm(1)).Call(18, kRecord).End().Push(Imm(3)).Call(18, kRecord);
  LoadedScript s(b.Build());
  ScopedCommand rec(18, kRecord, RecordCommand);
  RunFrames(s, 100);
  EXPECT_LT(g_frames, 100) << "QelEnd ended the run";
  ASSERT_EQ(Marked(1).size(), 1u);
  EXPECT_TRUE(Marked(1)[0].onWorker);
  EXPECT_TRUE(Marked(3).empty());
  EXPECT_EQ(s.ctx().run.workMode.load(), 0u) << "the end routine may run on the frame thread";
}

TEST_F(AsyncBlockTest, AsyncBeginWithoutAWorkProcessRunsTheBlockInline) {
  LoadedScript s(BlockScript());
  ScopedCommand rec(18, kRecord, RecordCommand);
  // With no work process to hand the block to, async_begin has to leave it on the calling thread,
  // which gives the same 302 records as the skipping case.
  s.Run(5);  // no QEL frame loop
  ASSERT_EQ(g_records.size(), static_cast<std::size_t>(kTurns + 2));
  for (const Record& r : g_records) ASSERT_FALSE(r.onWorker);
  EXPECT_EQ(s.pc(), s.size());
}
