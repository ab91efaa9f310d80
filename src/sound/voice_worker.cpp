#include "sound/voice_worker.h"

#include <cstring>

#include "core/interpreter.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_work.h"
#include "sound/sound_state.h"
#include "sound/voice_list.h"

namespace {

constexpr u32 kCancelWaitMs = 3000;

VoiceLoadWorker g_worker;
VoiceLoadRequest g_request;
// Set by the frame thread when a job starts, cleared when it is collected
// or cancelled.
std::atomic<bool> g_pending{false};

void WorkerProc(void* worker) noexcept { static_cast<VoiceLoadWorker*>(worker)->Run(); }

// File and sound loads need no render lock: leaving it lets frames draw
// while the files are read.
struct RenderLockOut {
  bool held = qel::RenderLockHeld();
  RenderLockOut() noexcept {
    if (held) QelRenderLockLeave();
  }
  ~RenderLockOut() {
    if (held) QelRenderLockEnter();
  }
  RenderLockOut(const RenderLockOut&) = delete;
  RenderLockOut& operator=(const RenderLockOut&) = delete;
};

}  // namespace

void VoiceLoadWorker::Run() noexcept {
  result_ = kVoiceLoadNothing;
  if (request_ != nullptr) result_ = AdvVoiceReadFiles(*request_);
  done_.store(true, std::memory_order_release);
}

i32 AdvVoiceReadFiles(VoiceLoadRequest& request) noexcept {
  const RenderLockOut out;
  VoiceList list;
  if (AdvVoiceListLoad(request.name, list)) {
    AdvVoiceListFilesLoad(list, request.files);
    return kVoiceLoadLoaded;
  }
  return AdvVoiceFileLoad(request.name, request.files) ? kVoiceLoadLoaded : kVoiceLoadNothing;
}

bool AdvVoiceLoadStart(const char* name) noexcept {
  if (g_pending.load(std::memory_order_acquire)) {
    // A job a cancel gave up on still owns the request until it is done.
    if (!g_worker.IsDone()) return false;
    AdvVoiceFilesRelease(g_request.files);
  }
  g_request = VoiceLoadRequest{};
  std::memcpy(g_request.name, name, strnlen(name, kSoundNameSize));
  g_worker.Reset();
  g_worker.SetParam(&g_request);
  g_pending.store(true, std::memory_order_release);
  if (QelIsWorkThreadId() != 0) {
    g_worker.Run();
    return true;
  }
  if (QelAttachWorkProcess(WorkerProc, &g_worker) == 0) {
    g_pending.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

bool AdvVoiceLoadPending() noexcept { return g_pending.load(std::memory_order_acquire); }
bool AdvVoiceLoadDone() noexcept { return g_worker.IsDone(); }
VoiceLoadRequest& AdvVoiceLoadRequestGet() noexcept { return g_request; }
i32 AdvVoiceLoadResult() noexcept { return g_worker.GetResult(); }

void AdvVoiceLoadCollect(GameContext& ctx) noexcept {
  VoiceLoadRequest& q = g_request;
  if (g_worker.GetResult() == kVoiceLoadLoaded) {
    // The end hook may run a script routine: here, on the frame thread,
    // before the new voices play, never on the work process.
    AdvVoiceCallEnd(ctx);
    AdvVoiceSlotsStart(ctx, AdvVoiceFilesInstall(ctx, q.slot, q.files, q.flags), q.flags, q.fade);
  }
  AdvVoiceFilesRelease(q.files);
  g_pending.store(false, std::memory_order_release);
}

void AdvVoiceLoadCancel() noexcept {
  if (!g_pending.load(std::memory_order_acquire)) return;
  // A job QEL dropped before it started will never run: nothing is out.
  bool out = true;
  // On the work process a queued job waits behind the caller: nothing to wait for.
  if (QelIsWorkThreadId() == 0) {
    for (u32 waited = 0; !g_worker.IsDone() && waited < kCancelWaitMs; ++waited) {
      if (!qel::WorkBusy()) {
        out = false;
        break;
      }
      Sleep(1);
    }
  }
  if (g_worker.IsDone() || !out) {
    AdvVoiceFilesRelease(g_request.files);
    g_pending.store(false, std::memory_order_release);
  } else {
    // Still running after the wait: the request stays the job's, and the
    // next start releases what it read.
    QelDebugPrintf(0, 0, "voice load : the job did not end in %u ms", kCancelWaitMs);
  }
  AdvAsyncFuncSet(nullptr);
  AdvVoiceAsyncSet(0);
}
