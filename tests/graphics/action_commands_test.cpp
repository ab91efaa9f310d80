// The action commands: the words each step command appends, the refusals
// that leave the value stack as it was, and what the slot commands make of
// the manager, the script points, the yield and the log.  The tests of the
// suite ActionCommandsWithEngine need the running engine and skip while
// AdvActionSlotStart does not start a slot.
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/advance_bits.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace {

using advtest::LogCount;
using advtest::LogHasLine;
using advtest::LogShow;
using advtest::ScriptBuilder;

// Loaded into the result register before a command runs, so that a command which writes nothing
// can be told from one that answers 0.
constexpr i32 kNoResult = 0x5A5A5A5A;
// The bottom word of the value stack in these tests. A command that pops one argument too many
// takes it, and one that pops too few leaves words above it, so one count and one compare catch
// both.
constexpr i32 kSentinel = 0x5EED;
constexpr i32 kLayer5 = 5;  // ImageNo of layer 5
// In the slot pool the layers come right after the system slots, so ImageNo 5 becomes index
// kSystemSlotCount + 5. Steps that convert their target hold this number in word 0, not the
// ImageNo.
constexpr u32 kLayer5Slot = kSystemSlotCount + 5;
// What word 0 of a step holds when its ImageNo does not decode to a pool index.
constexpr u32 kNone = 0xFFFFFFFFu;

// A script with no work of its own. It only supplies a loaded context, since the fixture's tests
// hand their commands straight to the dispatcher instead of running the script.
ScriptBuilder Trivial() {
  ScriptBuilder b;
  b.Nop().Nop().End();
  return b;
}

// Every test gets a fresh context from its own loaded script, and so a fresh manager. The log, the
// effect switch and the slot pool are reached without the context, so the constructor and
// destructor have to put those back themselves.
class ActionCommandsTest : public ::testing::Test {
 protected:
  // The script is loaded before the body runs, so anything logged while loading is cleared here
  // and cannot upset the tests that expect an empty log.
  ActionCommandsTest() : script(Trivial().Build()) {
    qel::LogClear();
    AdvEffectEnableSet(1);
  }
  // The body runs while the member script is still alive, so c() and m() may be used throughout
  // it.
  ~ActionCommandsTest() override {
    // The held copy belongs to the manager; a test that leaves one frees it.
    QelMemoryFree(m().pushedCopy);
    // Cleared before the slots are ended below, so that nothing called later can reach the freed
    // block.
    m().pushedCopy = nullptr;
    // Ending what a test left folds deltas into the process-wide pool.
    AdvActionUninitAll(c());
    // This has to follow AdvActionUninitAll. The other way round, the deltas folded in by ending
    // the slots would stay in the pool for the next test.
    AdvGraphicSlotPoolReset();
    AdvEffectEnableSet(1);
  }

  // The reference points into script and holds only as long as the fixture does.
  GameContext& c() { return script.ctx(); }
  ActionManager& m() { return c().actions; }

  // Runs a command through the dispatcher with its arguments (pop order) on
  // the value stack above a sentinel, and checks that exactly they were
  // popped.  The result register's value afterwards (kNoResult: not written).
  i32 Call(std::string_view name, std::initializer_list<i32> popOrder) {
    // Each call starts from an empty stack, so whatever an earlier command left there has no
    // influence and the count of 1 below is exact.
    ScriptMemory& mem = c().memory;
    mem.stackCount = 0;
    AdvStackPush(c(), kSentinel);
    std::vector<i32> args(popOrder);
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(c(), *it);
    mem.registers[mem.resultIndex] = kNoResult;
    // The dispatcher is expected to answer 1 for a refused command too; a refusal shows in the log
    // and in the unchanged state. The checks are EXPECTs because a fatal ASSERT cannot be used in
    // a function that returns a value.
    EXPECT_EQ(AdvCommandCall(c(), advtest::CommandWord(name)), 1u) << name;
    EXPECT_EQ(mem.stackCount, 1u) << name << ": every argument is popped, and only they";
    EXPECT_EQ(mem.stack[0], kSentinel) << name;
    return mem.registers[mem.resultIndex];
  }

  // The yield request stays set until something stores 0, so a test that looks at several commands
  // one by one has to reset it between them.
  u32 Yielded() { return c().run.yield.load(); }

  // Whether the engine starts slots (it is the placeholder until it lands).
  bool EngineRuns() {
    // Probes slot 15 with the two fields a start command fills, a duration and a mode, and then
    // asks whether the start made the slot active. The slot is zeroed whatever the answer, so a
    // test that goes on begins with it empty.
    ActionSlot& s = m().slots[15];
    s.durationOrLoops = 1000;
    s.mode = 1;
    AdvActionSlotStart(c(), 15);
    const bool runs = s.active != 0;
    // A slot that did start is ended through the engine first; wiping its bytes alone would skip
    // whatever the engine does at the end of an action.
    if (runs) AdvActionUninit(c(), 15);
    std::memset(&s, 0, sizeof s);
    return runs;
  }

  // A slot made to look as if it runs: the engine's own start is not needed.
  void MarkActive(u32 slot) {
    // Sets only active and mode. Lines, start time and duration keep their values, so a test can
    // still recognise whether a command has written to the slot.
    m().slots[slot].active = 1;
    m().slots[slot].mode = 1;
  }

  // Owns the context that c() and m() hand out.
  advtest::LoadedScript script;
};

// ---------------------------------------------------------------- steps

struct StepCase {
  // Looked up as the command word for the dispatcher, and also shown as the trace of a failing
  // case.
  const char* name;
  std::vector<i32> args;                   // after the line, in pop order
  std::vector<std::pair<u32, u32>> words;  // every word not listed is 0
};

// Word 16 holds the kind of step and word 17 its duration. The plain arguments are 11, 12, 13 and
// so on, all different, so two swapped words show up. Negative values are stored as their unsigned
// bits: -255 becomes 0xFFFFFF01. The last entry has equal bounds, which give a time of 0, so word
// 17 is not listed there.
const StepCase kStepCases[] = {
    {"action_straight", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 0}, {17, 400}}},
    {"action_movepos", {kLayer5, 11, 12, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {16, 6}, {17, 400}}},
    {"action_shake", {kLayer5, 11, 12, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {16, 1}, {17, 400}}},
    {"action_alpha_fade", {kLayer5, -255, 400}, {{0, kLayer5Slot}, {1, 0xFFFFFF01u}, {16, 2}, {17, 400}}},
    {"action_wait", {400}, {{16, 3}, {17, 400}}},
    {"action_rotate", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 4}, {17, 400}}},
    {"action_scale", {kLayer5, 50, 400}, {{0, kLayer5Slot}, {1, 50}, {16, 5}, {17, 400}}},
    {"action_decele", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 7}, {17, 400}}},
    {"action_accele", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 8}, {17, 400}}},
    // The SE channel, loop and fade as given.
    {"action_sound", {3, 1, 1, 400}, {{0, 3}, {1, 1}, {2, 1}, {16, 9}, {17, 400}}},
    {"action_shake2", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 10}, {17, 400}}},
    {"action_animation", {kLayer5, 11, 12, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {16, 11}, {17, 400}}},
    {"action_animation_ex",
     {kLayer5, 11, 12, 13, 14, 400},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {16, 12}, {17, 400}}},
    {"action_scale_ex", {kLayer5, 11, 12, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {16, 13}, {17, 400}}},
    {"action_rotate_ex",
     {kLayer5, 11, 12, 13, 14, 400},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {16, 14}, {17, 400}}},
    {"action_straight2",
     {kLayer5, 11, 12, 13, 400},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 15}, {17, 400}}},
    {"action_move_rect",
     {kLayer5, 11, 12, 13, 14, 15, 400},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {16, 16}, {17, 400}}},
    {"action_color", {kLayer5, 11, 12, 13, 400}, {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {16, 17}, {17, 400}}},
    // The time comes before the ease type; word 10 tells the two circles apart.
    {"action_circle_keep",
     {kLayer5, 11, 12, 13, 14, 15, 16, 17, 18, 400, 41},
     {{0, kLayer5Slot},
      {1, 11},
      {2, 12},
      {3, 13},
      {4, 14},
      {5, 15},
      {6, 16},
      {7, 17},
      {8, 18},
      {9, 41},
      {10, 1},
      {16, 18},
      {17, 400}}},
    {"action_circle",
     {kLayer5, 11, 12, 13, 14, 15, 16, 17, 18, 400, 41},
     {{0, kLayer5Slot},
      {1, 11},
      {2, 12},
      {3, 13},
      {4, 14},
      {5, 15},
      {6, 16},
      {7, 17},
      {8, 18},
      {9, 41},
      {16, 19},
      {17, 400}}},
    // The wipes convert their three ImageNos when they start.
    {"action_set_mask", {5, 6, 7, 400}, {{0, 5}, {1, 6}, {2, 7}, {16, 20}, {17, 400}}},
    {"action_set_mask_out", {5, 6, 7, 400}, {{0, 5}, {1, 6}, {2, 7}, {16, 21}, {17, 400}}},
    {"action_graph_show", {5, 400}, {{0, 5}, {16, 22}, {17, 400}}},
    {"action_graph_hide", {5, 400}, {{0, 5}, {16, 23}, {17, 400}}},
    {"action_set_alpha", {5, 128, 400}, {{0, 5}, {1, 128}, {16, 24}, {17, 400}}},
    // Both phases' times make the duration.
    {"action_straight_decele",
     {kLayer5, 11, 12, 13, 300, 14, 15, 16, 200},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {4, 300}, {5, 14}, {6, 15}, {7, 16}, {8, 200}, {16, 25}, {17, 500}}},
    {"action_ease_move",
     {kLayer5, 11, 12, 13, 41, 400},
     {{0, kLayer5Slot}, {1, 11}, {2, 12}, {3, 13}, {4, 41}, {5, 400}, {16, 26}, {17, 400}}},
    {"action_ease_fade", {kLayer5, -100, 41, 400}, {{0, kLayer5Slot}, {1, 0xFFFFFF9Cu}, {2, 41}, {16, 27}, {17, 400}}},
    {"action_wait_random", {300, 300}, {{16, 3}}},
};

