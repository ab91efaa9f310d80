// The frame loop and tasks: lifecycle, order, QelEnd, and the start-up block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;
using qeltest::TaskFns;

using FrameTest = QelSession;

// Outlives each test and the start callback, so task lambdas can append to it without a capture. A
// test that compares it must clear it first, or entries left by an earlier test would show up in
// the comparison.
std::vector<std::string> g_log;

void Log(const std::string& s) { g_log.push_back(s); }

// Puts the current frame number in front, so one list comparison checks both the order of the
// calls and the frame each fell in. "early" logged in frame 1 becomes "1:early".
std::string FrameTag(const std::string& s) { return std::to_string(qel::FrameNumber()) + ":" + s; }

// ---- start-up block -------------------------------------------------------

TEST_F(FrameTest, DefaultsAreFilledAndTheValuesInForceComeBack) {
  QelStartParams d;
  // With every byte set to 0xAB, a checked field that QelDefaultCreate failed to write would hold
  // garbage instead of passing by luck as zero or null.
  std::memset(&d, 0xAB, sizeof d);
  QelDefaultCreate(&d);
  EXPECT_EQ(d.frameRate, 60);
  EXPECT_EQ(d.screenW, 800);
  EXPECT_EQ(d.screenH, 600);
  EXPECT_EQ(d.backend, QelBackendKind::Headless);
  EXPECT_EQ(d.clockBaseMs, 1000000u);
  EXPECT_EQ(d.maxFrames, 0);
  EXPECT_EQ(d.start, nullptr);
  EXPECT_EQ(d.libFlags[0], 0x5FFu);

  // The values differ from one another, so two fields swapped on the way through the library would
  // not compare equal.
  params.windowX = 12;
  params.windowY = 34;
  params.windowW = 1024;
  params.windowH = 768;
  params.displayFlags = 0x9;
  params.libWord4 = 77;
  ASSERT_TRUE(QelInit(&params));
  // Changed after QelInit on purpose: reading -1 back shows that the parameters returned are those
  // in force now, not a copy of the block given to QelInit.
  QelFrameRateSet(-1);
  QelStartParams out{};
  QelGetSystemParameters(&out);
  EXPECT_EQ(out.windowX, 12);
  EXPECT_EQ(out.windowY, 34);
  EXPECT_EQ(out.windowW, 1024);
  EXPECT_EQ(out.windowH, 768);
  EXPECT_EQ(out.displayFlags, 0x9u);
  EXPECT_EQ(out.libWord4, 77u);
  EXPECT_EQ(out.frameRate, -1);
  EXPECT_EQ(qel::FrameRate(), -1);
}

TEST_F(FrameTest, InitTwiceFailsAndRunWithoutStartReturnsAtOnce) {
  ASSERT_TRUE(QelInit(&params));
  EXPECT_FALSE(QelInit(&params));
  // A null start callback means no tasks and no loop, so the call returns with the frame number
  // still 0.
  QelRun();  // params.start is null
  EXPECT_EQ(qel::FrameNumber(), 0u);
  EXPECT_FALSE(qel::Running());
}

TEST_F(FrameTest, FailedStartRunsNoFrame) {
  int execs = 0;
  Run([&] {
    Spawn({.exec = [&] { ++execs; }});
    // Zero from the start callback means failure. The task spawned just before it must then never
    // be executed.
    return 0u;
  });
  EXPECT_EQ(execs, 0);
  EXPECT_EQ(qel::FrameNumber(), 0u);
}

