// Times two pieces of work in turn, once each per benchmark iteration, so
// both see the same machine load: the ratio of the two is what such a
// benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

// Mean seconds per iteration of a and of b.
struct AlternateMeans {
  double a = 0;
  double b = 0;
};

template <typename A, typename B>
AlternateMeans TimeAlternately(benchmark::State& state, A&& a, B&& b) {
  using Clock = std::chrono::steady_clock;
  double ta = 0, tb = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    a();
    const auto t1 = Clock::now();
    b();
    const auto t2 = Clock::now();
    ta += std::chrono::duration<double>(t1 - t0).count();
    tb += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  return {ta / n, tb / n};
}
