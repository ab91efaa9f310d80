// The clock (virtual and real) and the two random streams.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

using TimeTest = QelSession;

class VirtualClock : public QelSession {
 protected:
  // Collects one QeltimeGetTime reading per frame from a task spawned in the start callback. The
  // closures hold references to the local vector, which works because Run returns only after
  // QelRun has ended. A failed QelInit assertion leaves only Run, so callers check the size before
  // they index.
  std::vector<u32> Times(int frames) {
    std::vector<u32> times;
    params.maxFrames = frames;
    Run([&] {
      Spawn({.exec = [&] { times.push_back(QeltimeGetTime()); }});
      return 1u;
    });
    return times;
  }
};

// The product is divided once per frame number, so rounding never accumulates: frame 59 gives
// 59000 / 60 = 983, and frame 60 lands exactly on 1000. Adding a rounded 16 ms step each time
// would give 960 there.
TEST_F(VirtualClock, FrameNReadsBasePlusFloorOfNTimes1000Over60) {
  std::vector<u32> t = Times(121);
  ASSERT_EQ(t.size(), 121u);
  struct {
    int frame;
    u32 ms;
  } const table[] = {{0, 0}, {1, 16}, {2, 33}, {3, 50}, {59, 983}, {60, 1000}, {61, 1016},
                     {120, 2000}};
  for (const auto& row : table) {
    EXPECT_EQ(t[row.frame], 1000000u + row.ms) << "frame " << row.frame;
  }
}

TEST_F(VirtualClock, UnlimitedRateUsesTheSameStep) {
  params.frameRate = -1;
  std::vector<u32> t = Times(61);
  ASSERT_EQ(t.size(), 61u);
  EXPECT_EQ(t[60], 1000000u + 1000u);
}

TEST_F(VirtualClock, ABaseJustBelow2To32WrapsAndDifferencesStayRight) {
  // This base is 500 ms short of 2^32, so 1000 ms later the u32 clock reads 500. Unsigned
  // subtraction is modulo 2^32, so 500 minus the base still gives 1000.
  params.clockBaseMs = 0xFFFFFFFFu - 499u;
  std::vector<u32> t = Times(61);
  ASSERT_EQ(t.size(), 61u);
  EXPECT_EQ(t[0], 0xFFFFFFFFu - 499u);
  EXPECT_EQ(t[60], 500u);  // wrapped
  EXPECT_EQ(t[60] - t[0], 1000u);
  for (std::size_t i = 1; i < t.size(); ++i) {
    // A frame lasts 16 2/3 ms, so floored readings lie 16 or 17 apart, also across the wrap.
    u32 step = t[i] - t[i - 1];
    EXPECT_TRUE(step == 16u || step == 17u) << "frame " << i << " step " << step;
  }
}

TEST_F(VirtualClock, FrameThreadSleepMovesTheClockForThisAndLaterFrames) {
  params.maxFrames = 3;
  u32 frameTime = 0, before = 0, after = 0, afterUpdate = 0, liveAfter = 0;
  std::vector<u32> t;
  Run([&] {
    Spawn({.exec = [&] {
      t.push_back(QeltimeGetTime());
      // Only frame 1 sleeps; frames 0 and 2 just record their time, which lets t[2] show whether
      // the sleep carried over.
      if (qel::FrameNumber() != 1) return;
      frameTime = QeltimeGetTime();
      before = timeGetTime();
      Sleep(250);
      after = QeltimeGetTime();
      liveAfter = timeGetTime();
      QelUpdateTime();
      afterUpdate = QeltimeGetTime();
    }});
    return 1u;
  });
  EXPECT_EQ(before, frameTime);  // one clock for both
  EXPECT_EQ(after, frameTime);   // QeltimeGetTime holds the frame's time
  EXPECT_EQ(liveAfter - before, 250u);
  EXPECT_EQ(afterUpdate, frameTime);  // headless: re-sampling changes nothing
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2], 1000000u + 33u + 250u);  // never runs backwards
}

