// Animation programs on buttons, called directly: btn_set_anim attaches the
// program and queues only the deferred start, the queries report a program
// in use or none, and finish drops what a program did.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "support/ani_builder.h"
#include "support/sandbox.h"
#include "ui/button_result_fixture.h"

namespace {

using buttontest::ButtonResultFixture;
using buttontest::kUntouched;

// Attaches a small animation program to button 3 of group 0 and follows it through the button
// commands. The set-up makes the button and empties queue and log, so what a test finds there
// comes from its own command. btn_set_anim either runs the program at once or parks it until the
// draw queue is flushed, and the slot's anime number links button and program. Button 4 is never
// made and serves as the missing one.
class ButtonAnimeTest : public ButtonResultFixture {
 protected:
  void SetUp() override {
    ButtonResultFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Make(0, 3), 1u);
    // Carries out the show that making the button queued; otherwise it would turn up in Queued().
    AdvDrawQueueFlush(*ctx);
    // Moves 8 to the right, keeps it, and holds until freed.
    box.writeGameFile("WAVE.ani", advtest::AniBuilder().op(19).op(7, {8, 0, 0}).op(1, {0xFFFFFFFFu}).bytes());
    qel::LogClear();
  }
  // Programs are looked up by number without a context, so one left over would still be in use in
  // the next test, which expects its own to be number 1.
  void TearDown() override {
    AdvAnimeFreeAll(*ctx);
    ButtonResultFixture::TearDown();
  }
  advtest::Sandbox box;
};

struct SetAnimCase {
  const char* name;
  u32 number;
  // The command's last argument: 0 starts the program at once, other values park it.
  i32 deferred;
  // The expected queue entries as pairs of code and program number.
  std::vector<std::pair<u32, u32>> queued;
  u32 stateBeforeFlush;  // of program 1; 0 none
};

// Program 1 is the first free one. Started at once, it runs up to its hold and is in state 3
// before any flush; a missing button takes no program, so the state stays 0.
const SetAnimCase kSetAnimCases[] = {
    {"DeferredQueuesTheStart", 3, 1, {{kDrawQueueAnimeStart, 1}}, kAnimeStateParked},
    {"AnyNonZeroIsDeferred", 3, -1, {{kDrawQueueAnimeStart, 1}}, kAnimeStateParked},
    {"NowQueuesNothing", 3, 0, {}, 3},
    {"AMissingButtonQueuesNothing", 4, 1, {}, 0},
};

class ButtonSetAnimTest : public ButtonAnimeTest, public ::testing::WithParamInterface<SetAnimCase> {};

