// The start-up block, the frame loop and tasks.
//
// A frame: run the window jobs other threads queued -> pump and sample
// input -> run the tasks (under the render lock) -> compose -> present ->
// pace -> park (the work process's turn in lockstep).  Tasks run by
// ascending order, then creation order; a task created during a frame first
// runs in the next one.
#include "platform/qel/qel_frame.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_cursor.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_video.h"
#include "platform/qel/qel_work.h"

namespace qel {
namespace {

struct Task {
  TaskFn exec = nullptr;
  TaskFn release = nullptr;
  void* data = nullptr;
  u32 order = 0;
  u64 seq = 0;         // creation order
  u64 firstFrame = 0;  // first frame whose dispatch calls exec
  u32 executing = 0;   // exec calls on the stack
  u16 gen = 0;
  bool used = false;      // the handle is valid
  bool freed = false;     // QelTaskFree seen; exec is never called again
  bool released = false;  // release has been called
  char name[32] = {};
};

struct RunEntry {
  u32 index;
  u16 gen;
};

struct Tasks {
  std::mutex m;
  std::vector<Task> slots;
  std::vector<u32> freeSlots;
  std::vector<RunEntry> runList;  // rebuilt only at a dispatch start
  bool runListDirty = false;
  u64 nextSeq = 0;
  u32 current = 0;  // handle of the task whose exec runs now
  u32 dataTask = 0;  // the task QelTaskGetTaskData(0) answers
  bool dispatching = false;
};

struct FrameState {
  bool inited = false;
  bool running = false;
  QelStartParams params{};
  std::unique_ptr<Backend> backend;
  InputFrame input;
  Frame frame;
};

// Never destroyed: a worker still running at exit must not find them gone.
Tasks& T() {
  static Tasks& tasks = *new Tasks;
  return tasks;
}
FrameState& F() {
  static FrameState& state = *new FrameState;
  return state;
}

std::atomic<Backend*> g_backend{nullptr};
std::atomic<u64> g_frameNumber{0};
std::atomic<i32> g_frameRate{60};
std::atomic<bool> g_endRequested{false};
std::atomic<bool> g_running{false};

constexpr u32 kMaxTasks = 0xFFFF;

u32 MakeHandle(u32 index, u16 gen) { return (u32{gen} << 16) | (index + 1); }

// The live task behind a handle, or null.  Call with the mutex held.
Task* Lookup(Tasks& t, u32 handle) {
  if ((handle & 0xFFFF) == 0) return nullptr;
  u32 index = (handle & 0xFFFF) - 1;
  if (index >= t.slots.size()) return nullptr;
  Task& task = t.slots[index];
  if (!task.used || task.gen != static_cast<u16>(handle >> 16)) return nullptr;
  return &task;
}

// Returns the slot and its data block for reuse.  Call with the mutex held,
// after release has run.
void Retire(Tasks& t, Task& task, u32 index) {
  std::free(task.data);
  task = Task{.gen = task.gen};
  t.runListDirty = true;
  try {
    t.freeSlots.push_back(index);
  } catch (...) {
    // The slot is lost for reuse; nothing else is harmed.
  }
}

// Calls the release of a task that is not executing, under the render lock,
// then retires it.  Takes the mutex itself.
void ReleaseNow(Tasks& t, std::unique_lock<std::mutex>& lk, u32 index) {
  Task& task = t.slots[index];
  TaskFn release = task.released ? nullptr : task.release;
  void* data = task.data;
  task.released = true;
  if (release != nullptr) {
    lk.unlock();
    QelRenderLockEnter();
    release(data);
    lk.lock();
  }
  Retire(t, t.slots[index], index);
}

void RebuildRunList(Tasks& t) {
  t.runList.clear();
  for (u32 i = 0; i < t.slots.size(); ++i) {
    if (t.slots[i].used && !t.slots[i].freed) t.runList.push_back({i, t.slots[i].gen});
  }
  std::sort(t.runList.begin(), t.runList.end(), [&](const RunEntry& a, const RunEntry& b) {
    const Task& x = t.slots[a.index];
    const Task& y = t.slots[b.index];
    return x.order != y.order ? x.order < y.order : x.seq < y.seq;
  });
  t.runListDirty = false;
}

void DispatchTasks(u64 frameNo) {
  Tasks& t = T();
  std::unique_lock lk(t.m);
  if (t.runListDirty) {
    try {
      RebuildRunList(t);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory ordering tasks; frame skipped");
      return;
    }
  }
  t.dispatching = true;
  for (std::size_t i = 0; i < t.runList.size(); ++i) {
    if (g_endRequested.load(std::memory_order_acquire)) break;
    RunEntry e = t.runList[i];
    Task& task = t.slots[e.index];
    if (!task.used || task.gen != e.gen || task.freed || task.firstFrame > frameNo) continue;
    if (task.exec == nullptr) continue;
    TaskFn exec = task.exec;
    void* data = task.data;
    u32 handle = MakeHandle(e.index, e.gen);
    u32 outer = t.current;
    t.current = handle;
    ++task.executing;
    lk.unlock();

    // A task may have left the lock; each one runs holding it.
    QelRenderLockEnter();
    exec(data);

    lk.lock();
    // slots may have grown meanwhile: look the task up again.
    Task& after = t.slots[e.index];
    --after.executing;
    t.current = outer;
    if (after.freed && after.executing == 0) ReleaseNow(t, lk, e.index);
  }
  t.dispatching = false;
}

// Calls every live task's release once, in run order, until none is left:
// a release may free or even create other tasks.
void ReleaseAllTasks() {
  Tasks& t = T();
  std::unique_lock lk(t.m);
  for (;;) {
    try {
      RebuildRunList(t);
    } catch (...) {
      QelDebugPrintf(0, 0, "QEL: out of memory releasing tasks");
      return;
    }
    if (t.runList.empty()) break;
    for (std::size_t i = 0; i < t.runList.size(); ++i) {
      RunEntry e = t.runList[i];
      Task& task = t.slots[e.index];
      if (!task.used || task.gen != e.gen || task.freed) continue;
      task.freed = true;
      ReleaseNow(t, lk, e.index);
    }
  }
  t.dataTask = 0;
  t.current = 0;
}

void RunFrame(FrameState& f) {
  u64 n = g_frameNumber.load(std::memory_order_relaxed);
  TimeSampleFrame();
  QelRenderLockEnter();
  RunWindowJobs();
  f.input.newFrame();
  f.backend->pumpEvents(f.input);
  InputSample(f.input, f.backend->nowMicros() / 1000);
  InputGesturesDeliver(f.input);
  // Before the tasks: the frame driver sees whether a movie still plays.
  VideoFrame();
  DispatchTasks(n);
  DebugViewsUpdate(QeltimeGetTime());
  // Under the same lock: sprites cannot change while the frame is composed.
  RenderFrameEnd(n, f.frame, f.backend->showsFrames(), true);
  QelRenderLockLeave();
  if (g_endRequested.load(std::memory_order_acquire)) return;
  f.backend->present(f.frame);
  f.backend->pace(g_frameRate.load(std::memory_order_relaxed));
  g_frameNumber.store(n + 1, std::memory_order_release);
  ParkFrameThread();
}

}  // namespace

Backend* ActiveBackend() noexcept { return g_backend.load(std::memory_order_acquire); }

u64 FrameNumber() noexcept { return g_frameNumber.load(std::memory_order_acquire); }

i32 FrameRate() noexcept { return g_frameRate.load(std::memory_order_relaxed); }

bool Running() noexcept { return g_running.load(std::memory_order_acquire); }

}  // namespace qel

