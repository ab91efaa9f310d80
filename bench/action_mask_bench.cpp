// One frame of a 1920 x 1080 mask wipe (the kind's update: three locks and
// the alpha of every pixel of the picture rewritten) beside a memcpy of the
// same pixels, timed alternately within each iteration so that both see the
// same machine load.  Aim: the wipe within 2 ms; "ratio" is wipe / memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/game_context.h"
#include "graphics/action_kinds.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

namespace {

constexpr i32 kW = 1920, kH = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kW) * kH;

void Fill(u32 sprite, u32 seed) {
  i32 pitch = 0, rows = 0;
  u32* p = QelSpriteLock(sprite, &pitch, &rows);
  for (std::size_t i = 0; i < kPixels; ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = seed;
  }
  QelSpriteUnlock(sprite);
}

void BM_MaskWipeFrame(benchmark::State& state) {
  AdvGraphicSlotPoolReset();
  const u32 render = QelRenderInit();
  QelRenderSetActive(render);
  auto ctx = std::make_unique<GameContext>();
  ctx->callList = QelListCreate();
  for (u32 n = 0; n < 3; ++n) {
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    slot->sprite = QelSpriteCreate(render, kW, kH, 0);
    Fill(slot->sprite, 12345u + n);
  }
  ActionStep step{};
  step.word[0] = 0;  // from: layer 0, mask: layer 1, to: layer 2
  step.word[1] = 1;
  step.word[2] = 2;
  step.word[kActionStepKind] = 20;
  step.word[kActionStepDuration] = 0;  // p = 1: the level at its top
  const ActionKindTable& table = AdvActionKindTable();
  void* wipe = table.start[20](*ctx, step);
  if (wipe == nullptr) {
    state.SkipWithError("the wipe did not start");
    return;
  }
  std::vector<u32> src(kPixels, 0x80808080u), dst(kPixels);

  using Clock = std::chrono::steady_clock;
  double copyMs = 0, wipeMs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(dst.data(), src.data(), kPixels * 4);
    benchmark::DoNotOptimize(dst.data());
    const auto t1 = Clock::now();
    table.update[20](*ctx, wipe);
    const auto t2 = Clock::now();
    copyMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    wipeMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["memcpy_ms"] = copyMs / n;
  state.counters["wipe_ms"] = wipeMs / n;
  state.counters["ratio"] = copyMs > 0 ? wipeMs / copyMs : 0;
  state.counters["of_budget"] = wipeMs / n / 2.0;  // the 2 ms aim: at most 1

  table.end[20](*ctx, wipe, 1);
  AdvGraphicSlotPoolReset();
  QelListRelease(ctx->callList);
  QelRenderUninit(render);
}
BENCHMARK(BM_MaskWipeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
