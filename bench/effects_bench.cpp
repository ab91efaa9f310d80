// Screen and layer effects.
//
// - A raster wave over a 1280 x 720 layer beside the same layer composed
//   plain, timed alternately in each iteration (aim: at most 2 ms a frame,
//   and the ratio near 1).
// - `snow` with a 64 x 64 PNG (255 particle sprites) with the decoded-picture
//   cache beside the same command with the cache off, which decodes the file
//   255 times (aim: at most 30 ms with the cache).
// - One frame of 255 snow and 127 sakura particles moving (aim: at most
//   30 us), beside writing the same 382 offsets with no effect bookkeeping.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/screen_effects.h"
#include "bench_alternate.h"
#include "platform/qel/compositor.h"
#include "platform/qel/image_codec.h"
#include "platform/qel/qel.h"
#include "platform/win32/paths.h"

namespace {

constexpr i32 kW = 1280, kH = 720;

// Runs a then b once per iteration; each one's mean time and b / a.
template <typename A, typename B>
void Alternate(benchmark::State& state, const char* nameA, A&& a, const char* nameB, B&& b, double scale) {
  const AlternateMeans m = TimeAlternately(state, a, b);
  state.counters[nameA] = m.a * scale;
  state.counters[nameB] = m.b * scale;
  state.counters["ratio"] = m.b / m.a;
}

// ---- the compositor's wave ----------------------------------------------------

void BM_RasterLayerAgainstPlain(benchmark::State& state) {
  std::vector<u32> texture(static_cast<std::size_t>(kW) * kH);
  for (i32 y = 0; y < kH; ++y)
    for (i32 x = 0; x < kW; ++x)
      texture[static_cast<std::size_t>(y) * kW + x] = 0xFF000000u | static_cast<u32>((x * 7) & 255) << 16 |
                                                      static_cast<u32>((y * 3) & 255) << 8 |
                                                      static_cast<u32>((x ^ y) & 255);
  qel::compose::DrawItem plain;
  plain.pixels = texture.data();
  plain.stride = kW;
  plain.rows = kH;
  plain.srcR = kW;
  plain.srcB = kH;
  qel::compose::Place({}, kW, kH, plain);
  qel::compose::DrawItem waved = plain;
  waved.waveAmplitude = 12.0f;
  waved.wavePeriod = 90.0f;
  waved.wavePhase = 0.3f;
  std::vector<qel::compose::DrawItem> a{plain}, b{waved};
  std::vector<u8> frame(static_cast<std::size_t>(kW) * kH * 4);
  qel::compose::SetThreadLimit(static_cast<u32>(state.range(0)));
  Alternate(
      state, "plain_ms", [&] { qel::compose::Compose(a, kW, kH, frame.data()); }, "waved_ms",
      [&] { qel::compose::Compose(b, kW, kH, frame.data()); }, 1e3);
  benchmark::DoNotOptimize(frame.data());
  state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RasterLayerAgainstPlain)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- snow and sakura on a game context ------------------------------------------

struct Stage {
  GameContext* ctx = nullptr;
  CommandHandler snow = nullptr, sakura = nullptr, stop = nullptr;

  Stage() {
    std::string root = (std::filesystem::temp_directory_path() / "adv-effects-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) return;
    win32::OsConfig os;
    os.gameFolder = os.homeRoot = os.tempRoot = root;
    win32::OsInit(os);
    std::vector<u32> flake(64 * 64);
    for (std::size_t i = 0; i < flake.size(); ++i)
      flake[i] = static_cast<u32>((i * 37) & 255) << 24 | 0xFFFFFFu;  // alpha varies: a real PNG to decode
    std::vector<u8> png;
    qel::EncodePng(flake.data(), 64, 64, png);
    std::ofstream(root + "/FLAKE.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::vector<u32> sheet(64 * 512, 0xFFFFC0E0u);
    qel::EncodePng(sheet.data(), 64, 512, png);
    std::ofstream(root + "/PETAL.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = kW;
    params.screenH = kH;
    QelInit(&params);
    qel::SetKeepTraces(false);
    QelRenderSetActive(QelRenderInit());
    ScreenWidth = kW;
    ScreenHeight = kH;
    ctx = new GameContext{};
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx);
    snow = BenchCommand("snow");
    sakura = BenchCommand("sakura");
    stop = BenchCommand("effect_stop");
  }
  // A command with its arguments in pop order.
  u32 Call(CommandHandler fn, std::initializer_list<i32> args) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*ctx, *it);
    return fn(*ctx);
  }
  u32 Name(u32 n, const char* text) {
    std::snprintf(ctx->memory.strings[n], kStringRegisterSize, "%s", text);
    return 0x10000000u | n;
  }
};

Stage& TheStage() {
  static Stage s;
  return s;
}

void BM_SnowStartCachedAgainstDecoding(benchmark::State& state) {
  Stage& s = TheStage();
  if (s.ctx == nullptr || s.snow == nullptr) return state.SkipWithError("no stage");
  const i32 flake = static_cast<i32>(s.Name(0, "FLAKE"));
  // Each start releases the last one's particles first.
  const auto start = [&](bool cached) {
    qel::PictureCacheEnable(cached);
    if (s.Call(s.snow, {flake, 0, 100, 255}) != 1) state.SkipWithError("snow failed");
  };
  start(true);  // the cache holds the picture, as for every snow after the first
  Alternate(
      state, "cached_ms", [&] { start(true); }, "decoding_ms", [&] { start(false); }, 1e3);
  qel::PictureCacheEnable(true);
  AdvEffectReset(*s.ctx);
}
BENCHMARK(BM_SnowStartCachedAgainstDecoding)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The peer: the same 382 QelSpriteSetOffsetPos calls with fixed values.
void BM_ParticleFrame382(benchmark::State& state) {
  Stage& s = TheStage();
  if (s.ctx == nullptr || s.snow == nullptr) return state.SkipWithError("no stage");
  s.Call(s.snow, {static_cast<i32>(s.Name(0, "FLAKE")), 0, 100, 255});
  s.Call(s.sakura, {static_cast<i32>(s.Name(1, "PETAL")), 0, 100, 127});
  std::vector<u32> sprites;
  for (const SnowParticle& p : s.ctx->effects.snow.particles) sprites.push_back(p.sprite);
  for (const SakuraParticle& p : s.ctx->effects.sakura.particles) sprites.push_back(p.fall.sprite);
  i32 k = 0;
  Alternate(
      state, "effects_us", [&] { AdvEffectPoll(*s.ctx); }, "offsets_us",
      [&] {
        ++k;
        for (u32 sp : sprites) QelSpriteSetOffsetPos(sp, k, k);
      },
      1e6);
  AdvEffectReset(*s.ctx);
}
BENCHMARK(BM_ParticleFrame382)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
