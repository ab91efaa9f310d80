// The reveal in a running game, seen in the body sprite's pixels: a message
// uncovers itself over its display time, a click shows it whole and the next
// click goes on; skip mode shows it whole at once; a text without reveal
// time shows whole.  Then the timed text on the headless virtual clock: its
// task reveals the text at the text speed, holds for the auto time plus
// 500 ms and reveals it again; a second set replaces the first, free
// releases it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/system_data_format.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "support/qel_readback.h"
#include "text/timed_text.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

using advtest::YieldHere;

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

// Clear hides the timed text and shows again only what its reveal has
// reached; while it holds, clear leaves it whole.  The test paints the whole
// sprite opaque just before the script clears.
TEST_F(RevealGameTest, ClearShowsOnlyWhatTheTimedRevealHasReached) {
  const std::string script = std::string(kInit) +
                             "text_time_check_set \"ABCD<br>EFGH\", 10, 20, 200, 80\n"
                             "mov r0, 1\n"
                             "wait:\n"
                             "    call 0x00070000\n"
                             "    mov r1, user[r0]\n"
                             "    jz wait, r1\n"
                             "    text_time_check_clear\n" +
                             kIdle;
  struct Case {
    const char* name;
    u32 frame;  // reveals over frames 5 to about 30, then holds to about 77
    bool hidden;
  };
  const Case cases[] = {{"revealing", 10, true}, {"holding", 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 opaque = 0, total = 0, holdTime = 0;
    Run(
        script, "", c.frame,
        [&](GameTaskData& t, u32 frame) {
          if (frame == 2) {
            t.settings.word[kSettingTextSpeed] = 30;
            t.settings.word[kSettingAutoTime] = 20;
          }
          if (frame != c.frame) return;
          const auto* d = static_cast<const TimedText*>(QelTaskGetTaskData(t.ctx.text.timeCheckTask));
          if (d == nullptr) return;
          QelSpritePaint(d->sprite, nullptr, 0xFFFFFFFFu);
          t.ctx.memory.UserMemory[1] = 1;
        },
        [&](GameTaskData& t, u32 frame) {
          if (frame != c.frame) return;
          const auto* d = static_cast<const TimedText*>(QelTaskGetTaskData(t.ctx.text.timeCheckTask));
          if (d == nullptr) return;
          holdTime = d->holdTime;
          for (u32 p : advtest::Pixels(d->sprite)) {
            opaque += (p >> 24) != 0;
            ++total;
          }
        });
    ASSERT_GT(total, 0u);
    EXPECT_EQ(holdTime != 0, !c.hidden);
    if (c.hidden) {
      EXPECT_GT(opaque, 0u) << "what the reveal reached shows again";
      EXPECT_LT(opaque, total / 2) << "the rest is hidden";
    } else {
      EXPECT_EQ(opaque, total) << "a holding text is left as it is";
    }
  }
}

// ---- the timed text's cycle ----------------------------------------------

// The script waits at each step until the test sets user[step] to 1.
constexpr char kScript[] =
    "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
    "    text_time_check_set \"ABCD<br>EFGH\", 10, 20, 200, 80\n"
    "    mov r0, 1\n"
    "step1:\n"
    "    call 0x00070000\n"
    "    mov r1, user[r0]\n"
    "    jz step1, r1\n"
    "    text_time_check_set \"IJ\", 10, 20, 200, 40\n"
    "    mov r0, 2\n"
    "step2:\n"
    "    call 0x00070000\n"
    "    mov r1, user[r0]\n"
    "    jz step2, r1\n"
    "    text_time_check_free\n"
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// The first frame whose view shows the task's exec phase run.
constexpr u32 kFirstRun = 5;

struct TaskView {
  u32 now = 0;
  u32 task = 0;
  TimedText data{};
  u32 shownPixels = 0;  // pixels of the sprite with any alpha
  bool dataGone = false;
  u32 liveSprites = 0;  // of all the timed texts' sprites seen so far
  u32 liveTasks = 0;    // and of their tasks
};

u32 ShownPixels(u32 sprite) {
  u32 n = 0;
  for (u32 p : advtest::Pixels(sprite)) n += (p >> 24) != 0;
  return n;
}

class TimedTextTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // views[n]: after frame n.  user[1] is set before frame `second`, user[2]
  // before frame `free`.
  std::vector<TaskView> Run(u32 frames, u32 second, u32 free, i32 speed, i32 autoTime) {
    advtest::WriteGame(box, GameFiles::Assemble(kScript));
    HeadlessGame game(box);
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) {
        t.settings.word[kSettingTextSpeed] = speed;
        t.settings.word[kSettingAutoTime] = autoTime;
      }
      if (frame == second) t.ctx.memory.UserMemory[1] = 1;
      if (frame == free) t.ctx.memory.UserMemory[2] = 1;
    };
    std::vector<TaskView> views(frames + 1);
    game.after = [&](GameTaskData& t, u32 frame) {
      if (frame > frames) return;
      TaskView& v = views[frame];
      v.now = QeltimeGetTime();
      v.task = t.ctx.text.timeCheckTask;
      for (u32 s : seenSprites) v.liveSprites += QelSpriteGetWidth(s) != 0;
      for (u32 k : seenTasks) v.liveTasks += QelTaskGetTaskData(k) != nullptr;
      if (v.task == 0) return;
      const auto* d = static_cast<const TimedText*>(QelTaskGetTaskData(v.task));
      if (d == nullptr) {
        v.dataGone = true;
        return;
      }
      v.data = *d;
      if (std::find(seenTasks.begin(), seenTasks.end(), v.task) == seenTasks.end()) {
        seenTasks.push_back(v.task);
        seenSprites.push_back(d->sprite);
      }
      v.shownPixels = ShownPixels(d->sprite);
    };
    run = game.Run(static_cast<int>(frames));
    return views;
  }

  Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
  advtest::GameRun run;
  std::vector<u32> seenSprites, seenTasks;
};

