// The text* voice load: an eight-member voice list read on the work process
// while frames go on, against the same list loaded inside one frame.  What
// counts is the frame thread's time in each frame of the load (the start,
// the polls, the collect that installs and starts the voices); it should
// stay under 1 ms.  Both are measured in the same iteration and the ratio
// (in-frame load / worst worker frame) is printed as a counter.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/game_task.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_work.h"
#include "platform/win32/paths.h"
#include "sound/voice_worker.h"
#include "sound/voices.h"
#include "support/sound_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct VoiceGame {
  std::string root;
  VoiceGame() {
    std::string pattern = (fs::temp_directory_path() / "adv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    const std::string game = root + "/game";
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
      names.push_back("VO_M0" + std::to_string(i));
      WriteFile(game + "/" + names.back() + ".wav",
                advtest::WavBytes({.ms = 8000, .rate = 48000, .channels = 2, .hz = 200.0f + 50.0f * i}));
    }
    WriteFile(game + "/OCTET.mix", advtest::MixBytes(names));
    win32::OsConfig os;
    os.gameFolder = game;
    os.homeRoot = root;
    os.tempRoot = root;
    if (!win32::OsInit(os)) root.clear();
    QelStartParams params;
    QelDefaultCreate(&params);
    if (!root.empty() && !QelInit(&params)) root.clear();
  }
  ~VoiceGame() {
    QelUninit();
    win32::OsShutdown();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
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
  double inlineMs = 0, worstFrameMs = 0, workerMs = 0, frames = 0, collectMs = 0;
  bool ok = true;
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
    ok = ok && ctx.sound.voice[7].handle != 0;
    AdvVoiceSlotsRelease(ctx);
  }
  if (!ok) state.SkipWithError("the voice list did not load");
  const double n = static_cast<double>(state.iterations());
  state.counters["inline_ms"] = inlineMs / n;
  state.counters["worker_frame_worst_ms"] = worstFrameMs;
  state.counters["worker_frame_mean_ms"] = workerMs / frames;
  state.counters["collect_frame_mean_ms"] = collectMs / n;
  state.counters["ratio_inline_per_worst_frame"] = worstFrameMs > 0 ? inlineMs / n / worstFrameMs : 0;
  AdvGameTaskDataSet(nullptr);
}

}  // namespace

BENCHMARK(BM_VoiceListLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
