// Fuzzes the animation program player: any file loaded as a program onto a
// layer's graphic slot, started, and stepped for a few frames on the virtual
// clock, with scene skip, history skip or neither (the first input byte).
//
// Every fetch stays inside the program's copy, a loop without a wait ends
// its run at the per-run operation cap, and freeing every program gives back
// every block the programs took.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;

struct Session {
  GameContext* ctx;
  GraphicSlot* owner;
  std::string game;
};

Session& Setup() {
  static Session s = [] {
    Session out{};
    out.game = adv_fuzz::GameSandbox() + "/game";
    adv_fuzz::StartScreen(64, 64);
    out.ctx = new GameContext{};
    out.ctx->callList = QelListCreate();
    AdvGameContextSet(out.ctx);
    AdvGraphicSlotPoolReset();
    out.owner = AdvGraphicSlotAlloc(*out.ctx, GraphicSlotKind::Layer, 0);
    out.owner->sprite = QelSpriteCreate(QelRenderGetActive(), 4, 4, 0);
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  Session& s = Setup();
  GameContext& ctx = *s.ctx;
  const adv_fuzz::LogClearedAfter clearLog;
  ctx.flags.sceneSkip = data[0] % 3 == 1 ? 1 : 0;
  ctx.flags.historySkip = data[0] % 3 == 2 ? 1 : 0;
  adv_fuzz::WriteReal(s.game + "/F.ani", data + 1, size - 1);
  const u32 before = QelGetAllocCount();
  const u32 n = AdvAnimeLoad(ctx, *s.owner, "F");
  Check(n == s.owner->anime && n <= 128);
  AdvAnimeResume(n);
  for (int frame = 0; frame < 6; ++frame) {
    qel::ActiveBackend()->advance(frame < 3 ? 16 : 700);
    qel::TimeSampleFrame();
    AdvGraphicSlotFrameOffsetClear(ctx);
    AdvAnimeUpdate(ctx);
  }
  AdvAnimeFreeAll(ctx);
  Check(s.owner->anime == 0);
  Check(QelGetAllocCount() == before);
  return 0;
}
