// Load-time and per-command costs of the compiled-script files: descrambling
// a large list (aim: 500 MB/s or more, so a 20 MB Text.dat takes 40 ms or
// less), a File.dat search over 65,535 names, and a TextArg fetch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/scrambler.h"
#include "core/script_files.h"

namespace {

// The buffer is filled once and never refilled, so each pass works on whatever the pass before
// left in it.
void BM_Descramble(benchmark::State& state) {
  std::vector<u8> body(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<u8>(i * 31);
  for (auto _ : state) {
    AdvDataDescramble(body.data(), static_cast<u32>(body.size()));
    benchmark::DoNotOptimize(body.data());
  }
  // Turns the time into bytes per second, the figure to hold against the 500 MB/s aim.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Descramble)->Arg(20 << 20);

void BM_FileListFind(benchmark::State& state) {
  std::vector<adv::FileRecord> records(65535);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Clears the record first, since snprintf writes only the 15-character name and its
    // terminator, 16 of the 32 bytes allowed.
    records[i].fill(0);
    std::snprintf(reinterpret_cast<char*>(records[i].data()), 32, "BG\\EV%06zu.PNG", i);
  }
  const std::vector<u8> fileDat = adv::WriteFileDat(records, false);
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdvFileListFind(fileDat, records[n]));
    // 7919 shares no factor with 65535, so the walk jumps about the list yet looks up every name
    // once before repeating: 0, 7919, ... 63352, then 71271 wraps to 5736.
    n = (n + 7919) % records.size();
  }
}
BENCHMARK(BM_FileListFind);

void BM_TextArgFetch(benchmark::State& state) {
  std::vector<adv::TextEntry> texts(1000);
  for (u32 i = 0; i < texts.size(); ++i) texts[i] = {i, std::string(120, static_cast<char>('a' + i % 26))};
  std::vector<u32> offsets;
  const std::vector<u8> textDat = adv::WriteTextDat(texts, false, &offsets);
  // Far larger than the 120-character texts, and reused so that no allocation is timed.
  std::vector<u8> dest(4096);
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(adv::ScriptTextAt(textDat, offsets[n], dest));
    benchmark::DoNotOptimize(dest.data());
    n = (n + 1) % offsets.size();
  }
}
BENCHMARK(BM_TextArgFetch);

}  // namespace

BENCHMARK_MAIN();
