// Script buttons: the per-frame button task over 16 groups of 128 live
// buttons with the mouse over none of them, beside the 16 reaction calls to
// the button objects that it makes (the platform's share, its floor); and
// the snapshot with 512 saved buttons (groups 0..3) beside the same snapshot
// with those groups left out.  The task runs inside QEL's frame loop, since
// a button object works its report out once per frame: frames alternate
// between the floor and the task.  The snapshots alternate within each
// iteration.  "ratio" is the second over the first, "us" the second's mean
// time.  Aims: the task at most 10 us a frame, the snapshot with the buttons
// at most 0.5 ms.  The check phase of reading the snapshot back is timed the
// same way.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_snapshot_stage.h"
#include "core/game_context.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "save/snapshot.h"
#include "ui/buttons.h"

namespace {

constexpr i32 kW = 640, kH = 480;
constexpr u32 kTaskFrames = 2000;

// What the frame task measures, frame by frame.
struct FrameTimes {
  double floorUs = 0, taskUs = 0;
  u32 frames = 0, fired = 0;
};
FrameTimes g_times;
GameContext* g_ctx = nullptr;

void FrameTask(void*) {
  GameContext& c = *g_ctx;
  const auto t0 = std::chrono::steady_clock::now();
  if (g_times.frames % 2 == 0) {
    QelButtonReaction r{};
    for (const ButtonGroup& g : c.buttons.groups) g_times.fired += QelButtonGetReaction(g.object, &r);
    g_times.floorUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  } else {
    g_times.fired += AdvButtonTask(c);
    g_times.taskUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  if (++g_times.frames >= kTaskFrames) QelEnd();
}
void NoRelease(void*) {}
u32 StartFrames() {
  void* data = nullptr;
  return QelTaskCreate(FrameTask, NoRelease, 4, &data, 1, 0, "button bench") != 0 ? 1 : 0;
}

struct Stage {
  GameContext* ctx = nullptr;

  Stage() {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.frameRate = -1;
    params.start = StartFrames;
    u32 render = 0;
    ctx = BenchSnapshotStage(params, kW, kH, render);
    GameContext& c = *ctx;
    g_ctx = ctx;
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
        slot->sprite = QelSpriteCreate(render, 8, 10, 5000 - static_cast<i32>(n));
        slot->picture = 1 + n;
        slot->pos[0] = 32 + static_cast<i32>(n % 64) * 9;
        slot->pos[1] = 40 + static_cast<i32>(g * 2 + n / 64) * 12;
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

// kTaskFrames frames of the game loop, half of them the floor's.
void BM_ButtonTaskNoReaction(benchmark::State& state) {
  TheStage();
  for (auto _ : state) {
    g_times = FrameTimes{};
    QelRun();
  }
  const double half = g_times.frames / 2.0;
  state.counters["us"] = g_times.taskUs / half;
  state.counters["floor_us"] = g_times.floorUs / half;
  state.counters["ratio"] = g_times.floorUs > 0 ? g_times.taskUs / g_times.floorUs : 0;
  if (g_times.fired != 0) state.SkipWithError("a button reacted");
}

// A snapshot with the 512 saved buttons (groups 0..3 initialised) or
// without them (the groups write their empty form); the groups stay
// initialised after.
void SnapshotWrite(GameContext& c, u32 saved) noexcept {
  for (u32 g = 0; g < 4; ++g) c.buttons.groups[g].initialised = saved;
  c.save.position = 0;
  AdvSnapshotWrite(c);
  for (u32 g = 0; g < 4; ++g) c.buttons.groups[g].initialised = 1;
}

void BM_SnapshotWith512Buttons(benchmark::State& state) {
  Stage& stage = TheStage();
  GameContext& c = *stage.ctx;
  auto write = [&](u32 saved) {
    SnapshotWrite(c, saved);
    benchmark::DoNotOptimize(c.save.position);
  };
  write(1);
  if (c.save.snapshotValid == 0) state.SkipWithError("the snapshot overflowed");
  state.counters["bytes"] = c.save.position;
  Pair(
      state, [&] { write(0); }, [&] { write(1); });
}

// The check phase of reading that snapshot back, beside the same check of
// the snapshot without the buttons.
void BM_SnapshotValidateWith512Buttons(benchmark::State& state) {
  Stage& stage = TheStage();
  GameContext& c = *stage.ctx;
  auto take = [&](u32 saved) {
    SnapshotWrite(c, saved);
    return std::vector<u8>(c.save.saveBuffer, c.save.saveBuffer + c.save.snapshotLength);
  };
  const std::vector<u8> without = take(0), with = take(1);
  if (!AdvSnapshotValidate(c, with)) state.SkipWithError("the snapshot is refused");
  Pair(
      state, [&] { benchmark::DoNotOptimize(AdvSnapshotValidate(c, without)); },
      [&] { benchmark::DoNotOptimize(AdvSnapshotValidate(c, with)); });
}

BENCHMARK(BM_ButtonTaskNoReaction)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotWith512Buttons);
BENCHMARK(BM_SnapshotValidateWith512Buttons);

}  // namespace

BENCHMARK_MAIN();
