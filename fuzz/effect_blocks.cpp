// Fuzzes the readers of the screen-effects and layer raster-effects blocks
// of the save stream.
//
// The input's first byte picks the reader, the rest is the block.  Whatever
// it says, the check and the load agree (a refused block logs "load error"
// and starts nothing), the readers stay inside it, and once the started
// effects have run a few frames and been reset, every sprite and memory
// block they took is given back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/game_context.h"
#include "core/script_memory.h"
#include "fuzz_support.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/raster_effects.h"
#include "graphics/screen_effects.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

namespace {

using adv_fuzz::Check;

GameContext& Setup() {
  static GameContext* ctx = [] {
    auto* c = new GameContext{};
    const u32 render = QelRenderInit();
    QelRenderSetActive(render);
    c->callList = QelListCreate();
    AdvScriptMemoryViewsSet(c->memory);
    AdvGameContextSet(c);
    AdvGraphicSlotPoolReset();
    return c;
  }();
  return *ctx;
}

bool LoadErrorLogged() {
  for (const std::string& line : qel::LogLines(0))
    if (line == "load error") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  adv_fuzz::LogClearedAfter logs;
  GameContext& ctx = Setup();
  const u32 allocs = QelGetAllocCount();
  const u32 sprites = qel::SpriteLiveCount();
  const bool raster = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> block(data + 1, size - 1);
  adv::ByteReader check(block);
  const bool valid = raster ? AdvFxBlockValidate(check) : AdvEffectBlockValidate(check);
  Check(!valid || check.pos() <= block.size());
  qel::LogClear();
  adv::ByteReader in(block);
  if (raster)
    AdvFxLoad(ctx, in);
  else
    AdvEffectLoad(ctx, in);
  Check(LoadErrorLogged() == !valid);
  if (!valid) Check(ctx.effects.running == 0 && AdvFxNodesInUse() == 0);
  for (int frame = 0; frame < 3; ++frame) AdvEffectPoll(ctx);
  AdvEffectReset(ctx);
  AdvRasterEffectReset(ctx);
  AdvLayerResetAll(ctx);
  ctx.run.pointCount = 0;
  Check(qel::SpriteLiveCount() == sprites);
  Check(QelGetAllocCount() == allocs);
  return 0;
}