TEST_F(FrameTest, MaxFramesEndsTheRunAndFrameNumberCountsFromZero) {
  params.maxFrames = 5;
  std::vector<u64> seen;
  bool runningInside = false;
  Run([&] {
    Spawn({.exec = [&] {
      seen.push_back(qel::FrameNumber());
      // Sampled inside the exec because Running() is false again once the run has ended.
      runningInside = qel::Running();
    }});
    return 1u;
  });
  // A limit of 5 gives frames 0 to 4: the limit counts frames and is not the last frame number.
  EXPECT_EQ(seen, (std::vector<u64>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(runningInside);
  EXPECT_FALSE(qel::Running());
}

// ---- task data ----------------------------------------------------------------

void ScribbleExec(void* data) { std::memset(data, 0xAB, 4096); }

TEST_F(FrameTest, TaskDataIsZeroFilledEvenWhenMemoryIsReused) {
  params.maxFrames = 1;
  std::vector<int> nonZero;
  Run([&] {
    // A first task dirties a block of the same size, then goes away, so a
    // non-zeroing allocator would likely hand the same bytes back.
    void* dirty = nullptr;
    u32 first = QelTaskCreate(ScribbleExec, nullptr, 4096, &dirty, 1, 0, "dirty");
    // Called directly, since no frame has run yet. It writes 4096 bytes, so every block it is used
    // on must be created with at least that size.
    ScribbleExec(dirty);
    QelTaskFree(first);
    // The four tasks stay alive together, so each gets its own block and the zero fill is checked
    // on more than a single reused one. The count is taken here, before the one frame in which
    // their exec scribbles over the data.
    for (int i = 0; i < 4; ++i) {
      void* data = nullptr;
      EXPECT_NE(QelTaskCreate(ScribbleExec, nullptr, 4096, &data, 1, 0, "fresh"), 0u);
      const u8* bytes = static_cast<const u8*>(data);
      int n = 0;
      for (int b = 0; b < 4096; ++b) n += bytes[b] != 0;
      nonZero.push_back(n);
    }
    return 1u;
  });
  EXPECT_EQ(nonZero, (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(FrameTest, TaskCreateBeforeInitGivesZeroAndNoData) {
  // Starts as a non-null pointer so that the null seen afterwards must have been written by the
  // failing call.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(QelTaskCreate(ScribbleExec, nullptr, 16, &data, 1, 0, "early"), 0u);
  EXPECT_EQ(data, nullptr);
}

// ---- order ----------------------------------------------------------------

TEST_F(FrameTest, TasksRunByOrderThenCreationOrder) {
  params.maxFrames = 2;
  g_log.clear();
  Run([&] {
    // Sorting by order and then by position in this table gives d (0), b and e (1), a and c (2).
    // Two frames are run to show that the sequence holds from one frame to the next.
    struct {
      u32 order;
      const char* name;
    } const tasks[] = {{2, "a"}, {1, "b"}, {2, "c"}, {0, "d"}, {1, "e"}};
    for (const auto& t : tasks) {
      // Copied into the lambda by value, because the table is gone by the time the frames run.
      std::string name = t.name;
      Spawn({.exec = [name] { Log(FrameTag(name)); }}, t.order);
    }
    return 1u;
  });
  EXPECT_EQ(g_log, (std::vector<std::string>{"0:d", "0:b", "0:e", "0:a", "0:c",  //
                                             "1:d", "1:b", "1:e", "1:a", "1:c"}));
}

TEST_F(FrameTest, ATaskCreatedDuringAFrameStartsInTheNextInItsPlace) {
  params.maxFrames = 3;
  g_log.clear();
  Run([&] {
    Spawn({.exec = [] {
      Log(FrameTag("main"));
      // Without this test for frame 0, main would add another "early" task in every frame.
      if (qel::FrameNumber() == 0) {
        // A lower order than main: first in line, but only from frame 1.
        Spawn({.exec = [] { Log(FrameTag("early")); }}, 0);
      }
    }});
    return 1u;
  });
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"0:main", "1:early", "1:main", "2:early", "2:main"}));
}

// ---- change-next ----------------------------------------------------------

TEST_F(FrameTest, ChangeNextSwitchesFromTheNextFrame) {
  params.maxFrames = 3;
  g_log.clear();
  Run([&] {
    Spawn({.exec =
               [] {
                 Log(FrameTag("first"));
                 // Only records the switch: the running exec carries on to "first-after", and the
                 // new function first runs in frame 1.
                 QelTaskChangeNext(qeltest::NextExec);
                 Log(FrameTag("first-after"));
               },
           .next = [] { Log(FrameTag("next")); }});
    return 1u;
  });
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"0:first", "0:first-after", "1:next", "2:next"}));
}

TEST_F(FrameTest, ChangeNextImmRunsTheNewFunctionAtOnceInTheSameFrame) {
  params.maxFrames = 3;
  g_log.clear();
  Run([&] {
    Spawn({.exec =
               [] {
                 Log(FrameTag("init"));
                 // Works as a nested call: "wait" is logged before control comes back to
                 // "init-after". The new function also stays in place as the task's exec for
                 // frames 1 and 2.
                 QelTaskChangeNextImm(qeltest::NextExec);
                 Log(FrameTag("init-after"));
               },
           .next = [] { Log(FrameTag("wait")); }});
    // A later task of the same frame still runs after it.
    Spawn({.exec = [] { Log(FrameTag("other")); }}, 2);
    return 1u;
  });
  EXPECT_EQ(g_log, (std::vector<std::string>{"0:init", "0:wait", "0:init-after", "0:other",
                                             "1:wait", "1:other", "2:wait", "2:other"}));
}

