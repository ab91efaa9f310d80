// Action kinds 0..15 driven through their rows of the kind tables on a
// headless screen: the values a running step writes, its end with and
// without the stop flag and the apply of a step that never ran; Movepos'
// standing positions; seeded shakes; the sound cue while skipping; the
// rectangle changes; a target that lost its sprite; and a golden frame of a
// straight move half done.
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "game_screen_fixture.h"
#include "graphics/action_kinds.h"
#include "graphics/actions.h"
#include "graphics/graphics_hooks.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_sound.h"
#include "sound/sound_effects.h"
#include "support/golden.h"
#include "support/qel_readback.h"

namespace fs = std::filesystem;

namespace {

// Small enough for a golden picture; the standing-position test widens ScreenWidth for itself.
constexpr i32 kW = 200, kH = 100;
constexpr u32 kLayer = 3;
// Follows the action's name in the log line about a target without a sprite. Written as escapes,
// it does not depend on the encoding of the source file.
constexpr char kNoLayer[] = "\x82\xcc\x83\x8c\x83\x43\x83\x84\x81\x5b\x82\xaa\x82\xc8\x82\xa2";

// Gives each test one layer slot with a 64 x 32 sprite and calls the table's functions directly.
// No action slot is scheduled, so the test itself decides when a step is updated and ended.
class ActionKindsTest : public graphicstest::GameScreenFixture {
 protected:
  ActionKindsTest() : GameScreenFixture(kW, kH) {}

  void SetUp() override {
    GameScreenFixture::SetUp();
    // The hooks are global and tests replace them, so the whole table is kept and put back in
    // TearDown.
    hooks = g_graphicsHooks;
    // A fixed line in place of the text log, so that the lost-sprite test can expect it as the
    // second line.
    g_graphicsHooks.textLogCurrent = [](GameContext&) noexcept { QelDebugPrintf(0, 0, "name=  / voice=  / "); };
    slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, kLayer);
    ASSERT_NE(slot, nullptr);
    slot->sprite = QelSpriteCreate(render, 64, 32, 0);
    // Taken once the slot is complete, so a difference at the end comes from the test's own steps.
    allocs = QelGetAllocCount();
  }
  void TearDown() override {
    // Checked before the base teardown, whose own frees would change the count.
    EXPECT_EQ(QelGetAllocCount(), allocs) << "every started step's state is freed";
    g_graphicsHooks = hooks;
    GameScreenFixture::TearDown();
  }

  static const ActionKindTable& Table() { return AdvActionKindTable(); }

  // A step on the test's slot: words 1.. in order, then the kind and the time.
  ActionStep Step(u32 kind, std::initializer_list<i32> words, u32 duration = 1000) const {
    ActionStep s{};
    s.word[0] = slot->index;
    u32 i = 1;
    for (i32 w : words) s.word[i++] = static_cast<u32>(w);
    s.word[kActionStepKind] = kind;
    s.word[kActionStepDuration] = duration;
    return s;
  }

  // Takes only kinds that have a start; the check reports a missing one but does not stop the
  // call, and kind 3 has none. The state returned has to go to End to be freed, except for the
  // marker.
  void* Start(const ActionStep& s) {
    EXPECT_NE(Table().start[s.word[kActionStepKind]], nullptr);
    return Table().start[s.word[kActionStepKind]](*ctx, s);
  }
  void Update(u32 kind, void* state) {
    // Offsets last one frame, so the old ones are cleared first and what the test reads comes from
    // this update alone.
    slot->frame = FrameOffsets{};
    Table().update[kind](*ctx, state);
  }
  // Leaves the frame offsets as they are, which lets the shake tests see that the end itself
  // clears them.
  void End(u32 kind, void* state, u32 stop) { Table().end[kind](*ctx, state, stop); }
  void Apply(const ActionStep& s) { Table().apply[s.word[kActionStepKind]](*ctx, s); }

  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }

  GraphicSlot* slot = nullptr;
  GraphicsHooks hooks;
  u32 allocs = 0;
};

// ---- the value table ---------------------------------------------------------

// Which value a row reads: a per-frame offset while the step runs and the
// pending delta it adds to at its end.
enum class Field { PosX, PosY, PosZ, FposX, FposZ, RotX, RotY, RotZ, FrotX, FrotZ, MotionScale, ActionScale, Alpha };

