// A save of a 300 KB snapshot through the save command (temporary file,
// checked writes, flush, rename, folder flush) and a read of the slot back,
// next to a plain write and read of the same bytes on the same disk.  Aim: a
// save within 2x of the plain write with its flush, and never more than one
// frame's worth of hitch (30 ms) on an SSD.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/startup_values.h"
#include "platform/win32/late_close.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "save/save_files.h"
#include "save/snapshot.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSnapshotBytes = 300000;

struct SaveFolder {
  std::string root, save;
  std::unique_ptr<GameTaskData> task;
  SaveFolder() {
    std::string pattern = (fs::temp_directory_path() / "adv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    save = root + "/game/save";
    fs::create_directories(save);
    win32::OsConfig os;
    os.gameFolder = root + "/game";
    os.homeRoot = root;
    os.tempRoot = root;
    if (!win32::OsInit(os)) return;
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", win32::OsProgramFolder().c_str());
    win32::OsSetScriptRoots(SaveFolderPath);
    task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    GameContext& ctx = task->ctx;
    AdvSaveBuffersCreate(ctx);
    SaveState& s = ctx.save;
    for (std::size_t i = 0; i < kSnapshotBytes; ++i) s.saveBuffer[i] = static_cast<u8>(i * 131);
    const u32 header[] = {s.thumbnailWidth, s.thumbnailHeight, s.thumbnailSize};
    for (u32 k = 0; k < 3; ++k)
      for (u32 b = 0; b < 4; ++b) s.saveBuffer[4116 + 4 * k + b] = static_cast<u8>(header[k] >> (8 * b));
    s.snapshotLength = static_cast<u32>(kSnapshotBytes);
    s.position = s.snapshotLength;
    s.snapshotValid = 1;
  }
  ~SaveFolder() {
    if (task) {
      AdvSaveBuffersFree(task->ctx);
      AdvGameTaskDataSet(nullptr);
    }
    win32::OsShutdown();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  bool ok() const { return task != nullptr; }
  const u8* bytes() const { return task->ctx.save.saveBuffer; }
};

void BM_SaveCommandWrite(benchmark::State& state) {
  SaveFolder f;
  if (!f.ok()) return state.SkipWithError("no save folder");
  GameContext& ctx = f.task->ctx;
  const CommandHandler save = BenchCommand("save");
  for (auto _ : state) {
    ctx.memory.stackCount = 0;
    AdvStackPush(ctx, 0);  // set last
    AdvStackPush(ctx, 3);  // slot
    save(ctx);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSnapshotBytes));
}
BENCHMARK(BM_SaveCommandWrite)->Unit(benchmark::kMillisecond);

// The same bytes written in place, with (1) and without (0) a flush.
void BM_PlainWrite(benchmark::State& state) {
  SaveFolder f;
  if (!f.ok()) return state.SkipWithError("no save folder");
  const std::string path = f.save + "/plain.dat";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(fd, f.bytes(), kSnapshotBytes) != static_cast<ssize_t>(kSnapshotBytes)) state.SkipWithError("write");
    if (state.range(0) != 0) ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSnapshotBytes));
}
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The save and the plain write with its flush of the same bytes, one after
// the other in every iteration, so that the ratio is taken under the same
// load of the disk.  Aim: save_over_plain <= 2.  The old file the save
// replaced is let go off the save's path (the late closer); that is waited
// for between the two, untimed, so that it never slows the plain write.
void BM_SaveOverPlainWrite(benchmark::State& state) {
  SaveFolder f;
  if (!f.ok()) return state.SkipWithError("no save folder");
  GameContext& ctx = f.task->ctx;
  const CommandHandler save = BenchCommand("save");
  const std::string path = f.save + "/plain.dat";
  using Clock = std::chrono::steady_clock;
  Clock::duration saving{}, plain{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ctx.memory.stackCount = 0;
    AdvStackPush(ctx, 0);  // set last
    AdvStackPush(ctx, 3);  // slot
    save(ctx);
    const auto t1 = Clock::now();
    if (!win32::detail::LateCloseDrain(1000)) state.SkipWithError("late close");
    const auto t1b = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(fd, f.bytes(), kSnapshotBytes) != static_cast<ssize_t>(kSnapshotBytes)) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    const auto t2 = Clock::now();
    saving += t1 - t0;
    plain += t2 - t1b;
  }
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["save_ms"] = ms(saving);
  state.counters["plain_ms"] = ms(plain);
  state.counters["save_over_plain"] = ms(saving) / ms(plain);
}
BENCHMARK(BM_SaveOverPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_SlotRead(benchmark::State& state) {
  SaveFolder f;
  if (!f.ok()) return state.SkipWithError("no save folder");
  GameContext& ctx = f.task->ctx;
  ctx.memory.stackCount = 0;
  AdvStackPush(ctx, 0);
  AdvStackPush(ctx, 3);
  BenchCommand("save")(ctx);
  std::vector<u8> out;
  for (auto _ : state) {
    if (!AdvSaveSlotReadAll(3, out)) state.SkipWithError("read");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSnapshotBytes));
}
BENCHMARK(BM_SlotRead)->Unit(benchmark::kMicrosecond);

void BM_PlainRead(benchmark::State& state) {
  SaveFolder f;
  if (!f.ok()) return state.SkipWithError("no save folder");
  const std::string path = f.save + "/plain.dat";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(fd, f.bytes(), kSnapshotBytes) != static_cast<ssize_t>(kSnapshotBytes)) state.SkipWithError("write");
    ::close(fd);
  }
  std::vector<u8> out;
  for (auto _ : state) {
    out.assign(kSnapshotBytes, 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (::read(fd, out.data(), kSnapshotBytes) != static_cast<ssize_t>(kSnapshotBytes)) state.SkipWithError("read");
    ::close(fd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSnapshotBytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
