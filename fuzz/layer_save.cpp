// Fuzzes the reader of the layer block of the save stream.
//
// The input is the stream as the save buffer holds it.  Whatever it says, the
// reader stays inside it, every slot it builds belongs to its own layer, and
// a reset afterwards leaves no sprite behind.  The game is fast-forwarding,
// so pictures are made as info sprites: a stream may name any picture size,
// and allocating it is not what is being tested.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/game_context.h"
#include "core/save_buffer.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;

struct Session {
  GameContext* ctx;
  u32 liveAtStart;
};

Session& Setup() {
  static Session s = [] {
    Session out{};
    out.ctx = new GameContext{};
    GameContext& ctx = *out.ctx;
    const u32 render = QelRenderInit();
    QelRenderSetActive(render);
    ctx.callList = QelListCreate();
    Check(AdvSaveBuffersCreate(ctx));
    ctx.flags.sceneSkip = 1;
    AdvGameContextSet(&ctx);
    AdvGraphicSlotPoolReset();
    AdvLayerResetAll(ctx);
    out.liveAtStart = qel::SpriteLiveCount();
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kSaveBufferSize) return 0;
  Session& s = Setup();
  GameContext& ctx = *s.ctx;
  std::memset(ctx.save.saveBuffer, 0xEE, kSaveBufferSize);
  if (size != 0) std::memcpy(ctx.save.saveBuffer, data, size);
  ctx.save.position = 0;
  ctx.save.size = static_cast<u32>(size);
  AdvGraphicLoad(ctx);
  Check(ctx.save.position <= size);
  for (u32 n = 0; n < kLayerCount; ++n) {
    const LayerRecord& r = ctx.layers[n];
    Check(n < kLayerSavedCount || r.slot == nullptr);
    if (r.slot != nullptr) Check(r.slot->index == kSystemSlotCount + n);
    Check(r.texts != nullptr);
    for (const LayerExText& t : *r.texts) Check(!t.text.empty() && t.text.size() <= kLayerTextMax);
  }
  for (int frame = 0; frame < 2; ++frame) AdvLayerUpdateFrame(ctx);
  AdvLayerResetAll(ctx);
  AdvDrawQueueFlush(ctx);
  Check(qel::SpriteLiveCount() == s.liveAtStart);
  qel::LogClear();
  return 0;
}