// Integer and float fields both come back as double, so one table can check either.
double FrameValue(const FrameOffsets& f, Field field) {
  switch (field) {
    case Field::PosX: return f.actionPos[0];
    case Field::PosY: return f.actionPos[1];
    case Field::PosZ: return f.actionPos[2];
    case Field::FposX: return f.actionFpos[0];
    case Field::FposZ: return f.actionFpos[2];
    case Field::RotX: return f.actionRot[0];
    case Field::RotY: return f.actionRot[1];
    case Field::RotZ: return f.actionRot[2];
    case Field::FrotX: return f.actionFrot[0];
    case Field::FrotZ: return f.actionFrot[2];
    // One element stands for the whole value here: the second of the motion scale, but the first
    // of the action scale.
    case Field::MotionScale: return f.motionScale[1];
    case Field::ActionScale: return f.actionScale[0];
    case Field::Alpha: return f.actionColour[0];
  }
  return 0;
}

double PendingValue(const DeltaBlock& p, Field field) {
  switch (field) {
    case Field::PosX: return p.pos[0];
    case Field::PosY: return p.pos[1];
    case Field::PosZ: return p.pos[2];
    case Field::FposX: return p.fpos[0];
    case Field::FposZ: return p.fpos[2];
    case Field::RotX: return p.rot[0];
    case Field::RotY: return p.rot[1];
    case Field::RotZ: return p.rot[2];
    case Field::FrotX: return p.frot[0];
    case Field::FrotZ: return p.frot[2];
    // Both scales end in the same pending value, so kinds 5 and 13 differ only in what they write
    // while running.
    case Field::MotionScale:
    case Field::ActionScale: return p.scale;
    case Field::Alpha: return p.colour[0];
  }
  return 0;
}

// One row is played three ways: stopped at its time, ended in full, and applied without a start.
struct ValueCase {
  const char* what;
  u32 kind;
  std::vector<i32> words;  // words 1..
  u32 duration;
  u32 at;  // ms into the step
  Field field;
  double running;  // what the update writes at `at`
  double ended;    // end, stop 0
  double stopped;  // end, stop 1 at `at`
  double applied;
};

using F = Field;
// A straight move adds half a unit in its own direction before scaling. For +10 at the middle,
// 10.5 x 0.5 = 5.25: the float keeps that and the integer is cut to 5. For 31 at a quarter, 31.5 x
// 0.25 = 7.875 gives 7. Rotate and scale have no such bias. A stop normally keeps the running
// value; in the two rows that read the scale a kind leaves alone, running is 0 while the shared
// pending value still gets 0.25.
const ValueCase kValueCases[] = {
    {"straight +10 at the middle", 0, {10}, 1000, 500, F::PosX, 5, 10, 5, 10},
    {"straight -10 at the middle", 0, {-10}, 1000, 500, F::PosX, -5, -10, -5, -10},
    {"straight at its start", 0, {10}, 1000, 0, F::PosX, 0, 10, 0, 10},
    {"straight at its end", 0, {10}, 1000, 1000, F::PosX, 10, 10, 10, 10},
    {"straight past its end", 0, {10}, 1000, 1500, F::PosX, 10, 10, 10, 10},
    {"straight without a duration", 0, {10}, 0, 0, F::PosX, 10, 10, 10, 10},
    {"straight float x is biased", 0, {10}, 1000, 500, F::FposX, 5.25, 10, 5.25, 10},
    {"straight y", 0, {0, 31}, 1000, 250, F::PosY, 7, 31, 7, 31},
    {"straight z", 0, {0, 0, 7}, 1000, 500, F::PosZ, 3, 7, 3, 7},
    {"straight float z", 0, {0, 0, -7}, 1000, 500, F::FposZ, -3.75, -7, -3.75, -7},
    {"decele at a tenth", 7, {100}, 1000, 99, F::PosX, 20, 100, 20, 100},
    {"decele float", 7, {100}, 1000, 99, F::FposX, 20.1, 100, 20.1, 100},
    {"accele at the middle", 8, {1000}, 1000, 499, F::PosX, 165, 1000, 165, 1000},
    {"accele at its start", 8, {1000}, 1000, 0, F::PosX, 0, 1000, 0, 1000},
    {"straight2 at the middle", 15, {100}, 1000, 500, F::PosX, 71, 100, 71, 100},
    {"rotate 90 at the middle", 4, {90}, 1000, 500, F::RotX, 45, 90, 45, 90},
    {"rotate has no bias", 4, {0, 0, 90}, 1000, 500, F::FrotZ, 45, 90, 45, 90},
    {"rotate_ex linear is biased", 14, {0, 90}, 1000, 500, F::FrotX, 45.25, 90, 45.25, 90},
    {"rotate_ex quad in", 14, {22, 0, 90}, 1000, 500, F::RotY, 22, 90, 22, 90},
    {"rotate_ex without a curve", 14, {7, 0, 0, 90}, 1000, 100, F::RotZ, 90, 90, 90, 90},
    {"scale 50% (motion scale)", 5, {50}, 1000, 500, F::MotionScale, 0.25, 0.5, 0.25, 0.5},
    {"scale leaves the action scale", 5, {50}, 1000, 500, F::ActionScale, 0, 0.5, 0.25, 0.5},
    {"scale_ex 50% (action scale)", 13, {0, 50}, 1000, 500, F::ActionScale, 0.25, 0.5, 0.25, 0.5},
    {"scale_ex leaves the motion scale", 13, {0, 50}, 1000, 500, F::MotionScale, 0, 0.5, 0.25, 0.5},
    {"alpha fade -255 (low 16 bits)", 2, {static_cast<i32>(0x7FFFFF01)}, 1000, 500, F::Alpha, -127, -255, -127, -255},
    {"alpha fade +255", 2, {255}, 1000, 750, F::Alpha, 191, 255, 191, 255},
    {"huge move truncates to the i32 floor",
     0,
     {0x7FFFFFFF},
     1000,
     1000,
     F::PosX,
     INT32_MIN,
     0x7FFFFFFF,
     INT32_MIN,
     0x7FFFFFFF},
};

