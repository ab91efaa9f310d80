// The work process, window-thread jobs, the render lock and Sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

// Ends the run once cond() holds; the frame cap only stops a broken build
// from spinning forever.
void EndWhen(std::function<bool()> cond) {
  Spawn({.exec = [cond] {
    if (cond()) QelEnd();
  }},
        9, "end-when");
}

class WorkTest : public QelSession, public ::testing::WithParamInterface<QelBackendKind> {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    params.backend = GetParam();
    params.frameRate = -1;
    params.maxFrames = 100000000;
  }
};

std::string BackendName(const ::testing::TestParamInfo<QelBackendKind>& p) {
  return p.param == QelBackendKind::Headless ? "Headless" : "Realtime";
}

// ---- exclusion: a job's half-done state is never seen by a task -------------

constexpr int kSteps = 40;

struct Pair {
  int a = 0;  // a and b change together under the render lock
  int b = 0;
  int torn = 0;
  int partialFrames = 0;
  std::atomic<bool> done{false};
};

void PairJob(void* p) {
  Pair& s = *static_cast<Pair*>(p);
  for (int i = 0; i < kSteps; ++i) {
    QelRenderLockEnter();
    ++s.a;
    for (int k = 0; k < 200; ++k) std::this_thread::yield();  // a wide window for a broken lock
    ++s.b;
    QelRenderLockLeave();
    // Wait until a whole frame has started and ended since this step, so
    // that a task has looked at every step's result.
    u64 f = qel::FrameNumber();
    while (qel::FrameNumber() < f + 2) Sleep(1);
  }
  s.done = true;
}

TEST_P(WorkTest, AJobRunsWhileFramesContinueAndTasksNeverSeeItHalfDone) {
  Pair s;
  Run([&] {
    EXPECT_TRUE(QelAttachWorkProcess(PairJob, &s));
    Spawn({.exec = [&] {
      if (s.a != s.b) ++s.torn;
      if (s.a > 0 && s.a < kSteps) ++s.partialFrames;
    }});
    EndWhen([&] { return s.done.load(); });
    return 1u;
  });
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.torn, 0);
  EXPECT_GE(s.partialFrames, kSteps - 1);
}

// ---- window-thread jobs ---------------------------------------------------

struct AttachCtx {
  std::thread::id frameThread;
  std::atomic<bool> ran{false};
  bool ranOnFrameThread = false;
  bool onWorkerInside = true;
  bool seenOnReturn = false;
  BOOL result = FALSE;
  bool lockBackAfter = false;
  std::atomic<bool> done{false};
};

void OnWindowThread(void* p) {
  AttachCtx& c = *static_cast<AttachCtx*>(p);
  c.ranOnFrameThread = std::this_thread::get_id() == c.frameThread;
  c.onWorkerInside = QelIsWorkThreadId() != FALSE;
  c.ran = true;
}

void AttachingJob(void* p) {
  AttachCtx& c = *static_cast<AttachCtx*>(p);
  c.result = QelAttachProcess(OnWindowThread, p);
  c.seenOnReturn = c.ran;
  c.lockBackAfter = qel::RenderLockHeld();  // the job held it before the call
  c.done = true;
}

TEST_P(WorkTest, AJobsAttachProcessReturnsAfterTheJobRanOnTheFrameThread) {
  AttachCtx c;
  c.frameThread = std::this_thread::get_id();
  Run([&] {
    QelAttachWorkProcess(AttachingJob, &c);
    EndWhen([&] { return c.done.load(); });
    return 1u;
  });
  ASSERT_TRUE(c.done);
  EXPECT_TRUE(c.result);
  EXPECT_TRUE(c.seenOnReturn);
  EXPECT_TRUE(c.ranOnFrameThread);
  EXPECT_FALSE(c.onWorkerInside);
  EXPECT_TRUE(c.lockBackAfter);
}

TEST_P(WorkTest, AttachProcessFromAnotherThreadIsQueuedToTheFrameThread) {
  AttachCtx c;
  c.frameThread = std::this_thread::get_id();
  std::thread other;
  Run([&] {
    other = std::thread([&] {
      c.result = QelAttachProcess(OnWindowThread, &c);
      c.seenOnReturn = c.ran;
      c.done = true;
    });
    EndWhen([&] { return c.done.load(); });
    return 1u;
  });
  other.join();
  EXPECT_TRUE(c.result);
  EXPECT_TRUE(c.seenOnReturn);
  EXPECT_TRUE(c.ranOnFrameThread);
}

