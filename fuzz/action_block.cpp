// Fuzzes the reader of the actions block of the save stream.
//
// The input is the block alone.  Whatever it says, the check and the load
// agree, the reader stays inside it, a refused block changes nothing, and
// the loaded slots can be run for a few frames and ended with every state
// object given back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/game_context.h"
#include "fuzz_support.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"

namespace {

using adv_fuzz::Check;

GameContext& Setup() {
  static GameContext* ctx = [] {
    auto* c = new GameContext{};
    const u32 render = QelRenderInit();
    QelRenderSetActive(render);
    AdvGameContextSet(c);
    AdvGraphicSlotPoolReset();
    return c;
  }();
  return *ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  adv_fuzz::LogClearedAfter logs;
  GameContext& ctx = Setup();
  const u32 allocs = QelGetAllocCount();
  const std::span<const std::uint8_t> block(data, size);
  adv::ByteReader check(block);
  const bool valid = AdvActionBlockValidate(check);
  Check(!valid || check.pos() <= size);
  ctx.actions.activeSlot = 0xA5;  // what a refused block must leave
  adv::ByteReader in(block);
  Check(AdvActionLoad(ctx, in) == valid);
  if (!valid) {
    Check(ctx.actions.activeSlot == 0xA5);
    ctx.actions.activeSlot = 0;
    return 0;
  }
  Check(in.pos() == check.pos());
  Check(ctx.actions.activeSlot < kActionSlots);
  for (const ActionSlot& s : ctx.actions.slots)
    for (const ActionLine& line : s.lines) Check(line.count <= kActionStepsPerLine && line.runningState == nullptr);
  for (int frame = 0; frame < 3; ++frame) AdvActionUpdate(ctx);
  AdvActionUninitAll(ctx);
  Check(QelGetAllocCount() == allocs);
  return 0;
}
