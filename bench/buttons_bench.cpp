// Script buttons: the per-frame button task over 16 groups of 128 live
// buttons with the mouse over none of them, beside the 16 reaction calls
// to the button objects that it makes (the platform's share, its floor);
// and the snapshot with 512 saved buttons (groups 0..3) beside the same
// snapshot with those groups left out.  Each pair is timed alternately
// within each iteration so both sides see the same machine load; "ratio"
// is the second over the first, "us" the second's mean time.  Aims: the
// task at most 10 us a frame, the snapshot with the buttons at most 0.5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "core/game_context.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "save/snapshot.h"
#include "ui/buttons.h"

namespace {

constexpr i32 kW = 1280, kH = 720;

struct Stage {
  GameContext* ctx = nullptr;

  Stage() {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = kW;
    params.screenH = kH;
    QelInit(&params);
    ScreenWidth = kW;
    ScreenHeight = kH;
    const u32 render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = new GameContext{};
    GameContext& c = *ctx;
    c.callList = QelListCreate();
    AdvScriptMemoryViewsSet(c.memory);
    AdvGameContextSet(&c);
    if (!AdvSaveBuffersCreate(c)) std::abort();
    c.run.base = 12;
    c.run.size = 0x100000;
    c.save.resumePc = 12;
    c.save.afterLoadLabel = -1;
    c.save.thumbnailOn = 0;
    // Every button shown, in a grid well away from the mouse's corner.
    for (u32 g = 0; g < kButtonGroups; ++g) {
      ButtonGroup& group = c.buttons.groups[g];
      group.initialised = 1;
      group.object = QelButtonCreateEx(0, 0, 0);
      for (i32& style : group.styleButtons) style = -1;
      for (u32 n = 0; n < kButtonsPerGroup; ++n) {
        GraphicSlot* slot = AdvGraphicSlotAlloc(c, GraphicSlotKind::Button, g * kButtonsPerGroup + n);
        slot->sprite = QelSpriteCreate(render, 8, 24, 5000 - static_cast<i32>(n));
        slot->picture = 1 + n;
        slot->pos[0] = 200 + static_cast<i32>(n % 64) * 16;
        slot->pos[1] = 100 + static_cast<i32>(g * 2 + n / 64) * 30;
        QelSpriteSetPos(slot->sprite, static_cast<float>(slot->pos[0]), static_cast<float>(slot->pos[1]), 0);
        QelSpriteViewCtrl(slot->sprite, 1);
        QelButtonEntry(group.object, slot->sprite);
        group.buttons[n] = ButtonSlot{slot, 100, 200, 300, 0, 0, 0, 0};
      }
    }
  }
};

Stage& TheStage() {
  static Stage s;
  return s;
}

// Runs a then b once per iteration; reports b's mean time and b / a.
void Pair(benchmark::State& state, const std::function<void()>& a, const std::function<void()>& b) {
  double ta = 0, tb = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    a();
    const auto t1 = std::chrono::steady_clock::now();
    b();
    const auto t2 = std::chrono::steady_clock::now();
    ta += std::chrono::duration<double, std::micro>(t1 - t0).count();
    tb += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["us"] = tb / n;
  state.counters["floor_us"] = ta / n;
  state.counters["ratio"] = ta > 0 ? tb / ta : 0;
}

// A new frame for the button objects: the clock moves on and the input is
// sampled again, with the mouse over nothing.
void NextFrame() {
  qel::ActiveBackend()->advance(16);
  qel::TimeSampleFrame();
}

void BM_ButtonTaskNoReaction(benchmark::State& state) {
  Stage& stage = TheStage();
  GameContext& c = *stage.ctx;
  u32 fired = 0;
  Pair(
      state,
      [&] {
        NextFrame();
        QelButtonReaction r{};
        for (const ButtonGroup& g : c.buttons.groups) fired += QelButtonGetReaction(g.object, &r);
      },
      [&] {
        NextFrame();
        fired += AdvButtonTask(c);
      });
  if (fired != 0) state.SkipWithError("a button reacted");
}

void BM_SnapshotWith512Buttons(benchmark::State& state) {
  Stage& stage = TheStage();
  GameContext& c = *stage.ctx;
  auto write = [&](u32 saved) {
    for (u32 g = 0; g < 4; ++g) c.buttons.groups[g].initialised = saved;
    c.save.position = 0;
    AdvSnapshotWrite(c);
    benchmark::DoNotOptimize(c.save.position);
    for (u32 g = 0; g < 4; ++g) c.buttons.groups[g].initialised = 1;
  };
  write(1);
  if (c.save.snapshotValid == 0) state.SkipWithError("the snapshot overflowed");
  state.counters["bytes"] = c.save.position;
  Pair(state, [&] { write(0); }, [&] { write(1); });
}

BENCHMARK(BM_ButtonTaskNoReaction);
BENCHMARK(BM_SnapshotWith512Buttons);

}  // namespace

BENCHMARK_MAIN();