namespace qel {
namespace {
StartDefaults g_startDefaults;
}  // namespace
void StartDefaultsSet(const StartDefaults& defaults) { g_startDefaults = defaults; }
}  // namespace qel

void QelDefaultCreate(QelStartParams* params) noexcept {
  if (params == nullptr) return;
  *params = QelStartParams{};
  params->frameRate = 60;
  params->windowW = 800;
  params->windowH = 600;
  params->screenW = 800;
  params->screenH = 600;
  params->libFlags[0] = 0x5FF;
  params->libFlags[1] = 0x5FF;
  const qel::StartDefaults& d = qel::g_startDefaults;
  params->backend = d.backend;
  params->maxFrames = d.maxFrames;
  params->clockBaseMs = 1000000;
  params->randomSeed = 0;
  params->inputScript = d.inputScript.empty() ? nullptr : d.inputScript.c_str();
}

BOOL QelInit(QelStartParams* params) noexcept {
  qel::FrameState& f = qel::F();
  if (params == nullptr) return FALSE;
  if (f.inited) {
    QelDebugPrintf(0, 0, "QelInit: already initialised");
    return FALSE;
  }
  try {
    f.backend = params->backend == QelBackendKind::Realtime ? qel::MakeRealtimeBackend()
                                                            : qel::MakeHeadlessBackend();
  } catch (...) {
    return FALSE;
  }
  // Before the backend: its audio device may pull from the mixer at once.
  qel::SoundInit();
  if (!f.backend->open(*params)) {
    QelDebugPrintf(0, 0, "QelInit: the backend cannot be opened");
    f.backend.reset();
    qel::SoundUninit();
    return FALSE;
  }
  f.params = *params;
  // The path is read once, by the backend's open: a caller's buffer need not outlive QelInit.
  f.params.inputScript = nullptr;
  f.input = qel::InputFrame{};
  qel::InputReset();
  if (f.params.frameRate == 0) f.params.frameRate = 60;
  qel::g_frameRate.store(f.params.frameRate, std::memory_order_relaxed);
  qel::g_frameNumber.store(0, std::memory_order_relaxed);
  qel::g_endRequested.store(false, std::memory_order_relaxed);
  qel::g_backend.store(f.backend.get(), std::memory_order_release);
  qel::TimeStart(f.params.clockBaseMs, f.params.randomSeed);
  qel::WorkStart(f.backend->virtualClock());
  qel::FontReset();
  qel::ButtonReset();
  qel::CursorReset();
  qel::DebugViewsReset();
  qel::VideoReset();
  f.inited = true;
  return TRUE;
}

