// The action engine with a probe kind table that records every start,
// update, end and apply with the time it came: scheduling on the slot's time
// cursor, ending with and without the stop flag, loops, synchronous slots and
// their script points, the save block, reserved clears and the reset.
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/save_buffer.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "platform/backend/backend.h"
#include "platform/byte_io.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"

namespace {

// With kRun and kSync durationOrLoops is a time in milliseconds, with kLoop a number of passes.
// The save block takes these three modes and refuses 0 and 4.
constexpr u32 kRun = 1, kSync = 2, kLoop = 3;
constexpr u32 kProbeKind = 0;  // any kind with all four functions in the probe

// What the probe saw, as "s7@0" (start of the step tagged 7 at 0 ms after
// the test's start), "u7@50", "e7:1@300" (end with stop 1), "a7@300".
std::vector<std::string> g_calls;
// Tests that run several cases set this again at the head of a case, so that the expected times
// count from 0 in each.
u32 g_t0 = 0;
// Starts of a tag still to be refused (null returned).
std::map<u32, u32> g_refusals;

// Update and end receive the state and not the step, so the tag is copied here to let them name
// the step they belong to.
struct ProbeState {
  u32 tag;
};

std::string At() { return "@" + std::to_string(QeltimeGetTime() - g_t0); }

// The call is recorded before the outcome is decided, so a refused start shows up in the list just
// like one that worked.
void* ProbeStart(GameContext&, const ActionStep& step) noexcept {
  const u32 tag = step.word[1];
  g_calls.push_back("s" + std::to_string(tag) + At());
  const u32 kind = step.word[kActionStepKind];
  // These kinds return before the refusals are looked at, so they use none up.
  if (kind == 11 || kind == 12) return nullptr;  // did its work at once
  // One refusal is used per call: with g_refusals[1] = 2 the first two starts of tag 1 give null
  // and the third allocates. Looking up with find keeps tags without refusals out of the map.
  if (auto it = g_refusals.find(tag); it != g_refusals.end() && it->second > 0) {
    --it->second;
    return nullptr;
  }
  // The state comes from the Qel heap so that a step the engine forgets to end shows up in
  // QelGetAllocCount.
  auto* s = static_cast<ProbeState*>(QelMemoryAlloc(sizeof(ProbeState), 1));
  s->tag = tag;
  return s;
}
void ProbeUpdate(GameContext&, void* state) noexcept {
  g_calls.push_back("u" + std::to_string(static_cast<ProbeState*>(state)->tag) + At());
}
// The tag is read before the state is freed. A started step must reach this exactly once, since a
// second call would read and free released memory.
void ProbeEnd(GameContext&, void* state, u32 stop) noexcept {
  g_calls.push_back("e" + std::to_string(static_cast<ProbeState*>(state)->tag) + ":" + std::to_string(stop) + At());
  QelMemoryFree(state);
}
// A step that is applied was not started, so there is no state and the tag comes from the step
// itself.
void ProbeApply(GameContext&, const ActionStep& step) noexcept {
  g_calls.push_back("a" + std::to_string(step.word[1]) + At());
}

// Every kind as the game's tables shape them: 3 has nothing, 11 and 12 only
// a start.
ActionKindTable ProbeTable() {
  // The empty braces null every entry, so whatever the loop passes over stays without a function.
  ActionKindTable t{};
  for (u32 k = 0; k < kActionKinds; ++k) {
    if (k == 3) continue;
    t.start[k] = ProbeStart;
    if (k == 11 || k == 12) continue;
    t.update[k] = ProbeUpdate;
    t.end[k] = ProbeEnd;
    t.apply[k] = ProbeApply;
  }
  return t;
}
// The engine is handed the address of this table, so it lives at namespace scope and outlasts each
// test's context.
const ActionKindTable g_probe = ProbeTable();

class ActionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelStartParams params;
    QelDefaultCreate(&params);
    ASSERT_TRUE(QelInit(&params));
    qel::LogClear();
    AdvGraphicSlotPoolReset();
    ctx = std::make_unique<GameContext>();
    AdvGameContextSet(ctx.get());
    AdvActionKindTableSet(&g_probe);
    g_calls.clear();
    g_refusals.clear();
    // Taken after QelInit, so the time spent on the set-up does not count in the recorded times.
    g_t0 = QeltimeGetTime();
  }
  void TearDown() override {
    // Ending the running steps calls ProbeEnd, so this must come before the probe table is taken
    // away, and before QelUninit because the states are Qel memory.
    AdvActionUninitAll(*ctx);
    AdvActionKindTableSet(nullptr);
    // Only the save tests create these buffers; for the others the pointer is still null here.
    if (ctx->save.saveBuffer != nullptr) AdvSaveBuffersFree(*ctx);
    AdvGameContextSet(nullptr);
    AdvGraphicSlotPoolReset();
    QelUninit();
    qel::LogClear();
  }

  // The backend's clock moves first and the frame sample then picks the new time up; the engine is
  // not run, so a test can change things between the two.
  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // Appends a probe step tagged `tag` (word 1) to a line.
  void Step(u32 slot, u32 line, u32 tag, u32 duration, u32 kind = kProbeKind) {
    ActionLine& l = ctx->actions.slots[slot].lines[line];
    // ASSERT in a helper leaves the helper and not the test, so a full line is reported but the
    // test goes on without the step.
    ASSERT_LT(l.count, kActionStepsPerLine);
    ActionStep& s = l.steps[l.count++];
    std::memset(&s, 0, sizeof s);
    s.word[1] = tag;
    s.word[kActionStepKind] = kind;
    s.word[kActionStepDuration] = duration;
  }
  // Mode and limit go in before the start call; the steps are normally appended before that as
  // well.
  void Start(u32 slot, u32 mode, u32 limit) {
    ctx->actions.slots[slot].mode = mode;
    ctx->actions.slots[slot].durationOrLoops = limit;
    AdvActionSlotStart(*ctx, slot);
  }
  // One frame's advance `ms` after the last.
  void Frame(u32 ms = 0) {
    if (ms != 0) Advance(ms);
    AdvActionUpdate(*ctx);
  }
  // The swap empties the record, so each call returns what happened since the one before.
  std::vector<std::string> Taken() {
    std::vector<std::string> out;
    out.swap(g_calls);
    return out;
  }
  // Counts whole lines that equal the text, not lines that contain it.
  static int LogCount(u32 channel, const std::string& text) {
    int n = 0;
    for (const std::string& line : qel::LogLines(channel)) n += line == text;
    return n;
  }
  // Goes byte by byte so that fields the tests do not name are checked too.
  bool SlotZero(u32 slot) const {
    const auto* p = reinterpret_cast<const u8*>(&ctx->actions.slots[slot]);
    for (std::size_t i = 0; i < sizeof(ActionSlot); ++i)
      if (p[i] != 0) return false;
    return true;
  }

  std::unique_ptr<GameContext> ctx;
};