TEST_F(ActionKindsTest, ValuesWhileRunningAtTheEndStoppedAndApplied) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.what);
    std::vector<i32> words = c.words;
    const ActionStep step = Step(c.kind, {}, c.duration);
    ActionStep s = step;
    // Step takes an initializer list, which cannot be made from a vector, so the row's words are
    // copied in here.
    for (std::size_t i = 0; i < words.size(); ++i) s.word[1 + i] = static_cast<u32>(words[i]);

    // Running, then stopped there.
    slot->pending = DeltaBlock{};
    void* state = Start(s);
    ASSERT_NE(state, nullptr);
    Advance(c.at);
    Update(c.kind, state);
    EXPECT_NEAR(FrameValue(slot->frame, c.field), c.running, 1e-5);
    // With the stop flag the part reached by now becomes the pending delta, instead of the full
    // move.
    End(c.kind, state, 1);
    EXPECT_NEAR(PendingValue(slot->pending, c.field), c.stopped, 1e-5);

    // Ended on time: the final value, whatever the clock says.
    slot->pending = DeltaBlock{};
    state = Start(s);
    Advance(c.at);
    // No update comes before this end, so the final value must not depend on one.
    End(c.kind, state, 0);
    EXPECT_NEAR(PendingValue(slot->pending, c.field), c.ended, 1e-6);

    // Never started.
    slot->pending = DeltaBlock{};
    // The apply needs no start and must give the same delta as a full run.
    Apply(s);
    EXPECT_NEAR(PendingValue(slot->pending, c.field), c.applied, 1e-6);
  }
}

// A step that names no object does nothing at all, and its end still frees.
TEST_F(ActionKindsTest, AStepWithoutATargetWritesNothing) {
  // Leaves out kind 3, which has no functions, and 9, 11 and 12, which have a start but nothing to
  // update or end.
  for (u32 kind : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 10u, 13u, 14u, 15u}) {
    SCOPED_TRACE(kind);
    ActionStep s = Step(kind, {1, 30, 40, 50});
    s.word[0] = 0xFFFFFFFF;
    slot->pending = DeltaBlock{};
    void* state = Start(s);
    // Even without a target a state is returned, so the engine does not take the step for a failed
    // start and try it again.
    ASSERT_NE(state, nullptr);
    Advance(300);
    Update(kind, state);
    End(kind, state, 1);
    // The two shakes, 1 and 10, have no apply.
    if (Table().apply[kind] != nullptr) Apply(s);
    const FrameOffsets none{};
    const DeltaBlock nothing{};
    // Comparing the whole blocks catches a write to a field that the case does not name.
    EXPECT_EQ(std::memcmp(&slot->frame, &none, sizeof none), 0);
    EXPECT_EQ(std::memcmp(&slot->pending, &nothing, sizeof nothing), 0);
  }
  EXPECT_TRUE(qel::LogLines(0).empty());
}

