// Animation programs: one frame of 128 programs with three running nodes
// each (a move, a scale and the wait they sit in) beside a memcpy of the 128
// graphic slots they write; and loading a 1 KB program (open, read, check,
// park, free) beside opening and reading the same file alone.  `vs_peer` is
// the ratio of the two, timed side by side after each run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_seconds.h"
#include "core/game_context.h"
#include "core/script_memory.h"
#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace {


void Word(std::string& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void Op(std::string& out, u8 code, std::initializer_list<u32> words) {
  out.push_back(static_cast<char>(code));
  for (u32 w : words) Word(out, w);
}
// The code, no labels, the unread word and start 0.
std::string Program(std::string code) {
  Word(code, 0);
  Word(code, 0);
  return code;
}

// A game folder with the two programs, QEL headless and a game context.
struct Stage {
  GameContext* ctx = nullptr;
  std::vector<GraphicSlot*> slots;

  Stage() {
    std::string root = (std::filesystem::temp_directory_path() / "adv-anime-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) return;
    win32::OsConfig os;
    os.gameFolder = os.homeRoot = os.tempRoot = root;
    win32::OsInit(os);
    std::string three;
    Op(three, 0, {10, 0, 0, 0x7FFFFFFF});
    Op(three, 2, {10, 0x7FFFFFFF});
    Op(three, 1, {0xFFFFFFFFu});
    std::ofstream(root + "/THREE.ani", std::ios::binary) << Program(three);
    // About 1 KB: 60 moves and a wait.
    std::string big;
    for (int i = 0; i < 60; ++i) Op(big, 0, {1, 2, 3, 1000});
    Op(big, 1, {0xFFFFFFFFu});
    std::ofstream(root + "/BIG.ani", std::ios::binary) << Program(big);
    QelStartParams params;
    QelDefaultCreate(&params);
    QelInit(&params);
    qel::SetKeepTraces(false);
    QelRenderSetActive(QelRenderInit());
    ctx = new GameContext{};
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx);
    for (u32 n = 0; n < kLayerSlotCount; ++n) slots.push_back(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n));
  }
};

Stage& TheStage() {
  static Stage s;
  return s;
}

void Frame(GameContext& ctx) {
  AdvGraphicSlotFrameOffsetClear(ctx);
  AdvAnimeUpdate(ctx);
}

void CopySlots(const std::vector<GraphicSlot*>& slots, std::vector<GraphicSlot>& to) {
  for (std::size_t i = 0; i < slots.size(); ++i) std::memcpy(&to[i], slots[i], sizeof(GraphicSlot));
}

void BM_Frame128Programs3Nodes(benchmark::State& state) {
  Stage& s = TheStage();
  if (s.ctx == nullptr) return state.SkipWithError("no stage");
  for (GraphicSlot* slot : s.slots) AdvAnimeResume(AdvAnimeLoad(*s.ctx, *slot, "THREE"));
  Frame(*s.ctx);
  const u32 before = QelGetAllocCount();
  for (auto _ : state) Frame(*s.ctx);
  state.counters["allocs_per_frame"] =
      static_cast<double>(QelGetAllocCount() - before) / static_cast<double>(state.iterations());
  std::vector<GraphicSlot> copy(s.slots.size());
  const double self = Seconds(5000, [&] { Frame(*s.ctx); });
  const double peer = Seconds(5000, [&] { CopySlots(s.slots, copy); });
  state.counters["vs_peer"] = self / peer;
  AdvAnimeFreeAll(*s.ctx);
}
BENCHMARK(BM_Frame128Programs3Nodes)->Unit(benchmark::kMicrosecond);

void BM_PeerCopy128Slots(benchmark::State& state) {
  Stage& s = TheStage();
  std::vector<GraphicSlot> copy(s.slots.size());
  for (auto _ : state) CopySlots(s.slots, copy);
}
BENCHMARK(BM_PeerCopy128Slots)->Unit(benchmark::kMicrosecond);

void LoadAndFree(Stage& s) { AdvAnimeFree(AdvAnimeLoad(*s.ctx, *s.slots[0], "BIG")); }

void ReadFileAlone() {
  QelFileInfo info{};
  HANDLE h = QelFileCreate("BIG.ani", &info);
  std::vector<u8> buf(info.size);
  DWORD got = 0;
  ReadFile(h, buf.data(), info.size, &got, nullptr);
  CloseHandle(h);
  benchmark::DoNotOptimize(buf.data());
}

void BM_Load1KProgram(benchmark::State& state) {
  Stage& s = TheStage();
  if (s.ctx == nullptr) return state.SkipWithError("no stage");
  for (auto _ : state) LoadAndFree(s);
  const double self = Seconds(2000, [&] { LoadAndFree(s); });
  const double peer = Seconds(2000, ReadFileAlone);
  state.counters["vs_peer"] = self / peer;
}
BENCHMARK(BM_Load1KProgram)->Unit(benchmark::kMicrosecond);

void BM_PeerRead1KFile(benchmark::State& state) {
  TheStage();
  for (auto _ : state) ReadFileAlone();
}
BENCHMARK(BM_PeerRead1KFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
