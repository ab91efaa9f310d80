// One frame of a message's reveal: the apply step over a 1280 x 200 text
// sprite half way through a line-ordered reveal, beside a memcpy of the
// sprite's pixels, timed alternately within each iteration so that both see
// the same machine load.  Aim: the apply within 0.3 ms; "ratio" is apply /
// memcpy.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "text/text_reveal.h"

namespace {

constexpr i32 kW = 1280, kH = 200;
constexpr std::size_t kPixels = static_cast<std::size_t>(kW) * kH;

void BM_RevealApplyFrame(benchmark::State& state) {
  QelStartParams params;
  QelDefaultCreate(&params);
  if (!QelInit(&params)) {
    state.SkipWithError("QelInit failed");
    return;
  }
  const u32 render = QelRenderInit();
  QelRenderSetActive(render);
  const u32 sprite = QelSpriteCreate(render, kW, kH, 0);
  {
    i32 pitch = 0;
    u32* p = QelSpriteLock(sprite, &pitch, nullptr);
    u32 seed = 12345u;
    for (std::size_t i = 0; i < kPixels; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = seed;
    }
    QelSpriteUnlock(sprite);
  }
  g_textRevealMode = TextRevealMode{0, 1, 0};
  TextRevealBuffer buffer{};
  AdvTextRevealBufferAlloc(kW - 8, kH, 24, 0, buffer);  // rows of exactly the sprite's width
  buffer.band = 32;
  AdvTextRevealCapture(sprite, buffer);
  const u32 half = buffer.width * (kH / buffer.band) / 2;

  std::vector<u32> src(kPixels, 0x80808080u), dst(kPixels);
  using Clock = std::chrono::steady_clock;
  double copyMs = 0, applyMs = 0;
  u32 step = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(dst.data(), src.data(), kPixels * 4);
    benchmark::DoNotOptimize(dst.data());
    const auto t1 = Clock::now();
    AdvTextRevealApply(sprite, buffer, half + (step++ & 63));
    const auto t2 = Clock::now();
    copyMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    applyMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["memcpy_ms"] = copyMs / n;
  state.counters["apply_ms"] = applyMs / n;
  state.counters["ratio"] = copyMs > 0 ? applyMs / copyMs : 0;
  state.counters["of_budget"] = applyMs / n / 0.3;  // the 0.3 ms aim: at most 1

  AdvTextRevealBufferFree(buffer);
  QelSpriteRelease(render, sprite);
  QelRenderUninit(render);
  QelUninit();
}
BENCHMARK(BM_RevealApplyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
