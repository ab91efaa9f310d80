// Frames per second of an idle game on the headless loop: the main script
// held at a script point, as at a message waiting for a click, every later
// subsystem's step still empty.  Fast-forward must never be limited by the
// frame driver: aim for 100,000 frames/s or more.  Also the full reset a new
// game and every load pay.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/startup_values.h"
#include "game/game_install.h"
#include "game/main_task.h"
#include "game/script_reset.h"
#include "platform/byte_io.h"
#include "platform/qel/qel.h"
#include "platform/win32/paths.h"
#include "bench_qel_run.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for a message: holds the script at the position after it.
u32 Hold(GameContext& ctx) noexcept {
  AdvScriptPointPush(ctx);
  ctx.run.yield.store(1);
  return 1;
}
constexpr u32 kHoldCategory = 2;
constexpr u32 kHoldIndex = 0;

void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<u8> Words(std::initializer_list<u32> words) {
  adv::ByteWriter w;
  for (u32 x : words) w.u32(x);
  return w.take();
}

// "Sv20", then: op_call (hold), end.
struct IdleGame {
  std::string root;
  IdleGame() {
    std::string pattern = (fs::temp_directory_path() / "adv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    const std::string game = root + "/game";
    fs::create_directories(game + "/save");
    WriteFile(game + "/Script.src", Words({0x30327653, 0x12345678, 12, 0x00010017, kHoldCategory << 16 | kHoldIndex,
                                           0, 0x00010015}));
    const std::vector<u8> header(16, 0);
    for (const char* name : {"File.dat", "Text.dat", "Mem.dat", "Point.dat"}) WriteFile(game + "/" + name, header);
    win32::OsConfig os;
    os.gameFolder = game;
    os.homeRoot = root;
    os.tempRoot = root;
    if (!win32::OsInit(os)) root.clear();
  }
  ~IdleGame() {
    win32::OsShutdown();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

benchmark::State* g_state = nullptr;

// After the main task: frames count once the script is held.
void Step(void*) {
  const GameTaskData* task = AdvGameTaskDataGet();
  if (task == nullptr || task->ctx.run.pointCount == 0) return;
  if (!g_state->KeepRunning()) QelEnd();
}

u32 Start() {
  if (AdvStartTaskCreate() == 0) return 0;
  void* data = nullptr;
  return QelTaskCreate(Step, nullptr, 16, &data, 2, 0, "bench") != 0 ? 1 : 0;
}

void BM_IdleGameFrame(benchmark::State& state) {
  IdleGame game;
  if (game.root.empty()) {
    state.SkipWithError("cannot make the game folder");
    return;
  }
  // The game's commands first, so that the stand-in is not replaced when the
  // game starts.
  AdvGameInstall();
  const CommandHandler previous = AdvCommandGet(kHoldCategory, kHoldIndex);
  AdvCommandRegister(kHoldCategory, kHoldIndex, Hold);
  qel::SetKeepTraces(false);
  g_state = &state;
  if (!BenchQelRun(state, Start)) return;
  QelUninit();
  AdvCommandRegister(kHoldCategory, kHoldIndex, previous);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleGameFrame);

void BM_AdvScriptReset(benchmark::State& state) {
  auto task = std::make_unique<GameTaskData>();
  GameContext& ctx = task->ctx;
  ctx.callList = QelListCreate();
  for (auto _ : state) {
    AdvScriptReset(ctx);
    benchmark::DoNotOptimize(ctx.memory.UserMemory[0]);
  }
  QelListRelease(ctx.callList);
}
BENCHMARK(BM_AdvScriptReset);

}  // namespace

BENCHMARK_MAIN();
