// Time and random numbers.
//
// One clock serves QeltimeGetTime and timeGetTime: the engine mixes the two
// in one wait (start from one, now from the other).  QeltimeGetTime answers
// the time sampled at frame start so that every task in a frame agrees on it;
// timeGetTime reads the clock as it is, which on the virtual clock moves only
// at frame starts and by the frame thread's Sleep.
#include "platform/qel/qel_time.h"

#include <atomic>
#include <chrono>

#include "platform/backend/backend.h"

namespace qel {
namespace {

constexpr u32 kDefaultBaseMs = 1000000;
// Any fixed value does; this one keeps runs that pass no seed reproducible.
constexpr u32 kDefaultSeed = 0x2545F491u;

std::atomic<u32> g_baseMs{kDefaultBaseMs};
std::atomic<u32> g_frameMs{kDefaultBaseMs};

u32 LiveMs() {
  Backend* b = ActiveBackend();
  if (b != nullptr) {
    return g_baseMs.load(std::memory_order_relaxed) + static_cast<u32>(b->nowMicros() / 1000);
  }
  // Before QelInit there is no backend; the monotonic clock still serves.
  static const auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  return g_baseMs.load(std::memory_order_relaxed) + static_cast<u32>(ms);
}

// PCG32 (XSH RR): small, fast, and good enough for shakes and particles.
// The state lives in an atomic so the work process can draw numbers too.
struct Pcg32 {
  std::atomic<u64> state;
  u64 inc;  // odd; a different increment makes an independent stream

  void seed(u64 seed) {
    u64 s = 0;
    s = s * 6364136223846793005ULL + inc;
    s += seed;
    s = s * 6364136223846793005ULL + inc;
    state.store(s, std::memory_order_relaxed);
  }

  u32 next() {
    u64 old = state.load(std::memory_order_relaxed);
    while (!state.compare_exchange_weak(old, old * 6364136223846793005ULL + inc,
                                        std::memory_order_relaxed)) {
    }
    u32 xorshifted = static_cast<u32>(((old >> 18u) ^ old) >> 27u);
    u32 rot = static_cast<u32>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  }
};

Pcg32 g_random{{0}, 0x14057B7EF767814FULL};
Pcg32 g_randomEx{{0}, 0xDA3E39CB94B95BDBULL};

void Seed(u32 seed) {
  g_random.seed(seed);
  g_randomEx.seed(u64{seed} ^ 0x9E3779B97F4A7C15ULL);
}

struct DefaultSeeding {
  DefaultSeeding() { Seed(kDefaultSeed); }
} g_defaultSeeding;

}  // namespace

void TimeStart(u32 baseMs, u32 seed) noexcept {
  g_baseMs.store(baseMs, std::memory_order_relaxed);
  Backend* b = ActiveBackend();
  if (seed == 0) {
    if (b != nullptr && !b->virtualClock()) {
      seed = static_cast<u32>(std::chrono::steady_clock::now().time_since_epoch().count());
      if (seed == 0) seed = kDefaultSeed;
    } else {
      seed = kDefaultSeed;
    }
  }
  Seed(seed);
  TimeSampleFrame();
}

void TimeSampleFrame() noexcept { g_frameMs.store(LiveMs(), std::memory_order_relaxed); }

}  // namespace qel

u32 QeltimeGetTime() noexcept {
  if (qel::ActiveBackend() == nullptr) return qel::LiveMs();
  return qel::g_frameMs.load(std::memory_order_relaxed);
}

void QelUpdateTime() noexcept {
  qel::Backend* b = qel::ActiveBackend();
  if (b != nullptr && !b->virtualClock()) qel::TimeSampleFrame();
}

// Never negative as a signed value, which keeps callers' signed remainders
// (min + r % range) within range.
u32 QelRandom() noexcept { return qel::g_random.next() >> 1; }

u32 QelRandomEx() noexcept { return qel::g_randomEx.next() >> 1; }

DWORD timeGetTime() noexcept { return qel::LiveMs(); }
