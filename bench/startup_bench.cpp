// Start-up of the demo game to its first frame, in process, as the adv
// program runs it headless: the version block, "System.ini" through the
// archives, the save-folder choice, the single-instance lock, config.dat,
// QEL's start, the archives, the script-stamp check, one frame (the system
// data and the script loaded) and the way out.  Aim: under 200 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_runner.h"

namespace {

namespace fs = std::filesystem;

void BM_StartupToFirstFrame(benchmark::State& state) {
  const std::string game = ADV_DEMO_FOLDER;
  if (!fs::exists(fs::path(game) / "Script.src")) {
    state.SkipWithError("the demo game is not built");
    return;
  }
  const fs::path save = fs::temp_directory_path() / ("adv-startup-bench-" + std::to_string(::getpid()));
  fs::create_directories(save);
  const std::string saveArg = save.string();
  std::vector<const char*> argv = {"adv", "--headless", "--game", game.c_str(), "--save", saveArg.c_str(),
                                   "--frames", "1"};
  // The first run writes system.dat and config.dat; the timed ones start as a
  // player's second start does.
  if (adv::RunnerMain(static_cast<int>(argv.size()), argv.data()) != 0) {
    state.SkipWithError("the demo game does not start");
    fs::remove_all(save);
    return;
  }
  for (auto _ : state) {
    const int code = adv::RunnerMain(static_cast<int>(argv.size()), argv.data());
    benchmark::DoNotOptimize(code);
  }
  fs::remove_all(save);
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