// Each case gives the command a line and its arguments, then compares the whole step, so a word
// written by mistake fails just as a missing one does.
TEST_F(ActionCommandsTest, EachStepCommandFillsItsWordsOnTheLineOfTheActiveSlot) {
  // Slot and line are both non-zero and differ from each other, so a command that ignored one of
  // them or mixed them up would write in the wrong place.
  constexpr u32 kSlot = 4, kLine = 2;
  for (const StepCase& t : kStepCases) {
    SCOPED_TRACE(t.name);
    // Without this the step would be appended after those of the earlier cases, and both the count
    // of 1 and the look at steps[0] would fail.
    std::memset(&m().slots[kSlot], 0, sizeof(ActionSlot));
    m().activeSlot = kSlot;
    // The line is the first argument popped by every step command, so it goes in front of the
    // arguments from the table.
    std::vector<i32> args{static_cast<i32>(kLine)};
    args.insert(args.end(), t.args.begin(), t.args.end());
    ScriptMemory& mem = c().memory;
    mem.stackCount = 0;
    AdvStackPush(c(), kSentinel);
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(c(), *it);
    mem.registers[mem.resultIndex] = kNoResult;
    ASSERT_EQ(AdvCommandCall(c(), advtest::CommandWord(t.name)), 1u);
    EXPECT_EQ(mem.stackCount, 1u);
    EXPECT_EQ(mem.registers[mem.resultIndex], kNoResult) << "a step command writes no result";

    const ActionSlot& s = m().slots[kSlot];
    ASSERT_EQ(s.lines[kLine].count, 1u);
    // Starts as all zeros and takes only the listed words, which makes every unlisted word an
    // expected 0.
    u32 expected[kActionStepWords] = {};
    for (const auto& [word, value] : t.words) expected[word] = value;
    for (u32 w = 0; w < kActionStepWords; ++w) EXPECT_EQ(s.lines[kLine].steps[0].word[w], expected[w]) << "word " << w;
    for (u32 line = 0; line < kActionLines; ++line) {
      if (line != kLine) {
        EXPECT_EQ(s.lines[line].count, 0u) << "line " << line;
      }
    }
    EXPECT_EQ(s.active, 0u) << "appending starts nothing";
  }
  // The log is not cleared between the cases, so an empty channel 0 here covers the whole table:
  // no step was refused and no ImageNo failed to convert.
  EXPECT_EQ(advtest::LogUtf8(0).size(), 0u) << LogShow(0);
}

TEST_F(ActionCommandsTest, StepsGoOnAfterTheOnesAlreadyOnTheLine) {
  Call("action_wait", {7, 100});
  Call("action_straight", {7, kLayer5, 1, 2, 3, 200});
  Call("action_wait", {8, 300});
  const ActionSlot& s = m().slots[0];
  ASSERT_EQ(s.lines[7].count, 2u);
  EXPECT_EQ(s.lines[7].steps[0].word[17], 100u);
  EXPECT_EQ(s.lines[7].steps[1].word[16], 0u);
  EXPECT_EQ(s.lines[7].steps[1].word[17], 200u);
  EXPECT_EQ(s.lines[8].count, 1u);
}

// One ImageNo given to one command, and what word 0 of the appended step has to hold afterwards.
struct TargetCase {
  const char* name;
  i32 image;
  u32 word0;
  const char* log;  // channel 0, null none
};

