// The target render list: sprites named one by one and drawn together onto
// the active render's back buffer, on top of the scene, in the order they
// were added.  What is drawn stays in the back buffer (every composition
// reads it: the back-buffer copy, captures) until the frame is presented;
// the presented frame starts afresh.  Each listed sprite is drawn as a
// frame draws it (place, scale, rotation, colour, blend, transition
// opacity), shown or not.  The list keeps handles: a sprite released
// meanwhile is dropped, never read.
#pragma once

#include "platform/qel/qel_types.h"

// The most sprites the list holds; a full list refuses further adds.
constexpr u32 kQelTargetRenderListCapacity = 256;

void QelTargetRenderListClear() noexcept;
// FALSE for a dead handle or a full list (logged).
BOOL QelTargetRenderListAdd(u32 sprite) noexcept;
// FALSE without an active render, or when the back buffer already holds
// its limit of drawn sprites (logged).
BOOL QelTargetRenderListDraw() noexcept;

namespace qel {
// The sprites in the list now (tests).
u32 TargetRenderListSize() noexcept;
// Empties the back buffer's drawn sprites: the frame loop, as a frame is
// presented.
void ForgetTargetDraws() noexcept;
}  // namespace qel
