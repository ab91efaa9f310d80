// Graphic slots: the pool of 2192 slots whose composed values are handed to
// their QEL sprites each frame.  Not built yet: the frame calls reach here.
#pragma once

#include "core/game_context.h"

// Clears the per-frame offsets of every live slot, before the script runs.
void AdvGraphicSlotFrameOffsetClear(GameContext& ctx) noexcept;
// Hands every slot's composed position, scale, rotation, rectangle and
// colour to its sprite, at the end of the frame.
void AdvGraphicSlotSyncAll(GameContext& ctx) noexcept;
