// The work process, jobs run on the window (frame) thread, the render lock and
// Win32's Sleep.
//
// Render lock: one owner, not counting.  Enter by the owner and Leave by a
// thread that does not own it are no-ops, because the engine brackets sprite
// work from code that may or may not already hold it.  Waiters are served in
// arrival order, so a worker that leaves and re-enters per script word cannot
// starve the frame thread.
//
// Lockstep (virtual-clock backend): the worker runs only while the frame
// thread is parked (between frames, or inside the frame thread's Sleep), one
// slice per park.  A slice ends when the job returns, calls Sleep, waits for a
// window job, or enters the render lock for the 257th time in the slice.  The
// interleaving therefore depends only on what the two threads do, never on
// the scheduler, and a headless run replays exactly.
#include "platform/qel/qel_work.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/backend/backend.h"
#include "platform/qel/qel_debug.h"

namespace qel {
namespace {

constexpr u32 kSliceEnters = 256;

// Small per-thread numbers stand for thread identity (0 = nobody).
std::atomic<u32> g_nextTag{1};
thread_local u32 t_tag = 0;
thread_local bool t_isWorker = false;

u32 MyTag() {
  if (t_tag == 0) t_tag = g_nextTag.fetch_add(1, std::memory_order_relaxed);
  return t_tag;
}

struct RenderLock {
  std::mutex m;
  std::condition_variable cv;
  // Written only by the thread that takes or drops the lock, so a thread
  // comparing it with its own tag always sees its own last write.
  std::atomic<u32> owner{0};
  u64 next = 0;     // next ticket to hand out
  u64 serving = 0;  // ticket that may hold the lock
};

struct WindowJob {
  WorkFn fn;
  void* param;
  bool done = false;
};

struct Job {
  WorkFn fn;
  void* param;
};

enum class Wait { None, Sleep, Window };

struct Work {
  std::mutex m;
  std::condition_variable cv;  // every state change below; predicates sort it out
  bool started = false;        // between WorkStart and WorkStop
  bool lockstep = false;
  bool stopping = false;
  std::atomic<u32> frameTag{0};
  std::thread thread;
  bool threadUp = false;
  std::deque<Job> jobs;
  bool jobRunning = false;
  // Lockstep only.
  bool workerTurn = false;
  Wait wait = Wait::None;
  u64 wakeAtUs = 0;
  const WindowJob* waitingFor = nullptr;
  u32 enters = 0;  // render-lock enters in the current slice
  // QelAttachProcess jobs from other threads.
  std::deque<WindowJob*> window;
  std::atomic<u32> windowPending{0};
};

// Never destroyed: a worker still running at exit must not find them gone.
RenderLock& RL() {
  static RenderLock& lock = *new RenderLock;
  return lock;
}
Work& W() {
  static Work& work = *new Work;
  return work;
}

void Acquire() {
  RenderLock& rl = RL();
  std::unique_lock lk(rl.m);
  u64 ticket = rl.next++;
  rl.cv.wait(lk, [&] { return rl.serving == ticket; });
  rl.owner.store(MyTag(), std::memory_order_relaxed);
}

void Release() {
  RenderLock& rl = RL();
  {
    std::lock_guard lk(rl.m);
    rl.owner.store(0, std::memory_order_relaxed);
    ++rl.serving;
  }
  rl.cv.notify_all();
}

bool Held() { return RL().owner.load(std::memory_order_relaxed) == MyTag(); }

u64 NowUs() {
  Backend* b = ActiveBackend();
  return b != nullptr ? b->nowMicros() : 0;
}

// Call with w.m held, lockstep only.
bool WorkerRunnable(const Work& w) {
  if (!w.threadUp) return false;
  if (!w.jobRunning) return !w.jobs.empty();
  switch (w.wait) {
    case Wait::None:
      return true;
    case Wait::Sleep:
      return w.stopping || NowUs() >= w.wakeAtUs;
    case Wait::Window:
      return w.waitingFor->done;
  }
  return true;
}

// Frame thread: hands the turn to the worker and waits until it hands it back.
void GiveSlice(Work& w, std::unique_lock<std::mutex>& lk) {
  w.workerTurn = true;
  w.cv.notify_all();
  w.cv.wait(lk, [&] { return !w.workerTurn; });
}

// Worker, inside a job: ends the slice and waits for the next one.
void EndSlice(Work& w, std::unique_lock<std::mutex>& lk) {
  w.workerTurn = false;
  w.cv.notify_all();
  w.cv.wait(lk, [&] { return w.workerTurn; });
  w.wait = Wait::None;
  w.enters = 0;
}

void WorkerMain(Work& w) {
  t_isWorker = true;
  std::unique_lock lk(w.m);
  for (;;) {
    if (w.lockstep) {
      w.cv.wait(lk, [&] { return w.workerTurn || (w.stopping && w.jobs.empty()); });
    } else {
      w.cv.wait(lk, [&] { return !w.jobs.empty() || w.stopping; });
    }
    if (w.jobs.empty()) {
      if (w.stopping) break;
      w.workerTurn = false;
      w.cv.notify_all();
      continue;
    }
    Job job = w.jobs.front();
    w.jobs.pop_front();
    w.jobRunning = true;
    w.wait = Wait::None;
    w.enters = 0;
    lk.unlock();

    // Jobs start holding the render lock, as the engine expects.
    Acquire();
    job.fn(job.param);
    if (Held()) Release();

    lk.lock();
    w.jobRunning = false;
    w.workerTurn = false;
    w.cv.notify_all();
  }
}

void FrameThreadSleep(Work& w, DWORD ms) {
  Backend* b = ActiveBackend();
  if (w.lockstep && b != nullptr) {
    b->advance(ms);
    RunWindowJobs();
    ParkFrameThread();
    RunWindowJobs();
    return;
  }
  // Real time: wait out ms, running window jobs as they arrive so that a
  // worker waiting on one is not held up by the sleep.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::unique_lock lk(w.m);
      if (!w.cv.wait_until(lk, deadline, [&] { return !w.window.empty(); })) return;
    }
    RunWindowJobs();
  }
}

}  // namespace

