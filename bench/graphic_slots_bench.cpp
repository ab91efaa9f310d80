// The slot sync runs every frame over every live slot: with all 2192 slots
// live (a full screen of buttons) it must stay within 100 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/game_context.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

namespace {

void BM_SyncAllSlots(benchmark::State& state) {
  AdvGraphicSlotPoolReset();
  const u32 render = QelRenderInit();
  QelRenderSetActive(render);
  auto ctx = std::make_unique<GameContext>();
  ctx->callList = QelListCreate();
  auto alloc = [&](GraphicSlotKind kind, u32 count) {
    for (u32 n = 0; n < count; ++n) {
      GraphicSlot* s = AdvGraphicSlotAlloc(*ctx, kind, n);
      s->sprite = QelSpriteCreate(render, 16, 16, 0);
      s->pos[0] = static_cast<i32>(n);
      s->rectOn = n & 1;
      s->rect[2] = s->rect[3] = 8;
    }
  };
  alloc(GraphicSlotKind::System, kSystemSlotCount);
  alloc(GraphicSlotKind::Layer, kLayerSlotCount);
  alloc(GraphicSlotKind::Button, kButtonGroupCount * kButtonItemCount);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    AdvGraphicSlotFrameOffsetClear(*ctx);
    AdvGraphicSlotSyncAll(*ctx);
  }
  state.counters["slots"] = kGraphicSlotCount;
  // A frame's time over its 100 us budget: at most 1.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["of_budget"] = seconds / static_cast<double>(state.iterations()) / 100e-6;
  AdvGraphicSlotPoolReset();
  QelListRelease(ctx->callList);
  QelRenderUninit(render);
}
BENCHMARK(BM_SyncAllSlots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