void QelRun() noexcept {
  qel::FrameState& f = qel::F();
  if (!f.inited || f.running) {
    QelDebugPrintf(0, 0, "QelRun: %s", f.inited ? "already running" : "QelInit has not succeeded");
    return;
  }
  if (f.params.start == nullptr) return;
  f.running = true;
  qel::g_running.store(true, std::memory_order_release);

  QelRenderLockEnter();
  u32 started = f.params.start();
  QelRenderLockLeave();
  if (started == 0) QelDebugPrintf(0, 0, "QelRun: the start function failed");

  i32 maxFrames = f.params.maxFrames;
  u64 ran = 0;
  while (started != 0 && !qel::g_endRequested.load(std::memory_order_acquire) &&
         (maxFrames <= 0 || ran < static_cast<u64>(maxFrames))) {
    qel::RunFrame(f);
    ++ran;
  }

  QelRenderLockEnter();
  qel::ReleaseAllTasks();
  QelRenderLockLeave();
  qel::g_endRequested.store(false, std::memory_order_release);
  qel::g_running.store(false, std::memory_order_release);
  f.running = false;
}

void QelEnd() noexcept { qel::g_endRequested.store(true, std::memory_order_release); }

void QelUninit() noexcept {
  qel::FrameState& f = qel::F();
  if (!f.inited) return;
  if (f.running) {
    QelDebugPrintf(0, 0, "QelUninit: called inside QelRun; ignored");
    return;
  }
  qel::WorkStop();
  // Tasks of a program that never reached QelRun still get their release.
  QelRenderLockEnter();
  qel::ReleaseAllTasks();
  QelRenderLockLeave();
  qel::g_backend.store(nullptr, std::memory_order_release);
  qel::InputReset();
  qel::FontReset();
  qel::ButtonReset();
  qel::CursorReset();
  qel::VideoReset();
  f.backend->close();
  f.backend.reset();
  // After the backend: no audio device pulls any more.
  qel::SoundUninit();
  f.inited = false;
}

void QelGetSystemParameters(QelStartParams* out) noexcept {
  if (out == nullptr) return;
  qel::FrameState& f = qel::F();
  if (!f.inited) {
    QelDefaultCreate(out);
    return;
  }
  *out = f.params;
  out->frameRate = qel::g_frameRate.load(std::memory_order_relaxed);
  // Where the window is now, for start-up to keep in "config.dat": the
  // windowed placement even while in full screen.
  if (f.backend == nullptr) return;
  const qel::WindowPlacement placed = f.backend->windowedPlacement();
  out->windowMode = f.backend->windowMode();
  out->windowX = placed.x;
  out->windowY = placed.y;
  out->windowW = placed.w;
  out->windowH = placed.h;
}

void QelFrameRateSet(i32 fps) noexcept {
  i32 before = qel::g_frameRate.exchange(fps > 0 ? fps : -1, std::memory_order_relaxed);
  // Back to a paced rate: the fast-forward is over.
  if (before <= 0 && fps > 0) qel::SoundReservedResolve();
}

// The end of a fast-forward: sounds held back while skipping become real.
void QelEndUpdate(u32) noexcept { qel::SoundReservedResolve(); }