TEST_F(FrameTest, ChangeNextOutsideATaskIsALoggedNoOp) {
  ASSERT_TRUE(QelInit(&params));
  QelTaskChangeNext(qeltest::NextExec);
  QelTaskChangeNextImm(qeltest::NextExec);
  // One error for each of the two calls, as no exec is on the stack after a bare QelInit.
  EXPECT_EQ(qeltest::ErrorsContaining("no task is running"), 2);
}

// ---- free, reprocess and release ----------------------------------------------

// Counts per task name: exec calls and release calls.
struct Counts {
  int execs = 0;
  int releases = 0;
};

// Holds the Counts by reference, so it must outlive the task and its release, which may come as
// late as QelUninit. The optional extra function runs after the count has gone up, so the exec
// that ends the run is counted too.
TaskFns Counted(Counts& c, std::function<void()> also = {}) {
  return {.exec =
              [&c, also] {
                ++c.execs;
                if (also) also();
              },
          .release = [&c] { ++c.releases; }};
}

TEST_F(FrameTest, EveryTaskIsReleasedExactlyOnceAtTheEndMainIncluded) {
  Counts main, timed, idle;
  Run([&] {
    u32 handle = Spawn(Counted(main, [] {
      if (qel::FrameNumber() == 3) QelEnd();
    }));
    QelTaskSetTaskData(handle);
    Spawn(Counted(timed), 2);
    Spawn({.release = [&] { ++idle.releases; }}, 3);  // no exec at all
    return 1u;
  });
  // Frames 0, 1, 2 and 3: the frame that calls QelEnd has already been counted.
  EXPECT_EQ(main.execs, 4);
  EXPECT_EQ(main.releases, 1);
  EXPECT_EQ(timed.releases, 1);
  EXPECT_EQ(idle.releases, 1);
  EXPECT_EQ(QelTaskGetTaskData(0), nullptr);
  // The releases happened when the run ended, and shutting down must not repeat them.
  QelUninit();
  EXPECT_EQ(main.releases, 1);
}

TEST_F(FrameTest, AReleaseThatFreesAnotherTaskReleasesItOnce) {
  // The main task's release frees the timed-text task: both run once.
  Counts main, timed;
  params.maxFrames = 2;
  Run([&] {
    // Static because the release lambda runs after the start callback has returned, when a
    // reference to an ordinary local would dangle. It is also read at that moment, so assigning
    // the handle after the main task is spawned is early enough.
    static u32 timedTask;
    timedTask = 0;
    Spawn({.exec = [&] { ++main.execs; },
           .release =
               [&] {
                 ++main.releases;
                 QelTaskFree(timedTask);
                 QelTaskReProcess(timedTask);
               }},
          1);
    timedTask = Spawn(Counted(timed), 2);
    return 1u;
  });
  EXPECT_EQ(main.releases, 1);
  EXPECT_EQ(timed.releases, 1);
  // Freeing and reprocessing a task while the run is being torn down must be accepted quietly, not
  // reported as use of a dead handle.
  EXPECT_EQ(qeltest::ErrorsContaining("stale"), 0);
}

// Who frees what, and when its release must have run.
struct FreeCase {
  const char* name;
  bool selfFree;       // the victim frees itself from its own exec
  bool reprocess;      // QelTaskReProcess right after the free
  bool freeTwice;      // a second QelTaskFree on the same handle
};

