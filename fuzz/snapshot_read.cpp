// Fuzzes the check phase of a snapshot read: the walk over the header and
// every body block that decides whether a stream may be applied.
//
// Whatever the input, the walk stays inside it and touches nothing, and
// a stream it accepts has a sound header, a resume position inside the
// script, and is at least the header, the pixels and the fixed blocks long.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/game_context.h"
#include "save/snapshot.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;

// Everything from UserMemory to the text window of a game without
// layers, effects or a text window shown, and the empty actions block.
constexpr std::size_t kSmallestBody = 138596;

GameContext& Setup() {
  static GameContext* ctx = [] {
    auto* c = new GameContext{};
    // A script of 64 KiB: code positions are checked against it.
    c->run.base = 12;
    c->run.size = 0x10000;
    return c;
  }();
  return *ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kSaveBufferSize) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  GameContext& ctx = Setup();
  const std::span<const std::uint8_t> stream(data, size);
  SaveFileHeader h{};
  const bool header = AdvSaveHeaderParse(stream, h);
  if (header) {
    Check(h.thumbnailBytes <= kSaveThumbnailMaxBytes);
    Check(std::uint64_t{h.thumbnailWidth} * h.thumbnailHeight * 4 == h.thumbnailBytes);
    Check(kSaveHeaderBytes + std::size_t{h.thumbnailBytes} <= size);
    Check(h.text[kSaveHeaderTextSize - 1] == '\0');
  }
  // The context is megabytes (the action slots): its copy lives on the
  // heap.  Validation never changes it, so one copy serves every input.
  static const GameContext* const before = new GameContext(ctx);
  const bool valid = AdvSnapshotValidate(ctx, stream);
  Check(std::memcmp(before, &ctx, sizeof ctx) == 0);
  if (valid) {
    Check(header);
    Check(size >= kSaveHeaderBytes + h.thumbnailBytes + kSmallestBody + 4);
    Check(h.resumePc >= ctx.run.base && h.resumePc < ctx.run.size && h.resumePc % 4 == 0);
  }
  return 0;
}