// The good numbers fall into different blocks of the pool: 0x7F is the last layer, 0x01000003
// gives system slot 3, and 0x02100002 lies past the system slots, the layers and the button items.
// A number that cannot be converted still gives a step, with kNone as its target and one line in
// channel 0.
TEST_F(ActionCommandsTest, TheTargetIsThePoolIndexOfTheImageNoOrNoneWithTheImageLine) {
  const TargetCase cases[] = {
      {"action_shake", 0x00000000, kSystemSlotCount, nullptr},
      {"action_shake", 0x0000007F, kSystemSlotCount + 127, nullptr},
      {"action_shake", 0x01000003, 3, nullptr},
      {"action_shake", 0x02100002, kSystemSlotCount + kLayerSlotCount + kButtonItemCount + 2, nullptr},
      // Layer 128 has no slot: refused as a number that does not decode.
      {"action_shake", 0x00000080, kNone, "fail original image no : 0x00000080"},
      {"action_shake", 0x05000001, kNone, "fail original image no : 0x05000001"},
      {"action_shake", -1, kNone, "fail original image no : 0xFFFFFFFF"},
      // Targets that stay ImageNos: no conversion, so no line.
      {"action_set_mask", 0x00000080, 0x80, nullptr},
      {"action_set_alpha", 0x00000080, 0x80, nullptr},
  };
  for (const TargetCase& t : cases) {
    SCOPED_TRACE(std::string(t.name) + " " + std::to_string(t.image));
    qel::LogClear();
    std::memset(&m().slots[0], 0, sizeof(ActionSlot));
    // The three commands take different numbers of arguments, so each needs its own list; a list
    // of the wrong length would already fail the stack check in Call.
    if (std::string_view(t.name) == "action_shake")
      Call(t.name, {0, t.image, 1, 10, 100});
    else if (std::string_view(t.name) == "action_set_mask")
      Call(t.name, {0, t.image, 0, 0, 100});
    else
      Call(t.name, {0, t.image, 128, 100});
    ASSERT_EQ(m().slots[0].lines[0].count, 1u) << "the step is appended even without a target";
    EXPECT_EQ(m().slots[0].lines[0].steps[0].word[0], t.word0);
    if (t.log != nullptr)
      EXPECT_TRUE(LogHasLine(0, t.log)) << LogShow(0);
    else
      EXPECT_EQ(advtest::LogUtf8(0).size(), 0u) << LogShow(0);
  }
}

TEST_F(ActionCommandsTest, ANegativeTimeIsTakenAsALongStep) {
  Call("action_straight", {0, kLayer5, 1, 2, 3, -1});
  Call("action_straight_decele", {0, kLayer5, 1, 1, 1, -10, 1, 1, 1, 4});
  EXPECT_EQ(m().slots[0].lines[0].steps[0].word[17], 0xFFFFFFFFu);
  EXPECT_EQ(m().slots[0].lines[0].steps[1].word[17], 0xFFFFFFFAu) << "the two times add as unsigned words";
}

struct RefusedStep {
  const char* name;
  std::vector<i32> args;  // the line first
  // The line expected in channel 0. The refused number is printed signed, so -1 appears as [-1].
  const char* log;
};

// Lines run from 0 to 59, so 60 is the first one refused, and -1 is refused as well instead of
// standing for some default. The commands differ in how many arguments follow the line, and all of
// these must still be popped or the script's later commands would read the wrong values.
TEST_F(ActionCommandsTest, ALineOutOfRangeOrAFullLineAppendsNothingAndLeavesTheStackAsItWas) {
  const RefusedStep cases[] = {
      {"action_straight", {60, kLayer5, 1, 2, 3, 100}, "action line over [60]"},
      {"action_straight", {-1, kLayer5, 1, 2, 3, 100}, "action line over [-1]"},
      {"action_wait", {60, 100}, "action line over [60]"},
      {"action_circle", {61, kLayer5, 1, 2, 3, 4, 5, 6, 7, 8, 100, 41}, "action line over [61]"},
      {"action_straight_decele", {99, kLayer5, 1, 2, 3, 100, 4, 5, 6, 100}, "action line over [99]"},
      {"action_wait_random", {60, 100, 200}, "action line over [60]"},
      {"action_graph_show", {60, 5, 100}, "action line over [60]"},
  };
  for (const RefusedStep& t : cases) {
    SCOPED_TRACE(t.log);
    qel::LogClear();
    ScriptMemory& mem = c().memory;
    // The stack is filled by hand here, the same way as in Call, because the arguments come from a
    // vector and not from an initializer list.
    mem.stackCount = 0;
    AdvStackPush(c(), kSentinel);
    for (auto it = t.args.rbegin(); it != t.args.rend(); ++it) AdvStackPush(c(), *it);
    EXPECT_EQ(AdvCommandCall(c(), advtest::CommandWord(t.name)), 1u);
    EXPECT_EQ(mem.stackCount, 1u) << "the arguments after the line are popped too";
    EXPECT_TRUE(LogHasLine(0, t.log)) << LogShow(0);
    EXPECT_EQ(LogCount(0, "fail original image no"), 0) << "a refused step converts nothing";
  }
  // Slot 0 is never wiped between the cases, so a step appended by any of them would still be
  // counted here.
  for (const ActionLine& line : m().slots[0].lines) EXPECT_EQ(line.count, 0u);
}

TEST_F(ActionCommandsTest, The121stStepOnALineIsRefused) {
  for (u32 i = 0; i < kActionStepsPerLine; ++i) Call("action_wait", {59, static_cast<i32>(i)});
  EXPECT_EQ(advtest::LogUtf8(0).size(), 0u) << LogShow(0);
  Call("action_shake", {59, kLayer5, 1, 10, 100});
  EXPECT_TRUE(LogHasLine(0, "action section over [120]")) << LogShow(0);
  const ActionLine& line = m().slots[0].lines[59];
  EXPECT_EQ(line.count, kActionStepsPerLine);
  EXPECT_EQ(line.steps[kActionStepsPerLine - 1].word[17], kActionStepsPerLine - 1);
  EXPECT_EQ(line.steps[kActionStepsPerLine - 1].word[16], 3u);
}

TEST_F(ActionCommandsTest, TheAppendRefusesSlotsLinesAndFullLinesWithoutChangingAnything) {
  ActionStep step{};
  step.word[17] = 5;
  EXPECT_FALSE(AdvActionStepAppend(c(), kActionSlots, 0, step));
  EXPECT_FALSE(AdvActionStepAppend(c(), 0, kActionLines, step));
  // Only the count is set and no steps are stored, because the append decides by the count alone
  // whether a line is full.
  m().slots[3].lines[4].count = kActionStepsPerLine;
  EXPECT_FALSE(AdvActionStepAppend(c(), 3, 4, step));
  EXPECT_EQ(m().slots[3].lines[4].count, kActionStepsPerLine);
  EXPECT_TRUE(AdvActionStepAppend(c(), 15, 59, step));
  EXPECT_EQ(m().slots[15].lines[59].count, 1u);
  EXPECT_EQ(m().slots[15].lines[59].steps[0].word[17], 5u);
}

