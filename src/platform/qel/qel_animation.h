// Cell animation of sprites: a sprite whose texture is a strip of cells is
// shown one cell after the other, left to right, looping.  The cell width is
// the sprite's cell pitch x (default: its shown width); cells = texture width
// / that pitch.  Handles come from a counter that is never reused; 0 and
// released handles do nothing.  An animation whose sprite has been released
// ends with it.  All functions may be called from any thread.
#pragma once

#include "platform/qel/qel_types.h"

// A new animation of sprite in mode 1 (loop), ms per cell (0: held on its
// cell), starting at cell 0.  0 for a dead sprite or another mode.
u32 QelAnimation(u32 sprite, u32 mode, u32 ms) noexcept;
u32 QelAnimationGetTime(u32 animation) noexcept;
// The new pace starts from the cell shown now.
void QelAnimationSetTime(u32 animation, u32 ms) noexcept;
// Back to cell 0, which is shown at once.
void QelAnimationReset(u32 animation) noexcept;
void QelAnimationRelease(u32 animation) noexcept;

namespace qel {
// Shows every live animation's cell for the frame's time; once per frame,
// before composition.
void AnimationStep() noexcept;
// Number of live animations (tests).
u32 AnimationCount() noexcept;
}  // namespace qel
