// wsprint of a 10-argument command (a format with eight conversions: numbers
// with widths, hexadecimal, a character, a register text) through its
// handler, timed alternately with snprintf of the same conversions, the peer
// a C library would offer; and a 10,000-row data table compiled and read
// whole, timed alternately with a copy of its bytes.  "ratio" is ours over
// the peer, "us" and "ms" our mean.  The aims: wsprint at most 1 µs, the
// table at most 5 ms.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "general/script_data_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

void BM_Wsprint10Arguments(benchmark::State& state) {
  const CommandHandler wsprint = BenchCommand("wsprint");
  auto task = std::make_unique<GameTaskData>();
  GameContext& ctx = task->ctx;
  AdvGameTaskDataSet(task.get());
  std::strcpy(ctx.memory.strings[15], "Score %05d/%d  %-6d|%x %X %c %s (%3d)");
  std::strcpy(ctx.memory.strings[1], "Hero");
  const i32 args[10] = {0x10000000, 0x1000000F, 1234, -56, 78, 0xBEEF, 0xCAFE, 'A', 0x10000001, 9};
  char peer[4096];
  double oursUs = 0, peerUs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ctx.memory.stackCount = 0;
    for (int i = 9; i >= 0; --i) AdvStackPush(ctx, args[i]);
    wsprint(ctx);
    const auto t1 = Clock::now();
    std::snprintf(peer, sizeof peer, "Score %05d/%d  %-6d|%x %X %c %s (%3d)", 1234, -56, 78, 0xBEEF, 0xCAFE, 'A',
                  ctx.memory.strings[1], 9);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(ctx.memory.strings[0][0]);
    benchmark::DoNotOptimize(peer[0]);
    oursUs += Us(t0, t1);
    peerUs += Us(t1, t2);
  }
  if (std::strcmp(peer, ctx.memory.strings[0]) != 0) state.SkipWithError("wsprint and snprintf differ");
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["us"] = oursUs / n;
  state.counters["ratio"] = peerUs > 0 ? oursUs / peerUs : 0;
  AdvGameTaskDataSet(nullptr);
}
BENCHMARK(BM_Wsprint10Arguments);

void BM_DataTable10000Rows(benchmark::State& state) {
  std::string text = "// id, score, name\r\n";
  char line[64];
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(line, sizeof line, "%d, %d, \"name %d\" // row\r\n", i, i * 7 - 300, i);
    text += line;
  }
  std::vector<u8> copy(text.size());
  std::vector<u8> image;
  i32 temp[4096];
  double oursUs = 0, peerUs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    u32 wordBytes = 0;
    AdvDataFileCompile(reinterpret_cast<const u8*>(text.data()), text.size(), image, wordBytes);
    ScriptDataFile f{1, image.data(), 0, static_cast<u32>(image.size()), wordBytes};
    char name[64];
    while (AdvDataFileRead(f, temp, 0, 3)) AdvDataFileString(f, static_cast<u32>(temp[2]), name, sizeof name);
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), text.data(), text.size());
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(temp[0]);
    oursUs += Us(t0, t1);
    peerUs += Us(t1, t2);
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["ms"] = oursUs / n / 1000.0;
  state.counters["ratio"] = peerUs > 0 ? oursUs / peerUs : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DataTable10000Rows);

}  // namespace

BENCHMARK_MAIN();
