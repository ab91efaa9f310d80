// The script's pixel and placement commands, each timed side by side with a
// peer in the same iteration so both see the same machine load:
//  - sp_gaussblur of a 1280 x 720 layer into another (the logged operation,
//    command and executor) against memcpy of the picture; aim 5 ms.
//  - sp_boxblur and sp_motionblur likewise (aims 15 and 30 ms).
//  - sp_set_pos_ex on a layer with a picture against pushing and popping its
//    four arguments alone; aim 2 us a command.
//  - sp_peek8 through a locked buffer's token against the same pushes and
//    pops; aim 1 us a call.
// "ratio" is the command's time over its peer's.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_commands.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_texture.h"

namespace {

constexpr i32 kW = 1280, kH = 720;
constexpr std::size_t kPixels = std::size_t{kW} * kH;
using Clock = std::chrono::steady_clock;

struct Stage {
  std::unique_ptr<GameContext> ctx;
  u32 render = 0;

  Stage() {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = kW;
    params.screenH = kH;
    QelInit(&params);
    ScreenWidth = kW;
    ScreenHeight = kH;
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx.get());
    AdvLayerResetAll(*ctx);
    for (u32 n = 0; n < 2; ++n) {
      GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
      slot->sprite = QelSpriteCreate(render, kW, kH, 0);
      i32 pitch = 0, rows = 0;
      u32* p = QelSpriteLock(slot->sprite, &pitch, &rows);
      for (std::size_t i = 0; i < kPixels; ++i) p[i] = 0xFF000000u | static_cast<u32>(i * 2654435761u >> 8);
      QelSpriteUnlock(slot->sprite);
      ctx->layers[n].slot = slot;
      ctx->layers[n].pictureSet = 1;
    }
  }
  ~Stage() {
    AdvLayerResetAll(*ctx);
    AdvGameContextSet(nullptr);
    QelListRelease(ctx->callList);
    AdvGraphicSlotPoolReset();
    QelRenderUninit(render);
  }
  u32 Call(CommandHandler h, std::initializer_list<i32> args) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*ctx, *it);
    return h(*ctx);
  }
};

void Blur(benchmark::State& state, const char* command, std::initializer_list<i32> args, double aimMs) {
  Stage stage;
  const CommandHandler h = BenchCommand(command);
  std::vector<u32> src(kPixels, 0x80808080u), dst(kPixels);
  double copyMs = 0, opMs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(dst.data(), src.data(), kPixels * 4);
    benchmark::DoNotOptimize(dst.data());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(stage.Call(h, args));
    const auto t2 = Clock::now();
    copyMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    opMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["memcpy_ms"] = copyMs / n;
  state.counters["op_ms"] = opMs / n;
  state.counters["ratio"] = copyMs > 0 ? opMs / copyMs : 0;
  state.counters["of_budget"] = opMs / n / aimMs;
}

void BM_GaussBlurLayer(benchmark::State& state) { Blur(state, "sp_gaussblur", {1, 0, 8, 0}, 5.0); }
BENCHMARK(BM_GaussBlurLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurLayer(benchmark::State& state) { Blur(state, "sp_boxblur", {1, 0, 12, 12, 3, 0}, 15.0); }
BENCHMARK(BM_BoxBlurLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotionBlurLayer(benchmark::State& state) { Blur(state, "sp_motionblur", {1, 0, 16, 512, 16, 0}, 30.0); }
BENCHMARK(BM_MotionBlurLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thousand calls a sample, against the same pushes and pops alone.
void Small(benchmark::State& state, CommandHandler h, std::initializer_list<i32> args, double aimUs, Stage& stage) {
  constexpr int kCalls = 1000;
  double peerUs = 0, cmdUs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*stage.ctx, *it);
      for (std::size_t k = 0; k < args.size(); ++k) benchmark::DoNotOptimize(AdvStackPop(*stage.ctx));
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(stage.Call(h, args));
    const auto t2 = Clock::now();
    peerUs += std::chrono::duration<double, std::micro>(t1 - t0).count() / kCalls;
    cmdUs += std::chrono::duration<double, std::micro>(t2 - t1).count() / kCalls;
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["peer_us"] = peerUs / n;
  state.counters["command_us"] = cmdUs / n;
  state.counters["ratio"] = peerUs > 0 ? cmdUs / peerUs : 0;
  state.counters["of_budget"] = cmdUs / n / aimUs;
}

void BM_PlacementCommand(benchmark::State& state) {
  Stage stage;
  Small(state, BenchCommand("sp_set_pos_ex"), {0, 10, 20, 30}, 2.0, stage);
}
BENCHMARK(BM_PlacementCommand)->UseRealTime();

void BM_Peek8(benchmark::State& state) {
  Stage stage;
  stage.Call(BenchCommand("sp_lock_ptr"), {0, 10, 11});
  const i32 token = stage.ctx->memory.TempMemory[10];
  Small(state, BenchCommand("sp_peek8"), {0, token, 4000}, 1.0, stage);
  stage.Call(BenchCommand("sp_unlock_ptr"), {0});
}
BENCHMARK(BM_Peek8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
