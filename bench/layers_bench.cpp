// A 1280 x 720 frame of 64 visible full-screen layers during the cross-fade
// that `run` starts, beside copying as many pictures with memcpy in the same
// run.  The layers are set up through the engine (graphic slots, the draw
// queue, `run`); "from" is the presented frame of the same 64 layers, so a
// frame composes both scenes and mixes them.  Also the cost of the
// full-screen effect alone: blending the presented frame into one composed
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_commands.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/backend/backend.h"
#include "platform/qel/compositor.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_effect.h"
#include "platform/qel/qel_sprite_store.h"

namespace {

constexpr i32 kW = 1280, kH = 720, kLayers = 64;
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;
constexpr u32 kEffectMs = 1000000;  // long enough never to end while measured

u32 Threads() { return std::min(8u, std::max(1u, std::thread::hardware_concurrency())); }

// Every pixel really blends (alpha 40..239), or every pixel is opaque.
void Fill(u32 sprite, int seed, bool opaque = false) {
  i32 pitch = 0, rows = 0;
  u32* p = QelSpriteLock(sprite, &pitch, &rows);
  for (i32 y = 0; y < rows; ++y)
    for (i32 x = 0; x < kW; ++x) {
      const u32 a = opaque ? 255u : static_cast<u32>(40 + (x + y + seed * 13) % 200);
      p[static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(x)] =
          a << 24 | static_cast<u32>((x * 3 + seed * 17) & 255) << 16 | static_cast<u32>((y * 5 + seed) & 255) << 8 |
          static_cast<u32>((x ^ y) & 255);
    }
  QelSpriteUnlock(sprite);
}

// QEL headless at 1280 x 720 with one game context, for the whole run.
struct Stage {
  GameContext* ctx = nullptr;
  u32 render = 0;
  std::vector<std::vector<u32>> copies;  // the memcpy baseline's pictures

  Stage() {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = kW;
    params.screenH = kH;
    QelInit(&params);
    qel::SetKeepTraces(false);
    ScreenWidth = kW;
    ScreenHeight = kH;
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = new GameContext{};
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx);
  }

  // Layers 0..63, each a full-screen picture queued to be shown.
  void SetLayers() {
    for (i32 n = 0; n < kLayers; ++n) {
      GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, static_cast<u32>(n));
      slot->sprite = QelSpriteCreate(render, kW, kH, AdvLayerPriority(*ctx, n));
      Fill(slot->sprite, n);
      ctx->layers[n].slot = slot;
      AdvDrawQueuePush(*ctx, kDrawQueueShowSet, static_cast<u32>(n));
    }
  }

  // `run` with a cross-fade, its clock moved to the middle of the effect.
  void Run() {
    AdvStackPush(*ctx, 0);  // param
    AdvStackPush(*ctx, static_cast<i32>(kEffectMs));
    AdvStackPush(*ctx, 0);  // no: cross-fade
    static const CommandHandler run = BenchCommand("run");
    run(*ctx);
    qel::ActiveBackend()->advance(kEffectMs / 2);
    qel::TimeSampleFrame();
  }

  void Present() { qel::effect::FramePresented(); }

  void Clear() {
    AdvDrawQueueFlush(*ctx);
    for (LayerRecord& r : ctx->layers) {
      AdvGraphicSlotRelease(r.slot);
      r.slot = nullptr;
    }
    QelEffectEx(0, 0, 0, 0);  // ends a running effect
    Present();
  }
};

Stage& TheStage() {
  static Stage stage;
  return stage;
}

