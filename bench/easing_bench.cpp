// AdvEase is called by every eased step every frame: one call must stay
// within 30 ns.  A plain std::sin in the same run is the yardstick; compare
// the per-call times side by side.
#include <benchmark/benchmark.h>
#include <cmath>

#include "graphics/easing.h"

namespace {

// Every type with a curve, at times spread over a second.
void BM_AdvEaseAllCurves(benchmark::State& state) {
  u32 type = 0, t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdvEase(type, t, 1000));
    type = type == 3 ? 16 : type == 48 ? 0 : type + 1;
    t = t >= 990 ? t - 990 : t + 37;
  }
}
BENCHMARK(BM_AdvEaseAllCurves);

// The log curves are the dearest (log10 in double).
void BM_AdvEaseLog80(benchmark::State& state) {
  u32 t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdvEase(2, t, 1000));
    t = t >= 990 ? t - 990 : t + 37;
  }
}
BENCHMARK(BM_AdvEaseLog80);

void BM_StdSin(benchmark::State& state) {
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::sin(x));
    x = x > 1.5 ? x - 1.5 : x + 0.037;
  }
}
BENCHMARK(BM_StdSin);

}  // namespace

BENCHMARK_MAIN();