u32 QelTaskCreate(TaskFn exec, TaskFn release, u32 size, void** outData, u32 order, u32,
                  const char* name) noexcept {
  if (outData != nullptr) *outData = nullptr;
  if (!qel::F().inited) {
    QelDebugPrintf(0, 0, "QelTaskCreate: QelInit has not succeeded");
    return 0;
  }
  qel::Tasks& t = qel::T();
  std::lock_guard lk(t.m);
  // Zero-filled: the engine's game state relies on it.
  void* data = std::calloc(1, size == 0 ? 1 : size);
  if (data == nullptr) return 0;
  u32 index;
  try {
    if (!t.freeSlots.empty()) {
      index = t.freeSlots.back();
      t.freeSlots.pop_back();
    } else {
      if (t.slots.size() >= qel::kMaxTasks) {
        std::free(data);
        return 0;
      }
      t.slots.emplace_back();
      index = static_cast<u32>(t.slots.size() - 1);
    }
    // Make room now so that the next dispatch never fails for lack of it.
    t.runList.reserve(t.slots.size());
  } catch (...) {
    std::free(data);
    return 0;
  }
  qel::Task& task = t.slots[index];
  u16 gen = static_cast<u16>(task.gen + 1);
  if (gen == 0) gen = 1;
  task = qel::Task{};
  task.gen = gen;
  task.exec = exec;
  task.release = release;
  task.data = data;
  task.order = order;
  task.seq = t.nextSeq++;
  u64 n = qel::g_frameNumber.load(std::memory_order_relaxed);
  task.firstFrame = t.dispatching ? n + 1 : n;
  task.used = true;
  if (name != nullptr) std::strncpy(task.name, name, sizeof task.name - 1);
  t.runListDirty = true;
  if (outData != nullptr) *outData = data;
  return qel::MakeHandle(index, gen);
}

void QelTaskChangeNext(TaskFn exec) noexcept {
  qel::Tasks& t = qel::T();
  std::lock_guard lk(t.m);
  qel::Task* task = qel::Lookup(t, t.current);
  if (task == nullptr) {
    QelDebugPrintf(0, 0, "QelTaskChangeNext: no task is running");
    return;
  }
  task->exec = exec;
}

void QelTaskChangeNextImm(TaskFn exec) noexcept {
  qel::Tasks& t = qel::T();
  void* data;
  {
    std::lock_guard lk(t.m);
    qel::Task* task = qel::Lookup(t, t.current);
    if (task == nullptr) {
      QelDebugPrintf(0, 0, "QelTaskChangeNextImm: no task is running");
      return;
    }
    task->exec = exec;
    if (task->freed || exec == nullptr) return;
    data = task->data;
  }
  // After QelEnd no exec runs, not even this one.
  if (qel::g_endRequested.load(std::memory_order_acquire)) return;
  exec(data);
}

void* QelTaskGetTaskData(u32 task) noexcept {
  qel::Tasks& t = qel::T();
  std::lock_guard lk(t.m);
  u32 handle = task != 0 ? task : t.dataTask;
  if (handle == 0) return nullptr;
  qel::Task* p = qel::Lookup(t, handle);
  if (p == nullptr || p->freed) {
    QelDebugPrintf(0, 0, "QelTaskGetTaskData: stale task handle 0x%08X", handle);
    return nullptr;
  }
  return p->data;
}

void QelTaskSetTaskData(u32 task) noexcept {
  qel::Tasks& t = qel::T();
  std::lock_guard lk(t.m);
  if (task != 0) {
    qel::Task* p = qel::Lookup(t, task);
    if (p == nullptr || p->freed) {
      QelDebugPrintf(0, 0, "QelTaskSetTaskData: stale task handle 0x%08X", task);
      return;
    }
  }
  t.dataTask = task;
}

void QelTaskFree(u32 task) noexcept {
  if (task == 0) return;
  qel::Tasks& t = qel::T();
  std::unique_lock lk(t.m);
  qel::Task* p = qel::Lookup(t, task);
  if (p == nullptr || p->freed) {
    QelDebugPrintf(0, 0, "QelTaskFree: stale task handle 0x%08X", task);
    return;
  }
  p->freed = true;
  t.runListDirty = true;
  if (t.dataTask == task) t.dataTask = 0;
  // A task freeing itself keeps its data until its exec returns; the
  // dispatcher then finishes the free.
  if (p->executing > 0) return;
  bool held = qel::RenderLockHeld();
  qel::ReleaseNow(t, lk, (task & 0xFFFF) - 1);
  if (!held) {
    lk.unlock();
    QelRenderLockLeave();
  }
}

void QelTaskReProcess(u32 task) noexcept {
  if (task == 0) return;
  qel::Tasks& t = qel::T();
  std::unique_lock lk(t.m);
  qel::Task* p = qel::Lookup(t, task);
  if (p == nullptr || !p->freed || p->released) return;
  // Pending free of a task still on the stack: its release runs now, the
  // data block stays until its exec returns.
  p->released = true;
  TaskFn release = p->release;
  void* data = p->data;
  lk.unlock();
  if (release != nullptr) {
    bool held = qel::RenderLockHeld();
    QelRenderLockEnter();
    release(data);
    if (!held) QelRenderLockLeave();
  }
}