struct RandomCase {
  // The two bounds as the script gives them, in either order.
  i32 a, b;
  u32 lo, hi;  // the duration lies in lo..hi-1; lo == hi: exactly lo
};

// The bounds may come in either order, and the upper one is never drawn: 500, 200 and 200, 500
// both give 200 to 499. Equal bounds or a negative one give 0, and 0, 1 leaves 0 as the only
// choice.
TEST_F(ActionCommandsTest, ARandomWaitLiesBetweenTheBoundsOrIsZero) {
  const RandomCase cases[] = {
      {500, 200, 200, 500}, {200, 500, 200, 500},           {300, 300, 0, 0}, {-5, 10, 0, 0}, {10, -5, 0, 0},
      {0, 1, 0, 0},         {0, 0x7FFFFFFF, 0, 0x7FFFFFFF},
  };
  for (const RandomCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.a) + ", " + std::to_string(t.b));
    std::set<u32> seen;
    // One line takes exactly this many steps, so every case fills it, and the loop over line.steps
    // below reads only steps written by this case.
    for (u32 i = 0; i < kActionStepsPerLine; ++i) Call("action_wait_random", {1, t.a, t.b});
    const ActionLine& line = m().slots[0].lines[1];
    ASSERT_EQ(line.count, kActionStepsPerLine);
    for (const ActionStep& step : line.steps) {
      const u32 d = step.word[17];
      if (t.lo == t.hi)
        EXPECT_EQ(d, t.lo);
      else
        EXPECT_TRUE(d >= t.lo && d < t.hi) << d;
      EXPECT_EQ(step.word[16], 3u);
      EXPECT_EQ(step.word[0], 0u);
      seen.insert(d);
    }
    // The spans tested here hold at least 300 values, so 120 draws that gave ten different times
    // or fewer would mean the time is practically fixed.
    if (t.hi - t.lo > 1) {
      EXPECT_GT(seen.size(), 10u) << "the times are drawn, not fixed";
    }
    // Resetting the count is enough to empty the line. The old words stay, but the next case
    // writes all 120 steps again from index 0.
    m().slots[0].lines[1].count = 0;
  }
}

// ---------------------------------------------------------------- starting slots

struct StartCase {
  const char* name;
  u32 mode;
  // Whether the command makes the script wait. Such a start asks for a yield and pushes a script
  // point; the other two do neither.
  bool sync;
};

// The name is also used to build the expected log lines and, with _all added, the name of the
// variant that starts every slot.
const StartCase kStarts[] = {
    {"action_run", 1, false},
    {"action_sync_run", 2, true},
    {"action_loop_run", 3, false},
};

// An argument of -1 stands for the active slot, here 7, while 5 names a slot directly. The log
// must show the slot that was really used, so -1 is logged as 7.
TEST_F(ActionCommandsTest, RunSyncRunAndLoopRunStartTheNamedOrTheActiveSlot) {
  for (const StartCase& t : kStarts) {
    for (const i32 arg : {5, -1}) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(arg));
      qel::LogClear();
      // Everything a start can change is put back for each round, since a slot still running or a
      // point still counted would change what the next command does.
      std::memset(m().slots, 0, sizeof m().slots);
      std::memset(m().pointPushed, 0, sizeof m().pointPushed);
      c().run.pointCount = 0;
      c().run.yield.store(0);
      m().activeSlot = 7;
      const u32 slot = arg < 0 ? 7 : static_cast<u32>(arg);
      Call(t.name, {arg, 1000});
      const ActionSlot& s = m().slots[slot];
      EXPECT_EQ(s.durationOrLoops, 1000u);
      EXPECT_EQ(s.mode, t.mode);
      for (u32 other = 0; other < kActionSlots; ++other) {
        if (other != slot) {
          EXPECT_EQ(m().slots[other].mode, 0u) << other;
        }
      }
      EXPECT_TRUE(LogHasLine(10, std::string(t.name) + " " + std::to_string(slot) + ", 1000")) << LogShow(10);
      EXPECT_EQ(Yielded(), t.sync ? 1u : 0u);
      EXPECT_EQ(c().run.pointCount, t.sync ? 1u : 0u);
      // pointPushed remembers for each slot that its start pushed a script point, so that the end
      // of the slot knows whether it has one to take back.
      EXPECT_EQ(m().pointPushed[slot], t.sync ? 1u : 0u);
      if (t.sync) {
        EXPECT_EQ(c().run.points[0], c().run.pc) << "the script stops before its next command";
      }
      // The slot is ended through the engine before the next round wipes its bytes, which matters
      // when the start really made it run.
      AdvActionUninit(c(), slot);
    }
  }
}

// Two refusals that differ in the log: slot 16 is reported in channel 0, while a slot already
// running is passed over. Neither writes the channel 10 line of a successful start, asks for a
// yield or pushes a point.
TEST_F(ActionCommandsTest, AStartOfASlotBeyond15OrOfARunningSlotChangesNothing) {
  for (const StartCase& t : kStarts) {
    SCOPED_TRACE(t.name);
    qel::LogClear();
    c().run.yield.store(0);
    Call(t.name, {16, 1000});
    EXPECT_TRUE(LogHasLine(0, std::string(t.name) + " count over [16]")) << LogShow(0);
    MarkActive(5);
    // A duration the command does not use, so that an overwrite with 1000 would be seen.
    m().slots[5].durationOrLoops = 77;
    Call(t.name, {5, 1000});
    EXPECT_EQ(m().slots[5].durationOrLoops, 77u) << "a running slot is left as it is";
    EXPECT_EQ(m().slots[5].mode, 1u);
    for (const ActionSlot& s : m().slots) {
      if (&s != &m().slots[5]) {
        EXPECT_EQ(s.mode, 0u);
      }
    }
    EXPECT_EQ(advtest::LogUtf8(10).size(), 0u) << LogShow(10);
    EXPECT_EQ(Yielded(), 0u);
    EXPECT_EQ(c().run.pointCount, 0u);
    std::memset(&m().slots[5], 0, sizeof(ActionSlot));
  }
}

// A thread call cannot wait for an action, so the time is replaced by 0. The error line shows the
// time that was asked for, 1000, and the normal line the time that was used, 0. The yield is still
// requested.
TEST_F(ActionCommandsTest, ASyncRunInsideAThreadCallRunsForNoTime) {
  ASSERT_EQ(AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryThread), 1u);
  EXPECT_TRUE(AdvThreadCallIs(c()));
  Call("action_sync_run", {5, 1000});
  EXPECT_TRUE(LogHasLine(0, "** error action_sync_run method from thread call 5, 1000")) << LogShow(0);
  EXPECT_TRUE(LogHasLine(10, "action_sync_run 5, 0")) << LogShow(10);
  EXPECT_EQ(m().slots[5].durationOrLoops, 0u);
  EXPECT_EQ(Yielded(), 1u);
}