bool RenderLockHeld() noexcept { return Held(); }

bool IsFrameThread() noexcept {
  u32 tag = W().frameTag.load(std::memory_order_relaxed);
  return tag != 0 && tag == MyTag();
}

bool WorkBusy() noexcept {
  Work& w = W();
  std::lock_guard lk(w.m);
  return w.jobRunning || !w.jobs.empty();
}

void WorkStart(bool lockstep) noexcept {
  Work& w = W();
  std::lock_guard lk(w.m);
  w.started = true;
  w.lockstep = lockstep;
  w.stopping = false;
  w.workerTurn = false;
  w.frameTag.store(MyTag(), std::memory_order_relaxed);
}

void RunWindowJobs() noexcept {
  Work& w = W();
  if (w.windowPending.load(std::memory_order_acquire) == 0) return;
  bool held = Held();
  if (!held) Acquire();
  for (;;) {
    WindowJob* job;
    {
      std::lock_guard lk(w.m);
      if (w.window.empty()) break;
      job = w.window.front();
      w.window.pop_front();
      w.windowPending.fetch_sub(1, std::memory_order_acq_rel);
    }
    job->fn(job->param);
    {
      // The waiter may return and drop *job as soon as done is seen.
      std::lock_guard lk(w.m);
      job->done = true;
    }
    w.cv.notify_all();
  }
  if (!held && Held()) Release();
}

void ParkFrameThread() noexcept {
  Work& w = W();
  std::unique_lock lk(w.m);
  if (!w.lockstep || !WorkerRunnable(w)) return;
  GiveSlice(w, lk);
}

