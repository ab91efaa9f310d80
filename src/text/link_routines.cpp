#include "text/link_routines.h"

#include "core/call_list.h"
#include "text/text_links.h"

namespace {

// Calls the routine at the label's code offset; the ret comes back here.
bool CallRoutine(GameContext& ctx, u32 label) noexcept {
  RunContext& r = ctx.run;
  if (AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryPlain) == 0) return false;
  r.pc = r.base + label;
  return true;
}

}  // namespace

void AdvTipsLinkEnter(GameContext& ctx) noexcept {
  TipLinkRing& ring = g_tipLinks;
  if (ring.active != 0 || ring.enterFlag != 1 || ring.enterLabel == 0) return;
  if (CallRoutine(ctx, ring.enterLabel)) ring.active = 1;
}

// leaveFlag stays set, so every later advance runs the routine again until
// tips_reset or tips_init.
void AdvTipsLinkLeave(GameContext& ctx) noexcept {
  TipLinkRing& ring = g_tipLinks;
  if (ring.leaveFlag != 1 || ring.leaveLabel == 0) return;
  if (CallRoutine(ctx, ring.leaveLabel)) ring.active = 0;
}