// ---- which functions each kind has --------------------------------------------

TEST_F(ActionKindsTest, EachKindHasItsFunctions) {
  struct Row {
    u32 kind;
    int update, end, apply;  // 1: present
  };
  // A shake leaves nothing behind at its end, so skipping it needs no apply. Kinds 9, 11 and 12 do
  // their work in the start.
  const Row rows[] = {{0, 1, 1, 1},  {1, 1, 1, 0},  {2, 1, 1, 1},  {4, 1, 1, 1},  {5, 1, 1, 1},
                      {6, 1, 1, 1},  {7, 1, 1, 1},  {8, 1, 1, 1},  {9, 0, 0, 0},  {10, 1, 1, 0},
                      {11, 0, 0, 0}, {12, 0, 0, 0}, {13, 1, 1, 1}, {14, 1, 1, 1}, {15, 1, 1, 1}};
  for (const Row& r : rows) {
    EXPECT_NE(Table().start[r.kind], nullptr) << r.kind;
    EXPECT_EQ(Table().update[r.kind] != nullptr, r.update != 0) << r.kind;
    EXPECT_EQ(Table().end[r.kind] != nullptr, r.end != 0) << r.kind;
    EXPECT_EQ(Table().apply[r.kind] != nullptr, r.apply != 0) << r.kind;
  }
  // wait: no functions at all.
  EXPECT_EQ(Table().start[3], nullptr);
  EXPECT_EQ(Table().update[3], nullptr);
  EXPECT_EQ(Table().end[3], nullptr);
  EXPECT_EQ(Table().apply[3], nullptr);
}

// ---- Movepos -----------------------------------------------------------------

TEST_F(ActionKindsTest, MoveposGoesToTheStandingPosition) {
  struct Case {
    u32 grid;
    i32 code;
    i32 x;
  };
  // A 1280-pixel screen and a 400-pixel-wide picture.
  const Case cases[] = {{1, -1, -400}, {1, 0, -200},  {1, 1, -136},  {1, 9, 376},  {1, 10, 440},
                        {1, 20, 1080}, {1, 21, 1280}, {0, -1, -400}, {0, 0, -400}, {0, 1, -200},
                        {0, 9, 1080},  {0, 10, 1280}, {0, 21, 1280}};
  // Both are globals, so they are put back at the end for the tests that follow.
  const i32 savedW = ScreenWidth;
  const u32 savedGrid = GridPositions;
  ScreenWidth = 1280;
  const u32 small = slot->sprite;
  slot->sprite = QelSpriteCreate(render, 400, 20, 0);
  // The integer position counts as 30 + 10 = 40 with the local part. The float one is measured
  // from 30.5 alone, so the two deltas differ.
  slot->pos[0] = 30;
  slot->localPos[0] = 10;
  slot->fpos[0] = 30.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grid " << c.grid << " code " << c.code);
    GridPositions = c.grid;
    const i32 dx = c.x - 40;
    slot->pending = DeltaBlock{};
    void* state = Start(Step(6, {c.code, 0}));
    ASSERT_NE(state, nullptr);
    Advance(500);
    Update(6, state);
    // For grid 1 and code 1 the way is -136 - 40 = -176; half of -176.5 is -88.25, cut to -88.
    EXPECT_EQ(slot->frame.actionPos[0], static_cast<i32>((dx + (dx >= 0 ? 0.5f : -0.5f)) * 0.5f));
    EXPECT_EQ(slot->frame.actionFpos[0], 0.0f) << "the float position follows at the end";
    slot->frame = FrameOffsets{};
    End(6, state, 0);
    EXPECT_EQ(slot->pending.pos[0], dx);
    EXPECT_EQ(slot->pending.fpos[0], static_cast<float>(c.x) - 30.5f);
  }
  // The apply measures from where the slot stands when it runs.
  GridPositions = 1;
  const ActionStep s = Step(6, {10, 0});
  slot->pending = DeltaBlock{};
  slot->pos[0] = 100;
  // The offset of the current frame counts as part of where the slot stands: 100 + 10 + 5 = 115.
  slot->frame.actionPos[0] = 5;
  Apply(s);
  EXPECT_EQ(slot->pending.pos[0], 440 - 115);
  // And a started step measured when it started.
  slot->pending = DeltaBlock{};
  void* state = Start(s);
  // Moving the slot after the start must not change the delta, which was fixed from 115.
  slot->pos[0] = 0;
  End(6, state, 0);
  EXPECT_EQ(slot->pending.pos[0], 440 - 115);
  // The 400-pixel picture is the test's own; the fixture's sprite goes back into the slot.
  QelSpriteRelease(render, slot->sprite);
  slot->sprite = small;
  ScreenWidth = savedW;
  GridPositions = savedGrid;
}

