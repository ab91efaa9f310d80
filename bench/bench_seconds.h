// Seconds of n calls of `run` in one timed loop, for benchmarks that take a
// ratio to a peer measured the same way in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

template <class Run>
double Seconds(int n, Run run) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    run();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
