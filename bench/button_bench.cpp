// The engine asks every button group for its report each frame: 16 objects
// of 128 shown sprites.  With nothing reacting (the mouse outside or over
// nothing) the whole engine task has 10 us a frame.  Each iteration is one
// headless frame; only the 16 reports are timed, and beside them, in the
// same frame, the peer: one plain QelSpriteHit per sprite at the same point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "platform/qel/qel.h"
#include "platform/qel/qel_button.h"
#include "bench_qel_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 kObjects = 16;
constexpr u32 kSprites = 128;
// 64 columns of 10 x 8 sprites every 12 x 10 pixels: 2048 sprites over
// 768 x 320 pixels, with two-pixel gaps between them.
constexpr i32 kColumns = 64;

enum Where { kOutside = 0, kOverNothing = 1, kOverOne = 2 };

struct Run {
  benchmark::State* state = nullptr;
  Where where = kOutside;
  u32 render = 0;
  std::vector<u32> objects;
  std::vector<u32> sprites;
  i32 x = -1, y = -1;
  double reportNs = 0, peerNs = 0;
  u32 hovered = 0;
};

Run* g_run;

void Exec(void*) {
  Run& r = *g_run;
  if (!r.state->KeepRunning()) {
    QelEnd();
    return;
  }
  const Clock::time_point t0 = Clock::now();
  u32 seen = 0;
  for (u32 obj : r.objects) {
    QelButtonReaction reaction;
    QelButtonGetReaction(obj, &reaction);
    seen |= reaction.underMouse;
  }
  const Clock::time_point t1 = Clock::now();
  u32 hits = 0;
  for (u32 sprite : r.sprites) hits += QelSpriteHit(sprite, r.x, r.y, 1);
  const Clock::time_point t2 = Clock::now();
  benchmark::DoNotOptimize(hits);
  r.hovered = seen;
  const double report = std::chrono::duration<double, std::nano>(t1 - t0).count();
  r.reportNs += report;
  r.peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  r.state->SetIterationTime(report * 1e-9);
}

u32 Start() {
  Run& r = *g_run;
  r.render = QelRenderInit();
  QelRenderSetActive(r.render);
  for (u32 o = 0; o < kObjects; ++o) {
    const u32 obj = QelButtonCreateEx(0, 0, 0);
    r.objects.push_back(obj);
    for (u32 i = 0; i < kSprites; ++i) {
      const i32 n = static_cast<i32>(o * kSprites + i);
      const u32 s = QelSpriteCreate(r.render, 10, 24, 0);  // three cells of 10 x 8
      QelSpritePaint(s, nullptr, 0xFFFFFFFF);
      const QelRect cell{0, 0, 10, 8};
      QelSpriteSetRect(s, &cell);
      QelSpriteSetPos(s, static_cast<float>(n % kColumns * 12), static_cast<float>(n / kColumns * 10), 0);
      QelSpriteViewCtrl(s, 1);
      QelButtonEntry(obj, s);
      r.sprites.push_back(s);
    }
  }
  // In a gap amid the sprites, or on one of them.
  if (r.where == kOverNothing) r.x = 12 * 30 + 11, r.y = 10 * 15 + 9;
  if (r.where == kOverOne) r.x = 12 * 30 + 5, r.y = 10 * 15 + 4;
  if (r.where != kOutside) QelCursorSetPos(r.x, r.y);
  void* data = nullptr;
  return QelTaskCreate(Exec, nullptr, 16, &data, 1, 0, "bench") != 0 ? 1 : 0;
}

void BM_ButtonReports16x128(benchmark::State& state) {
  Run run;
  run.state = &state;
  run.where = static_cast<Where>(state.range(0));
  g_run = &run;
  if (!BenchQelRun(state, Start)) return;
  QelRenderUninit(run.render);
  QelUninit();
  if (run.where == kOverOne && run.hovered == 0) state.SkipWithError("the mouse is over no sprite");
  if (run.where != kOverOne && run.hovered != 0) state.SkipWithError("the mouse is over a sprite");
  const double frames = static_cast<double>(state.iterations());
  state.counters["ns_per_frame"] = run.reportNs / frames;
  state.counters["peer_ns"] = run.peerNs / frames;
  // The 16 reports against 2048 single hit tests: below 1 is faster.
  state.counters["of_peer"] = run.reportNs / run.peerNs;
  state.counters["of_budget"] = run.reportNs / frames / 10e3;
}
BENCHMARK(BM_ButtonReports16x128)
    ->ArgName("mouse")
    ->Arg(kOutside)
    ->Arg(kOverNothing)
    ->Arg(kOverOne)
    ->UseManualTime()
    // Fixed: the untimed peer and frame loop cost far more than the reports.
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