TEST_F(TimedTextTest, ItRevealsHoldsAndRevealsAgainOnTheClock) {
  const i32 speed = 30, autoTime = 20;
  const auto v = Run(150, 1000, 1000, speed, autoTime);
  // The task runs before the main task, from the frame after the set.
  ASSERT_NE(v[kFirstRun].task, 0u);
  const TimedText& d0 = v[kFirstRun].data;
  ASSERT_EQ(d0.live, 1u);
  ASSERT_EQ(d0.fontSize, 24u);
  ASSERT_GT(d0.length, 2u * 24) << "two lines";
  const u32 perSize = d0.length / d0.fontSize;
  const u32 duration = perSize * speed;
  const u32 hold = perSize * autoTime + 500;

  // Walk the frames: reveals start after each hold, each ends after its
  // duration, positions only grow within one reveal.
  std::vector<u32> revealStarts, holdStarts;
  u32 peak = 0;
  bool sawPartial = false;
  for (u32 f = kFirstRun; f < v.size(); ++f) {
    const TimedText& d = v[f].data;
    if (revealStarts.empty() || d.revealStart != revealStarts.back()) {
      if (d.holdTime == 0) revealStarts.push_back(d.revealStart);
    }
    if (d.holdTime != 0 && (holdStarts.empty() || d.holdStart != holdStarts.back())) {
      holdStarts.push_back(d.holdStart);
      EXPECT_EQ(d.holdTime, hold);
      EXPECT_EQ(d.position, d.length + 64) << "the reveal ends whole";
      EXPECT_GE(d.holdStart - revealStarts.back(), duration) << "frame " << f;
      EXPECT_LT(d.holdStart - revealStarts.back(), duration + 17) << "frame " << f;
    }
    // Up to half way the second line is still hidden.
    if (d.holdTime == 0 && d.position > 0 && d.position * 2 < d.length) {
      sawPartial = true;
      EXPECT_GT(v[f].shownPixels, 0u);
      EXPECT_LT(v[f].shownPixels, peak == 0 ? 0xFFFFFFFFu : peak) << "frame " << f << ": part of the text only";
    }
    if (d.holdTime != 0) peak = std::max(peak, v[f].shownPixels);
  }
  EXPECT_TRUE(sawPartial);
  ASSERT_GE(holdStarts.size(), 2u);
  ASSERT_GE(revealStarts.size(), 2u);
  // The second reveal starts on the first frame the hold has passed.
  EXPECT_GE(revealStarts[1] - holdStarts[0], hold);
  EXPECT_LT(revealStarts[1] - holdStarts[0], hold + 17);
}

TEST_F(TimedTextTest, TextSpeedZeroShowsItWholeAndNeverHolds) {
  const auto v = Run(40, 1000, 1000, 0, 20);
  for (u32 f = kFirstRun; f < v.size(); ++f) {
    ASSERT_NE(v[f].task, 0u);
    EXPECT_EQ(v[f].data.holdTime, 0u) << "frame " << f;
    EXPECT_EQ(v[f].data.position, v[f].data.length + 64) << "frame " << f;
  }
  EXPECT_GT(v[40].shownPixels, 0u);
}

TEST_F(TimedTextTest, ASecondSetFreesTheFirstAndFreeReleasesTheSprite) {
  const auto v = Run(20, 8, 14, 30, 20);
  const u32 first = v[6].task;
  const u32 firstSprite = v[6].data.sprite;
  ASSERT_NE(first, 0u);
  ASSERT_NE(firstSprite, 0u);
  ASSERT_NE(v[10].task, 0u);
  EXPECT_NE(v[10].task, first) << "the second text has a task of its own";
  EXPECT_NE(v[10].data.sprite, firstSprite);
  EXPECT_EQ(v[7].liveTasks, 1u);
  EXPECT_EQ(v[11].liveTasks, 1u) << "the first task was freed";
  EXPECT_EQ(v[11].liveSprites, 1u) << "and its sprite released";
  EXPECT_EQ(v[16].task, 0u) << "freed";
  EXPECT_EQ(v[16].liveTasks, 0u);
  EXPECT_EQ(v[16].liveSprites, 0u);
  EXPECT_TRUE(run.released);
  EXPECT_EQ(run.liveBlocksAfter, run.liveBlocksBefore) << "the reveal arrays were freed";
}

}  // namespace
