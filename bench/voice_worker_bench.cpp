// The text* voice load: an eight-member voice list read on the work process
// while frames go on, against the same list loaded inside one frame.  What
// counts is the frame thread's time in each frame of the load (the start,
// the polls, the collect that installs and starts the voices); it should
// stay under 1 ms.  Both are measured in the same iteration and the ratio
// (in-frame load / the median load's worst worker frame) is printed as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_game_folder.h"
#include "core/game_task.h"
#include "platform/qel/qel_work.h"
#include "sound/voice_worker.h"
#include "sound/voices.h"
#include "support/sound_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Eight voices of eight seconds and the list that names them.
struct VoiceGame : BenchGameFolder {
  VoiceGame()
      : BenchGameFolder([](const std::string& game) {
          std::vector<std::string> names;
          for (int i = 0; i < 8; ++i) {
            names.push_back("VO_M0" + std::to_string(i));
            BenchWriteFile(game + "/" + names.back() + ".wav",
                           advtest::WavBytes({.ms = 8000, .rate = 48000, .channels = 2, .hz = 200.0f + 50.0f * i}));
          }
          BenchWriteFile(game + "/OCTET.mix", advtest::MixBytes(names));
        }) {}
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_VoiceListLoad(benchmark::State& state) {
  VoiceGame game;
  if (game.root.empty()) {
    state.SkipWithError("the game folder cannot be made");
    return;
  }
  auto task = std::make_unique<GameTaskData>();
  AdvGameTaskDataSet(task.get());
  GameContext& ctx = task->ctx;
  double inlineMs = 0, worstFrameMs = 0, workerMs = 0, frames = 0, collectMs = 0, startMs = 0;
  bool ok = true;
  std::vector<double> worsts;  // each load's worst frame
  for (auto _ : state) {
    // In the frame.
    Clock::time_point t0 = Clock::now();
    ok = ok && AdvVoicePlay(ctx, 0, "OCTET", 0, 0, 0) == 2;
    inlineMs += Ms(Clock::now() - t0);
    AdvVoiceSlotsRelease(ctx);

    // On the worker: the frame thread's part of each frame, parked between.
    double worst = 0;
    t0 = Clock::now();
    ok = ok && AdvVoiceLoadStart("OCTET");
    double frame = Ms(Clock::now() - t0);
    startMs += frame;
    for (;;) {
      worst = std::max(worst, frame);
      workerMs += frame;
      frames += 1;
      qel::ParkFrameThread();
      t0 = Clock::now();
      if (AdvVoiceLoadDone()) break;
      frame = Ms(Clock::now() - t0);
    }
    AdvVoiceLoadCollect(ctx);
    frame = Ms(Clock::now() - t0);
    collectMs += frame;
    worst = std::max(worst, frame);
    workerMs += frame;
    worstFrameMs = std::max(worstFrameMs, worst);
    worsts.push_back(worst);
    ok = ok && ctx.sound.voice[7].handle != 0;
    AdvVoiceSlotsRelease(ctx);
  }
  if (!ok) state.SkipWithError("the voice list did not load");
  const double n = static_cast<double>(state.iterations());
  state.counters["inline_ms"] = inlineMs / n;
  state.counters["worker_frame_worst_ms"] = worstFrameMs;
  // The median load's worst frame: the machine is shared, one preempted
  // frame should not decide.
  std::sort(worsts.begin(), worsts.end());
  const double median = worsts.empty() ? 0 : worsts[worsts.size() / 2];
  state.counters["worker_worst_frame_median_ms"] = median;
  state.counters["worker_frame_mean_ms"] = workerMs / frames;
  state.counters["collect_frame_mean_ms"] = collectMs / n;
  state.counters["start_frame_mean_ms"] = startMs / n;
  state.counters["frames"] = frames / n;
  state.counters["ratio_inline_per_worker_frame"] = median > 0 ? inlineMs / n / median : 0;
  AdvGameTaskDataSet(nullptr);
}

}  // namespace

BENCHMARK(BM_VoiceListLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