// One engine frame as the frame function ends it: every slot handed to its
// sprite, then the composed frame (the effect blended in).  With an opaque
// front picture the 64 layers behind it are hidden in the new scene.
void Frames(benchmark::State& state, u32 threads, bool opaqueFront = false) {
  Stage& s = TheStage();
  s.SetLayers();
  AdvDrawQueueFlush(*s.ctx);
  s.Present();
  // The script sets one more picture in front and runs the cross-fade.
  GraphicSlot* top = AdvGraphicSlotAlloc(*s.ctx, GraphicSlotKind::Layer, kLayers);
  top->sprite = QelSpriteCreate(s.render, kW, kH, AdvLayerPriority(*s.ctx, kLayers));
  Fill(top->sprite, kLayers, opaqueFront);
  s.ctx->layers[kLayers].slot = top;
  AdvDrawQueuePush(*s.ctx, kDrawQueueShowSet, static_cast<u32>(kLayers));
  s.Run();
  if (QelEffectIs() == 0) state.SkipWithError("the effect did not start");
  qel::compose::SetThreadLimit(threads);
  qel::Frame frame;
  for (auto _ : state) {
    AdvGraphicSlotSyncAll(*s.ctx);
    qel::ComposeInto(frame);
    benchmark::DoNotOptimize(frame.rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kLayers * static_cast<i64>(kFrameBytes));
  state.counters["threads"] = threads;
  s.Clear();
}

void BM_CrossFade64Layers(benchmark::State& state) { Frames(state, Threads()); }
BENCHMARK(BM_CrossFade64Layers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossFade64LayersOneThread(benchmark::State& state) { Frames(state, 1); }
BENCHMARK(BM_CrossFade64LayersOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Aim: at most 8 ms on 8 threads.
void BM_CrossFade64LayersOpaqueFront(benchmark::State& state) { Frames(state, Threads(), true); }
BENCHMARK(BM_CrossFade64LayersOpaqueFront)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: 64 full-screen pictures copied into one frame buffer.
void BM_Memcpy64Frames(benchmark::State& state) {
  Stage& s = TheStage();
  if (s.copies.empty()) {
    s.copies.resize(kLayers);
    for (int n = 0; n < kLayers; ++n) s.copies[static_cast<std::size_t>(n)].assign(std::size_t{kW} * kH, 0x80000000u + static_cast<u32>(n));
  }
  std::vector<u8> frame(kFrameBytes);
  for (auto _ : state) {
    for (const auto& c : s.copies) {
      std::memcpy(frame.data(), c.data(), kFrameBytes);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kLayers * static_cast<i64>(kFrameBytes));
  s.copies.clear();
  s.copies.shrink_to_fit();
}
BENCHMARK(BM_Memcpy64Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full-screen effect alone: "from" (one full-screen picture) composed and
// mixed into a frame, per frame.
void EffectMix(benchmark::State& state, u32 threads) {
  Stage& s = TheStage();
  u32 from = QelSpriteCreate(s.render, kW, kH, 5000);
  Fill(from, 1);
  QelSpriteViewCtrl(from, 1);
  s.Present();
  QelSpriteViewCtrl(from, 0);
  AdvStackPush(*s.ctx, 0);
  AdvStackPush(*s.ctx, static_cast<i32>(kEffectMs));
  AdvStackPush(*s.ctx, 0);
  BenchCommand("run")(*s.ctx);
  qel::compose::SetThreadLimit(threads);
  std::vector<u8> frame(kFrameBytes, 0x40);
  const u32 now = QeltimeGetTime() + kEffectMs / 2;
  qel::sprites::Store& store = qel::sprites::S();
  for (auto _ : state) {
    std::lock_guard lk(store.m);
    qel::effect::BlendInto(now, kW, kH, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(kFrameBytes));
  state.counters["threads"] = threads;
  QelSpriteRelease(s.render, from);
  s.Clear();
}

// For comparison: composing that one picture without an effect, which the
// mix above also does for its "from" picture.
void BM_OneLayerFrame(benchmark::State& state) {
  Stage& s = TheStage();
  u32 sprite = QelSpriteCreate(s.render, kW, kH, 5000);
  Fill(sprite, 1);
  QelSpriteViewCtrl(sprite, 1);
  qel::compose::SetThreadLimit(Threads());
  qel::Frame frame;
  for (auto _ : state) {
    qel::ComposeInto(frame);
    benchmark::DoNotOptimize(frame.rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(kFrameBytes));
  QelSpriteRelease(s.render, sprite);
}
BENCHMARK(BM_OneLayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectMix(benchmark::State& state) { EffectMix(state, Threads()); }
BENCHMARK(BM_EffectMix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectMixOneThread(benchmark::State& state) { EffectMix(state, 1); }
BENCHMARK(BM_EffectMixOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
