// Headless backend: no window, no pacing, and a virtual clock, so that a run
// gives the same times and the same thread interleaving every time, at
// whatever speed the CPU allows.
#include <atomic>

#include "platform/backend/backend.h"

namespace qel {
namespace {

class HeadlessBackend final : public Backend {
 public:
  bool open(const QelStartParams&) override {
    frames_.store(0, std::memory_order_relaxed);
    sleptMs_.store(0, std::memory_order_relaxed);
    return true;
  }
  void close() override {}
  void pumpEvents(InputFrame&) override {}
  void present(const Frame&) override {}

  // Frame n starts at floor(n * 1000 / 60) ms whatever the rate: a game in
  // fast-forward sees the same game time per frame as one at 60 fps.
  void pace(i32) override { frames_.fetch_add(1, std::memory_order_release); }

  u64 nowMicros() override {
    u64 n = frames_.load(std::memory_order_acquire);
    u64 ms = n * 1000 / 60 + sleptMs_.load(std::memory_order_acquire);
    return ms * 1000;
  }

  bool virtualClock() const override { return true; }

  // Time the frame thread slept pushes every later frame back, as it would
  // on a real clock, so the clock never runs backwards.
  void advance(u32 ms) override { sleptMs_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<u64> frames_{0};
  std::atomic<u64> sleptMs_{0};
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace qel
