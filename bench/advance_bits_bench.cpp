// The advance bits are asked for after every interpreted script word: reading
// the frame's input snapshot and computing the word must stay within 20 ns.
#include <benchmark/benchmark.h>

#include "core/advance_bits.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_input.h"

namespace {

// A message wait in the main script: latch armed and reported, begin-skip on,
// a click held: every branch of the computation runs.
struct Setup {
  AdvClickLatch latch;
  AdvBeginSkip beginSkip{};
  AdvanceModes modes{};

  Setup() {
    latch.enabled = 1;
    latch.output = 1;
    AdvBeginSkipSet(beginSkip, 1);
    modes.beginSkip = &beginSkip;
    qel::InputReset();
    qel::InputFrame f;
    f.keyDown = f.keyHeld = kQelKeyClick | kQelKeyCtrl;
    f.wheel = 1;
    qel::InputSample(f, 0);
  }
  ~Setup() { qel::InputReset(); }
};

void BM_SkipBits(benchmark::State& state) {
  Setup s;
  qel::InputSnapshot input = qel::InputRead();
  for (auto _ : state) {
    benchmark::DoNotOptimize(input);
    benchmark::DoNotOptimize(AdvSkipBits(s.modes, input, s.latch));
  }
}
BENCHMARK(BM_SkipBits);

void BM_InputRead(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(qel::InputRead());
}
BENCHMARK(BM_InputRead);

// What AdvSkipIs costs per call: the snapshot, then the word.
void BM_InputReadThenSkipBits(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(AdvSkipBits(s.modes, qel::InputRead(), s.latch));
}
BENCHMARK(BM_InputReadThenSkipBits);

// The same with the scene skip on: the early return callers meet while
// fast-forwarding.
void BM_InputReadThenSkipBitsSceneSkip(benchmark::State& state) {
  Setup s;
  s.modes.sceneSkip = 1;
  for (auto _ : state) benchmark::DoNotOptimize(AdvSkipBits(s.modes, qel::InputRead(), s.latch));
}
BENCHMARK(BM_InputReadThenSkipBitsSceneSkip);

}  // namespace

BENCHMARK_MAIN();
