// Sliders called directly: the knob follows the mouse within its range on
// either axis, is set from a percentage, ends its drag with the click key's
// release, and is saved with its button.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_input.h"
#include "support/headless_game.h"
#include "ui/button_result_fixture.h"
#include "ui/button_save.h"

namespace {

using buttontest::ButtonResultFixture;
using buttontest::kUntouched;

// The knob: button 3 of group 0, 20 x 10 at (100, 50); the mouse's place
// that puts the knob's centre at offset v is base + half the size + v.
constexpr i32 kBaseX = 100, kBaseY = 50, kW = 20, kH = 10;
// MouseXFor(80) is 100 + 10 + 80 = 190. A result of exactly -1 would mean outside the window, so v
// = -111 cannot be used here.
constexpr i32 MouseXFor(i32 v) { return kBaseX + kW / 2 + v; }
// The knob is half as high as it is wide, so offset 0 lies at 55 here and at 110 on x.
constexpr i32 MouseYFor(i32 v) { return kBaseY + kH / 2 + v; }

// A test sets a frame of input, calls one slider command and reads the result register and the
// knob's offsets. The offset is kept twice for each axis, as an integer and as a float, and both
// are checked because they can differ.
class ButtonSliderTest : public ButtonResultFixture {
 protected:
  void SetUp() override {
    ButtonResultFixture::SetUp();
    // A failed ASSERT in the base set-up only leaves that function, so without this check Make
    // would run on groups that were never initialised.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Make(0, 3, 0xFFFF0000u, kBaseX, kBaseY, kW, kH), 1u);
    AdvDrawQueueFlush(*ctx);
    // Making the knob may leave lines behind, and several tests demand an empty log.
    qel::LogClear();
  }
  // Needs the button's slot to exist. After a release it is null until a load has rebuilt it,
  // which is why the save test checks the pointer first.
  GraphicSlot& Knob() { return *B(0, 3).slot; }
  // Writes both forms of the offset, so that a test starts from a state in which they agree.
  void SetOffset(u32 axis, i32 v) {
    Knob().localPos[axis] = v;
    Knob().localFpos[axis] = static_cast<float>(v);
  }
  // A new frame of input: the mouse at (x, y); keys held, pressed and released.
  void Frame(i32 x, i32 y, u32 held = 0, u32 down = 0, u32 up = 0) {
    qel::InputFrame f;
    f.mouseX = x;
    f.mouseY = y;
    f.keyHeld = held;
    f.keyDown = down;
    f.keyUp = up;
    qel::InputSample(f, 0);
  }
  // Reading also clears the flag, so each call reports only a yield asked for since the one
  // before.
  bool TakeYield() {
    const bool yielded = ctx->run.yield.load() != 0;
    ctx->run.yield.store(0);
    return yielded;
  }
};

// ---- following the mouse ------------------------------------------------------------

struct FollowCase {
  const char* name;
  // Only -1 itself has that meaning: -50 is a real place to the left and takes the knob to 0,
  // while -1 leaves it at 33.
  i32 mouse;  // on the axis; -1 outside the window
  // The lower bound wins over this one. With -20 the knob goes to 0 and not to -20.
  i32 max;
  i32 result;
  i32 offset;
};

// The knob starts at offset 33.
const FollowCase kFollowCases[] = {
    {"FarLeft", -50, 200, 0, 0},
    {"ScreenEdge", 0, 200, 0, 0},
    {"JustBelowZero", MouseXFor(-1), 200, 0, 0},
    {"Zero", MouseXFor(0), 200, 0, 0},
    {"Middle", MouseXFor(80), 200, 80, 80},
    {"Max", MouseXFor(200), 200, 200, 200},
    {"FarRight", 10000, 200, 200, 200},
    {"OutsideTheWindowKeepsTheOffset", -1, 200, 33, 33},
    {"ANegativeRangeHoldsTheKnobAtZero", MouseXFor(50), -20, 0, 0},
};

class ButtonSliderFollowTest : public ButtonSliderTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(ButtonSliderFollowTest, TheXKnobFollowsTheMouseWithinItsRange) {
  const FollowCase& c = GetParam();
  // A start other than 0 tells a knob that kept its place from one that was pushed to the left
  // end.
  SetOffset(0, 33);
  SetOffset(1, 5);
  // A y of 400 lies 345 past the knob's zero on that axis, so a command that also followed y would
  // change the 5 set above.
  Frame(c.mouse, 400);
  ASSERT_EQ(Call("btn_slide_get", {0, 3, c.max, 0, 1}), 1u);
  EXPECT_EQ(Result(), c.result);
  EXPECT_EQ(Knob().localPos[0], c.offset);
  EXPECT_EQ(Knob().localFpos[0], static_cast<float>(c.offset));
  EXPECT_EQ(Knob().localPos[1], 5) << "the other axis stays";
  EXPECT_EQ(Knob().pos[0], kBaseX) << "the base stays";
  EXPECT_TRUE(advtest::LogUtf8(10).empty()) << "no trace: " << Lines(10);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonSliderFollowTest, ::testing::ValuesIn(kFollowCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct StepCase {
  const char* name;
  i32 v;  // where the mouse puts the knob, before the step
  i32 max;
  // Works as a switch: 1 and -3 give the same offset, and the size of a step comes from the range.
  i32 step;
  // Taken before the snap, so it can lag behind the offset. With 37 in a range of 1000 the script
  // reads 37 while the knob stands at 44.
  i32 result;
  i32 offset;
};

// With s = max / 100, at least 1, the snap adds v % s and stops at max. For 37 of 1000, s is 10
// and 37 + 7 = 44. For 998, 998 + 8 = 1006 is cut to 1000. For 149 of 250, s is 2 and 149 + 1 =
// 150. For 30 of 50, s is 1 and nothing is added.
const StepCase kStepCases[] = {
    {"NoStep", 37, 1000, 0, 37, 37},
    {"StepAddsVModS", 37, 1000, 1, 37, 44},  // s = 10
    {"AnyNonZeroStep", 37, 1000, -3, 37, 44},
    {"StepReachingMax", 995, 1000, 1, 995, 1000},
    {"StepPastMaxStopsAtMax", 998, 1000, 1, 998, 1000},
    {"AtTheRangeNoStep", 1000, 1000, 1, 1000, 1000},
    {"SmallRangeStepsByOne", 30, 50, 1, 30, 30},
    {"RangeNotAHundredMultiple", 149, 250, 1, 149, 150},  // s = 2
    {"ClampedToMaxIsNotStepped", 5000, 300, 1, 300, 300},
    {"NegativeRange", 40, -7, 1, 0, 0},
};

class ButtonSliderStepTest : public ButtonSliderTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ButtonSliderStepTest, TheYKnobSnapsAfterReportingAndNeverLeavesItsRange) {
  const StepCase& c = GetParam();
  Frame(7, MouseYFor(c.v));
  ASSERT_EQ(Call("btn_slide_get", {0, 3, c.max, 1, c.step}), 1u);
  EXPECT_EQ(Result(), c.result) << "the value before the snap";
  EXPECT_EQ(Knob().localPos[1], c.offset);
  EXPECT_EQ(Knob().localFpos[1], static_cast<float>(c.offset));
  EXPECT_EQ(Knob().localPos[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonSliderStepTest, ::testing::ValuesIn(kStepCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonSliderTest, SlideGetOnAnotherAxisOrAMissingButtonGivesNoResult) {
  // The mouse stands at offset 50 on both axes, so a command that fell back to either one would
  // move the knob and write 50.
  Frame(MouseXFor(50), MouseYFor(50));
  for (i32 axis : {2, -1}) {
    // The command still returns 1, and only the untouched register shows that it did nothing.
    // Setting a slider differs here, as it takes any axis other than 0 for y.
    ASSERT_EQ(Call("btn_slide_get", {0, 3, 100, axis, 0}), 1u);
    EXPECT_EQ(Result(), kUntouched) << axis;
  }
  ASSERT_EQ(Call("btn_slide_get", {0, 4, 100, 0, 0}), 1u);
  EXPECT_EQ(Result(), kUntouched);
  EXPECT_EQ(Knob().localPos[0], 0);
  EXPECT_EQ(Knob().localPos[1], 0);
}

// ---- setting from a percentage ---------------------------------------------------------

struct SetCase {
  const char* name;
  // The offset is a * b / 100, with a the percentage and b the range. Neither is limited, so a
  // percentage may be negative or above 100.
  i32 a, axis, b;
  u32 at;  // the axis written
  i32 offset;
  // Keeps the fraction that the integer drops: 33 percent of 7 is 2.31, stored as 2 and 2.31.
  float foffset;
};

constexpr i32 kI32Max = std::numeric_limits<i32>::max();
constexpr i32 kI32Min = std::numeric_limits<i32>::min();

// The product is formed in more than 32 bits: 2000000000 * 2000000000 / 100 is 4.0e16, which the
// float holds approximately while the integer stops at its largest value. The negative case stops
// at the smallest.
const SetCase kSetCases[] = {
    {"HalfOf200", 50, 0, 200, 0, 100, 100.0f},
    {"TruncatedWithAnExactFloat", 33, 0, 7, 0, 2, 2.31f},
    {"NegativeTruncatesTowardZero", -33, 0, 7, 0, -2, -2.31f},
    {"Axis1IsY", 25, 1, 80, 1, 20, 20.0f},
    {"AnyOtherAxisIsY", 25, 9, 80, 1, 20, 20.0f},
    {"NegativeAxisIsY", 25, -1, 80, 1, 20, 20.0f},
    {"AProductBeyond32Bits", 2000000000, 0, 2000000000, 0, kI32Max, 4.0e16f},
    {"ANegativeProductBeyond32Bits", kI32Min, 0, kI32Max, 0, kI32Min,
     static_cast<float>(-4611686016279904256.0 / 100.0)},
    {"LargeButInRange", 100000, 1, 1000, 1, 1000000, 1000000.0f},
};

class ButtonSliderSetTest : public ButtonSliderTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ButtonSliderSetTest, TheOffsetIsAPercentageOfTheRange) {
  const SetCase& c = GetParam();
  ASSERT_EQ(Call("btn_slide_set", {0, 3, c.a, c.axis, c.b}), 1u);
  EXPECT_EQ(Knob().localPos[c.at], c.offset);
  EXPECT_EQ(Knob().localFpos[c.at], c.foffset);
  // 1 - at names the other axis, which holds only because at is 0 or 1.
  EXPECT_EQ(Knob().localPos[1 - c.at], 0);
  EXPECT_EQ(Result(), kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonSliderSetTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonSliderTest, SlideSetOnAMissingButtonDoesNothing) {
  ASSERT_EQ(Call("btn_slide_set", {0, 4, 50, 0, 100}), 1u);
  EXPECT_EQ(B(0, 4).slot, nullptr);
  ExpectErrorLine(nullptr);
}

// ---- the drag ----------------------------------------------------------------------

TEST_F(ButtonSliderTest, SlideEndWaitsWhileTheClickIsHeldAndEndsAtItsRelease) {
  // The key must already be held when the drag begins, or the begin itself would mark it as ended.
  Frame(MouseXFor(0), MouseYFor(0), kQelKeyClick, kQelKeyClick);
  ASSERT_EQ(Call("btn_slide_begin", {0, 3}), 1u);
  EXPECT_EQ(G(0).slideEnded, 0u);
  // Held over three frames, the mouse moving.
  for (i32 v : {10, 60, 120}) {
    Frame(MouseXFor(v), MouseYFor(0), kQelKeyClick);
    ASSERT_EQ(Call("btn_slide_get", {0, 3, 100, 0, 0}), 1u);
    EXPECT_EQ(Result(), std::min(v, 100));
    // Preset again because slide_get has just written the same register. The 0 checked next must
    // come from slide_end.
    SetResult(kUntouched);
    ASSERT_EQ(Call("btn_slide_end", {0, 3}), 1u);
    EXPECT_EQ(Result(), 0) << v;
    EXPECT_TRUE(TakeYield()) << "the script waits for the next frame";
  }
  // The last held frame put the mouse at 120, and the range of 100 stopped the knob there.
  EXPECT_EQ(Knob().localPos[0], 100);
  Frame(MouseXFor(120), MouseYFor(0), 0, 0, kQelKeyClick);
  ASSERT_EQ(Call("btn_slide_end", {0, 3}), 1u);
  EXPECT_EQ(Result(), -1);
  // At the release the script goes straight on, with no further frame spent waiting.
  EXPECT_FALSE(TakeYield());
  EXPECT_EQ(G(0).slideEnded, 1u);
  // Ended stays ended until the next begin, whatever the key does.
  for (u32 held : {0u, static_cast<u32>(kQelKeyClick)}) {
    Frame(MouseXFor(0), MouseYFor(0), held, held);
    SetResult(kUntouched);
    ASSERT_EQ(Call("btn_slide_end", {0, 3}), 1u);
    EXPECT_EQ(Result(), -1) << held;
    EXPECT_FALSE(TakeYield());
  }
  EXPECT_TRUE(advtest::LogUtf8(10).empty()) << "no trace: " << Lines(10);
}

struct BeginCase {
  const char* name;
  u32 held, down, up;
  // The expected mark: 0 for a drag under way, 1 for one that is over before it starts.
  u32 ended;
};

// The drag starts if the click key is held and was not released in this frame. The press itself
// does not matter, as the first row shows. A release and a new press within one frame count as
// ended, although the key is down again.
const BeginCase kBeginCases[] = {
    {"Held", kQelKeyClick, 0, 0, 0},
    {"PressedThisFrame", kQelKeyClick, kQelKeyClick, 0, 0},
    {"NotHeld", 0, 0, 0, 1},
    {"ReleasedThisFrame", 0, 0, kQelKeyClick, 1},
    {"ReleasedAndPressedAgain", kQelKeyClick, kQelKeyClick, kQelKeyClick, 1},
    {"AnotherKeyHeld", kQelKeyRClick, 0, 0, 1},
};

class ButtonSliderBeginTest : public ButtonSliderTest, public ::testing::WithParamInterface<BeginCase> {};

TEST_P(ButtonSliderBeginTest, ADragBeginsOnlyWhileTheClickIsHeld) {
  const BeginCase& c = GetParam();
  // Preset to the opposite of what is expected, so a begin that wrote nothing would fail in each
  // row.
  G(0).slideEnded = 1 - c.ended;
  Frame(0, 0, c.held, c.down, c.up);
  ASSERT_EQ(Call("btn_slide_begin", {0, 3}), 1u);
  EXPECT_EQ(G(0).slideEnded, c.ended);
  EXPECT_EQ(G(1).slideEnded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonSliderBeginTest, ::testing::ValuesIn(kBeginCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- saving ------------------------------------------------------------------------------

TEST_F(ButtonSliderTest, TheKnobsOffsetIsSavedWithItsButton) {
  Frame(MouseXFor(70), MouseYFor(0));
  ASSERT_EQ(Call("btn_slide_get", {0, 3, 100, 0, 0}), 1u);
  // 33 percent of 7 gives 2 and 2.31 on y. Because the two forms differ, the checks after the load
  // show that each is saved and that neither is rebuilt from the other.
  ASSERT_EQ(Call("btn_slide_set", {0, 3, 33, 1, 7}), 1u);
  SaveState& s = ctx->save;
  s.position = 0;
  s.overflow = 0;
  AdvButtonSave(*ctx);
  ASSERT_EQ(s.overflow, 0u);
  // Kept because the position goes back to 0 for the read, where this length becomes the size of
  // the stream.
  const u32 written = s.position;
  AdvButtonReleaseAll(*ctx);
  ASSERT_EQ(B(0, 3).slot, nullptr);
  s.size = written;
  s.position = 0;
  ASSERT_EQ(AdvButtonLoad(*ctx), 1u);
  ASSERT_NE(B(0, 3).slot, nullptr);
  EXPECT_EQ(Knob().localPos[0], 70);
  EXPECT_EQ(Knob().localFpos[0], 70.0f);
  EXPECT_EQ(Knob().localPos[1], 2);
  EXPECT_EQ(Knob().localFpos[1], 2.31f);
  // The loaded knob goes on from there.
  Frame(-1, -1);
  // With the mouse outside the window the command reports the offset it already has, so the 70 can
  // only come from the loaded knob.
  ASSERT_EQ(Call("btn_slide_get", {0, 3, 100, 0, 0}), 1u);
  EXPECT_EQ(Result(), 70);
}

// ---- a drag in a whole game ---------------------------------------------------------------

// The knob of the fixture above, dragged by its click routine: begin, then
// follow the mouse until the click key is released.  r1 holds the last
// position, r2 the last end result, r6 counts finished drags.
constexpr char kDragScript[] =
    "    mov r6, 0\n"
    "    btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    btn_set_ex 0, 3, @\"#FFFF0000\", drag, 0, 0, 0, 100, 50, 0, 0, 20, 10\n"
    "    run_no_wait\n"
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n"
    "drag:\n"
    "    btn_slide_begin 0, 3\n"
    "dragloop:\n"
    "    r1 = btn_slide_get 0, 3, 200, 0, 0\n"
    "    r2 = btn_slide_end 0, 3\n"
    "    jz dragloop, r2\n"
    "    add r6, 1\n"
    "    ret\n";

struct DragFrame {
  // A copy of r1, r2 and r6 and of the knob's x offset. The first and last may part company, since
  // r1 changes only while the drag routine runs.
  i32 position, ended, drags, offset;
};

TEST(ButtonSliderGameTest, ADragFollowsTheMouseWhileTheClickIsHeldAndEndsAtTheRelease) {
  qel::LogClear();
  advtest::Sandbox box;
  // The idle loop calls 0x00070000, whose halves are the 7 and 0 given here, and so hands the
  // frame back each time round.
  advtest::ScopedCommand yield{7, 0, advtest::YieldHere};
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kDragScript));
  advtest::HeadlessGame game(box);
  // Pressed on the knob at offset 0, moved right, past the end, out of the
  // window, and released; then moved again with the key up.
  game.inputScript =
      "5 mouse 110 55\n"
      "10 down click\n"
      "14 mouse 190 55\n"
      "18 mouse 600 55\n"
      "22 mouse out\n"
      "26 up click\n"
      "30 mouse 150 55\n";
  std::vector<DragFrame> frames;
  game.after = [&](GameTaskData& t, u32 frame) {
    const ScriptMemory& m = t.ctx.memory;
    // The slot is looked up anew in each frame because the script makes the button while the game
    // runs. Until then the offset is recorded as -99, which no knob in range can have.
    const GraphicSlot* knob = t.ctx.buttons.groups[0].buttons[3].slot;
    frames.resize(frame + 1);
    frames[frame] = {m.registers[1], m.registers[2], m.registers[6], knob != nullptr ? knob->localPos[0] : -99};
  };
  game.Run(34);
  // Frames 0 to 34 are recorded. The check must be fatal, as the lines below index up to 34.
  ASSERT_EQ(frames.size(), 35u);
  // The game counts its loading frame, so input line n is read in frame n + 1.
  EXPECT_EQ(frames[10].drags, 0);
  for (u32 f = 11; f < 27; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frames[f].ended, 0) << "held: the drag goes on";
    EXPECT_EQ(frames[f].drags, 0);
  }
  EXPECT_EQ(frames[14].offset, 0);
  // The mouse at 190 gives 190 - 110 = 80. At 600 it would give 490, which the range cuts to 200
  // in frame 19.
  EXPECT_EQ(frames[15].offset, 80);
  EXPECT_EQ(frames[15].position, 80);
  EXPECT_EQ(frames[19].offset, 200) << "stops at the end of its range";
  EXPECT_EQ(frames[26].offset, 200) << "outside the window the knob stays";
  EXPECT_EQ(frames[26].position, 200);
  EXPECT_EQ(frames[27].ended, -1);
  EXPECT_EQ(frames[27].drags, 1) << "the release ends the drag in its frame";
  EXPECT_EQ(frames[34].drags, 1);
  // The last move, to 150, would have put the knob at 40 had the drag still been running.
  EXPECT_EQ(frames[34].offset, 200) << "the knob no longer follows the mouse";
}

}  // namespace
