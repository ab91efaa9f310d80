// The action engine's frame advance and its reset, each beside a peer in
// the same run: the idle advance beside a read of the sixteen active words,
// 960 running steps beside 960 calls of the same update through a pointer,
// and the reset beside a memset of the manager.  Each subject also times
// itself against its peer side by side after its run: `vs_peer` is that ratio.
// `allocs_per_frame` must stay 0 in steady state.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>

#include "bench_seconds.h"
#include "core/game_context.h"
#include "graphics/actions.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"

namespace {

struct Probe {
  i32 value;
};

i32 g_sink = 0;

// The one-loop form (bench_seconds.h) beside the one below.
using ::Seconds;

// Seconds of n calls of `run`, each after an untimed `prepare`.
template <class Prepare, class Run>
double Seconds(int n, Prepare prepare, Run run) {
  double total = 0;
  for (int i = 0; i < n; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    benchmark::ClobberMemory();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return total;
}
constexpr auto kNothing = [] {};

void* ProbeStart(GameContext&, const ActionStep& step) noexcept {
  auto* p = static_cast<Probe*>(QelMemoryAlloc(sizeof(Probe), 1));
  if (p != nullptr) p->value = static_cast<i32>(step.word[1]);
  return p;
}
void ProbeUpdate(GameContext&, void* state) noexcept { g_sink += static_cast<Probe*>(state)->value; }
void ProbeEnd(GameContext&, void* state, u32) noexcept { QelMemoryFree(state); }

const ActionKindTable g_probe = [] {
  ActionKindTable t{};
  t.start[0] = ProbeStart;
  t.update[0] = ProbeUpdate;
  t.end[0] = ProbeEnd;
  return t;
}();

std::unique_ptr<GameContext> NewContext() {
  auto ctx = std::make_unique<GameContext>();
  AdvGameContextSet(ctx.get());
  AdvActionKindTableSet(&g_probe);
  return ctx;
}

// 16 slots x 60 lines, each running one long linear step.
void StartRunningSteps(GameContext& ctx) {
  for (u32 s = 0; s < kActionSlots; ++s) {
    ActionSlot& slot = ctx.actions.slots[s];
    for (ActionLine& line : slot.lines) {
      line.count = 1;
      line.steps[0].word[1] = 1;
      line.steps[0].word[kActionStepDuration] = 0x7FFFFFFF;
    }
    slot.mode = 1;
    slot.durationOrLoops = 0xFFFFFFFF;
    AdvActionSlotStart(ctx, s);
  }
  AdvActionUpdate(ctx);  // starts them
}

u32 ReadActiveWords(const GameContext& ctx) {
  u32 any = 0;
  for (const ActionSlot& s : ctx.actions.slots) any |= s.active;
  return any;
}

void BM_UpdateIdle(benchmark::State& state) {
  auto ctx = NewContext();
  for (auto _ : state) {
    AdvActionUpdate(*ctx);
    benchmark::ClobberMemory();
  }
  const double self = Seconds(200000, [&] { AdvActionUpdate(*ctx); });
  const double peer = Seconds(200000, [&] { benchmark::DoNotOptimize(ReadActiveWords(*ctx)); });
  state.counters["vs_peer"] = self / peer;
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_UpdateIdle)->Unit(benchmark::kNanosecond);

void BM_PeerReadActiveWords(benchmark::State& state) {
  auto ctx = NewContext();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadActiveWords(*ctx));
    benchmark::ClobberMemory();
  }
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_PeerReadActiveWords)->Unit(benchmark::kNanosecond);

// The floor of the advance: each running step's update called directly.
void CallEveryUpdate(GameContext& ctx) {
  ActionUpdateFn update = g_probe.update[0];
  benchmark::DoNotOptimize(update);
  for (ActionSlot& s : ctx.actions.slots)
    for (ActionLine& line : s.lines) update(ctx, line.runningState);
}

void BM_Update960Running(benchmark::State& state) {
  auto ctx = NewContext();
  StartRunningSteps(*ctx);
  const u32 before = QelGetAllocCount();
  for (auto _ : state) {
    AdvActionUpdate(*ctx);
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(QelGetAllocCount() - before) / static_cast<double>(state.iterations());
  const double self = Seconds(2000, [&] { AdvActionUpdate(*ctx); });
  const double peer = Seconds(2000, [&] { CallEveryUpdate(*ctx); });
  state.counters["vs_peer"] = self / peer;
  AdvActionUninitAll(*ctx);
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_Update960Running)->Unit(benchmark::kMicrosecond);

void BM_Peer960Calls(benchmark::State& state) {
  auto ctx = NewContext();
  StartRunningSteps(*ctx);
  for (auto _ : state) {
    CallEveryUpdate(*ctx);
    benchmark::ClobberMemory();
  }
  AdvActionUninitAll(*ctx);
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_Peer960Calls)->Unit(benchmark::kMicrosecond);

// An action_clear_all-like reset of a manager with every line running.
void BM_UninitAllRunning(benchmark::State& state) {
  auto ctx = NewContext();
  for (auto _ : state) {
    state.PauseTiming();
    StartRunningSteps(*ctx);
    state.ResumeTiming();
    AdvActionUninitAll(*ctx);
    benchmark::ClobberMemory();
  }
  const double self = Seconds(
      50, [&] { StartRunningSteps(*ctx); }, [&] { AdvActionUninitAll(*ctx); });
  const double peer = Seconds(50, kNothing, [&] { std::memset(&ctx->actions, 0, sizeof ctx->actions); });
  state.counters["vs_peer"] = self / peer;
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_UninitAllRunning)->Unit(benchmark::kMicrosecond);

void BM_PeerMemsetManager(benchmark::State& state) {
  auto ctx = NewContext();
  for (auto _ : state) {
    std::memset(&ctx->actions, 0, sizeof ctx->actions);
    benchmark::ClobberMemory();
  }
  AdvActionKindTableSet(nullptr);
}
BENCHMARK(BM_PeerMemsetManager)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
