// Cell animation on the headless frame clock.  Frame n starts
// floor(n * 1000 / 60) ms after frame 0; a task reads the cell the previous
// frame's step showed (tasks run before composition).  The strip is 96 x 32
// shown 32 x 32: three cells, 50 ms each, started in frame 1 (16 ms).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/qel/qel.h"
#include "platform/qel/qel_animation.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

constexpr u32 kFrames = 15;

u32 Strip(u32 render) {
  u32 sprite = QelSpriteCreate(render, 96, 32, 0);
  QelRect cell{0, 0, 32, 32};
  QelSpriteSetRect(sprite, &cell);
  QelSpriteViewCtrl(sprite, 1);
  return sprite;
}

struct World {
  u32 render = 0;
  u32 sprite = 0;
  u32 anim = 0;
};

class AnimationTest : public QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    params.screenW = 32;
    params.screenH = 32;
    params.frameRate = -1;
    params.maxFrames = static_cast<i32>(kFrames);
  }

  // Creates the animation in frame 1; `act` runs at the start of every later
  // frame's task, then the cell shown is recorded.  cells[n] for frame n.
  void Play(std::function<void(World&, u32)> act) {
    cells.assign(kFrames, -1);
    times.assign(kFrames, 0);
    Run([this, act] {
      w.render = QelRenderInit();
      QelRenderSetActive(w.render);
      Spawn({.exec = [this, act] {
        const u32 n = static_cast<u32>(qel::FrameNumber());
        times[n] = QeltimeGetTime();
        if (n == 1) {
          w.sprite = Strip(w.render);
          w.anim = QelAnimation(w.sprite, 1, 50);
        }
        if (n >= 2 && act) act(w, n);
        QelRect r = QelSpriteGetRect(w.sprite);
        if (w.sprite != 0 && r.r - r.l == 32) cells[n] = r.l / 32;
      }});
      return 1u;
    });
    QelRenderUninit(w.render);
    QelUninit();
  }

  World w;
  std::vector<int> cells;
  std::vector<u32> times;
};

struct Case {
  const char* name;
  std::function<void(World&, u32)> act;
  std::vector<int> expected;  // frames 2..14
};

TEST_F(AnimationTest, CellsFollowTheFrameClock) {
  const std::vector<Case> cases = {
      {"loop", {}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0, 1}},
      // At 66 ms (cell 1) the pace becomes 17 ms from that cell.
      {"set time",
       [](World& w, u32 n) {
         if (n == 4) QelAnimationSetTime(w.anim, 17);
       },
       {0, 0, 0, 1, 2, 0, 0, 1, 2, 0, 1, 2, 0}},
      // At 133 ms (cell 2) back to cell 0 at once, then 50 ms per cell again.
      {"reset",
       [](World& w, u32 n) {
         if (n == 8) QelAnimationReset(w.anim);
       },
       {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1}},
      // Released on cell 1: it stays there.
      {"release",
       [](World& w, u32 n) {
         if (n == 5) QelAnimationRelease(w.anim);
       },
       {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w = World{};
    Play(c.act);
    for (u32 n = 0; n < kFrames; ++n) ASSERT_EQ(times[n] - times[0], n * 1000 / 60) << "frame " << n;
    std::vector<int> got(cells.begin() + 2, cells.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(AnimationTest, TimeIsReadBackAndDeadHandlesAnswerZero) {
  u32 before = 0, after = 0, released = 0;
  Play([&](World& w, u32 n) {
    if (n == 2) {
      before = QelAnimationGetTime(w.anim);
      QelAnimationSetTime(w.anim, 120);
      after = QelAnimationGetTime(w.anim);
      QelAnimationRelease(w.anim);
      released = QelAnimationGetTime(w.anim);
      QelAnimationRelease(w.anim);  // twice: nothing
      QelAnimationRelease(0);
      QelAnimationSetTime(0, 10);
      QelAnimationReset(0);
    }
  });
  EXPECT_EQ(before, 50u);
  EXPECT_EQ(after, 120u);
  EXPECT_EQ(released, 0u);
  EXPECT_EQ(qel::AnimationCount(), 0u);
}

TEST_F(AnimationTest, AReleasedSpriteEndsItsAnimation) {
  u32 count = 99, time = 99;
  Play([&](World& w, u32 n) {
    if (n == 3) {
      QelSpriteRelease(w.render, w.sprite);
      w.sprite = 0;
    }
    if (n == 5) {
      // Harmless on the handle whose sprite is gone.
      QelAnimationReset(w.anim);
      QelAnimationSetTime(w.anim, 10);
      count = qel::AnimationCount();
      time = QelAnimationGetTime(w.anim);
      QelAnimationRelease(w.anim);
    }
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(time, 0u);
}

TEST_F(AnimationTest, HandlesAreNeverReusedAndBadArgumentsFail) {
  u32 first = 0, second = 0, dead = 1, none = 1, badMode = 1;
  Play([&](World& w, u32 n) {
    if (n == 2) {
      first = w.anim;
      QelAnimationRelease(first);
      second = QelAnimation(w.sprite, 1, 100);
      w.anim = second;
      none = QelAnimation(0, 1, 100);
      badMode = QelAnimation(w.sprite, 2, 100);
      u32 gone = QelSpriteCreate(w.render, 8, 8, 0);
      QelSpriteRelease(w.render, gone);
      dead = QelAnimation(gone, 1, 100);
      QelAnimationRelease(second);
    }
  });
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(badMode, 0u);
  EXPECT_EQ(dead, 0u);
}

}  // namespace