// The check looks through the whole data list and not just at its top entry: with a plain entry
// above the thread entry it still answers yes, while plain and button entries alone do not count.
TEST_F(ActionCommandsTest, OnlyAThreadRunsReturnCountsAsAThreadCall) {
  EXPECT_FALSE(AdvThreadCallIs(c()));
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryPlain);
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryButton);
  EXPECT_FALSE(AdvThreadCallIs(c()));
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryThread);
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryPlain);
  EXPECT_TRUE(AdvThreadCallIs(c())) << "a routine called inside the thread run";
}

// With sceneSkip set the slot gets no script point and its pointPushed mark stays 0, so there is
// nothing to take back when it ends. The yield comes all the same.
TEST_F(ActionCommandsTest, ASyncRunWhileFastForwardingPushesNoPoint) {
  c().flags.sceneSkip = 1;
  Call("action_sync_run", {5, 1000});
  c().flags.sceneSkip = 0;
  EXPECT_EQ(c().run.pointCount, 0u);
  EXPECT_EQ(m().pointPushed[5], 0u);
  EXPECT_EQ(Yielded(), 1u);
}

TEST_F(ActionCommandsTest, TheAllVariantsStartEveryIdleSlotAndLeaveRunningOnes) {
  for (const StartCase& t : kStarts) {
    SCOPED_TRACE(t.name);
    const std::string all = std::string(t.name) + "_all";
    qel::LogClear();
    std::memset(m().slots, 0, sizeof m().slots);
    std::memset(m().pointPushed, 0, sizeof m().pointPushed);
    c().run.pointCount = 0;
    c().run.yield.store(0);
    // The two running slots keep a duration of 0, so the 700 given to the command would betray any
    // write to them. That leaves 14 of the 16 slots to start, which is where the 14 points come
    // from.
    MarkActive(2);
    MarkActive(9);
    Call(all, {700});
    for (u32 slot = 0; slot < kActionSlots; ++slot) {
      const ActionSlot& s = m().slots[slot];
      if (slot == 2 || slot == 9) {
        EXPECT_EQ(s.durationOrLoops, 0u) << slot;
        EXPECT_EQ(m().pointPushed[slot], 0u) << slot;
        continue;
      }
      EXPECT_EQ(s.durationOrLoops, 700u) << slot;
      EXPECT_EQ(s.mode, t.mode) << slot;
      EXPECT_EQ(m().pointPushed[slot], t.sync ? 1u : 0u) << slot;
    }
    EXPECT_EQ(c().run.pointCount, t.sync ? 14u : 0u) << "one point for each slot started";
    EXPECT_EQ(Yielded(), t.sync ? 1u : 0u);
    EXPECT_TRUE(LogHasLine(10, all + " 700")) << LogShow(10);
    for (u32 slot = 0; slot < kActionSlots; ++slot) {
      // Ends only what the command started. Slots 2 and 9 were merely marked as running and are
      // wiped at the top of the next round.
      if (m().slots[slot].active != 0 && slot != 2 && slot != 9) AdvActionUninit(c(), slot);
    }
    std::memset(m().pointPushed, 0, sizeof m().pointPushed);
  }
}

// With 20 points already counted, 12 more fit. Slots are started in order, so 0 to 11 get their
// point and 12 to 15 each log a failed push. Those four must not be marked, or their end would
// take back a point that belongs to another slot.
TEST_F(ActionCommandsTest, ASlotWhosePointDidNotFitHoldsNoneToPop) {
  c().run.pointCount = 20;
  Call("action_sync_run_all", {700});
  EXPECT_EQ(c().run.pointCount, kScriptPointMax);
  for (u32 slot = 0; slot < kActionSlots; ++slot) EXPECT_EQ(m().pointPushed[slot], slot < 12 ? 1u : 0u) << slot;
  EXPECT_EQ(LogCount(0, "script point push stack over"), 4) << LogShow(0);
  // Only the count was raised to 20 and those points were never filled in, so the marks are
  // dropped before the destructor ends the slots.
  std::memset(m().pointPushed, 0, sizeof m().pointPushed);
}

// The form for all slots follows the same rule as the single one: the time asked for, 700, appears
// only in the error line, and the slots get 0.
TEST_F(ActionCommandsTest, ASyncRunAllInsideAThreadCallRunsForNoTime) {
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryThread);
  Call("action_sync_run_all", {700});
  EXPECT_TRUE(LogHasLine(0, "** error action_sync_run_all(700) method from thread call")) << LogShow(0);
  EXPECT_TRUE(LogHasLine(10, "action_sync_run_all 0")) << LogShow(10);
  EXPECT_EQ(m().slots[0].durationOrLoops, 0u);
  std::memset(m().pointPushed, 0, sizeof m().pointPushed);
}

// ---------------------------------------------------------------- clearing and waiting

TEST_F(ActionCommandsTest, ClearEmptiesTheNamedOrTheActiveSlot) {
  m().activeSlot = 6;
  Call("action_wait", {0, 100});
  Call("action_wait", {3, 100});
  m().slots[6].durationOrLoops = 5;
  m().activeSlot = 2;
  Call("action_wait", {0, 100});
  Call("action_clear", {6});
  EXPECT_TRUE(LogHasLine(10, "action_clear 6")) << LogShow(10);
  const ActionSlot zero{};
  EXPECT_EQ(std::memcmp(&m().slots[6], &zero, sizeof zero), 0);
  EXPECT_EQ(m().slots[2].lines[0].count, 1u);
  Call("action_clear", {-1});
  EXPECT_EQ(m().slots[2].lines[0].count, 0u);
  EXPECT_TRUE(LogHasLine(10, "action_clear 2")) << LogShow(10);
  // Slot 2 is given a step again so that the refused clear has something to lose; number 16 must
  // not fall back to the active slot as -1 does.
  Call("action_wait", {0, 100});
  Call("action_clear", {16});
  EXPECT_TRUE(LogHasLine(0, "action_clear count over [16]")) << LogShow(0);
  EXPECT_EQ(m().slots[2].lines[0].count, 1u);
}

TEST_F(ActionCommandsTest, ClearAllEmptiesEverySlotAndKeepsTheReservedClears) {
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    m().activeSlot = slot;
    // Each slot gets its step on the line with its own number, so the check below finds the line
    // to look at from the slot's place in the array.
    Call("action_wait", {static_cast<i32>(slot), 100});
  }
  // The reserved clears lie in the manager beside the slots, not inside them, which is why
  // emptying every slot leaves this mark standing.
  m().clearReserved[4] = 1;
  Call("action_clear_all", {});
  for (const ActionSlot& s : m().slots) EXPECT_EQ(s.lines[&s - m().slots].count, 0u);
  EXPECT_EQ(m().clearReserved[4], 1u);
  EXPECT_TRUE(LogHasLine(10, "action_clear_all")) << LogShow(10);
}

