// Real-time backend: the monotonic clock and frame pacing.  It has no window
// yet, so its only input is an input script; the window, its input and the
// audio device come with their own modules.
#include <chrono>
#include <thread>

#include "platform/backend/backend.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

class RealtimeBackend final : public Backend {
 public:
  bool open(const QelStartParams& params) override {
    start_ = Clock::now();
    deadline_ = start_;
    input_.clear();
    return params.inputScript == nullptr || input_.load(params.inputScript);
  }
  void close() override { input_.clear(); }
  void pumpEvents(InputFrame& input) override { input_.pump(input); }
  void present(const Frame&) override {}
  bool showsFrames() const override { return true; }

  void pace(i32 fps) override {
    Clock::time_point now = Clock::now();
    if (fps <= 0) {
      deadline_ = now;
      return;
    }
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps;
    deadline_ += period;
    // More than a frame behind (a stall, a debugger, the end of fast-forward):
    // start afresh instead of racing to catch up.
    if (deadline_ + period < now) {
      deadline_ = now;
      return;
    }
    std::this_thread::sleep_until(deadline_);
  }

  u64 nowMicros() override {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
  }

  bool virtualClock() const override { return false; }
  void advance(u32) override {}

 private:
  Clock::time_point start_{};
  Clock::time_point deadline_{};
  InputScriptPlayer input_;  // frame thread only
};

}  // namespace

std::unique_ptr<Backend> MakeRealtimeBackend() { return std::make_unique<RealtimeBackend>(); }

}  // namespace qel
