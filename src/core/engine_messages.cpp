/*
 * Records one message per slot, so a repeated post overwrites the earlier param.
 */
#include "core/engine_messages.h"

void AdvMessagePost(GameContext& ctx, u32 slot, u32 param) noexcept {
  if (slot >= kMessageSlots) return;
  MessageBlock& m = ctx.messages;
  m.slots[slot].posted = 1;
  m.slots[slot].param = param;
  m.pending = 1;
}
