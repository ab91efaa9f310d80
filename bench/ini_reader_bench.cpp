// The ini reader scans the whole file on every call, with no cache, so that
// a read right after a write is exact: the scan of a 16 KB file should stay
// well under 50 µs.  The key looked for is in the last section's last line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "general/ini_files.h"

namespace {

std::string SixteenKilobyteIni() {
  std::string text;
  char line[64];
  for (int section = 0; text.size() < 16 * 1024; ++section) {
    std::snprintf(line, sizeof line, "[Section%d]\r\n", section);
    text += line;
    for (int key = 0; key < 20; ++key) {
      std::snprintf(line, sizeof line, "Key%02d=\"value %d of %d\"\r\n", key, key, section);
      text += line;
    }
  }
  return text;
}

void BM_IniValueFromText(benchmark::State& state) {
  const std::string text = SixteenKilobyteIni();
  int last = 0;
  while (text.find("[Section" + std::to_string(last + 1) + "]") != std::string::npos) ++last;
  const std::string section = "Section" + std::to_string(last);
  char dest[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdvIniValueFromText(section.c_str(), "Key19", text.data(), text.size(), dest, sizeof dest));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IniValueFromText);

}  // namespace

BENCHMARK_MAIN();
