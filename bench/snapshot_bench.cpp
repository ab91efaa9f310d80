// The snapshot taken at every message: a game with a full backlog and 64
// full-screen layers shown (half transparent, so every one is blended),
// written without and with a 128 x 72 thumbnail of the 1280 x 720 screen
// (the screen is kept, not composed, until the thumbnail is read); with the
// thumbnail again after one texel of the scene changed; with the thumbnail
// read at once, as a save does, beside one composition of the same scene;
// the check phase of reading it back; packing and unpacking 2 MiB for the
// previous state; the 10:1 box kernels beside the general box and a copy of
// the frame; and a plain memcpy of the same bytes in the same run.
// Heap allocations made while writing are counted, through operator new and
// (outside sanitizer builds) malloc itself: the counter "allocs" per
// snapshot should be 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench_snapshot_stage.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/thumbnail_box.h"
#include "save/snapshot.h"

namespace {
std::atomic<unsigned long> g_allocations{0};
}  // namespace

// GCC pairs the inlined free with new and warns, though both ends are ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// malloc and calloc themselves (QelMemoryAlloc and C code use them), on
// glibc, where the real ones are reachable by their internal names.  The
// sanitizers replace malloc with their own and are left alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ADV_BENCH_KEEP_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ADV_BENCH_KEEP_MALLOC 1
#endif
#if defined(__GLIBC__) && !defined(ADV_BENCH_KEEP_MALLOC)
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* malloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, n);
}
}
#define ADV_BENCH_COUNTS_MALLOC 1
#endif

namespace {

constexpr i32 kW = 1280, kH = 720;

// A half-transparent gradient, different for every layer.
void Paint(u32 sprite, u32 n) {
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(sprite, &pitch, &rows);
  if (px == nullptr) std::abort();
  for (i32 y = 0; y < rows; ++y)
    for (i32 x = 0; x < pitch; ++x)
      px[static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(x)] =
          0x80000000u | (static_cast<u32>(x) + n * 3) % 256 << 16 | (static_cast<u32>(y) + n * 5) % 256 << 8 |
          (n * 37) % 256;
  QelSpriteUnlock(sprite);
}

struct Stage {
  GameContext* ctx = nullptr;
  u32 top = 0;  // a layer's sprite, whose texels the scene-change case edits

  Stage() {
    QelStartParams params;
    QelDefaultCreate(&params);
    u32 render = 0;
    ctx = BenchSnapshotStage(params, kW, kH, render);
    GameContext& c = *ctx;
    for (u32 n = 0; n < kLayerSavedCount; ++n) {
      GraphicSlot* slot = AdvGraphicSlotAlloc(c, GraphicSlotKind::Layer, n);
      slot->sprite = QelSpriteCreate(render, kW, kH, AdvLayerPriority(c, static_cast<i32>(n)));
      Paint(slot->sprite, n);
      QelSpriteViewCtrl(slot->sprite, 1);
      slot->picture = 100 + n;
      c.layers[n].slot = slot;
    }
    top = c.layers[0].slot->sprite;
    HistoryState& h = c.history;
    h.count = static_cast<i32>(kHistoryEntries);
    for (u32 i = 0; i < kHistoryEntries; ++i) {
      std::memset(h.entries[i].text, 'a' + static_cast<int>(i % 26), kHistoryTextSize - 1);
      std::memcpy(h.entries[i].name, "speaker", 8);
      h.entries[i].point = 12 + 4 * i;
    }
    for (u32 i = 0; i < kUserMemoryWords; ++i) c.memory.UserMemory[i] = static_cast<i32>(i * 7);
    c.save.resumePc = 12;
  }

