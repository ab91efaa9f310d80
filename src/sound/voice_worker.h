// The voice-loading worker: a message's voice (one file or a ".mix" list) is
// read on QEL's work process while frames go on, and installed into the
// voice slots and started by the frame thread once the job is done.  The job
// touches nothing but its own request, so no slot, volume or music state is
// ever written from two threads.
#pragma once

#include <atomic>

#include "core/game_context.h"
#include "sound/voices.h"

inline constexpr i32 kVoiceLoadLoaded = 2;
inline constexpr i32 kVoiceLoadNothing = 0;

struct VoiceLoadRequest {
  u32 slot;   // always 0
  char name[kSoundNameSize + 1];
  u32 flags;  // 0: no loop, no fade, no wait
  u32 fade;
  VoiceFiles files;  // what the job read, until it is installed or released
};

// One job at a time.  done is stored last by the job (release) and read by
// the frame thread (acquire): everything the job wrote is visible then.
class VoiceLoadWorker {
 public:
  bool IsDone() const noexcept { return done_.load(std::memory_order_acquire); }
  i32 GetResult() const noexcept { return result_; }
  void Reset() noexcept {
    result_ = 0;
    done_.store(false, std::memory_order_relaxed);
  }
  void SetParam(VoiceLoadRequest* request) noexcept { request_ = request; }
  VoiceLoadRequest* GetParam() const noexcept { return request_; }
  void Run() noexcept;

 private:
  std::atomic<bool> done_{false};
  i32 result_ = 0;
  VoiceLoadRequest* request_ = nullptr;
};

// The load half of a play: reads the list or the file into the request's
// files; starts nothing, runs no script and touches no game state.  2 when
// there is something to install (a list, or the voice itself), else 0.
i32 AdvVoiceReadFiles(VoiceLoadRequest& request) noexcept;

// Starts a job for name: false when none could be started (then nothing is
// pending).  Called on the work process itself it loads inline, since a
// queued job would wait behind the running block.
bool AdvVoiceLoadStart(const char* name) noexcept;
// A job was started and is not yet collected.
bool AdvVoiceLoadPending() noexcept;
bool AdvVoiceLoadDone() noexcept;
// The job's request and result, once done.
VoiceLoadRequest& AdvVoiceLoadRequestGet() noexcept;
i32 AdvVoiceLoadResult() noexcept;
// Takes the done job's voices into the slots and starts them (after the end
// hook of the voices before); the job is collected.
void AdvVoiceLoadCollect(GameContext& ctx) noexcept;
// Waits for a job in flight (bounded, 3000 ms), then releases what it read,
// drops the frame continuation that would collect it and clears the
// voice-load flag: for a reset, a load and the teardown.
void AdvVoiceLoadCancel() noexcept;