// ---- shakes ------------------------------------------------------------------

TEST_F(ActionKindsTest, ShakeDrawsSeededOffsetsThatDieAway) {
  struct Case {
    i32 mode;
    bool x, y;
  };
  const Case cases[] = {{0, false, true}, {1, true, false}, {2, true, true}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Restarting the clock with a given seed makes the draws repeatable. It also sets the time, so
    // it comes before the step's start.
    qel::TimeStart(1000000, 77);
    qel::TimeSampleFrame();
    void* state = Start(Step(1, {c.mode, 8}));
    ASSERT_NE(state, nullptr);
    Update(1, state);
    const i32 x = slot->frame.shake[0], y = slot->frame.shake[1];
    // The same seed again: at p = 0, n = 9 and a draw is r % 9 - 4.
    qel::TimeStart(1000000, 77);
    // With amplitude 8 the range is 9 wide, so the draw lies from -4 to 4.
    const i32 first = static_cast<i32>(QelRandomEx() % 9) - 4;
    const i32 second = static_cast<i32>(QelRandomEx() % 9) - 4;
    EXPECT_EQ(x, c.x ? first : 0);
    // An axis that does not shake takes no draw, so with y alone the first number belongs to y.
    EXPECT_EQ(y, c.y ? (c.x ? second : first) : 0);
    // Over the step the offsets stay within the shrinking range.
    for (u32 t = 100; t < 1000; t += 100) {
      Advance(100);
      Update(1, state);
      // At 500 ms n is 4 + 1 = 5, which allows -2 to 2. By 900 ms it is down to 1 and leaves just
      // 0.
      const i32 n = static_cast<i32>((1.0f - static_cast<float>(t) / 1000.0f) * 8.0f) + 1;
      for (i32 v : slot->frame.shake) {
        EXPECT_GE(v, -(n >> 1)) << t;
        EXPECT_LE(v, n - (n >> 1) - 1) << t;
      }
    }
    Advance(100);
    Update(1, state);
    EXPECT_EQ(slot->frame.shake[0], 0) << "at p = 1 n is 1";
    EXPECT_EQ(slot->frame.shake[1], 0);
    // The offsets are already 0 at this point, so they are set by hand to show that the end clears
    // them.
    slot->frame.shake[0] = slot->frame.shake[1] = 9;
    End(1, state, 1);
    EXPECT_EQ(slot->frame.shake[0], 0);
    EXPECT_EQ(slot->frame.shake[1], 0);
  }
  // Leaves the generator on a seed other than this test's.
  qel::TimeStart(1000000, 0);
}

TEST_F(ActionKindsTest, ShakeWithANegativeAmplitudeStaysStill) {
  // The formula gives an n below 1 in all five frames, -6 at the first of them, so there is no
  // range to draw from.
  void* state = Start(Step(1, {2, -8}));
  for (int i = 0; i < 5; ++i) {
    Advance(100);
    Update(1, state);
    EXPECT_EQ(slot->frame.shake[0], 0);
    EXPECT_EQ(slot->frame.shake[1], 0);
  }
  End(1, state, 0);
}

