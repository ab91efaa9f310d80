#include "text/text_window.h"

#include "platform/qel/qel_debug.h"

void AdvTextWaitUpdate(GameContext& ctx) noexcept { ++ctx.pending.textWaitUpdate; }

void AdvTextWindowRelease(GameContext& ctx) noexcept { ++ctx.pending.textWindowRelease; }

// The window comes with the text subsystem; until then it is never shown,
// has no message and draws no text.
u32 AdvTextWindowShownIs(const GameContext&) noexcept { return 0; }

void AdvTextWindowForceAdvanceClear(GameContext&) noexcept {}

void AdvTextLogCurrent(GameContext&) noexcept { QelDebugPrintf(0, 0, "name=%s / voice=%s / %s", "", "", ""); }

bool AdvLayerTextDraw(u32, const LayerExText&) noexcept { return false; }
