// Animation programs on buttons, called directly, while no program can load:
// the commands attach nothing, queue only the deferred start, and report no
// program.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "ui/button_result_fixture.h"

namespace {

using buttontest::ButtonResultFixture;
using buttontest::kUntouched;

class ButtonAnimeTest : public ButtonResultFixture {
 protected:
  void SetUp() override {
    ButtonResultFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Make(0, 3), 1u);
    AdvDrawQueueFlush(*ctx);
    qel::LogClear();
  }
};

struct SetAnimCase {
  const char* name;
  u32 number;
  i32 deferred;
  std::vector<std::pair<u32, u32>> queued;
};

const SetAnimCase kSetAnimCases[] = {
    {"DeferredQueuesTheStart", 3, 1, {{kDrawQueueAnimeStart, 0}}},
    {"AnyNonZeroIsDeferred", 3, -1, {{kDrawQueueAnimeStart, 0}}},
    {"NowQueuesNothing", 3, 0, {}},
    {"AMissingButtonQueuesNothing", 4, 1, {}},
};

class ButtonSetAnimTest : public ButtonAnimeTest, public ::testing::WithParamInterface<SetAnimCase> {};

TEST_P(ButtonSetAnimTest, AttachesNoProgramAndQueuesOnlyTheDeferredStart) {
  const SetAnimCase& c = GetParam();
  // A number left on the slot from before names no program in use.
  B(0, 3).slot->anime = 5;
  ASSERT_EQ(Call("btn_set_anim", {0, c.number, Str(1, "wave"), c.deferred}), 1u);
  EXPECT_EQ(B(0, 3).slot->anime, c.number == 3 ? 0u : 5u);
  EXPECT_EQ(Queued(), c.queued);
  ExpectErrorLine(nullptr);
  EXPECT_TRUE(HasLine(10, "btn_set_anim 0, " + std::to_string(c.number) + ", WAVE, " + std::to_string(c.deferred)))
      << Lines(10);
  EXPECT_EQ(Result(), kUntouched);
  AdvDrawQueueFlush(*ctx);  // a start of slot 0 is nothing to start
  EXPECT_NE(B(0, 3).slot, nullptr);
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
  B(0, 3).slot->anime = 7;  // not in use: the placeholder knows no program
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

}  // namespace