  u32 Write(bool thumbnail) {
    SaveState& s = ctx->save;
    s.thumbnailOn = thumbnail ? 1 : 0;
    s.position = 0;
    AdvSnapshotWrite(*ctx);
    return s.position;
  }
};

Stage& TheStage() {
  static Stage s;
  return s;
}

void Write(benchmark::State& state, bool thumbnail) {
  Stage& stage = TheStage();
  const u32 length = stage.Write(thumbnail);
  if (stage.ctx->save.snapshotValid == 0) state.SkipWithError("the snapshot overflowed");
  const unsigned long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(stage.Write(thumbnail));
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_SnapshotWrite(benchmark::State& state) { Write(state, false); }
void BM_SnapshotWriteWithThumbnail(benchmark::State& state) { Write(state, true); }

// The next message after something on screen changed: one texel of a layer
// is drawn again before each snapshot.
void BM_SnapshotWriteWithThumbnailAfterSceneChange(benchmark::State& state) {
  Stage& stage = TheStage();
  u32 texel = 0;
  stage.Write(true);
  const unsigned long before = g_allocations.load();
  for (auto _ : state) {
    QelSetPixel(stage.top, 5, 5, 0x80000000u | (++texel & 0xFFFFFF));
    benchmark::DoNotOptimize(stage.Write(true));
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// A snapshot whose thumbnail is then read, as writing a slot file does: the
// kept scene is composed and reduced.
void BM_SnapshotWriteWithThumbnailRead(benchmark::State& state) {
  Stage& stage = TheStage();
  stage.Write(true);
  AdvThumbnailSettle(stage.ctx->save);
  const unsigned long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(stage.Write(true));
    AdvThumbnailSettle(stage.ctx->save);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// One composition of the whole scene: what a thumbnail cost when every
// snapshot composed the screen again.
void BM_ComposeScene(benchmark::State& state) {
  TheStage();
  qel::Frame frame;
  for (auto _ : state) {
    qel::ComposeInto(frame);
    benchmark::DoNotOptimize(frame.rgba.data());
  }
}

void BM_SnapshotValidate(benchmark::State& state) {
  Stage& stage = TheStage();
  const u32 length = stage.Write(false);
  const std::span<const u8> stream(stage.ctx->save.saveBuffer, length);
  for (auto _ : state) benchmark::DoNotOptimize(AdvSnapshotValidate(*stage.ctx, stream));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_SnapshotMemcpy(benchmark::State& state) {
  Stage& stage = TheStage();
  const u32 length = stage.Write(false);
  std::vector<u8> copy(length);
  for (auto _ : state) {
    std::memcpy(copy.data(), stage.ctx->save.saveBuffer, length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// The 10:1 box on a 1280 x 720 frame: the kernel this processor runs, the
// baseline build of it, the general box, and a copy of the frame as the
// limit.
std::vector<u8> BoxFrame() {
  std::vector<u8> rgba(static_cast<std::size_t>(kW) * kH * 4);
  u32 seed = 777;
  for (u8& b : rgba) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<u8>(seed >> 16);
  }
  return rgba;
}

void Box(benchmark::State& state, int which) {
  const std::vector<u8> rgba = BoxFrame();
  std::vector<u32> thumb(static_cast<std::size_t>(kW / 10) * (kH / 10));
  for (auto _ : state) {
    if (which == 0) qel::thumbnail::Box10(rgba.data(), kW / 10, kH / 10, thumb.data());
    if (which == 1) qel::thumbnail::Box10(rgba.data(), kW / 10, kH / 10, thumb.data(), qel::thumbnail::Kernel::Baseline);
    if (which == 2) qel::thumbnail::BoxRgbaGeneral(rgba.data(), kW, kH, thumb.data(), kW / 10, kH / 10);
    benchmark::DoNotOptimize(thumb.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgba.size()));
}
void BM_ThumbnailBox10(benchmark::State& state) { Box(state, 0); }
void BM_ThumbnailBox10Baseline(benchmark::State& state) { Box(state, 1); }
void BM_ThumbnailBoxGeneral(benchmark::State& state) { Box(state, 2); }

void BM_FrameMemcpy(benchmark::State& state) {
  const std::vector<u8> rgba = BoxFrame();
  std::vector<u8> out(rgba.size());
  for (auto _ : state) {
    std::memcpy(out.data(), rgba.data(), rgba.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgba.size()));
}

// 2 MiB shaped like snapshots: long zero runs between stretches of data.
std::vector<u8> PackSource() {
  std::vector<u8> raw(kSaveBufferSize, 0);
  u32 seed = 12345;
  for (std::size_t i = 0; i < raw.size(); i += 4) {
    seed = seed * 1103515245u + 12345u;
    const u32 v = (i / 4096) % 3 == 0 ? 0 : seed;
    std::memcpy(&raw[i], &v, 4);
  }
  return raw;
}

void BM_Pack2MiB(benchmark::State& state) {
  const std::vector<u8> raw = PackSource();
  std::vector<u8> out(kSaveBufferSize + kSaveBufferSize / 16);
  for (auto _ : state) benchmark::DoNotOptimize(AdvWordRlePack(raw, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}

void BM_Unpack2MiB(benchmark::State& state) {
  const std::vector<u8> raw = PackSource();
  std::vector<u8> packed(kSaveBufferSize + kSaveBufferSize / 16);
  packed.resize(AdvWordRlePack(raw, packed));
  std::vector<u8> out(kSaveBufferSize);
  for (auto _ : state) benchmark::DoNotOptimize(AdvWordRleUnpack(packed, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}

void BM_Memcpy2MiB(benchmark::State& state) {
  const std::vector<u8> raw = PackSource();
  std::vector<u8> out(kSaveBufferSize);
  for (auto _ : state) {
    std::memcpy(out.data(), raw.data(), raw.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
}

}  // namespace

BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWriteWithThumbnail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWriteWithThumbnailAfterSceneChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWriteWithThumbnailRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailBox10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailBox10Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailBoxGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotValidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pack2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unpack2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy2MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
