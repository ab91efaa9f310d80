// The full reset of the game state for a new game, a load, op_run_reset and a
// return with nothing to return to, in the documented order.  Subsystems not
// built yet are reset through their own functions.  The script code,
// position and base, the end routine, the work mode and the result register
// index are not touched; TempMemory, SystemMemory, the string registers and
// the message routine are kept.
#include <cstring>

#include "core/advance_bits.h"
#include "core/call_list.h"
#include "core/game_context.h"
#include "core/script_memory.h"
#include "game/script_reset.h"
#include "graphics/actions.h"
#include "graphics/animation.h"
#include "graphics/draw_queue.h"
#include "graphics/layers.h"
#include "graphics/raster_effects.h"
#include "graphics/screen_effects.h"
#include "platform/qel/qel_frame.h"
#include "sound/sound_state.h"
#include "sound/voices.h"
#include "text/backlog.h"
#include "text/player_name.h"
#include "text/text_window.h"
#include "text/timed_text.h"
#include "text/waits.h"
#include "ui/buttons.h"
#include "ui/choices.h"

void AdvScriptReset(GameContext& ctx) noexcept {
  QelEndUpdate(10);

  InteractionFlags& f = ctx.flags;
  f.sceneSkip = 0;
  f.sceneSkipTarget = 0;
  f.historySkip = 0;
  f.historySkipTarget = 0;
  f.autoMode = 0;
  f.skipMode = 0;
  ctx.layerPriorityBase = 0;
  // A wait for a movie sprite of the old script must not hold the next msp_wait.
  ctx.movieSpriteWait = 0;
  ctx.keyCancelMask1 = 0;
  AdvBeginSkipSet(f.beginSkip, 0);

  AdvClickLatchReset(g_advClickLatch, true);

  AdvAnimeFreeAll(ctx);
  AdvRasterEffectReset(ctx);

  AdvTextTimeCheckFree(ctx);
  AdvTextWindowRelease(ctx);
  AdvButtonReleaseAll(ctx);

  ctx.save.afterLoadLabel = -1;
  ctx.save.snapshotValid = 0;
  ctx.save.savePointLock = 0;
  ctx.save.thumbnailOn = 1;

  AdvSoundReset(ctx);
  AdvLayerResetAll(ctx);
  AdvSelectRelease(ctx);
  AdvActionUninitAll(ctx);

  AdvBacklogReset(ctx);

  ctx.thread = ThreadBlock{};

  AdvEffectReset(ctx);

  AdvPlayerNameDestroyWindow(ctx);

  AdvWaitReset(ctx);

  std::memset(ctx.run.points, 0, sizeof ctx.run.points);
  ctx.run.pointCount = 0;

  AdvScriptMemoryReset(ctx.memory);

  ctx.messages.pending = 0;
  std::memset(ctx.messages.slots, 0, sizeof ctx.messages.slots);

  AdvChildButtonReset(ctx);
  AdvPlayerNameReset(ctx);
  AdvVoiceHooksReset(ctx);

  // Queued releases are carried out first: their sprites would stay on screen.
  AdvDrawQueueDiscard(ctx);
  AdvCallListClear(ctx);
}
