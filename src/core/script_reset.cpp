// The full reset of the game state for a new game, a load, op_run_reset and a
// return with nothing to return to.  Each region that exists is reset here in
// the documented order; subsystems add theirs as they are built.  The script
// code, position and base, the end routine, the work mode and the result
// register index are not touched.
#include <cstring>

#include "core/call_list.h"
#include "core/game_context.h"
#include "platform/qel/qel_frame.h"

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
  ctx.keyCancelMask1 = 0;
  f.beginSkip = 0;
  f.beginSkipKeyState = 0;

  ctx.save.afterLoadLabel = -1;
  ctx.save.snapshotValid = 0;
  ctx.save.savePointLock = 0;
  ctx.save.thumbnailOn = 1;

  ctx.thread = ThreadBlock{};

  std::memset(ctx.run.points, 0, sizeof ctx.run.points);
  ctx.run.pointCount = 0;

  AdvScriptMemoryReset(ctx.memory);

  AdvCallListClear(ctx);
}