using Seen = std::vector<std::string>;

// ---- scheduling ---------------------------------------------------------------

TEST_F(ActionEngineTest, ZeroDurationStepsTakeEffectAndTheNextStartsInTheSameFrame) {
  Step(0, 0, 1, 0);
  Step(0, 0, 2, 0);
  Step(0, 0, 3, 500);
  // The limit lies far beyond the steps, so nothing here comes from the slot's own end.
  Start(0, kRun, 10000);
  Frame();
  EXPECT_EQ(Taken(), (Seen{"s1@0", "e1:0@0", "s2@0", "e2:0@0", "s3@0"}));
  // At 499 one millisecond is left, so the step is updated. At 500 it is ended without a further
  // update.
  Frame(499);
  EXPECT_EQ(Taken(), (Seen{"u3@499"}));
  Frame(1);
  EXPECT_EQ(Taken(), (Seen{"e3:0@500"})) << "a line that is done costs nothing more";
  Frame(100);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(ActionEngineTest, AStepStartedLateEndsOnTheSlotsSchedule) {
  Step(0, 0, 1, 100);
  // The schedule gives step 1 the time from 0 to 100 and step 2 from 100 to 200. Step 2 starts
  // late at 150, and the cursor at 100 leaves it 50 ms, not a full 100.
  Step(0, 0, 2, 100);
  Start(0, kRun, 10000);
  Frame();
  Frame(150);  // the first step's time ran out 50 ms ago
  EXPECT_EQ(Taken(), (Seen{"s1@0", "e1:0@150", "s2@150"}));
  Frame(49);
  EXPECT_EQ(Taken(), (Seen{"u2@199"}));
  Frame(1);
  EXPECT_EQ(Taken(), (Seen{"e2:0@200"})) << "at 200, not 250";
}

TEST_F(ActionEngineTest, AStartThatFailsIsTriedEachFrameAndHoldsOnlyItsLine) {
  g_refusals[1] = 2;
  Step(0, 0, 1, 100);
  // Step 9 waits behind the refused step 1. Its absence from the lists until 100 ms shows that the
  // line does not skip a step that will not start.
  Step(0, 0, 9, 0);
  Step(0, 1, 2, 100);
  Start(0, kRun, 10000);
  Frame();
  Frame(10);
  EXPECT_EQ(Taken(), (Seen{"s1@0", "s2@0", "s1@10", "u2@10"})) << "the failed line stops there for the frame";
  Frame(10);
  EXPECT_EQ(Taken(), (Seen{"s1@20", "u2@20"}));
  EXPECT_EQ(ctx->actions.slots[0].lineState[0].timeCursor, 100u) << "the slot's schedule, not the late start's";
  Frame(80);
  EXPECT_EQ(Taken(), (Seen{"e1:0@100", "s9@100", "e9:0@100", "e2:0@100"}));
}

TEST_F(ActionEngineTest, KindsThatWorkAtOnceCountAsStartedWhenTheirStartGivesNone) {
  for (u32 kind : {11u, 12u}) {
    SCOPED_TRACE(kind);
    Step(0, 0, 1, 100, kind);
    Step(0, 0, 2, 0);
    Start(0, kRun, 10000);
    Frame();
    EXPECT_EQ(Taken(), (Seen{"s1@0"}));
    // The null from ProbeStart would normally mean a retry next frame; for kinds 11 and 12 the
    // engine stores kActionMarker instead, and the step holds its line for its full time.
    EXPECT_EQ(ctx->actions.slots[0].lineState[0].running, 1u);
    EXPECT_EQ(ctx->actions.slots[0].lines[0].runningState, kActionMarker);
    Frame(50);
    EXPECT_TRUE(Taken().empty()) << "the marker goes to no kind function";
    Frame(50);
    EXPECT_EQ(Taken(), (Seen{"s2@100", "e2:0@100"}));
    // Zeroes the slot, so the next kind's steps are appended from index 0 again.
    AdvActionUninit(*ctx, 0);
    g_t0 = QeltimeGetTime();
  }
}

TEST_F(ActionEngineTest, TheTimeLeftIsASignedDifference) {
  // A duration more than 2^31 ahead of the elapsed time reads as run out.
  struct Case {
    u32 duration;
    Seen secondFrame;
  };
  // At 1 ms the time left is duration - 1 read as signed. 0x7FFFFFFF leaves 0x7FFFFFFE, still
  // positive, so the step is updated; 0x80000001 leaves 0x80000000 and 0xFFFFFFFF leaves -2, both
  // negative, so the step ends.
  const Case cases[] = {
      {0x7FFFFFFFu, {"u1@1"}},
      {0x80000001u, {"e1:0@1"}},
      {0xFFFFFFFFu, {"e1:0@1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.duration);
    g_t0 = QeltimeGetTime();
    Step(0, 0, 1, k.duration);
    Start(0, kRun, 10000);
    Frame();
    // The start frame shows no end even for the durations that read as negative; the check comes
    // on the next frame.
    EXPECT_EQ(Taken(), (Seen{"s1@0"}));
    Frame(1);
    EXPECT_EQ(Taken(), k.secondFrame);
    AdvActionUninit(*ctx, 0);
    // Throws away the end that the uninit records for the step still running in the first case.
    Taken();
  }
}

TEST_F(ActionEngineTest, AWaitStepHasNoFunctionsAndStillTakesItsTime) {
  // The probe table leaves kind 3 empty, so the wait passes without a record and shows only in
  // step 2 starting at 300.
  Step(0, 0, 1, 300, 3);
  Step(0, 0, 2, 0);
  Start(0, kRun, 10000);
  Frame();
  Frame(299);
  EXPECT_TRUE(Taken().empty());
  Frame(1);
  EXPECT_EQ(Taken(), (Seen{"s2@300", "e2:0@300"}));
}

// ---- ending -------------------------------------------------------------------

TEST_F(ActionEngineTest, TheTimeLimitEndsRunningStepsAndAppliesOrDropsTheRest) {
  struct Case {
    u32 limit, stop;
    Seen atEnd;
  };
  // Ending goes line by line: the running step gets its end, then the steps behind it are applied,
  // or dropped when the stop flag is set. Step 3 was over at 100, so in the first two cases it is
  // neither ended again nor applied.
  const Case cases[] = {
      // Line 0: 1 (500 ms), 2; line 1: 3 (100 ms), 4 (1000 ms), 5.
      // The lines are advanced before the limit is checked.
      {300, 0, {"u1@300", "u4@300", "e1:0@300", "a2@300", "e4:0@300", "a5@300"}},
      {300, 1, {"u1@300", "u4@300", "e1:1@300", "e4:1@300"}},
      // Limit 0: advanced once, then ended in the same frame.
      {0, 0, {"s1@0", "s3@0", "e1:0@0", "a2@0", "e3:0@0", "a4@0", "a5@0"}},
      {0, 1, {"s1@0", "s3@0", "e1:1@0", "e3:1@0"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << k.limit << " stop " << k.stop);
    g_t0 = QeltimeGetTime();
    Step(4, 0, 1, 500);
    Step(4, 0, 2, 100);
    Step(4, 1, 3, 100);
    Step(4, 1, 4, 1000);
    Step(4, 1, 5, 100);
    // Both arrays sit in the manager beside the slots, so zeroing a slot does not touch them. The
    // end clears the stop flag by itself and leaves the reserved clear.
    ctx->actions.stopFlag[4] = k.stop;
    ctx->actions.clearReserved[4] = 1;
    Start(4, kRun, k.limit);
    qel::LogClear();
    // A limit of 300 is approached through frames at 0, 100 and 299, and the clock then moves to
    // 300 without a frame. With limit 0 the frame below is the first one the slot gets.
    if (k.limit != 0) {
      Frame();
      Frame(100);
      Frame(199);
      EXPECT_EQ(ctx->actions.slots[4].active, 1u);
      Taken();
      Advance(1);
    }
    Frame();
    EXPECT_EQ(Taken(), k.atEnd);
    EXPECT_TRUE(SlotZero(4)) << "the slot is zeroed, steps included";
    EXPECT_EQ(ctx->actions.stopFlag[4], 0u);
    EXPECT_EQ(ctx->actions.clearReserved[4], 1u) << "a reserved clear is not the slot's end to undo";
    EXPECT_EQ(LogCount(10, "action_uninit"), 1);
  }
}

TEST_F(ActionEngineTest, EndingASlotFoldsThePendingDeltasOfEveryLiveGraphicSlot) {
  GraphicSlot* g = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 2);
  ASSERT_NE(g, nullptr);
  // The probe functions write no deltas, so these values set by hand are all there is to fold.
  g->pending.pos[0] = 7;
  g->pending.pos[1] = -3;
  const i32 x = g->pos[0], y = g->pos[1];
  Step(0, 0, 1, 100);
  // The limit cuts the 100 ms step off half way, so the fold comes from the slot's end and not
  // from the step running out.
  Start(0, kRun, 50);
  Frame();
  Frame(50);
  EXPECT_EQ(g->pos[0], x + 7);
  EXPECT_EQ(g->pos[1], y - 3);
  EXPECT_EQ(g->pending.pos[0], 0);
}

// ---- loops --------------------------------------------------------------------

TEST_F(ActionEngineTest, ALoopRunsItsPassesAndAnEndlessOnePulsesFinished) {
  struct Case {
    u32 loops;
    bool ends;        // after the second pass (frame 4)
    u32 finished[5];  // per frame 0..4
  };
  // Frames fall at 0, 50, 100, 150 and 200, and passes are completed at 100 and 200. A count of 2
  // drops to 1 and then 0, which ends the slot. A count of 0 wraps to 0xFFFFFFFF at 100 without a
  // pulse, so its first pulse comes at 200. The pulse lasts one frame.
  const Case cases[] = {
      {2, true, {0, 0, 0, 0, 0}},
      {0, false, {0, 0, 0, 0, 1}},  // 0 wraps to endless after the first pass
      {0xFFFFFFFFu, false, {0, 0, 1, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.loops);
    g_t0 = QeltimeGetTime();
    Step(1, 0, 1, 100);
    Start(1, kLoop, k.loops);
    for (u32 f = 0; f < 5; ++f) {
      Frame(f == 0 ? 0 : 50);
      EXPECT_EQ(ctx->actions.slots[1].finished, k.finished[f]) << "frame " << f;
    }
    // The second pass is counted from 100, when the first was completed. Its step starts a frame
    // later at 150 and still ends at 200.
    EXPECT_EQ(Taken(), (Seen{"s1@0", "u1@50", "e1:0@100", "s1@150", "e1:0@200"}))
        << "each pass restarts from the first step, timed from the pass's start";
    EXPECT_EQ(ctx->actions.slots[1].active, k.ends ? 0u : 1u);
    if (!k.ends) {
      EXPECT_EQ(ctx->actions.slots[1].durationOrLoops, 0xFFFFFFFFu);
      // Another 1000 ms is ten more passes of 100 ms.
      for (u32 f = 0; f < 20; ++f) Frame(50);
      EXPECT_EQ(ctx->actions.slots[1].active, 1u) << "it never ends by itself";
      AdvActionUninit(*ctx, 1);
      Taken();
    }
  }
}

TEST_F(ActionEngineTest, ALoopWithoutStepsCountsAPassEachFrame) {
  Start(2, kLoop, 3);
  Frame();
  Frame(16);
  // With no steps the lines are done at once, so the count goes from 3 to 1 in two frames and the
  // third frame ends the slot.
  EXPECT_EQ(ctx->actions.slots[2].durationOrLoops, 1u);
  Frame(16);
  EXPECT_EQ(ctx->actions.slots[2].active, 0u);
}

// ---- synchronous slots --------------------------------------------------------

TEST_F(ActionEngineTest, ASyncSlotEndsOnAnySkipBitAndPopsOnlyThePointItPushed) {
  struct Case {
    const char* name;
    u32 sceneSkip, historySkip, skipMode;
    u32 pushed;
    bool popped;
  };
  const Case cases[] = {
      {"skip mode (0x01)", 0, 0, 1, 1, true},
      {"scene skip (0xFFFFFFDF)", 1, 0, 0, 1, false},
      {"history skip (0xFFFFFFEF)", 0, 1, 0, 1, false},
      {"skip mode, no point pushed", 0, 0, 1, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_t0 = QeltimeGetTime();
    // One point is already on the script's stack, so a pop shows as pointCount going from 1 to 0.
    ctx->run.points[0] = 0x40;
    ctx->run.pointCount = 1;
    Step(0, 0, 1, 500);
    Start(0, kSync, 1000);
    ctx->actions.pointPushed[0] = k.pushed;
    // This frame starts the step before the flags are set, so the skip meets a slot that is
    // running.
    Frame();
    EXPECT_TRUE(AdvActionSyncIs(*ctx));
    ctx->flags.sceneSkip = k.sceneSkip;
    ctx->flags.historySkip = k.historySkip;
    ctx->flags.skipMode = k.skipMode;
    qel::LogClear();
    // At 100 ms neither the step's 500 nor the slot's 1000 has run out, so the end can only come
    // from the skip flag. There is no u1 because the skip is checked before the lines are
    // advanced.
    Frame(100);
    EXPECT_EQ(Taken(), (Seen{"s1@0", "e1:0@100"})) << "ended without advancing its lines";
    EXPECT_FALSE(AdvActionSyncIs(*ctx));
    EXPECT_EQ(ctx->run.pointCount, k.popped ? 0u : 1u);
    // The mark is cleared even in the cases where the pushed point stays on the stack.
    EXPECT_EQ(ctx->actions.pointPushed[0], 0u);
    EXPECT_TRUE(qel::LogLines(0).empty());
    ctx->flags.sceneSkip = ctx->flags.historySkip = ctx->flags.skipMode = 0;
  }
}

TEST_F(ActionEngineTest, ASyncSlotEndsAtItsLimitAndLogsAnEmptyPointStack) {
  ctx->run.pc = 0x88;
  // This step is over in the first frame, yet the slot goes on holding the script until its limit
  // of 200.
  Step(0, 0, 1, 0);
  Start(0, kSync, 200);
  // The slot claims a point that the stack does not hold. The pop then logs the script position,
  // 0x88 printed as 136, and leaves the count at 0 rather than wrapping it.
  ctx->actions.pointPushed[0] = 1;
  Frame();
  Frame(199);
  EXPECT_TRUE(AdvActionSyncIs(*ctx));
  Frame(1);
  EXPECT_FALSE(AdvActionSyncIs(*ctx));
  EXPECT_EQ(LogCount(0, "[136]script point pop stack none"), 1);
  EXPECT_EQ(ctx->run.pointCount, 0u);
}

TEST_F(ActionEngineTest, OnlyAnActiveSyncSlotHoldsTheScript) {
  // A mode alone does not count: the slot must also be active.
  ctx->actions.slots[3].mode = kSync;  // appended to, not started
  EXPECT_FALSE(AdvActionSyncIs(*ctx));
  Start(5, kRun, 100);
  EXPECT_FALSE(AdvActionSyncIs(*ctx));
  Start(3, kSync, 100);
  EXPECT_TRUE(AdvActionSyncIs(*ctx));
}

// ---- reserved clear, reset, debug list ------------------------------------------

TEST_F(ActionEngineTest, AReservedClearEndsAndClearsOnlyTheMarkedSlots) {
  Step(2, 0, 1, 500);
  Step(2, 0, 2, 100);
  Start(2, kRun, 1000);
  Step(4, 0, 3, 100);  // marked but never started
  Step(5, 0, 4, 500);
  Start(5, kRun, 1000);
  Frame();
  Taken();
  ActionManager& m = ctx->actions;
  m.clearReserved[2] = m.clearReserved[4] = 1;
  m.stopFlag[4] = 1;
  qel::LogClear();
  AdvActionClearReserved(*ctx);
  // Slot 2 is ended like a slot at its limit, with step 1 ended and step 2 applied. There is no
  // a3, so slot 4's step was thrown away without being applied.
  EXPECT_EQ(Taken(), (Seen{"e1:0@0", "a2@0"})) << "the idle slot is cleared without ending";
  EXPECT_EQ(LogCount(10, "action_uninit"), 1);
  EXPECT_TRUE(SlotZero(2));
  EXPECT_TRUE(SlotZero(4));
  EXPECT_EQ(m.clearReserved[2] | m.clearReserved[4] | m.stopFlag[4], 0u);
  EXPECT_EQ(m.slots[5].active, 1u);
  EXPECT_EQ(m.slots[5].lines[0].count, 1u);
}

TEST_F(ActionEngineTest, UninitAllEndsEverySlotFreesTheHeldCopyAndLeaksNothing) {
  // Taken before the first probe state exists, so the count at the end must be the same again.
  const u32 baseline = QelGetAllocCount();
  Step(0, 0, 1, 500);
  Start(0, kRun, 1000);
  // Unlike the reserved clear, the uninit of all slots runs the end for an idle slot that holds
  // steps, which is why a2 is expected.
  Step(6, 3, 2, 100);  // idle: its steps are applied
  Frame();
  // A held copy with a running step of its own.
  auto* copy = static_cast<ActionSlot*>(QelMemoryAlloc(sizeof(ActionSlot), 1));
  ASSERT_NE(copy, nullptr);
  ActionStep step{};
  step.word[1] = 9;
  // A real heap state whose end is never called: the uninit must free it directly, or the
  // allocation count stays too high.
  copy->lines[0].runningState = ProbeStart(*ctx, step);
  // The marker is not an allocation, so freeing the copy has to pass over it.
  copy->lines[1].runningState = kActionMarker;
  copy->lineState[0].running = 1;
  ctx->actions.pushedCopy = copy;
  ctx->actions.activeSlot = 6;
  ctx->actions.clearReserved[1] = 1;
  Taken();
  qel::LogClear();
  AdvActionUninitAll(*ctx);
  EXPECT_EQ(Taken(), (Seen{"e1:0@0", "a2@0"})) << "the copy's steps are not ended";
  EXPECT_EQ(LogCount(10, "action_uninit"), 2) << "the slots with nothing to end are passed over";
  EXPECT_EQ(QelGetAllocCount(), baseline);
  const auto* p = reinterpret_cast<const u8*>(&ctx->actions);
  bool zero = true;
  for (std::size_t i = 0; i < sizeof(ActionManager); ++i) zero &= p[i] == 0;
  EXPECT_TRUE(zero);
}

TEST_F(ActionEngineTest, TheDebugListNamesEachActiveSlotsMode) {
  AdvActionDebugList(*ctx);
  EXPECT_EQ(qel::LogLines(0), (std::vector<std::string>{"<action list>", "  nothing..."}));
  qel::LogClear();
  Start(1, kRun, 300);
  Start(4, kSync, 20);
  // The count is printed as signed, so endless appears as -1.
  Start(9, kLoop, 0xFFFFFFFFu);
  AdvActionDebugList(*ctx);
  EXPECT_EQ(qel::LogLines(0),
            (std::vector<std::string>{"<action list>", "  1) run(300)", "  4) sync_run(20)", "  9) loop_run(-1)"}));
}

// ---- the save block -------------------------------------------------------------

class ActionSaveTest : public ActionEngineTest {
 protected:
  void SetUp() override {
    ActionEngineTest::SetUp();
    // The buffers belong to the context, which the base set-up has just made.
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
  }
  // Rewinds the buffer so that the block starts at byte 0, and returns a copy that later saves and
  // the freeing of the buffer do not change.
  std::vector<u8> Save() {
    ctx->save.position = 0;
    ctx->save.overflow = 0;
    AdvActionSave(*ctx);
    EXPECT_EQ(ctx->save.overflow, 0u);
    return {ctx->save.saveBuffer, ctx->save.saveBuffer + ctx->save.position};
  }
  // Slot 3 running lines 0 and 5, 250 ms in.
  void Build() {
    ActionManager& m = ctx->actions;
    m.activeSlot = 3;
    m.clearReserved[7] = 1;
    m.stopFlag[3] = 1;
    Step(3, 0, 1, 100);
    Step(3, 0, 2, 400);
    Step(3, 5, 3, 1000);
    // The highest target the block accepts; the damaged cases try the next value up.
    m.slots[3].lines[5].steps[0].word[0] = kGraphicSlotCount - 1;
    m.slots[3].lines[5].steps[0].word[15] = 0xA5A5A5A5u;
    Start(3, kRun, 5000);
    m.slots[3].reserved[1] = 0x1234;
    Frame();
    Frame(250);
    Taken();
  }
  // Writes the value low byte first over four existing bytes; the vector is not grown.
  static void Put(std::vector<u8>& b, std::size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
  }
};

TEST_F(ActionSaveTest, AnIdleManagerWritesTheEmptyBlock) {
  const std::vector<u8> bytes = Save();
  // The header takes 132 bytes and each of the 16 idle slots one zero word: 132 + 64 = 196.
  EXPECT_EQ(bytes, std::vector<u8>(196, 0));
}

TEST_F(ActionSaveTest, ASlotRoundTripsAndRestartsItsLinesFromTheLoad) {
  Build();
  const std::vector<u8> bytes = Save();
  // A line's 8648 bytes are its count, its running-state word and 120 steps of 72 bytes: 8 + 8640.
  // The whole line is written even if it holds one step.
  ASSERT_EQ(bytes.size(), 17528u) << "132 + 15 idle words + 4 + 24 + 2 x (4 + 8648) + 4";
  // The copy's running-state pointers name states that the next call frees, so only counts and
  // steps may be compared with it.
  const auto saved = std::make_unique<ActionManager>(ctx->actions);
  AdvActionUninitAll(*ctx);
  Taken();
  // Puts a second between save and load, so a start time taken over from the save would fail
  // below.
  Advance(1000);
  adv::ByteReader in(bytes);
  ASSERT_TRUE(AdvActionLoad(*ctx, in));
  EXPECT_EQ(in.pos(), bytes.size());
  const ActionManager& m = ctx->actions;
  EXPECT_EQ(m.activeSlot, 3u);
  EXPECT_EQ(m.clearReserved[7], 1u);
  EXPECT_EQ(m.stopFlag[3], 1u);
  const ActionSlot& s = m.slots[3];
  EXPECT_EQ(s.active, 1u);
  EXPECT_EQ(s.mode, kRun);
  EXPECT_EQ(s.durationOrLoops, 5000u);
  EXPECT_EQ(s.reserved[1], 0x1234u);
  EXPECT_EQ(s.startTime, QeltimeGetTime()) << "its time counts from the load";
  for (u32 l : {0u, 5u}) {
    EXPECT_EQ(s.lines[l].count, saved->slots[3].lines[l].count);
    EXPECT_EQ(s.lines[l].runningState, nullptr);
    EXPECT_EQ(std::memcmp(s.lines[l].steps, saved->slots[3].lines[l].steps, sizeof s.lines[l].steps), 0);
  }
  for (const ActionLineState& st : s.lineState) EXPECT_EQ(st.current | st.running | st.timeCursor, 0u);
  g_t0 = QeltimeGetTime();
  Frame();
  // Step 1 was already over when the block was saved, and it still runs again.
  EXPECT_EQ(Taken(), (Seen{"s1@0", "s3@0"})) << "every line starts again at step 0";
}

TEST_F(ActionSaveTest, ADamagedBlockIsRefusedWholeAndChangesNothing) {
  Build();
  const std::vector<u8> good = Save();
  // Slot 3's record starts after the header and three idle words.
  const std::size_t slot = 132 + 3 * 4;
  const std::size_t line0 = slot + 4 + 24;  // its first line's index word
  // Skips the index word, the count and the running-state word.
  const std::size_t step0 = line0 + 4 + 8;  // that line's first step
  const std::size_t line5 = line0 + 4 + 8648;
  struct Case {
    const char* name;
    std::size_t at;
    u32 value;
    bool refused;
  };
  const Case cases[] = {
      {"active slot 16", 0, 16, true},
      {"mode 0", slot + 24, 0, true},
      {"mode 4", slot + 24, 4, true},
      {"line index 60", line5, 60, true},
      {"count 121", line0 + 4, 121, true},
      {"kind 28", step0 + 64, 28, true},
      {"target 5000", step0, 5000, true},
      {"target 2192", step0, kGraphicSlotCount, true},
      {"target -2", step0, 0xFFFFFFFEu, true},
      {"target -1", step0, 0xFFFFFFFFu, false},
      {"kind 28 past the count", step0 + 2 * 72 + 64, 28, false},
      {"target 5000 of a sound step", step0, 5000, false},  // kind 9 below: a channel, checked at start
      {"running-state word", line0 + 8, 0xDEADBEEFu, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<u8> bad = good;
    Put(bad, k.at, k.value);
    // This case needs a second patch, since kind 9 reads word 0 as a channel and the target check
    // does not apply to it.
    if (std::string(k.name) == "target 5000 of a sound step") Put(bad, step0 + 64, 9);
    // Validating reads through the block, so the load below gets a reader of its own.
    adv::ByteReader check(bad);
    EXPECT_EQ(AdvActionBlockValidate(check), !k.refused);
    AdvActionUninitAll(*ctx);
    // The block itself holds 3 here, so a 2 that survives shows that the header was not taken over
    // before the refusal.
    ctx->actions.activeSlot = 2;
    qel::LogClear();
    adv::ByteReader in(bad);
    EXPECT_EQ(AdvActionLoad(*ctx, in), !k.refused);
    if (k.refused) {
      EXPECT_EQ(LogCount(0, "load error"), 1);
      EXPECT_EQ(ctx->actions.activeSlot, 2u) << "nothing read";
      EXPECT_EQ(ctx->actions.slots[3].active, 0u);
    } else {
      EXPECT_EQ(ctx->actions.slots[3].active, 1u);
    }
  }
  // The cuts fall before the header, inside it, inside slot 3's first word, inside a line's steps,
  // before the last slot's word and inside that word.
  for (std::size_t cut : {std::size_t{0}, std::size_t{131}, slot + 2, line0 + 4000, good.size() - 4, good.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<u8> shortened(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    adv::ByteReader check(shortened);
    EXPECT_FALSE(AdvActionBlockValidate(check));
    AdvActionUninitAll(*ctx);
    adv::ByteReader in(shortened);
    EXPECT_FALSE(AdvActionLoad(*ctx, in));
    EXPECT_EQ(ctx->actions.slots[3].active, 0u);
  }
}

}  // namespace