TEST_F(TimeTest, RealtimeClockIsFrameSampledAndUpdateTimeResamples) {
  params.backend = QelBackendKind::Realtime;
  params.frameRate = -1;
  params.maxFrames = 3;
  u32 frameTime = 0, afterSleep = 0, live = 0, updated = 0;
  std::vector<u32> t;
  Run([&] {
    Spawn({.exec = [&] {
      t.push_back(QeltimeGetTime());
      if (qel::FrameNumber() != 1) return;
      frameTime = QeltimeGetTime();
      Sleep(20);
      afterSleep = QeltimeGetTime();
      live = timeGetTime();
      QelUpdateTime();
      updated = QeltimeGetTime();
    }});
    return 1u;
  });
  EXPECT_EQ(afterSleep, frameTime);
  EXPECT_GE(live - frameTime, 20u);
  EXPECT_GE(updated - frameTime, 20u);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_GE(t[2] - t[0], 20u);
  // The subtraction is unsigned, so a first reading below the base would wrap to a huge value and
  // fail this bound too.
  EXPECT_LE(t[0] - 1000000u, 1000u);  // starts at the base as the virtual clock does
}

// ---- random -----------------------------------------------------------------

std::vector<u32> Draw(u32 (*fn)(), int n) {
  std::vector<u32> v;
  for (int i = 0; i < n; ++i) v.push_back(fn());
  return v;
}

using RandomTest = QelSession;

TEST_F(RandomTest, ValuesAreNeverNegativeAndCoverTheRange) {
  ASSERT_TRUE(QelInit(&params));
  // The remainders check that all 16 patterns of the low four bits turn up, and the flag that
  // values reach the upper half of the 31-bit range.
  for (u32 (*fn)() : {QelRandom, QelRandomEx}) {
    std::set<u32> low;
    bool high = false;
    for (u32 v : Draw(fn, 4000)) {
      ASSERT_LE(v, 0x7FFFFFFFu);
      low.insert(v % 16);
      high = high || v > 0x40000000u;
    }
    EXPECT_EQ(low.size(), 16u);
    EXPECT_TRUE(high);
  }
}

TEST_F(RandomTest, HeadlessSeedsAreFixedAndConfigurable) {
  ASSERT_TRUE(QelInit(&params));
  std::vector<u32> a = Draw(QelRandom, 8), aEx = Draw(QelRandomEx, 8);
  // Seeding happens on init, so each uninit and init pair restarts both streams from their first
  // value.
  QelUninit();
  ASSERT_TRUE(QelInit(&params));
  EXPECT_EQ(Draw(QelRandom, 8), a);
  EXPECT_EQ(Draw(QelRandomEx, 8), aEx);
  QelUninit();
  params.randomSeed = 12345;
  ASSERT_TRUE(QelInit(&params));
  std::vector<u32> b = Draw(QelRandom, 8);
  EXPECT_NE(b, a);
  QelUninit();
  // params still holds 12345 here, so the same seed must repeat b.
  ASSERT_TRUE(QelInit(&params));
  EXPECT_EQ(Draw(QelRandom, 8), b);
}

TEST_F(RandomTest, TheTwoStreamsAreIndependent) {
  ASSERT_TRUE(QelInit(&params));
  std::vector<u32> ex = Draw(QelRandomEx, 16);
  QelUninit();
  ASSERT_TRUE(QelInit(&params));
  Draw(QelRandom, 1000);  // drawing from one stream leaves the other alone
  EXPECT_EQ(Draw(QelRandomEx, 16), ex);
  QelUninit();
  ASSERT_TRUE(QelInit(&params));
  // Both streams start afresh here, so equal draws would mean that they share one sequence.
  EXPECT_NE(Draw(QelRandom, 16), ex);
}

}  // namespace