// QelSession takes no test parameter itself, so the parameter interface is mixed in here and every
// case gets a session of its own.
class TaskFreeTest : public QelSession, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(TaskFreeTest, ReleaseRunsOnceAndExecNeverAgain) {
  const FreeCase& c = GetParam();
  params.maxFrames = 4;
  g_log.clear();
  static u32 victim;
  victim = 0;
  Counts counts;
  Run([&] {
    // The victim is freed during frame 1, after its exec: by itself, or by a
    // task that runs after it.
    if (!c.selfFree) {
      // Created before the victim but given order 2 against the victim's 1, so in frame 1 it runs
      // after the victim's exec.
      Spawn({.exec = [&c] {
               if (qel::FrameNumber() != 1) return;
               QelTaskFree(victim);
               Log(FrameTag("freed"));
               if (c.reprocess) QelTaskReProcess(victim);
               if (c.freeTwice) QelTaskFree(victim);
             }},
            2);
    }
    victim = Spawn({.exec =
                        [&] {
                          ++counts.execs;
                          // The exec must return normally in frame 0, so that the count of two
                          // proves the free took effect in frame 1.
                          if (!c.selfFree || qel::FrameNumber() != 1) return;
                          QelTaskFree(victim);
                          Log(FrameTag("freed"));
                          if (c.reprocess) {
                            // Brings the waiting release forward: it runs inside this call, while
                            // the victim's own exec is still on the stack.
                            QelTaskReProcess(victim);
                            Log(FrameTag("reprocessed"));
                          }
                          if (c.freeTwice) QelTaskFree(victim);
                          Log(FrameTag("exec-end"));
                        },
                    .release =
                        [&] {
                          ++counts.releases;
                          Log(FrameTag("release"));
                        }},
                   1);
    return 1u;
  });
  // Frames 0 and 1. The limit of 4 leaves frames 2 and 3 in which a task that was not really freed
  // would push the count higher.
  EXPECT_EQ(counts.execs, 2);
  EXPECT_EQ(counts.releases, 1);
  std::vector<std::string> expected;
  if (!c.selfFree) {
    expected = {"1:release", "1:freed"};  // at once: before QelTaskFree returns
  } else if (c.reprocess) {
    expected = {"1:freed", "1:release", "1:reprocessed", "1:exec-end"};
  } else {
    expected = {"1:freed", "1:exec-end", "1:release"};  // right after exec returns
  }
  EXPECT_EQ(g_log, expected);
  // The handle goes stale at the first free, even when the release is still waiting for the exec
  // to return, so a second free logs exactly one error.
  EXPECT_EQ(qeltest::ErrorsContaining("QelTaskFree: stale"), c.freeTwice ? 1 : 0);
}

// The last argument turns FreeCase::name into the test name, so GoogleTest needs the names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskFreeTest,
    ::testing::Values(FreeCase{"ByAnother", false, false, false},
                      FreeCase{"ByAnotherThenReProcess", false, true, false},
                      FreeCase{"ByAnotherTwice", false, false, true},
                      FreeCase{"Itself", true, false, false},
                      FreeCase{"ItselfThenReProcess", true, true, false},
                      FreeCase{"ItselfTwice", true, false, true}),
    [](const ::testing::TestParamInfo<FreeCase>& p) { return std::string(p.param.name); });

TEST_F(FrameTest, ATaskFreedEarlierInTheFrameDoesNotRunInThatFrame) {
  params.maxFrames = 3;
  static u32 later;
  Counts counts;
  Run([&] {
    // Order 0 comes before the victim's 5, so in frame 1 the free happens before the victim's turn
    // and only frame 0 counts.
    Spawn({.exec = [] {
            if (qel::FrameNumber() == 1) QelTaskFree(later);
          }},
          0);
    later = Spawn(Counted(counts), 5);
    return 1u;
  });
  EXPECT_EQ(counts.execs, 1);
  EXPECT_EQ(counts.releases, 1);
}

TEST_F(FrameTest, AStaleHandleNeverReachesTheTaskInItsReusedSlot) {
  params.maxFrames = 2;
  Counts newer;
  u32 oldHandle = 0, newHandle = 0;
  Run([&] {
    oldHandle = Spawn({});
    // Freed at once so that the next Spawn can take over the slot. The calls below then use the
    // old handle and must not touch the newer task.
    QelTaskFree(oldHandle);
    newHandle = Spawn(Counted(newer));
    QelTaskFree(oldHandle);
    QelTaskReProcess(oldHandle);
    QelTaskSetTaskData(oldHandle);
    EXPECT_EQ(QelTaskGetTaskData(oldHandle), nullptr);
    // Still null, because naming a task through a stale handle must not have named the newer one.
    EXPECT_EQ(QelTaskGetTaskData(0), nullptr);
    QelTaskReProcess(0x7FFF1234u);  // never issued
    return 1u;
  });
  EXPECT_NE(oldHandle, newHandle);
  EXPECT_EQ(newer.execs, 2);
  EXPECT_EQ(newer.releases, 1);
  EXPECT_GE(qeltest::ErrorsContaining("stale task handle"), 3);
}

