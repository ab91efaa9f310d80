// The glossary: reading 5,000 records should take under 20 ms, and the
// exchange sort of 4,096 records (quadratic, kept for its exact order of
// equal readings) under 150 ms.  Each is timed beside a peer on the same
// data, a memcpy of the file and std::stable_sort of the same records, so
// the ratio shows what the format and the stated loop cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ui/tips_table.h"

namespace {

// Kana readings drawn from a fixed generator, with many repeats.
std::string Glossary(int records) {
  std::mt19937 rng(1);
  std::string text;
  char line[128];
  for (int i = 0; i < records; ++i) {
    const unsigned a = 0x9F + rng() % 0x54, b = 0x9F + rng() % 0x54;
    std::snprintf(line, sizeof line, "term%05d,\x82%c\x82%c,first text %d,\"second, quoted\"\r\n", i,
                  static_cast<char>(a), static_cast<char>(b), i);
    text += line;
  }
  return text;
}

void BM_TipsRead5000(benchmark::State& state) {
  const std::string text = Glossary(5000);
  for (auto _ : state) {
    auto records = AdvTipsCsvParse(reinterpret_cast<const u8*>(text.data()), text.size());
    for (TipsRecord& r : records) r.kanaRow = AdvTipsKanaRow(r.reading);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TipsRead5000)->Unit(benchmark::kMillisecond);

void BM_TipsReadPeerMemcpy(benchmark::State& state) {
  const std::string text = Glossary(5000);
  std::vector<char> copy(text.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TipsReadPeerMemcpy)->Unit(benchmark::kMillisecond);

std::vector<TipsRecord> Records4096() {
  const std::string text = Glossary(4096);
  return AdvTipsCsvParse(reinterpret_cast<const u8*>(text.data()), text.size());
}

void BM_TipsSort4096(benchmark::State& state) {
  const std::vector<TipsRecord> records = Records4096();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TipsRecord> work = records;
    state.ResumeTiming();
    AdvTipsSort(work);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_TipsSort4096)->Unit(benchmark::kMillisecond);

void BM_TipsSortPeerStableSort(benchmark::State& state) {
  const std::vector<TipsRecord> records = Records4096();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TipsRecord> work = records;
    state.ResumeTiming();
    std::stable_sort(work.begin(), work.end(), [](const TipsRecord& a, const TipsRecord& b) {
      return AdvTipsReadingCompare(a.reading, b.reading) < 0;
    });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_TipsSortPeerStableSort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