void WorkStop() noexcept {
  Work& w = W();
  if (Held()) Release();
  std::unique_lock lk(w.m);
  if (!w.started) return;
  w.stopping = true;
  std::size_t dropped = w.jobs.size();
  w.jobs.clear();
  w.cv.notify_all();
  while (w.jobRunning) {
    if (!w.window.empty()) {
      lk.unlock();
      RunWindowJobs();
      lk.lock();
      continue;
    }
    if (w.lockstep) {
      if (WorkerRunnable(w)) GiveSlice(w, lk);
      else w.cv.wait(lk, [&] { return !w.window.empty() || WorkerRunnable(w); });
    } else {
      w.cv.wait(lk, [&] { return !w.jobRunning || !w.window.empty(); });
    }
  }
  bool joinable = w.threadUp;
  lk.unlock();
  if (joinable) w.thread.join();
  lk.lock();
  w.threadUp = false;
  w.started = false;
  w.stopping = false;
  w.frameTag.store(0, std::memory_order_relaxed);
  lk.unlock();
  // A job queued from another thread after the last frame would otherwise
  // keep its caller waiting for ever; no job is queued after this.
  RunWindowJobs();
  if (Held()) Release();
  if (dropped != 0) {
    QelDebugPrintf(0, 0, "QelUninit: %u work job(s) dropped before they started",
                   static_cast<unsigned>(dropped));
  }
}

}  // namespace qel

using qel::W;

BOOL QelAttachWorkProcess(WorkFn fn, void* param) noexcept {
  if (fn == nullptr) return FALSE;
  qel::Work& w = W();
  std::lock_guard lk(w.m);
  if (!w.started || w.stopping) {
    QelDebugPrintf(0, 0, "QelAttachWorkProcess: QEL is not running");
    return FALSE;
  }
  try {
    if (!w.threadUp) {
      w.thread = std::thread(qel::WorkerMain, std::ref(w));
      w.threadUp = true;
    }
    w.jobs.push_back(qel::Job{fn, param});
  } catch (...) {
    QelDebugPrintf(0, 0, "QelAttachWorkProcess: cannot start the job");
    return FALSE;
  }
  w.cv.notify_all();
  return TRUE;
}

BOOL QelAttachProcess(WorkFn fn, void* param) noexcept {
  if (fn == nullptr) return FALSE;
  qel::Work& w = W();
  bool started;
  {
    std::lock_guard lk(w.m);
    started = w.started;
  }
  // On the window thread, or with no frame thread to hand it to: run it now.
  if (!started || qel::IsFrameThread()) {
    fn(param);
    return TRUE;
  }
  // Waiting with the render lock held would deadlock a job that draws.
  bool held = qel::Held();
  if (held) qel::Release();
  qel::WindowJob job{fn, param};
  try {
    std::unique_lock lk(w.m);
    if (!w.started) {
      // The platform stopped meanwhile: nobody is left to run the queue.
      lk.unlock();
      fn(param);
      if (held) qel::Acquire();
      return TRUE;
    }
    w.window.push_back(&job);
    w.windowPending.fetch_add(1, std::memory_order_acq_rel);
    w.cv.notify_all();
    if (qel::t_isWorker && w.lockstep) {
      w.wait = qel::Wait::Window;
      w.waitingFor = &job;
      qel::EndSlice(w, lk);
      w.waitingFor = nullptr;
    } else {
      w.cv.wait(lk, [&] { return job.done; });
    }
  } catch (...) {
    if (held) qel::Acquire();
    return FALSE;
  }
  if (held) qel::Acquire();
  return TRUE;
}

BOOL QelIsWorkThreadId() noexcept { return qel::t_isWorker ? TRUE : FALSE; }

void QelRenderLockEnter() noexcept {
  if (qel::Held()) return;
  if (qel::t_isWorker) {
    qel::Work& w = W();
    std::unique_lock lk(w.m);
    if (w.lockstep && ++w.enters > qel::kSliceEnters) {
      qel::EndSlice(w, lk);
      w.enters = 1;
    }
  }
  qel::Acquire();
}

void QelRenderLockLeave() noexcept {
  if (qel::Held()) qel::Release();
}

void Sleep(DWORD ms) noexcept {
  bool held = qel::Held();
  if (held) qel::Release();
  qel::Work& w = W();
  bool started;
  bool lockstep;
  {
    std::lock_guard lk(w.m);
    started = w.started;
    lockstep = w.lockstep;
  }
  if (started && qel::t_isWorker && lockstep) {
    std::unique_lock lk(w.m);
    w.wait = qel::Wait::Sleep;
    w.wakeAtUs = qel::NowUs() + u64{ms} * 1000;
    qel::EndSlice(w, lk);
  } else if (started && qel::IsFrameThread()) {
    qel::FrameThreadSleep(w, ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  if (held) qel::Acquire();
}