TEST_F(FrameTest, GetTaskDataAnswersTheTaskNamedBySetTaskData) {
  params.maxFrames = 1;
  void* mainData = nullptr;
  void* otherData = nullptr;
  void* seenInFrame = nullptr;
  void* seenByHandle = nullptr;
  Run([&] {
    // Created without Spawn because the test needs the address of the data block. FirstExec finds
    // its functions through a pointer at the start of that block, so it is filled in below, before
    // the first frame.
    u32 main = QelTaskCreate(qeltest::FirstExec, qeltest::ReleaseFns, 64, &mainData, 1, 0,
                             "StartFunc");
    u32 other = QelTaskCreate(nullptr, nullptr, 64, &otherData, 1, 0, "other");
    EXPECT_EQ(QelTaskGetTaskData(0), nullptr);  // nothing named yet
    QelTaskSetTaskData(main);
    *static_cast<TaskFns**>(mainData) = new TaskFns{.exec = [&, other] {
      // Handle 0 stands for the task named by QelTaskSetTaskData, while a real handle reaches its
      // own task whichever one is named.
      seenInFrame = QelTaskGetTaskData(0);
      seenByHandle = QelTaskGetTaskData(other);
    }};
    return 1u;
  });
  EXPECT_EQ(seenInFrame, mainData);
  EXPECT_EQ(seenByHandle, otherData);
  EXPECT_NE(mainData, otherData);
}

// ---- QelEnd -----------------------------------------------------------------

TEST_F(FrameTest, AfterQelEndNoExecRunsNotEvenLaterTasksOfTheSameFrame) {
  // Well above frame 2, so it is QelEnd that stops the run and not the limit.
  params.maxFrames = 10;
  g_log.clear();
  Counts later, laterOrder;
  Run([&] {
    Spawn({.exec =
               [] {
                 Log(FrameTag("ender"));
                 if (qel::FrameNumber() == 2) {
                   QelEnd();
                   // Would normally call the new function on the spot, but after QelEnd even this
                   // must run nothing.
                   QelTaskChangeNextImm(qeltest::NextExec);
                 }
               },
           .next = [] { Log(FrameTag("must-not-run")); }},
          1);
    Spawn(Counted(later), 1);       // same order, created later
    Spawn(Counted(laterOrder), 7);  // higher order
    return 1u;
  });
  EXPECT_EQ(g_log, (std::vector<std::string>{"0:ender", "1:ender", "2:ender"}));
  // Frames 0 and 1 only: in frame 2 the ender runs first and its QelEnd cuts off the rest of the
  // frame.
  EXPECT_EQ(later.execs, 2);
  EXPECT_EQ(laterOrder.execs, 2);
  EXPECT_EQ(later.releases, 1);
  EXPECT_EQ(laterOrder.releases, 1);
}

TEST_F(FrameTest, QelEndInTheStartCallbackRunsNoFrameButReleases) {
  Counts counts;
  Run([&] {
    Spawn(Counted(counts));
    QelEnd();
    // Reports success, so it is the QelEnd above and not a failed start that keeps the frames from
    // running.
    return 1u;
  });
  EXPECT_EQ(counts.execs, 0);
  EXPECT_EQ(counts.releases, 1);
}

TEST_F(FrameTest, UninitReleasesTasksOfAProgramThatNeverRan) {
  Counts counts;
  ASSERT_TRUE(QelInit(&params));
  Spawn(Counted(counts));
  QelUninit();
  EXPECT_EQ(counts.execs, 0);
  EXPECT_EQ(counts.releases, 1);
}

TEST_F(FrameTest, QelRunCanRunAgainAfterItReturned) {
  params.maxFrames = 2;
  Counts first, second;
  Run([&] {
    Spawn(Counted(first));
    return 1u;
  });
  // Replaces the start callback used by the first run, so the second QelRun spawns a different
  // task without another QelInit.
  qeltest::StartFn() = [&] {
    Spawn(Counted(second));
    return 1u;
  };
  QelRun();
  EXPECT_EQ(first.execs, 2);
  EXPECT_EQ(second.execs, 2);
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);
  // The limit of 2 applies to each run, but the frame number carries on across them: 2 + 2 = 4.
  EXPECT_EQ(qel::FrameNumber(), 4u);
}

}  // namespace
