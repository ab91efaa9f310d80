// The timed text in a running game on the headless virtual clock: its task
// reveals the text at the text speed, holds for the auto time plus 500 ms and
// reveals it again; a second set replaces the first, free releases it.
#include "text/timed_text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "core/system_data_format.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "support/qel_readback.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

u32 YieldHere(GameContext& ctx) noexcept {
  ctx.run.yield.store(1);
  return 1;
}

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
