// Cost of the sound mix and of opening a long track.  A second of a busy
// scene (two BGM streaming from Ogg Vorbis, nine voices, sixteen SE, eight
// background voices; all but one resampled by the band-limited filter) must
// mix in a small fraction of a second: the real-time factor is printed at
// the end, beside a memcpy of the same output bytes in the same run.
// Opening a five-minute Ogg Vorbis track must take under 2 ms, since a load
// only reads headers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_game_folder.h"
#include "core/game_task.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/sound_mixer.h"
#include "platform/qel/sound_resample.h"
#include "platform/qel/task_pool.h"
#include "platform/win32/paths.h"
#include "sound/voices.h"
#include "support/ogg_files.h"
#include "support/sound_files.h"

namespace {

namespace fs = std::filesystem;

// A game folder with the sound files, mounted for the file layer, and QEL up
// on the headless backend.
struct SoundGame : BenchGameFolder {
  SoundGame()
      : BenchGameFolder([](const std::string& game) {
          BenchWriteFile(game + "/bgm/a.ogg", advtest::OggBytes({.ms = 20000, .rate = 44100, .hz = 330}));
          BenchWriteFile(game + "/bgm/b.ogg", advtest::OggBytes({.ms = 20000, .rate = 48000, .hz = 440}));
          BenchWriteFile(game + "/bgv/a.ogg",
                         advtest::OggBytes({.ms = 5000, .rate = 22050, .channels = 1, .hz = 200}));
          BenchWriteFile(game + "/voice/a.wav", advtest::WavBytes({.ms = 5000, .rate = 22050, .hz = 300}));
          BenchWriteFile(game + "/se/a.wav",
                         advtest::WavBytes({.ms = 1500, .rate = 44100, .channels = 2, .hz = 900}));
        }) {}
  // Loads and starts a looping sound, at a rate and pan off the plain path.
  static bool Start(const char* path, i32 kind, i32 n) {
    u32 h = QelSoundLoad(path, kind, nullptr);
    if (h == 0) return false;
    QelSoundSetPanChannel(h, (n % 5 - 2) * 3000);
    QelSoundSetVolumeChannel(h, 6000 + n * 100);
    QelSoundPlay(h, 1);
    return true;
  }
};

void BM_MixBusySecond(benchmark::State& state) {
  SoundGame game;
  bool ok = !game.root.empty() && SoundGame::Start("bgm/a.ogg", kQelSoundBgm, 0) &&
            SoundGame::Start("bgm/b.ogg", kQelSoundBgm, 1);
  for (i32 i = 0; ok && i < 9; ++i) ok = SoundGame::Start("voice/a.wav", kQelSoundVoice, i);
  for (i32 i = 0; ok && i < 16; ++i) ok = SoundGame::Start("se/a.wav", kQelSoundSe1, i);
  for (i32 i = 0; ok && i < 8; ++i) ok = SoundGame::Start("bgv/a.ogg", kQelSoundBgv, i);
  if (!ok) {
    state.SkipWithError("the sound fixtures do not load");
    return;
  }
  QelSetVoiceSpeed(10);  // voices off the native step
  qel::SoundMixThreads(static_cast<u32>(state.range(0)));
  const u64 call = static_cast<u64>(state.range(1));
  for (auto _ : state)
    for (u64 at = 0; at < qel::kSoundRate; at += call) qel::SoundMixUntil(qel::SoundFramesMixed() + call);
  state.SetItemsProcessed(state.iterations() * qel::kSoundRate);
  state.counters["sounds"] = static_cast<double>(qel::SoundLiveHandles().size());
  qel::SoundMixThreads(qel::TaskPoolDefaultThreads());
}
// On one thread and on the default (the processors, at most 8), the second
// mixed at once, in audio-device sized calls and a video frame at a time.
BENCHMARK(BM_MixBusySecond)
    ->ArgNames({"threads", "frames"})
    ->ArgsProduct({{1, qel::TaskPoolDefaultThreads()}, {48000, 2048, 800}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Resampled WAV voices (range(0)) on one thread and on the default
// (range(1)), mixed range(2) frames at a time (800: a video frame of the
// headless clock): where rendering on the pool starts to pay.
void BM_MixFewVoices(benchmark::State& state) {
  SoundGame game;
  bool ok = !game.root.empty();
  for (i32 i = 0; ok && i < state.range(0); ++i) ok = SoundGame::Start("voice/a.wav", kQelSoundVoice, i);
  if (!ok) {
    state.SkipWithError("the sound fixtures do not load");
    return;
  }
  QelSetVoiceSpeed(10);
  qel::SoundMixThreads(static_cast<u32>(state.range(1)));
  for (auto _ : state)
    for (u64 at = 0; at < qel::kSoundRate; at += static_cast<u64>(state.range(2)))
      qel::SoundMixUntil(qel::SoundFramesMixed() + static_cast<u64>(state.range(2)));
  state.SetItemsProcessed(state.iterations() * qel::kSoundRate);
  qel::SoundMixThreads(qel::TaskPoolDefaultThreads());
}
BENCHMARK(BM_MixFewVoices)
    ->ArgNames({"voices", "threads", "frames"})
    ->ArgsProduct({{4, 16}, {1, qel::TaskPoolDefaultThreads()}, {800, 2048, 8192}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The floor: copying the second's output (48000 stereo float frames).
void BM_MemcpyMixSecond(benchmark::State& state) {
  std::vector<float> from(std::size_t{qel::kSoundRate} * 2, 0.5f), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(float));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * qel::kSoundRate);
}
BENCHMARK(BM_MemcpyMixSecond)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The resampling filter alone: one second of a 44.1 kHz source to 48 kHz,
// mono or stereo (range(0) channels).
void BM_ResampleSecond(benchmark::State& state) {
  const bool stereo = state.range(0) == 2;
  std::vector<float> l(48000 + 2 * qel::kResampleReach, 0.25f), r(l.size(), -0.25f), y(2 * qel::kSoundRate);
  const u64 step = qel::VoiceStep(44100);
  for (auto _ : state) {
    for (u32 at = 0; at < qel::kSoundRate; at += 1000) {
      const u64 from = (u64{at} * step) >> 32;
      const u32 frac = static_cast<u32>(u64{at} * step);
      qel::Resample(l.data() + qel::kResampleReach + from, stereo ? r.data() + qel::kResampleReach + from : nullptr,
                    1000, frac, step, y.data() + at * (stereo ? 2 : 1));
    }
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * qel::kSoundRate);
}
BENCHMARK(BM_ResampleSecond)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_OpenFiveMinuteOgg(benchmark::State& state) {
  SoundGame game;
  if (game.root.empty()) {
    state.SkipWithError("no game folder");
    return;
  }
  BenchWriteFile(game.root + "/game/bgm/long.ogg", advtest::OggBytes({.ms = 5 * 60 * 1000, .rate = 44100, .hz = 220}));
  for (auto _ : state) {
    u32 h = QelSoundLoad("bgm/long.ogg", kQelSoundBgm, nullptr);
    if (h == 0) {
      state.SkipWithError("the track does not load");
      break;
    }
    QelSoundRelease(h);
  }
}
BENCHMARK(BM_OpenFiveMinuteOgg)->Unit(benchmark::kMicrosecond);

// A message's voice list: eight members opened and started together on the
// frame thread; under 2 ms.
void BM_VoiceListPlay(benchmark::State& state) {
  SoundGame game;
  if (game.root.empty()) {
    state.SkipWithError("no game folder");
    return;
  }
  std::vector<std::string> members;
  for (int i = 0; i < 8; ++i) {
    members.push_back("VO_M0" + std::to_string(i));
    BenchWriteFile(game.root + "/game/" + members.back() + ".ogg",
              advtest::OggBytes({.ms = 4000, .rate = 44100, .channels = 1, .hz = 200.0f + 50.0f * i}));
  }
  BenchWriteFile(game.root + "/game/VO_LIST.mix", advtest::MixBytes(members));
  auto task = std::make_unique<GameTaskData>();
  AdvGameTaskDataSet(task.get());
  for (auto _ : state) {
    if (AdvVoicePlay(task->ctx, 0, "VO_LIST", 0, 0, 0) != 2) {
      state.SkipWithError("the list does not play");
      break;
    }
  }
  AdvVoiceReleaseAll(task->ctx);
  AdvGameTaskDataSet(nullptr);
}
BENCHMARK(BM_VoiceListPlay)->Unit(benchmark::kMicrosecond);

// Keeps the seconds per iteration of every run (the median when repeated)
// so the ratios can be printed after them.
class TimeReporter : public benchmark::ConsoleReporter {
 public:
  TimeReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.iterations > 0) seconds[Name(r)] = r.GetAdjustedRealTime() / Unit(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;

 private:
  static std::string Name(const Run& r) {
    return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + r.run_name.args;
  }
  static double Unit(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e9;
      case benchmark::kMicrosecond: return 1e6;
      case benchmark::kMillisecond: return 1e3;
      default: return 1.0;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto copy = reporter.seconds.find("BM_MemcpyMixSecond");
  for (const auto& [name, seconds] : reporter.seconds) {
    if (name.rfind("BM_MixBusySecond/", 0) != 0 || seconds <= 0) continue;
    std::printf("busy second, %s: mixed %.1f x real time", name.c_str() + 17, 1.0 / seconds);
    if (copy != reporter.seconds.end() && copy->second > 0)
      std::printf("; %.0f x the time of a memcpy of its output", seconds / copy->second);
    std::printf("\n");
  }
  return 0;
}
