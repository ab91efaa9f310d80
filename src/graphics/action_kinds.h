// The rows of the action kind tables, filled by the files that hold them.
#pragma once

#include "graphics/actions.h"

// Kinds 0..15: moves, shakes, fades, rotations, scales, waits, the sound cue
// and the rectangle changes.
void AdvActionKindsFill0To15(ActionKindTable& table) noexcept;
// Kinds 16..27: rectangle moves, colours, circles, mask wipes, show and
// hide, pinned alpha, the two-phase move and the eased move and fade.
void AdvActionKindsFill16To27(ActionKindTable& table) noexcept;