// The wait asks for one frame even though slot 5 is idle. A scene skip leaves the request out, and
// a slot out of range is only logged.
TEST_F(ActionCommandsTest, SyncWaitYieldsOneFrameUnlessSkipping) {
  Call("action_sync_wait", {5});
  EXPECT_EQ(Yielded(), 1u);
  // Reset so that the next check sees only what the skipped wait does.
  c().run.yield.store(0);
  c().flags.sceneSkip = 1;
  Call("action_sync_wait", {5});
  c().flags.sceneSkip = 0;
  EXPECT_EQ(Yielded(), 0u);
  Call("action_sync_wait", {16});
  EXPECT_TRUE(LogHasLine(0, "action_sync_wait count over [16]")) << LogShow(0);
  EXPECT_EQ(Yielded(), 0u);
  EXPECT_EQ(LogCount(0, "thread call"), 0);
}

// Inside a thread call only a slot that is active and not finished counts as a real wait and is
// reported as an error. The three calls go through an idle slot, a finished one and an unfinished
// one; the last is named by -1 and logged as 5.
TEST_F(ActionCommandsTest, SyncWaitInsideAThreadCallEndsAnUnfinishedRunningSlot) {
  AdvDataEntryPush(c(), kCallListDataEntry, 100, kDataEntryThread);
  Call("action_sync_wait", {5});
  EXPECT_EQ(LogCount(0, "thread call"), 0) << "an idle slot is no wait";
  MarkActive(5);
  m().slots[5].finished = 1;
  Call("action_sync_wait", {5});
  EXPECT_EQ(LogCount(0, "thread call"), 0) << "a loop that just finished a pass is no wait";
  m().slots[5].finished = 0;
  m().activeSlot = 5;
  Call("action_sync_wait", {-1});
  EXPECT_TRUE(LogHasLine(0, "** error action_sync_wait(5) method from thread call")) << LogShow(0);
  EXPECT_EQ(Yielded(), 1u);
  std::memset(&m().slots[5], 0, sizeof(ActionSlot));
}

// ---------------------------------------------------------------- push and pop

TEST_F(ActionCommandsTest, PushPutsTheRunningActiveSlotAsideAndPopBringsItBack) {
  // The number of blocks is compared with this starting value, since the loaded game already holds
  // blocks of its own.
  const u32 blocks = QelGetAllocCount();
  m().activeSlot = 3;
  Call("action_straight", {0, kLayer5, 10, 0, 0, 1000});
  Call("action_wait", {1, 500});
  ActionSlot& s = m().slots[3];
  // The running state is set by hand, so every value here is known and a push that dropped any of
  // it would fail the byte compare.
  s.active = 1;
  s.mode = 1;
  s.startTime = 1234;
  s.durationOrLoops = 1000;
  s.lineState[0].running = 1;
  s.lines[0].runningState = kActionMarker;
  // A separate copy to compare against, as the slot itself is emptied by the push. It is kept on
  // the heap because a slot holds 60 lines of 120 steps.
  auto before = std::make_unique<ActionSlot>(s);

  Call("action_push", {});
  EXPECT_TRUE(LogHasLine(10, "action_push")) << LogShow(10);
  ASSERT_NE(m().pushedCopy, nullptr);
  EXPECT_EQ(m().pushedSlotIndex, 3u);
  EXPECT_EQ(std::memcmp(m().pushedCopy, before.get(), sizeof(ActionSlot)), 0) << "the copy is whole";
  const ActionSlot zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof zero), 0) << "the slot is free for a new action";
  EXPECT_EQ(QelGetAllocCount(), blocks + 1);

  // A new action is built in the same slot.
  Call("action_wait", {0, 50});
  EXPECT_EQ(s.lines[0].count, 1u);

  Call("action_pop", {});
  EXPECT_TRUE(LogHasLine(10, "action_pop")) << LogShow(10);
  // The pop overwrites the whole slot, so the wait built there in the meantime is gone as well.
  EXPECT_EQ(std::memcmp(&s, before.get(), sizeof(ActionSlot)), 0) << "start time and state come back unchanged";
  EXPECT_EQ(m().pushedCopy, nullptr);
  EXPECT_EQ(m().pushedSlotIndex, 0u);
  EXPECT_EQ(QelGetAllocCount(), blocks);
  // Wiped so that the destructor does not meet a slot that claims to run.
  std::memset(&s, 0, sizeof s);
}

// The manager has room for one held copy, not a stack of them. A second push first returns slot 1
// to its place and then takes slot 4 into the same buffer, so the block count rises by 1 in all
// and the following pop brings back only slot 4.
TEST_F(ActionCommandsTest, ASecondPushPutsTheHeldCopyBackFirstAndReusesItsBuffer) {
  const u32 blocks = QelGetAllocCount();
  m().activeSlot = 1;
  Call("action_wait", {0, 111});
  MarkActive(1);
  Call("action_push", {});
  ActionSlot* const buffer = m().pushedCopy;
  ASSERT_NE(buffer, nullptr);

  // A second action runs in another slot and is pushed: the first goes home.
  m().activeSlot = 4;
  Call("action_wait", {0, 222});
  MarkActive(4);
  Call("action_push", {});
  EXPECT_EQ(m().pushedCopy, buffer);
  EXPECT_EQ(QelGetAllocCount(), blocks + 1);
  EXPECT_EQ(m().pushedSlotIndex, 4u);
  EXPECT_EQ(buffer->lines[0].steps[0].word[17], 222u);
  EXPECT_EQ(m().slots[1].lines[0].steps[0].word[17], 111u) << "the first copy is back in its slot";
  EXPECT_EQ(m().slots[1].active, 1u);
  EXPECT_EQ(m().slots[4].lines[0].count, 0u);

  Call("action_pop", {});
  EXPECT_EQ(m().slots[4].lines[0].steps[0].word[17], 222u);
  EXPECT_EQ(QelGetAllocCount(), blocks);
  // Slots 1 and 4 are both back with active set, so all slots are wiped before the destructor ends
  // them.
  std::memset(m().slots, 0, sizeof m().slots);
}

// A push looks at whether the active slot runs, not at whether it has steps: the wait stays where
// it is, nothing is allocated, and neither command writes its log line.
TEST_F(ActionCommandsTest, PushOfAnIdleSlotAndPopWithoutACopyDoNothing) {
  const u32 blocks = QelGetAllocCount();
  Call("action_wait", {0, 100});
  Call("action_push", {});
  EXPECT_EQ(m().pushedCopy, nullptr);
  EXPECT_EQ(m().slots[0].lines[0].count, 1u);
  Call("action_pop", {});
  EXPECT_EQ(m().slots[0].lines[0].count, 1u);
  EXPECT_EQ(QelGetAllocCount(), blocks);
  EXPECT_EQ(advtest::LogUtf8(10).size(), 0u) << LogShow(10);
}