TEST_F(ActionKindsTest, Shake2FollowsASineWithItsPeriod) {
  struct Sample {
    u32 at;  // ms after the step's start
    i32 value;
  };
  struct Case {
    i32 mode;
    bool onX;
    u32 period, duration;
    std::vector<Sample> samples;
  };
  // Amplitude 10; past a whole period the period starts again at that frame.
  const Case cases[] = {
      {1, true, 400, 2000, {{100, 10}, {200, 0}, {300, -10}, {400, 0}, {401, 0}, {501, 10}, {601, 0}}},
      {0, false, 400, 2000, {{100, 10}, {300, -10}}},
      // Modes 2 and 3 die away over the step: trunc((1 - e / d) x 10).
      {2, false, 1000, 2000, {{250, 8}, {750, -6}, {1500, 0}, {1750, 1}}},
      {3, true, 1000, 2000, {{250, 8}, {750, -6}, {1500, 0}, {1750, 1}}},
      {4, true, 400, 2000, {{100, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    void* state = Start(Step(10, {c.mode, 10, static_cast<i32>(c.period)}, c.duration));
    ASSERT_NE(state, nullptr);
    u32 now = 0;
    for (const Sample& s : c.samples) {
      // Sample times count from the start of the step, so the clock moves by the difference to the
      // sample before.
      Advance(s.at - now);
      now = s.at;
      Update(10, state);
      EXPECT_EQ(slot->frame.shake[c.onX ? 0 : 1], s.value) << s.at;
      // Modes 0 and 2 move y, 1 and 3 move x, and the other axis must stay at 0.
      EXPECT_EQ(slot->frame.shake[c.onX ? 1 : 0], 0) << s.at;
    }
    End(10, state, 0);
    EXPECT_EQ(slot->frame.shake[0], 0);
    EXPECT_EQ(slot->frame.shake[1], 0);
  }
}

TEST_F(ActionKindsTest, Shake2WithoutAPeriodStaysStill) {
  // A period of 0 gives the sine no phase to work from, and the update has to leave the offset at
  // 0.
  void* state = Start(Step(10, {1, 10, 0}));
  for (int i = 0; i < 3; ++i) {
    Update(10, state);
    EXPECT_EQ(slot->frame.shake[0], 0);
    Advance(100);
  }
  End(10, state, 0);
}

// ---- the sound cue -------------------------------------------------------------

TEST_F(ActionKindsTest, SoundCuePlaysItsChannelUnlessSkipping) {
  // Connects the real sound code, so the test follows the cue through to the Qel sound calls.
  g_graphicsHooks.seActionPlay = AdvSeActionPlay;
  qel::SoundCallLogEnable(true);
  enum Skip { kNone, kSkipMode, kSceneSkip };
  for (Skip skip : {kNone, kSkipMode, kSceneSkip}) {
    for (u32 loop : {0u, 1u}) {
      for (u32 fade : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "skip " << skip << " loop " << loop << " fade " << fade);
        ctx->flags.skipMode = skip == kSkipMode;
        ctx->flags.sceneSkip = skip == kSceneSkip;
        SeChannel& ch = ctx->sound.se[5];
        // The channel is set up again for each combination, since a play changes its flags.
        ch.handle = 0x5151;
        ch.flags = 0x20000000;  // loaded, not started: kept as it is
        qel::SoundCallLogClear();
        // Word 1 is the loop flag and word 2 the fade flag; the step's duration serves as the fade
        // time of 700 ms.
        ActionStep s = Step(9, {static_cast<i32>(loop), static_cast<i32>(fade)}, 700);
        s.word[0] = 5;
        void* state = Start(s);
        EXPECT_EQ(state, kActionMarker) << "a sound cue always starts, and keeps no state";
        std::vector<qel::SoundCall> plays;
        for (const qel::SoundCall& c : qel::SoundCallLog())
          if (c.fn == "Play" || c.fn == "PlayFade") plays.push_back(c);
        // Skipping silences a one-shot sound but not a looping one.
        const bool played = skip == kNone || loop != 0;
        ASSERT_EQ(plays.size(), played ? 1u : 0u);
        if (played) {
          EXPECT_EQ(plays[0].fn, fade != 0 ? "PlayFade" : "Play");
          EXPECT_EQ(plays[0].handle, 0x5151u);
          EXPECT_EQ(plays[0].a, loop);
          if (fade != 0) {
            EXPECT_EQ(plays[0].b, 700);
          }
        }
        // A loop sets bit 0, a fade that is really played sets bit 2, and the high bit stays. Loop
        // and fade together give 0x20000005.
        const u32 expectFlags = 0x20000000 | (loop != 0 ? 1u : 0u) | (played && fade != 0 ? 4u : 0u);
        EXPECT_EQ(ch.flags, expectFlags);
      }
    }
  }
  ctx->flags.skipMode = 0;
  ctx->flags.sceneSkip = 0;
  qel::SoundCallLogEnable(false);
}

TEST_F(ActionKindsTest, SoundCueOutsideTheChannelsPlaysNothing) {
  int calls = 0;
  // The hook is a plain function pointer, so the lambda cannot capture; a static pointer lets it
  // reach the local counter.
  static int* counter = nullptr;
  counter = &calls;
  g_graphicsHooks.seActionPlay = [](GameContext&, i32, u32, u32) noexcept { ++*counter; };
  // 16 is the first number past the last channel. The log prints the channel as signed, so
  // 0xFFFFFFFF appears as -1.
  for (u32 ch : {16u, 0xFFFFFFFFu, 1000u}) {
    ActionStep s = Step(9, {1, 0});
    s.word[0] = ch;
    EXPECT_EQ(Start(s), kActionMarker) << ch;
    EXPECT_EQ(advtest::LinesWith(0, "action sound channel over [" + std::to_string(static_cast<i32>(ch)) + "]"), 1);
  }
  EXPECT_EQ(calls, 0);
  ActionStep s = Step(9, {1, 0});
  // The last valid channel, which does reach the hook.
  s.word[0] = 15;
  Start(s);
  EXPECT_EQ(calls, 1);
}

// ---- the rectangle changes --------------------------------------------------------

TEST_F(ActionKindsTest, AnimationMovesTheRectangleAtOnce) {
  struct Case {
    u32 rectOn;
    QelRect pending;
  };
  // A 64 x 32 sheet showing its 16 x 16 first cell; cell (1, 1) is (16, 16, 32, 32).
  const Case cases[] = {{0, {16, 16, 32, 32}}, {1, {16, 16, 16, 16}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rectOn);
    const QelRect first{0, 0, 16, 16};
    QelSpriteSetRect(slot->sprite, &first);
    slot->rectOn = c.rectOn;
    slot->rect[0] = 0, slot->rect[1] = 0, slot->rect[2] = 16, slot->rect[3] = 16;
    slot->pending = DeltaBlock{};
    EXPECT_EQ(Start(Step(11, {1, 1})), kActionMarker);
    // Here the sprite changes at once with rectOn 0 and 1 alike; kind 12 leaves it alone when
    // rectOn is 1.
    const QelRect now = QelSpriteGetRect(slot->sprite);
    EXPECT_EQ(now.l, 16);
    EXPECT_EQ(now.b, 32);
    const i32* p = slot->pending.rect;
    EXPECT_EQ((std::vector<i32>{p[0], p[1], p[2], p[3]}),
              (std::vector<i32>{c.pending.l, c.pending.t, c.pending.r, c.pending.b}));
  }
}

TEST_F(ActionKindsTest, AnimationExSetsTheRectangle) {
  const QelRect first{0, 0, 16, 16};
  // rectOn 0: set on the sprite now, and the pending rectangle is the new one.
  QelSpriteSetRect(slot->sprite, &first);
  slot->rectOn = 0;
  // The words are left, top, width and height, so the right edge is 8 + 20 = 28 and the bottom 4 +
  // 10 = 14.
  EXPECT_EQ(Start(Step(12, {8, 4, 20, 10})), kActionMarker);
  QelRect r = QelSpriteGetRect(slot->sprite);
  EXPECT_EQ((std::vector<i32>{r.l, r.t, r.r, r.b}), (std::vector<i32>{8, 4, 28, 14}));
  // Points into the slot, so it still reads the current values after pending is assigned anew
  // below.
  const i32* p = slot->pending.rect;
  EXPECT_EQ((std::vector<i32>{p[0], p[1], p[2], p[3]}), (std::vector<i32>{8, 4, 28, 14}));
  // rectOn 1: the sprite waits for the sync; pending is the new one less the base.
  QelSpriteSetRect(slot->sprite, &first);
  slot->rectOn = 1;
  slot->rect[0] = 2, slot->rect[1] = 2, slot->rect[2] = 10, slot->rect[3] = 10;
  slot->pending = DeltaBlock{};
  EXPECT_EQ(Start(Step(12, {8, 4, 20, 10})), kActionMarker);
  r = QelSpriteGetRect(slot->sprite);
  EXPECT_EQ((std::vector<i32>{r.l, r.t, r.r, r.b}), (std::vector<i32>{0, 0, 16, 16}));
  // Edge by edge against the base: 8 - 2, 4 - 2, 28 - 10 and 14 - 10.
  EXPECT_EQ((std::vector<i32>{p[0], p[1], p[2], p[3]}), (std::vector<i32>{6, 2, 18, 4}));
}

// ---- a target that lost its sprite -------------------------------------------------

TEST_F(ActionKindsTest, ALostSpriteIsLoggedAndLeftAlone) {
  struct Case {
    u32 kind;
    const char* name;
  };
  const Case cases[] = {{0, "ActionStraight"}, {1, "ActionShake"},     {4, "ActionRotate"},    {5, "ActionScale"},
                        {6, "ActionMovepos"},  {7, "ActionDecele"},    {8, "ActionAccele"},    {10, "ActionShake2"},
                        {13, "ActionScaleEx"}, {14, "ActionRotateEx"}, {15, "ActionStraight2"}};
  const u32 sprite = slot->sprite;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    // The sprite is back for the start and taken away after it, so the loss is met by the update.
    // Its handle stays in the local and is not released.
    slot->sprite = sprite;
    void* state = Start(Step(c.kind, {1, 40, 50, 60}));
    slot->sprite = 0;
    Advance(200);
    Update(c.kind, state);
    const FrameOffsets none{};
    EXPECT_EQ(std::memcmp(&slot->frame, &none, sizeof none), 0);
    const std::vector<std::string> lines = qel::LogLines(0);
    // The first line names the action, the second comes from the text log hook.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(c.name) + kNoLayer);
    EXPECT_EQ(lines[1].rfind("name=", 0), 0u);
    // The end is still due without a sprite, since it frees the state.
    End(c.kind, state, 0);
  }
  // The fade waits without a word.
  qel::LogClear();
  slot->sprite = sprite;
  void* state = Start(Step(2, {-255}));
  slot->sprite = 0;
  Update(2, state);
  EXPECT_EQ(slot->frame.actionColour[0], 0);
  End(2, state, 0);
  EXPECT_TRUE(qel::LogLines(0).empty());
  // The rectangle kinds find out at their start.
  for (const Case& c : {Case{11, "ActionAnimation"}, Case{12, "ActionAnimationEx"}}) {
    qel::LogClear();
    slot->pending = DeltaBlock{};
    EXPECT_EQ(Start(Step(c.kind, {1, 1, 4, 4})), kActionMarker);
    const std::vector<std::string> lines = qel::LogLines(0);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], std::string(c.name) + kNoLayer);
    EXPECT_EQ(slot->pending.rect[2], 0);
  }
  // Returns the sprite to the slot, as the test found it.
  slot->sprite = sprite;
}

