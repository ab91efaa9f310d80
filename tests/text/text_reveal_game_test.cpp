// The reveal in a running game, seen in the body sprite's pixels: a message
// uncovers itself over its display time, a click shows it whole and the next
// click goes on; skip mode shows it whole at once; a text without reveal
// time shows whole.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/system_data_format.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "support/headless_game.h"
#include "support/qel_readback.h"
#include "text/timed_text.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

u32 YieldHere(GameContext& ctx) noexcept {
  ctx.run.yield.store(1);
  return 1;
}

constexpr char kInit[] = "text_init 24, 0, 400, 640, 120, 0, 360, 0\n";
constexpr char kIdle[] =
    "mov r0, 0\n"
    "mov user[r0], 1\n"
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// The sum of the body sprite's alpha.
u64 BodyAlpha(const GameContext& ctx) {
  if (ctx.text.bodySlot == nullptr) return 0;
  u64 sum = 0;
  for (u32 p : advtest::Pixels(ctx.text.bodySlot->sprite)) sum += p >> 24;
  return sum;
}

struct View {
  u64 alpha = 0;
  u32 state = 0;
  i32 user0 = 0;
};

class RevealGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
  }
  void TearDown() override { AdvClickLatchReset(g_advClickLatch, true); }

  // before(t, frame) runs before each frame's main task, after(t, frame)
  // after it.
  std::vector<View> Run(const std::string& script, const std::string& input, u32 frames,
                        std::function<void(GameTaskData&, u32)> before = {},
                        std::function<void(GameTaskData&, u32)> after = {}) {
    advtest::WriteGame(box, GameFiles::Assemble(script));
    HeadlessGame game(box);
    game.inputScript = input;
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t, frame);
    };
    std::vector<View> views(frames + 1);
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame <= frames) views[frame] = {BodyAlpha(t.ctx), t.ctx.text.state, t.ctx.memory.UserMemory[0]};
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(frames));
    return views;
  }

  Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
};

TEST_F(RevealGameTest, AMessageUncoversItselfAndAClickCompletesItBeforeTheNextGoesOn) {
  // The same message shown at once gives the whole text's alpha.
  const std::string message = "text 0x0FFFFFFF, \"Name\", \"Body text\", ";
  const auto whole = Run(std::string(kInit) + message + "-1\n" + kIdle, "", 4);
  const u64 full = whole[3].alpha;
  ASSERT_GT(full, 0u);

  const auto v = Run(std::string(kInit) + message + "2000\n" + kIdle, "6 click\n10 click\n", 14);
  EXPECT_LT(v[2].alpha, full / 8) << "the reveal starts with (almost) nothing";
  EXPECT_GT(v[5].alpha, v[3].alpha) << "and uncovers the text over time";
  EXPECT_LT(v[5].alpha, full);
  EXPECT_EQ(v[5].state & 0xFFFFu, 0x1u) << "still revealing";
  EXPECT_EQ(v[7].alpha, full) << "the click showed the text whole";
  EXPECT_EQ(v[7].state & 0xFFFFu, 0x2u) << "and waits for the next click";
  EXPECT_EQ(v[9].user0, 0);
  EXPECT_EQ(v[12].user0, 1) << "the second click went on";
}

TEST_F(RevealGameTest, SkipModeShowsTheTextWholeAtOnce) {
  const std::string script = std::string(kInit) + "text 0x0FFFFFFF, \"Name\", \"Body text\", 2000\n" + kIdle;
  const auto whole = Run(std::string(kInit) + "text 0x0FFFFFFF, \"Name\", \"Body text\", -1\n" + kIdle, "", 4);
  const auto skipping = Run(script, "", 4, [](GameTaskData& t, u32 frame) {
    if (frame == 2) t.ctx.flags.skipMode = 1;
  });
  EXPECT_EQ(skipping[2].alpha, whole[3].alpha);
}

