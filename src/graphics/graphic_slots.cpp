#include "graphics/graphic_slots.h"

void AdvGraphicSlotFrameOffsetClear(GameContext& ctx) noexcept { ++ctx.pending.graphicSlotFrameOffsetClear; }

void AdvGraphicSlotSyncAll(GameContext& ctx) noexcept { ++ctx.pending.graphicSlotSync; }
