// Composing a 1280 x 720 frame of 16 full-screen alpha-blended sprites,
// beside copying the same pictures with memcpy in the same run: 16 frame
// copies move the same source bytes the compositor reads.  The aim is to
// stay within 3x of that copy.
//
// The sampled path against the 1:1 copy, and the thread pool against one
// thread, are timed alternately within each iteration so that both sides see
// the same machine load; their ratio is printed as a counter.  Aims: turned
// and scaled sprites within 2x of unturned ones; a small sprite on a large
// frame no slower under the pool than on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_alternate.h"
#include "platform/qel/compositor.h"

namespace {

constexpr i32 kW = 1280, kH = 720, kSprites = 16;
constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4;

struct Scene {
  std::vector<std::vector<u32>> textures;
  std::vector<qel::compose::SampleCache> caches;  // as the sprites keep them
  std::vector<qel::compose::DrawItem> items;

  // The items placed by p, with the premultiplied copies sampled items read.
  std::vector<qel::compose::DrawItem> Placed(const qel::compose::Placement& p) {
    std::vector<qel::compose::DrawItem> placed = items;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      qel::compose::Place(p, kW, kH, placed[i]);
      placed[i].premultiplied =
          qel::compose::Premultiplied(caches[i], {textures[i].data(), textures[i].size(), 0, 0}, placed[i].filter);
    }
    return placed;
  }
  Scene() {
    textures.resize(kSprites);
    caches.resize(kSprites);
    for (int s = 0; s < kSprites; ++s) {
      auto& t = textures[s];
      t.resize(std::size_t{kW} * kH);
      for (i32 y = 0; y < kH; ++y)
        for (i32 x = 0; x < kW; ++x) {
          u32 a = static_cast<u32>(40 + (x + y + s * 13) % 200);  // every pixel really blends
          t[static_cast<std::size_t>(y) * kW + x] = a << 24 | static_cast<u32>((x * 3 + s * 17) & 255) << 16 |
                                       static_cast<u32>((y * 5 + s) & 255) << 8 | static_cast<u32>((x ^ y) & 255);
        }
      qel::compose::DrawItem it;
      it.pixels = t.data();
      it.stride = kW;
      it.rows = kH;
      it.srcR = kW;
      it.srcB = kH;
      qel::compose::Place({}, kW, kH, it);
      items.push_back(it);
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void ComposeFrames(benchmark::State& state, u32 threads) {
  Scene& scene = TheScene();
  std::vector<u8> frame(kFrameBytes);
  qel::compose::SetThreadLimit(threads);
  for (auto _ : state) {
    qel::compose::Compose(scene.items, kW, kH, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kSprites * static_cast<i64>(kFrameBytes));
  state.counters["threads"] = threads;
}

void BM_Compose16Sprites(benchmark::State& state) {
  ComposeFrames(state, std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_Compose16Sprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compose16SpritesOneThread(benchmark::State& state) { ComposeFrames(state, 1); }
BENCHMARK(BM_Compose16SpritesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with every sprite turned by 5 degrees and scaled by 1.1:
// the sampled (bilinear) path instead of the 1:1 copy.
void BM_Compose16TurnedSprites(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<qel::compose::DrawItem> items = scene.Placed({.scaleX = 1.1, .scaleY = 1.1, .rotZ = 5});
  std::vector<u8> frame(kFrameBytes);
  qel::compose::SetThreadLimit(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  for (auto _ : state) {
    qel::compose::Compose(items, kW, kH, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Compose16TurnedSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 16 pictures copied into one frame buffer.
void BM_Memcpy16Frames(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<u8> frame(kFrameBytes);
  for (auto _ : state) {
    for (const auto& t : scene.textures) {
      std::memcpy(frame.data(), t.data(), kFrameBytes);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kSprites * static_cast<i64>(kFrameBytes));
}
BENCHMARK(BM_Memcpy16Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

u32 PoolThreads() { return std::min(8u, std::max(1u, std::thread::hardware_concurrency())); }

// Runs a then b once per iteration and reports each one's mean time and b / a.
template <typename A, typename B>
void Alternate(benchmark::State& state, const char* nameA, A&& a, const char* nameB, B&& b) {
  const AlternateMeans m = TimeAlternately(state, a, b);
  state.counters[std::string(nameA) + "_ms"] = m.a * 1e3;
  state.counters[std::string(nameB) + "_ms"] = m.b * 1e3;
  state.counters["ratio"] = m.a > 0 ? m.b / m.a : 0;
}

// The 16 sprites placed by p (sampled) against the same 16 at 1:1, on as
// many threads as the argument says.
void SampledAgainstUnturned(benchmark::State& state, const qel::compose::Placement& p) {
  const u32 threads = static_cast<u32>(state.range(0));
  Scene& scene = TheScene();
  std::vector<qel::compose::DrawItem> placed = scene.Placed(p);
  std::vector<u8> frame(kFrameBytes);
  qel::compose::SetThreadLimit(threads);
  Alternate(
      state, "unturned",
      [&] {
        qel::compose::Compose(scene.items, kW, kH, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
      },
      "sampled",
      [&] {
        qel::compose::Compose(placed, kW, kH, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
      });
  state.counters["threads"] = threads;
}

// Turned by 5 degrees and scaled by 1.1: still covering the whole frame.
void BM_TurnedScaledAgainstUnturned(benchmark::State& state) {
  SampledAgainstUnturned(state, {.scaleX = 1.1, .scaleY = 1.1, .rotZ = 5});
}
BENCHMARK(BM_TurnedScaledAgainstUnturned)->Arg(PoolThreads())->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scaled only (1.1 across, 1.2 down).
void BM_ScaledAgainstUnturned(benchmark::State& state) {
  SampledAgainstUnturned(state, {.scaleX = 1.1, .scaleY = 1.2});
}
BENCHMARK(BM_ScaledAgainstUnturned)->Arg(PoolThreads())->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One 64 x 64 sprite on a 1920 x 1080 frame: one thread, then the pool.
void BM_SmallSpriteOneThreadAgainstPool(benchmark::State& state) {
  constexpr i32 w = 1920, h = 1080;
  std::vector<u32> texture(64 * 64, 0x80A0B0C0u);
  qel::compose::DrawItem it;
  it.pixels = texture.data();
  it.stride = 64;
  it.rows = 64;
  it.srcR = 64;
  it.srcB = 64;
  qel::compose::Place({.x = 300, .y = 200}, w, h, it);
  std::vector<u8> frame(std::size_t{w} * h * 4);
  Alternate(
      state, "one_thread",
      [&] {
        qel::compose::SetThreadLimit(1);
        qel::compose::Compose({&it, 1}, w, h, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
      },
      "pool",
      [&] {
        qel::compose::SetThreadLimit(PoolThreads());
        qel::compose::Compose({&it, 1}, w, h, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
      });
  state.counters["threads"] = PoolThreads();
}
BENCHMARK(BM_SmallSpriteOneThreadAgainstPool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
