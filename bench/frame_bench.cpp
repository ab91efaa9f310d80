// Cost of one empty headless frame: the loop must never be what limits a game
// running thousands of frames per second in fast-forward.
#include <benchmark/benchmark.h>

#include "platform/qel/qel.h"
#include "bench_qel_run.h"

namespace {

benchmark::State* g_state;

// Each frame is one benchmark iteration: the time measured between two calls
// is exactly one trip round the frame loop.
void StepExec(void*) {
  if (!g_state->KeepRunning()) QelEnd();
}

void NoOp(void*) {}

u32 StartEmpty() {
  void* data = nullptr;
  return QelTaskCreate(StepExec, nullptr, 16, &data, 1, 0, "bench") != 0 ? 1 : 0;
}

u32 StartWithIdleTasks() {
  void* data = nullptr;
  for (u32 i = 0; i < 8; ++i) QelTaskCreate(NoOp, nullptr, 64, &data, 2, 0, "idle");
  return StartEmpty();
}

void RunFrames(benchmark::State& state, u32 (*start)()) {
  g_state = &state;
  if (!BenchQelRun(state, start)) return;
  QelUninit();
  state.SetItemsProcessed(state.iterations());
}

void BM_EmptyHeadlessFrame(benchmark::State& state) { RunFrames(state, StartEmpty); }
BENCHMARK(BM_EmptyHeadlessFrame);

// Nine tasks: the per-task cost of the dispatch.
void BM_HeadlessFrameNineTasks(benchmark::State& state) { RunFrames(state, StartWithIdleTasks); }
BENCHMARK(BM_HeadlessFrameNineTasks);

}  // namespace

BENCHMARK_MAIN();
