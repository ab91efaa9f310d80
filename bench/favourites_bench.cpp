// The favourites file of a full list (1,024 records with the longest fields,
// about 680 KB): formatting it for favsave and parsing it in favload, each
// timed beside a memcpy of the same bytes in the same iteration.  Aim: each
// well under 2 ms, so favsync never shows as a hitch.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "sound/favourites.h"

namespace {

using Clock = std::chrono::steady_clock;

void FillStore() {
  AdvFavInit(nullptr);
  AdvFavStore().maximum = kFavRecords;
  const std::string name(254, 'n'), voice(127, 'v'), text(254, 't');
  for (i32 i = 0; i < kFavRecords; ++i) AdvFavAdd(-1, name.c_str(), voice.c_str(), text.c_str());
}

double Ms(Clock::duration d, benchmark::IterationCount n) {
  return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(n);
}

// Times `work` and a memcpy of `bytes` one after the other in every
// iteration, so that the ratio is taken under the same load.
template <typename Work>
void BesideMemcpy(benchmark::State& state, const std::string& bytes, const char* name, Work work) {
  std::vector<char> copy(bytes.size());
  Clock::duration timed{}, plain{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    work();
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    const auto t2 = Clock::now();
    timed += t1 - t0;
    plain += t2 - t1;
  }
  const double ms = Ms(timed, state.iterations()), memcpyMs = Ms(plain, state.iterations());
  state.counters[std::string(name) + "_ms"] = ms;
  state.counters["memcpy_ms"] = memcpyMs;
  state.counters[std::string(name) + "_over_memcpy"] = ms / memcpyMs;
}

void BM_FavFormatOverMemcpy(benchmark::State& state) {
  FillStore();
  BesideMemcpy(state, AdvFavFormat(), "format", [] {
    std::string bytes = AdvFavFormat();
    benchmark::DoNotOptimize(bytes.data());
  });
}
BENCHMARK(BM_FavFormatOverMemcpy)->Unit(benchmark::kMillisecond);

void BM_FavParseOverMemcpy(benchmark::State& state) {
  FillStore();
  const std::string bytes = AdvFavFormat();
  bool malformed = false;
  BesideMemcpy(state, bytes, "parse",
               [&] { benchmark::DoNotOptimize(AdvFavParse(bytes.data(), bytes.size(), malformed)); });
  if (AdvFavStore().count != kFavRecords || malformed) state.SkipWithError("the file did not read back whole");
}
BENCHMARK(BM_FavParseOverMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
