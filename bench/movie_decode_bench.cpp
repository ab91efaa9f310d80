// Movie decoding: one 1280x720 MPEG-1 picture decoded and converted to BGRA
// (the work of the decode thread, or of the frame thread on the virtual
// clock), and the frame thread's part when a picture is due: the copy into
// the sprite's texture.  The peer is a plain memcpy of one BGRA picture;
// each benchmark prints its ratio to it, measured in the same run.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_video.h"

namespace {

constexpr int kW = 1280, kH = 720;

std::vector<u8> HdMovie() {
  std::ifstream in(std::string(ADV_TEST_MOVIES) + "/hd.mpg", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Seconds of one memcpy of a 1280x720 BGRA picture, the best of many.
double MemcpySeconds() {
  std::vector<u32> a(kW * kH, 0x12345678u), b(kW * kH);
  double best = 1e9;
  for (int i = 0; i < 50; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Report(benchmark::State& state, double seconds) {
  const double perItem = seconds / static_cast<double>(state.iterations());
  state.counters["ms_per_picture"] = perItem * 1e3;
  state.counters["x_memcpy"] = perItem / MemcpySeconds();
}

void BM_MovieDecodeHdPicture(benchmark::State& state) {
  const std::vector<u8> bytes = HdMovie();
  if (bytes.empty()) {
    state.SkipWithError("no hd.mpg: build the test movies first");
    return;
  }
  qel::VideoDecoderPtr d = qel::VideoOpenMemory(bytes.data(), bytes.size(), false);
  if (!d) {
    state.SkipWithError("hd.mpg does not open");
    return;
  }
  qel::VideoPicture p;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool got = qel::VideoDecodeNext(*d, p);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!got) {
      // Round again from the start; the open is not timed.
      d = qel::VideoOpenMemory(bytes.data(), bytes.size(), false);
      if (!d) break;
    }
    benchmark::DoNotOptimize(p.pixels.data());
  }
  Report(state, seconds);
}
BENCHMARK(BM_MovieDecodeHdPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the frame thread does with a due picture: into the sprite, under its lock.
void BM_MovieSpriteUpload(benchmark::State& state) {
  QelStartParams params;
  QelDefaultCreate(&params);
  if (!QelInit(&params)) {
    state.SkipWithError("QelInit failed");
    return;
  }
  const u32 sprite = QelSpriteCreate(0, kW, kH, 0);
  std::vector<u32> picture(kW * kH, 0xFF336699u);
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    i32 pitch = 0, rows = 0;
    u32* px = QelSpriteLock(sprite, &pitch, &rows);
    if (px != nullptr)
      for (i32 y = 0; y < std::min(rows, kH); ++y)
        std::memcpy(px + static_cast<std::size_t>(y) * pitch, picture.data() + static_cast<std::size_t>(y) * kW,
                    static_cast<std::size_t>(std::min(pitch, kW)) * 4);
    QelSpriteUnlock(sprite);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  QelSpriteRelease(0, sprite);
  QelUninit();
  Report(state, seconds);
}
BENCHMARK(BM_MovieSpriteUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