// ---- the golden frame -------------------------------------------------------------

// A red 64 x 64 box moved 0 -> 100 over a second stands at x = 50 half way.
TEST_F(ActionKindsTest, StraightMoveHalfDoneMatchesTheGoldenFrame) {
  const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / "action_straight_middle.png";
  QelSpriteRelease(render, slot->sprite);
  slot->sprite = QelSpriteCreate(render, 64, 64, 100);
  i32 pitch = 0;
  u32* px = QelSpriteLock(slot->sprite, &pitch, nullptr);
  // The pitch counts pixels, not bytes, because px points to 32-bit values.
  for (i32 y = 0; y < 64; ++y)
    for (i32 x = 0; x < 64; ++x) px[y * pitch + x] = 0xFFFF0000u;
  QelSpriteUnlock(slot->sprite);
  QelSpriteViewCtrl(slot->sprite, 1);
  // Rows 18 to 81 hold the box, so row 40, where the colours are read, lies inside it.
  slot->pos[1] = 18;
  void* state = Start(Step(0, {100}));
  Advance(500);
  // The order matters: clear the old offsets, let the step write its own, then sync them to the
  // sprite before the frame is captured.
  AdvGraphicSlotFrameOffsetClear(*ctx);
  Table().update[0](*ctx, state);
  AdvGraphicSlotSyncAll(*ctx);
  const qel::Frame frame = qel::CaptureFrame();
  // The picture is already taken, so the full delta that this end adds does not show in it.
  End(0, state, 0);
  // The lookup below uses kW as the row length, so another width would read the wrong pixels.
  ASSERT_EQ(frame.width, kW);
  const auto red = [&frame](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return frame.rgba[at] == 255 && frame.rgba[at + 1] == 0 && frame.rgba[at + 2] == 0;
  };
  // The bias gives 100.5 x 0.5 = 50.25, cut to 50, so the box covers x from 50 to 50 + 64 - 1 =
  // 113.
  EXPECT_FALSE(red(49, 40));
  EXPECT_TRUE(red(50, 40));
  EXPECT_TRUE(red(113, 40));
  EXPECT_FALSE(red(114, 40));
  // The edge checks above have run by now, so they also report on a picture that is about to
  // become the new golden one.
  if (advtest::GoldenRewrite(frame, golden)) GTEST_SKIP() << "golden picture rewritten: " << golden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, golden, "action_straight_middle_actual.png"));
}

}  // namespace
