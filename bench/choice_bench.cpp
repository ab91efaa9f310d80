// end_select runs every frame while a choice waits: with 15 items it tests
// each item's base sprite under the mouse and sets both sprites' colours and
// the base's cell.  A frame of it should stay within 10 us.  Beside it, in
// the same run, the bare platform cost it cannot avoid: 15 sprite hit tests
// on the same sprites; "vs_hits" is end_select's time over theirs.  The
// mouse rests on one item, so one item takes the hover look each frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_commands.h"
#include "core/game_task.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

namespace {

constexpr i32 kItems = 15;

// A game context with a waiting choice of 15 enabled items, as select
// leaves it.
struct ChoiceFixture {
  bool ok = false;
  u32 render = 0;
  std::unique_ptr<GameTaskData> task;

  ChoiceFixture() {
    QelStartParams params;
    QelDefaultCreate(&params);
    if (!QelInit(&params)) return;
    render = QelRenderInit();
    QelRenderSetActive(render);
    task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    SelectState& s = task->ctx.select;
    s.shown = 1;
    s.count = kItems;
    s.cursor = -1;
    s.normalColour = 0xFF404040u;
    s.hoverColour = 0xFFFF0000u;
    for (i32 i = 0; i < kItems; ++i) {
      const u32 base = QelSpriteCreate(render, 200, 96, 100);
      QelSpriteSetOffsetRect(base, 200, 32);
      QelSpriteRectSetPos(base, 0, 0);
      QelSpriteSetPos(base, 40.0f, static_cast<float>(20 + 34 * i), 0);
      QelSpriteViewCtrl(base, 1);
      const u32 text = QelSpriteCreate(render, 120, 24, 99);
      QelSpriteSetPos(text, 80.0f, static_cast<float>(24 + 34 * i), 0);
      QelSpriteViewCtrl(text, 1);
      s.baseSprites[i] = base;
      s.textSprites[i] = text;
      s.flags[i] = 3;
    }
    // The mouse rests on item 7, as while the player reads the items.
    qel::InputFrame input;
    input.mouseX = 140;
    input.mouseY = 20 + 34 * 7 + 16;
    qel::InputSample(input, 0);
    ok = true;
  }
  ~ChoiceFixture() {
    if (!ok) return;
    const SelectState& s = task->ctx.select;
    for (i32 i = 0; i < kItems; ++i) {
      QelSpriteRelease(render, s.baseSprites[i]);
      QelSpriteRelease(render, s.textSprites[i]);
    }
    AdvGameTaskDataSet(nullptr);
    task.reset();
    QelRenderUninit(render);
    QelUninit();
  }
};

// The peer: one hit test per item, nothing else.
u32 HitAll(const SelectState& s, i32 x, i32 y) {
  u32 hits = 0;
  for (i32 i = 0; i < kItems; ++i) hits += QelSpriteHit(s.baseSprites[i], x, y, 0) != 0 ? 1 : 0;
  return hits;
}

void BM_EndSelect15Items(benchmark::State& state) {
  ChoiceFixture f;
  if (!f.ok) {
    state.SkipWithError("QelInit failed");
    return;
  }
  GameContext& ctx = f.task->ctx;
  const CommandHandler endSelect = BenchCommand("end_select");
  const i32 x = QelInputGetMouseX(), y = QelInputGetMouseY();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ctx.run.pc = 24;  // the position after its op_call; it moves back 12
    benchmark::DoNotOptimize(endSelect(ctx));
  }
  const double frame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  // The peer, as many times, in this run.
  const auto peerStart = std::chrono::steady_clock::now();
  for (benchmark::IterationCount n = 0; n < state.iterations(); ++n) benchmark::DoNotOptimize(HitAll(ctx.select, x, y));
  const double peer =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count() / state.iterations();
  state.counters["vs_hits"] = frame / peer;
  state.counters["item_hovered"] = static_cast<double>(ctx.select.keyState & 0xFF) - 1;
  // A frame's time over its 10 us budget: at most 1.
  state.counters["of_budget"] = frame / 10e-6;
}
BENCHMARK(BM_EndSelect15Items)->Unit(benchmark::kMicrosecond);

void BM_SpriteHit15(benchmark::State& state) {
  ChoiceFixture f;
  if (!f.ok) {
    state.SkipWithError("QelInit failed");
    return;
  }
  const i32 x = QelInputGetMouseX(), y = QelInputGetMouseY();
  for (auto _ : state) benchmark::DoNotOptimize(HitAll(f.task->ctx.select, x, y));
}
BENCHMARK(BM_SpriteHit15)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
