// Mask wipes (action kinds 20 and 21): a picture appears (20) or disappears
// (21) through a mask picture of the same size, pixel by pixel in the order
// of the mask's values, with a soft edge of 31 levels.  The "to" picture's
// alpha bytes are rewritten every frame from the "from" picture's.
#pragma once

#include "graphics/actions.h"

// The three ImageNos (word 0 from, word 1 mask, word 2 to) are converted
// now; a missing picture logs and gives null (tried again next frame).  The
// kind word tells a reveal (20) from a hide (21).
void* ActionSetMaskStart(GameContext& ctx, const ActionStep& step) noexcept;
void ActionSetMaskUpdate(GameContext& ctx, void* state) noexcept;
void ActionSetMaskEnd(GameContext& ctx, void* state, u32 stop) noexcept;

// One row of the wipe at level 0..255: to's alpha from from's alpha a and
// v = 255 - the mask's low byte.  Reveal: a below the level, a fraction of a
// in the 31 levels above it, 0 beyond; hide: the complement.  to's colour
// bytes are kept.  from or mask may be to itself.
void AdvMaskWipeRow(const u32* from, const u32* mask, u32* to, u32 count, u32 level, bool reveal) noexcept;