TEST_P(ButtonSetAnimTest, AttachesTheProgramAndQueuesOnlyTheDeferredStart) {
  const SetAnimCase& c = GetParam();
  // A number left on the slot from before names no program in use.
  B(0, 3).slot->anime = 5;
  ASSERT_EQ(Call("btn_set_anim", {0, c.number, Str(1, "wave"), c.deferred}), 1u);
  // For the missing button 4 the leftover 5 on button 3 must stay, which shows that the command
  // did not touch a neighbour.
  EXPECT_EQ(B(0, 3).slot->anime, c.number == 3 ? 1u : 5u);
  EXPECT_EQ(AdvAnimeStateGet(1), c.stateBeforeFlush);
  EXPECT_EQ(Queued(), c.queued);
  ExpectErrorLine(nullptr);
  // The name was given as "wave" and is logged in capitals.
  EXPECT_TRUE(HasLine(10, "btn_set_anim 0, " + std::to_string(c.number) + ", WAVE, " + std::to_string(c.deferred)))
      << Lines(10);
  EXPECT_EQ(Result(), kUntouched);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(AdvAnimeStateGet(1), c.number == 3 ? 3u : 0u) << "the queued start set it running";
  // While the program is in use its move of 8 is in animeOffsets; deferred and immediate start end
  // in the same place.
  EXPECT_EQ(B(0, 3).slot->animeOffsets.pos[0], c.number == 3 ? 8 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonSetAnimTest, ::testing::ValuesIn(kSetAnimCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct AnimeQueryCase {
  const char* name;
  const char* command;
  u32 number;
  i32 result;         // the result register afterwards
  const char* trace;  // on channel 10; null: none
};

// The commands differ on a missing button: btn_anime_is answers 0, while btn_anime_get_status
// writes no result and no trace. Finish and clear log their line either way and leave the result
// alone.
const AnimeQueryCase kAnimeQueryCases[] = {
    {"IsWithoutAProgram", "btn_anime_is", 3, 0, "btn_anime_is  0, 3 FALSE"},
    {"IsOfAMissingButton", "btn_anime_is", 4, 0, "btn_anime_is  0, 4 FALSE"},
    {"StatusWithoutAProgram", "btn_anime_get_status", 3, 0, "btn_anime_get_status  0, 3 0"},
    {"StatusOfAMissingButtonLeavesTheResult", "btn_anime_get_status", 4, kUntouched, nullptr},
    {"FinishWithoutAProgram", "btn_anime_finish", 3, kUntouched, "btn_anime_finish  0, 3"},
    {"FinishOfAMissingButton", "btn_anime_finish", 4, kUntouched, "btn_anime_finish  0, 4"},
    {"ClearWithoutAProgram", "btn_anim_clear", 3, kUntouched, "btn_anim_clear 0, 3"},
    {"ClearOfAMissingButton", "btn_anim_clear", 4, kUntouched, "btn_anim_clear 0, 4"},
};

class ButtonAnimeQueryTest : public ButtonAnimeTest, public ::testing::WithParamInterface<AnimeQueryCase> {};

TEST_P(ButtonAnimeQueryTest, AButtonWithoutAProgramReportsNoneAndIsLeftAlone) {
  const AnimeQueryCase& c = GetParam();
  // A nonzero number is not enough to count as a program; it has to name one in use.
  B(0, 3).slot->anime = 7;  // a number left over, naming no program in use
  const u32 sprite = SpriteOf(0, 3);
  EXPECT_EQ(Call(c.command, {0, c.number}), 1u);
  EXPECT_EQ(Result(), c.result);
  if (c.trace != nullptr) {
    EXPECT_TRUE(HasLine(10, c.trace)) << Lines(10);
  } else {
    EXPECT_TRUE(advtest::LogUtf8(10).empty()) << Lines(10);
  }
  ExpectErrorLine(nullptr);
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(SpriteOf(0, 3), sprite) << "the button stays";
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonAnimeQueryTest, ::testing::ValuesIn(kAnimeQueryCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonAnimeTest, QueriesSeeTheRunningProgramAndFinishDropsItsResult) {
  ASSERT_EQ(Call("btn_set_anim", {0, 3, Str(1, "wave"), 0}), 1u);
  // The reference stays usable to the end, because finish and clear take away the program and
  // leave the button.
  GraphicSlot& slot = *B(0, 3).slot;
  ASSERT_EQ(slot.anime, 1u);
  EXPECT_EQ(Call("btn_anime_is", {0, 3}), 1u);
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(Call("btn_anime_get_status", {0, 3}), 1u);
  EXPECT_EQ(Result(), 3) << "waiting";
  EXPECT_EQ(Call("btn_anime_finish", {0, 3}), 1u);
  EXPECT_EQ(slot.anime, 0u);
  // The move is gone from the slot here, so the 8 found after the second run can only come from
  // btn_anim_clear.
  EXPECT_EQ(slot.localPos[0], 0) << "finish drops the kept move";
  EXPECT_EQ(AdvAnimeStateGet(1), 0u);
  // Runs the same program again to compare the two ways to end it: finish leaves localPos at 0,
  // clear at 8.
  ASSERT_EQ(Call("btn_set_anim", {0, 3, Str(1, "wave"), 0}), 1u);
  EXPECT_EQ(Call("btn_anim_clear", {0, 3}), 1u);
  EXPECT_EQ(slot.localPos[0], 8) << "a cleared program keeps what op 19 kept";
  EXPECT_EQ(Call("btn_anime_is", {0, 3}), 1u);
  EXPECT_EQ(Result(), 0);
  ExpectErrorLine(nullptr);
}

}  // namespace