TEST_P(WorkTest, AttachProcessFromAnotherThreadAfterTheLastFrameRunsAtUninit) {
  auto c = std::make_shared<AttachCtx>();
  c->frameThread = std::this_thread::get_id();
  params.maxFrames = 1;
  Run([] { return 1u; });
  // The loop is over: no frame will run the queue any more.  Detached, so a
  // job nobody runs fails the test instead of hanging it.
  std::thread([c] {
    c->result = QelAttachProcess(OnWindowThread, c.get());
    c->seenOnReturn = c->ran;
    c->done = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QelUninit();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!c->done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(c->done);
  EXPECT_TRUE(c->result);
  EXPECT_TRUE(c->seenOnReturn);
  EXPECT_TRUE(c->ranOnFrameThread) << "QelUninit ran it";
}

TEST_P(WorkTest, AttachProcessOnTheFrameThreadRunsInline) {
  AttachCtx c;
  c.frameThread = std::this_thread::get_id();
  params.maxFrames = 1;
  bool ranBeforeReturn = false;
  Run([&] {
    Spawn({.exec = [&] {
      QelAttachProcess(OnWindowThread, &c);
      ranBeforeReturn = c.ran;
    }});
    return 1u;
  });
  EXPECT_TRUE(ranBeforeReturn);
  EXPECT_TRUE(c.ranOnFrameThread);
}

// ---- Sleep ------------------------------------------------------------------

struct SleepCtx {
  u64 framesWhileAsleep = 0;
  bool lockBackAfterSleep = false;
  bool lockFreeWhileAsleep = false;
  std::atomic<bool> done{false};
};

// Starts holding the render lock (QEL takes it for every job): if Sleep kept
// it, the next frame could not start and this job would wait forever.
void SleepingJob(void* p) {
  SleepCtx& c = *static_cast<SleepCtx*>(p);
  u64 f0 = qel::FrameNumber();
  while (qel::FrameNumber() < f0 + 5) Sleep(2);
  c.framesWhileAsleep = qel::FrameNumber() - f0;
  c.lockBackAfterSleep = qel::RenderLockHeld();
  c.done = true;
}

TEST_P(WorkTest, AJobThatSleepsDoesNotBlockFrames) {
  SleepCtx c;
  Run([&] {
    QelAttachWorkProcess(SleepingJob, &c);
    EndWhen([&] { return c.done.load(); });
    return 1u;
  });
  ASSERT_TRUE(c.done);
  EXPECT_GE(c.framesWhileAsleep, 5u);
  EXPECT_TRUE(c.lockBackAfterSleep);
}

struct LoadCtx {
  std::atomic<bool> loaded{false};
  bool decodedOutsideLock = false;
  u32 waited = 0;
  u64 frameAfterWait = 99;
};

// A picture load on the worker: the decode leaves the render lock.
void LoadJob(void* p) {
  LoadCtx& c = *static_cast<LoadCtx*>(p);
  QelRenderLockLeave();
  c.decodedOutsideLock = !qel::RenderLockHeld();
  QelRenderLockEnter();
  c.loaded = true;
}

TEST_P(WorkTest, AFrameThreadWaitOnAWorkerLoadCompletes) {
  // The waiting task holds the render lock and the job needs it to start:
  // only the frame thread's Sleep freeing it lets the load through.
  LoadCtx c;
  params.maxFrames = 2;
  Run([&] {
    Spawn({.exec = [&] {
      if (qel::FrameNumber() != 0) return;
      QelAttachWorkProcess(LoadJob, &c);
      u32 start = QeltimeGetTime();
      while (!c.loaded) Sleep(10);
      c.waited = timeGetTime() - start;
      c.frameAfterWait = qel::FrameNumber();
    }});
    return 1u;
  });
  EXPECT_TRUE(c.loaded);
  EXPECT_TRUE(c.decodedOutsideLock);
  EXPECT_EQ(c.frameAfterWait, 0u);  // within the same frame
  EXPECT_GE(c.waited, 10u);
  if (GetParam() == QelBackendKind::Headless) {
    EXPECT_EQ(c.waited, 10u);  // one slice did it
  }
}

// ---- queue ----------------------------------------------------------------

struct QueueCtx {
  std::mutex m;
  std::string order;
  bool allOnWorker = true;
  bool busyAfterQueueing = false;
  bool frameThreadIsWorker = true;
};

template <char C>
void LetterJob(void* p) {
  QueueCtx& c = *static_cast<QueueCtx*>(p);
  std::lock_guard lk(c.m);
  c.order += C;
  c.allOnWorker = c.allOnWorker && QelIsWorkThreadId();
}

TEST_P(WorkTest, JobsRunOneAtATimeInTheOrderTheyCame) {
  QueueCtx c;
  Run([&] {
    c.frameThreadIsWorker = QelIsWorkThreadId() != FALSE;
    QelAttachWorkProcess(LetterJob<'a'>, &c);
    QelAttachWorkProcess(LetterJob<'b'>, &c);
    QelAttachWorkProcess(LetterJob<'c'>, &c);
    c.busyAfterQueueing = qel::WorkBusy();
    EndWhen([&] { return !qel::WorkBusy(); });
    return 1u;
  });
  EXPECT_EQ(c.order, "abc");
  EXPECT_TRUE(c.allOnWorker);
  EXPECT_FALSE(c.frameThreadIsWorker);
  EXPECT_TRUE(c.busyAfterQueueing);
  EXPECT_FALSE(qel::WorkBusy());
}

TEST(WorkProcess, RefusedWithoutQelOrWithoutAFunction) {
  EXPECT_FALSE(QelAttachWorkProcess(LetterJob<'a'>, nullptr));
  QelStartParams p;
  QelDefaultCreate(&p);
  ASSERT_TRUE(QelInit(&p));
  EXPECT_FALSE(QelAttachWorkProcess(nullptr, nullptr));
  EXPECT_FALSE(QelAttachProcess(nullptr, nullptr));
  QelUninit();
}

// ---- shutdown -------------------------------------------------------------

struct StopCtx {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> queuedRan{false};
};

void LongJob(void* p) {
  static_cast<StopCtx*>(p)->started = true;
  for (int i = 0; i < 5; ++i) Sleep(20);
  static_cast<StopCtx*>(p)->finished = true;
}

void QueuedJob(void* p) { static_cast<StopCtx*>(p)->queuedRan = true; }

TEST_P(WorkTest, UninitLetsTheRunningJobFinishAndDropsQueuedOnes) {
  StopCtx c;
  Run([&] {
    QelAttachWorkProcess(LongJob, &c);
    QelAttachWorkProcess(QueuedJob, &c);
    EndWhen([&] { return c.started.load(); });
    return 1u;
  });
  EXPECT_FALSE(c.finished);  // 100 ms of sleeps are far from over
  QelUninit();
  EXPECT_TRUE(c.finished);
  EXPECT_FALSE(c.queuedRan);
  EXPECT_FALSE(qel::WorkBusy());
  EXPECT_EQ(qeltest::ErrorsContaining("dropped"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkTest,
                         ::testing::Values(QelBackendKind::Headless, QelBackendKind::Realtime),
                         BackendName);

// ---- lockstep (headless) ----------------------------------------------------

using Lockstep = QelSession;

std::map<u64, int>* g_entersPerFrame;

void ManyEntersJob(void*) {
  QelRenderLockLeave();
  for (int i = 0; i < 1000; ++i) {
    QelRenderLockEnter();
    ++(*g_entersPerFrame)[qel::FrameNumber()];
    QelRenderLockLeave();
  }
}

TEST_F(Lockstep, ASliceEndsAfter256RenderLockEnters) {
  std::map<u64, int> perFrame;
  g_entersPerFrame = &perFrame;
  params.maxFrames = 10;
  Run([&] {
    QelAttachWorkProcess(ManyEntersJob, nullptr);
    return 1u;
  });
  // Queued in frame 0; each park between frames gives one slice.
  EXPECT_EQ(perFrame, (std::map<u64, int>{{1, 256}, {2, 256}, {3, 256}, {4, 232}}));
}

struct NapCtx {
  u32 slept = 0;
  u64 frames = 0;
  std::atomic<bool> done{false};
};

void NapJob(void* p) {
  NapCtx& c = *static_cast<NapCtx*>(p);
  u32 before = timeGetTime();
  u64 f = qel::FrameNumber();
  Sleep(500);
  c.slept = timeGetTime() - before;
  c.frames = qel::FrameNumber() - f;
  c.done = true;
}

TEST_F(Lockstep, AWorkerSleepLastsItsTimeOnTheVirtualClock) {
  NapCtx c;
  params.maxFrames = 1000;
  Run([&] {
    QelAttachWorkProcess(NapJob, &c);
    EndWhen([&] { return c.done.load(); });
    return 1u;
  });
  ASSERT_TRUE(c.done);
  EXPECT_GE(c.slept, 500u);
  EXPECT_LT(c.slept, 517u);  // wakes at the first park past its time
  EXPECT_EQ(c.frames, 30u);
}

// A scenario mixing frames, two jobs, sleeps on both threads and a window
// job; every line says who ran, in which frame, at what time.
struct Trace {
  std::mutex m;
  std::vector<std::string> lines;
  void add(const std::string& who) {
    std::lock_guard lk(m);
    lines.push_back(who + " f" + std::to_string(qel::FrameNumber()) + " t" +
                    std::to_string(timeGetTime() - 1000000u));
  }
};

Trace* g_trace;

void TraceWindowJob(void*) { g_trace->add("window"); }

void TraceJob1(void*) {
  for (int i = 0; i < 600; ++i) {
    QelRenderLockEnter();
    if (i % 50 == 0) g_trace->add("w1 " + std::to_string(i));
    QelRenderLockLeave();
    if (i % 100 == 99) Sleep(25);
  }
  QelAttachProcess(TraceWindowJob, nullptr);
  g_trace->add("w1 end");
}

void TraceJob2(void*) {
  Sleep(100);
  for (int i = 0; i < 300; ++i) {
    QelRenderLockEnter();
    if (i % 60 == 0) g_trace->add("w2 " + std::to_string(i));
    QelRenderLockLeave();
  }
  g_trace->add("w2 end");
}

std::vector<std::string> RunTraceScenario() {
  Trace trace;
  g_trace = &trace;
  QelStartParams p;
  QelDefaultCreate(&p);
  p.maxFrames = 40;
  qeltest::StartFn() = [] {
    Spawn({.exec = [] {
      u64 f = qel::FrameNumber();
      if (f % 4 == 0) g_trace->add("task");
      if (f == 0) {
        QelAttachWorkProcess(TraceJob1, nullptr);
        QelAttachWorkProcess(TraceJob2, nullptr);
      }
      if (f == 3 || f == 11) {
        Sleep(40);
        g_trace->add("task slept");
      }
    }});
    return 1u;
  };
  p.start = qeltest::StartTrampoline;
  EXPECT_TRUE(QelInit(&p));
  QelRun();
  QelUninit();
  g_trace = nullptr;
  return trace.lines;
}

TEST_F(Lockstep, TwoHeadlessRunsInterleaveTheSameWay) {
  std::vector<std::string> first = RunTraceScenario();
  std::vector<std::string> second = RunTraceScenario();
  EXPECT_EQ(first, second);
  // The scenario really interleaves: job lines come from many frames, and
  // both jobs and the window job finished.
  std::set<std::string> jobFrames;
  for (const std::string& line : first) {
    if (line.rfind("w", 0) != 0) continue;
    std::size_t at = line.find(" f") + 2;
    jobFrames.insert(line.substr(at, line.find(' ', at) - at));
  }
  EXPECT_GE(jobFrames.size(), 5u);
  auto has = [&](const std::string& prefix) {
    for (const std::string& line : first) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("w1 end"));
  EXPECT_TRUE(has("w2 end"));
  EXPECT_TRUE(has("window"));
}

// ---- the lock itself --------------------------------------------------------

TEST(RenderLock, EnterByTheOwnerDoesNotCountAndOneLeaveFreesIt) {
  QelRenderLockEnter();
  QelRenderLockEnter();
  EXPECT_TRUE(qel::RenderLockHeld());
  QelRenderLockLeave();
  EXPECT_FALSE(qel::RenderLockHeld());
  // Another thread can take it now (a counting lock would hang here).
  std::thread other([] {
    QelRenderLockEnter();
    QelRenderLockLeave();
  });
  other.join();
}

TEST(RenderLock, LeaveByAThreadThatDoesNotOwnItIsANoOp) {
  QelRenderLockEnter();
  std::atomic<bool> leaveDone{false}, gotIt{false};
  std::thread other([&] {
    QelRenderLockLeave();  // not the owner
    leaveDone = true;
    QelRenderLockEnter();
    gotIt = true;
    QelRenderLockLeave();
  });
  while (!leaveDone) std::this_thread::yield();
  EXPECT_TRUE(qel::RenderLockHeld());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(gotIt);  // still ours
  QelRenderLockLeave();
  other.join();
  EXPECT_TRUE(gotIt);
}

}  // namespace