// ---------------------------------------------------------------- the active slot and flags

TEST_F(ActionCommandsTest, SetActiveActionAnswersThePreviousSlotAndRefusesOutOfRange) {
  // The answer is the slot that was active before the call, so a script can keep it and set it
  // back later.
  EXPECT_EQ(Call("set_active_action", {3}), 0);
  EXPECT_EQ(m().activeSlot, 3u);
  EXPECT_TRUE(LogHasLine(10, "set_active_action 3")) << LogShow(10);
  EXPECT_EQ(Call("set_active_action", {15}), 3);
  // Here -1 does not stand for the active slot but is refused like 16. A refusal leaves the result
  // register unwritten and reports the slot that stays active.
  for (const i32 bad : {16, -1}) {
    EXPECT_EQ(Call("set_active_action", {bad}), kNoResult) << bad;
    EXPECT_TRUE(LogHasLine(0, "action count over [" + std::to_string(bad) + "][old=15]")) << LogShow(0);
    EXPECT_EQ(m().activeSlot, 15u);
  }
  EXPECT_EQ(Call("get_active_action", {}), 15);
  EXPECT_TRUE(LogHasLine(10, "[15]get_active_action")) << LogShow(10);
}

// Marks are only noted in the manager by these commands. A stop flag is stored as 0 or 1, so 7
// becomes 1 although the log shows the 7 that was given.
TEST_F(ActionCommandsTest, SetActionClearAndStopMarkTheNamedOrTheActiveSlot) {
  m().activeSlot = 8;
  Call("set_action_clear", {-1});
  Call("set_action_clear", {2});
  Call("set_action_clear", {16});
  EXPECT_EQ(m().clearReserved[8], 1u);
  EXPECT_EQ(m().clearReserved[2], 1u);
  EXPECT_TRUE(LogHasLine(10, "set_action_clear 8")) << LogShow(10);
  EXPECT_TRUE(LogHasLine(0, "set_action_clear count over [16]")) << LogShow(0);

  Call("set_action_stop", {5, 7});
  EXPECT_EQ(m().stopFlag[5], 1u) << "any non-zero flag sets it";
  EXPECT_TRUE(LogHasLine(10, "set_action_stop 5 7")) << LogShow(10);
  Call("set_action_stop", {-1, 1});
  EXPECT_EQ(m().stopFlag[8], 1u);
  Call("set_action_stop", {5, 0});
  EXPECT_EQ(m().stopFlag[5], 0u);
  Call("set_action_stop", {16, 1});
  EXPECT_TRUE(LogHasLine(0, "set_action_stop count over [16]")) << LogShow(0);
  // Adds up both arrays: the clears of slots 8 and 2 and the stop of slot 8 make 3. The stop of
  // slot 5 was taken back, and the two calls with 16 must have marked nothing.
  u32 marked = 0;
  for (u32 slot = 0; slot < kActionSlots; ++slot) marked += m().clearReserved[slot] + m().stopFlag[slot];
  EXPECT_EQ(marked, 3u);
}

TEST_F(ActionCommandsTest, IsActionRunAnswersForTheNamedOrTheActiveSlot) {
  MarkActive(4);
  m().activeSlot = 4;
  EXPECT_EQ(Call("is_action_run", {4}), 1);
  EXPECT_EQ(Call("is_action_run", {-1}), 1);
  EXPECT_EQ(Call("is_action_run", {5}), 0);
  // Out of range is still answered, with 0 and a log line, so a script that tests the result never
  // reads an old register value.
  EXPECT_EQ(Call("is_action_run", {16}), 0);
  EXPECT_TRUE(LogHasLine(0, "is_action_run [16]")) << LogShow(0);
  std::memset(&m().slots[4], 0, sizeof(ActionSlot));
}

// Word 0 alone does not decide the match; the kind of step does too. The fade holds the same pool
// index as a shake would, and the set_alpha step is given that very number as a raw ImageNo, yet
// neither may be found.
TEST_F(ActionCommandsTest, IsActionLayerFindsMovesOfThePictureInRunningSlotsEndedStepsToo) {
  m().activeSlot = 3;
  Call("action_alpha_fade", {0, kLayer5, -255, 100});
  Call("action_set_mask", {0, kLayer5, 6, 7, 100});
  Call("action_set_alpha", {0, static_cast<i32>(kLayer5Slot), 7, 100});
  EXPECT_EQ(Call("is_action_layer", {kLayer5}), 0);
  MarkActive(3);
  EXPECT_EQ(Call("is_action_layer", {kLayer5}), 0) << "fades and wipes are not moves";
  m().activeSlot = 0;
  // The right kind of step for the right layer, but in a slot that does not run, so it must not be
  // found either.
  Call("action_shake", {40, kLayer5, 1, 10, 100});
  EXPECT_EQ(Call("is_action_layer", {kLayer5}), 0) << "slot 0 is idle";
  m().activeSlot = 3;
  Call("action_shake", {41, kLayer5, 1, 10, 100});
  // Moves the line past its only step. The search goes over all steps of the line and not just
  // those still to come, so the layer is still found.
  m().slots[3].lineState[41].current = 1;  // the shake has ended
  EXPECT_EQ(Call("is_action_layer", {kLayer5}), 1);
  EXPECT_EQ(Call("is_action_layer", {6}), 0);
  std::memset(m().slots, 0, sizeof m().slots);
}

// ---------------------------------------------------------------- with the engine

class ActionCommandsWithEngine : public ActionCommandsTest {
 protected:
  // A skip in SetUp keeps the test body from running. When the engine does run, the probe has
  // emptied slot 15 again, so the tests begin with no active slot.
  void SetUp() override {
    if (!EngineRuns()) GTEST_SKIP() << "needs the action engine";
  }
};

// With effects off the slot is started and ended within the one command, and the start is still
// logged. The destructor turns effects on again for the next test.
TEST_F(ActionCommandsWithEngine, ARunWithEffectsOffEndsInTheSameCommand) {
  Call("action_wait", {0, 1000});
  AdvEffectEnableSet(0);
  Call("action_run", {-1, 1000});
  EXPECT_EQ(m().slots[0].active, 0u);
  EXPECT_TRUE(LogHasLine(10, "action_run 0, 1000")) << LogShow(10);
}

TEST_F(ActionCommandsWithEngine, ARunLooksAtTheSkipKeyAndRunAllAtTheSkipModeToo) {
  c().flags.historySkip = 1;  // every bit but 0x10
  Call("action_wait", {0, 1000});
  Call("action_run", {0, 1000});
  EXPECT_EQ(m().slots[0].active, 1u) << "a history skip does not end action_run";
  // A running slot is passed over by action_run_all, so slot 0 is ended here first; only then does
  // the check below cover all the slots alike.
  Call("action_clear", {0});
  Call("action_run_all", {1000});
  c().flags.historySkip = 0;
  for (u32 slot = 0; slot < kActionSlots; ++slot) EXPECT_EQ(m().slots[slot].active, 0u) << slot;
}

