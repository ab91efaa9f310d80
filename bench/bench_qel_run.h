// Benchmarks that time work inside QEL's headless frame loop start it the
// same way: unpaced frames from the given start callback.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/qel/qel_frame.h"

// Runs the loop until the start callback's tasks end it; false (the
// benchmark skipped) when QelInit fails.  After a true return the caller
// calls QelUninit.
inline bool BenchQelRun(benchmark::State& state, u32 (*start)()) {
  QelStartParams params;
  QelDefaultCreate(&params);
  params.frameRate = -1;
  params.start = start;
  if (!QelInit(&params)) {
    state.SkipWithError("QelInit failed");
    return false;
  }
  QelRun();
  return true;
}