TEST_F(RevealGameTest, AMessageAtFontSizeZeroIsShownWholeOnTheNextFrame) {
  const char init[] = "text_init 0, 0, 400, 640, 120, 0, 360, 0\n";
  const std::string message = "text 0x0FFFFFFF, \"Name\", \"Body text\", ";
  auto speed = [](GameTaskData& t, u32 frame) {
    if (frame == 2) t.settings.word[kSettingTextSpeed] = 50;
  };
  const auto whole = Run(std::string(init) + message + "-1\n" + kIdle, "", 5, speed);
  const auto v = Run(std::string(init) + message + "0\n" + kIdle, "", 5, speed);
  EXPECT_EQ(v[3].state & 0xFFFFu, 0x2u) << "no time to reveal in: straight to the click wait";
  EXPECT_GT(whole[4].alpha, 0u);
  EXPECT_EQ(v[4].alpha, whole[4].alpha);
}

TEST_F(RevealGameTest, ABufferRowWiderThanItsSpriteStaysInsideTheSprite) {
  // 1000 + 24 fills a 1024 texture exactly; the buffer's rows are 1032.
  const char init[] = "text_init 24, 0, 400, 1000, 120, 0, 360, 0\n";
  const std::string message = "text 0x0FFFFFFF, \"Name\", \"Body text that runs on\", ";
  const auto whole = Run(std::string(init) + message + "-1\n" + kIdle, "", 4);
  const auto v = Run(std::string(init) + message + "2000\n" + kIdle, "6 click\n", 8);
  EXPECT_LT(v[4].alpha, whole[3].alpha);
  EXPECT_EQ(v[7].alpha, whole[3].alpha);
}

TEST_F(RevealGameTest, ATimedTextIsCutAt4096Bytes) {
  const std::string script =
      std::string(kInit) + "text_time_check_set \"" + std::string(5000, 'a') + "\", 10, 20, 200, 40\n" + kIdle;
  std::size_t kept = 0;
  Run(script, "", 4, {}, [&](GameTaskData& t, u32 frame) {
    if (frame != 3 || t.ctx.text.timeCheckTask == 0) return;
    if (const auto* d = static_cast<const TimedText*>(QelTaskGetTaskData(t.ctx.text.timeCheckTask)))
      kept = strnlen(d->text, sizeof d->text);
  });
  EXPECT_EQ(kept, 4096u);
}

// A timed text with no reveal time at all shows whole and goes straight to
// its hold: rendered while fast-forwarding (nothing drawn, length 0), or
// shorter than one glyph of the font size.
TEST_F(RevealGameTest, ATimedTextWithoutRevealTimeShowsWholeAndHolds) {
  struct Case {
    const char* name;
    const char* init;
    const char* text;
    bool fastForward;
  };
  const Case cases[] = {
      {"set while fast-forwarding", "text_init 24, 0, 400, 640, 120, 0, 360, 0\n", "ABCDEFGH", true},
      {"shorter than the font size", "text_init 200, 0, 400, 640, 120, 0, 360, 0\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        std::string(c.init) + "text_time_check_set \"" + c.text + "\", 10, 20, 1200, 40\n" + kIdle;
    TimedText seen{};
    bool ran = false;
    Run(
        script, "", 12,
        [&](GameTaskData& t, u32 frame) {
          if (frame == 2) {
            t.settings.word[kSettingTextSpeed] = 50;
            t.settings.word[kSettingAutoTime] = 50;
          }
          t.ctx.flags.historySkip = c.fastForward && frame == 2 ? 1 : 0;
        },
        [&](GameTaskData& t, u32 frame) {
          if (frame != 10 || t.ctx.text.timeCheckTask == 0) return;
          const auto* d = static_cast<const TimedText*>(QelTaskGetTaskData(t.ctx.text.timeCheckTask));
          if (d == nullptr) return;
          seen = *d;
          ran = true;
        });
    ASSERT_TRUE(ran);
    EXPECT_LT(seen.fontSize != 0 ? seen.length / seen.fontSize : 0, 1u) << "no time to reveal in";
    EXPECT_EQ(seen.position, seen.length + 64) << "shown whole";
    EXPECT_EQ(seen.holdTime, 500u) << "and holding";
  }
}

}  // namespace