// The start pushes a point and the immediate end takes it off again, which brings the count back
// to 0. The yield request is not withdrawn with it.
TEST_F(ActionCommandsWithEngine, ASyncRunOfNoTimeEndsAtOnceAndTakesItsPointBack) {
  Call("action_wait", {0, 1000});
  Call("action_sync_run", {0, 0});
  EXPECT_EQ(m().slots[0].active, 0u);
  EXPECT_EQ(c().run.pointCount, 0u);
  EXPECT_EQ(Yielded(), 1u) << "the script goes on in the next frame";
}

// A loop count of -1 has no last pass. The clear has to do two things, end the running slot and
// then empty its lines, and both are checked.
TEST_F(ActionCommandsWithEngine, AnEndlessLoopRunsUntilItIsCleared) {
  Call("action_wait", {0, 10});
  Call("action_loop_run", {0, -1});
  EXPECT_EQ(m().slots[0].active, 1u);
  Call("action_clear", {0});
  EXPECT_EQ(m().slots[0].active, 0u);
  EXPECT_EQ(m().slots[0].lines[0].count, 0u);
}

// The wait is far longer than the test, so only the reserved clear can end the slot. The command
// merely sets the mark; AdvActionClearReserved does the work and removes the mark, so it acts
// once.
TEST_F(ActionCommandsWithEngine, TheReservedClearEndsAndEmptiesTheSlot) {
  Call("action_wait", {0, 100000});
  Call("action_run", {0, 100000});
  Call("set_action_clear", {0});
  EXPECT_EQ(m().slots[0].active, 1u) << "nothing happens before the message advances";
  AdvActionClearReserved(c());
  EXPECT_EQ(m().slots[0].active, 0u);
  EXPECT_EQ(m().slots[0].lines[0].count, 0u);
  EXPECT_EQ(m().clearReserved[0], 0u);
}

// A game of the body and an idle loop that yields every frame (category 7
// index 0 made into the yield).
void WriteGame(const advtest::Sandbox& box, const std::string& body) {
  // The body runs straight on into the idle loop, so the script never reaches an end. The call
  // gives the frame back on every round, which is why a test has to install the yield command
  // before the game runs.
  advtest::WriteGame(box, advtest::GameFiles::Assemble(body + "idle:\n"
                                                              "    call 0x00070000\n"
                                                              "    jmp idle\n"));
}

TEST(ActionCommandsWithEngineGame, ASyncRunHoldsTheNextCommandUntilItsSlotEnds) {
  advtest::Sandbox box;
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  // The last two instructions store 1 in UserMemory[0]. That store is the sign that the script got
  // past action_sync_run.
  WriteGame(box,
            "    action_wait 0, 300\n"
            "    action_sync_run 0, 300\n"
            "    mov r1, 0\n"
            "    mov user[r1], 1\n");
  advtest::HeadlessGame game(box);
  bool sawRunning = false, setWhileRunning = false;
  u32 startedAt = 0, setAt = 0;
  // Called with the game's state after a frame. It looks at the slot and at the script's mark
  // together, so a mark set while the slot is still active is noticed in the frame where it
  // happens.
  game.after = [&](GameTaskData& t, u32) {
    const ActionSlot& s = t.ctx.actions.slots[0];
    if (s.active != 0) {
      if (!sawRunning) startedAt = QeltimeGetTime();
      sawRunning = true;
      if (t.ctx.memory.UserMemory[0] != 0) setWhileRunning = true;
    }
    if (setAt == 0 && t.ctx.memory.UserMemory[0] != 0) setAt = QeltimeGetTime();
  };
  game.Run(120);
  // The placeholder neither starts the slot nor ever lets the script go on.
  if (!sawRunning && setAt == 0) GTEST_SKIP() << "needs the action engine";
  EXPECT_TRUE(sawRunning);
  EXPECT_FALSE(setWhileRunning) << "the command after action_sync_run ran while its slot ran";
  ASSERT_NE(setAt, 0u) << "the script went on once the slot ended";
  // The start is read only after the first frame in which the slot was seen running, so the
  // measured span may be somewhat shorter than the 300 of the action. The bound of 250 leaves room
  // for that.
  EXPECT_GE(setAt - startedAt, 250u);
}

TEST(ActionCommandsWithEngineGame, AReservedClearEndsTheSlotWhenTheMessageAdvances) {
  advtest::Sandbox box;
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  // The click latch is a global shared by all tests, so it is reset before the game runs and again
  // afterwards; a click left in it could advance the message too early.
  AdvClickLatchReset(g_advClickLatch, true);
  // The text command keeps the script at its message until the click. The mark in UserMemory[0]
  // therefore stays 0 until the message has advanced, and the action is too long to end by itself.
  WriteGame(box,
            "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
            "    action_wait 0, 100000\n"
            "    action_run 0, 100000\n"
            "    set_action_clear 0\n"
            "    text 0x0FFFFFFF, 0x0FFFFFFF, \"one\", -1\n"
            "    mov r1, 0\n"
            "    mov user[r1], 1\n");
  advtest::HeadlessGame game(box);
  game.inputScript = "8 click\n";  // input frame 8 is game frame 9
  struct Seen {
    bool running, reserved, goneOn;
  };
  // Begins with one empty entry, so that seen[n] is the state after game frame n.
  std::vector<Seen> seen(1);
  game.after = [&](GameTaskData& t, u32) {
    seen.push_back(
        {t.ctx.actions.slots[0].active != 0, t.ctx.actions.clearReserved[0] != 0, t.ctx.memory.UserMemory[0] != 0});
  };
  game.Run(12);
  AdvClickLatchReset(g_advClickLatch, true);
  ASSERT_GE(seen.size(), 11u);
  // By frame 2 the script has had time to start the action; if the slot does not run then, there
  // is no engine to test.
  if (!seen[2].running) GTEST_SKIP() << "needs the action engine";
  for (u32 frame = 2; frame <= 8; ++frame) {
    EXPECT_TRUE(seen[frame].running && seen[frame].reserved) << "frame " << frame << ": before the advance";
    EXPECT_FALSE(seen[frame].goneOn) << "frame " << frame;
  }
  // The click reaches the game in frame 9. In that frame the slot is ended and the reservation is
  // used up, and by frame 10 the script has stored its mark.
  EXPECT_FALSE(seen[9].running) << "the advance ends the slot";
  EXPECT_FALSE(seen[9].reserved);
  EXPECT_TRUE(seen[10].goneOn) << "the script goes on after the message";
}

}  // namespace
