// Gestures for the script: the routine of each gesture code, the last
// gesture, and entering a routine when a gesture asks for one.
#pragma once

#include "core/game_context.h"

// QEL's gesture callback (QelSetGesture): keeps the record for the script
// driver.  Frame thread, at input sampling.
void AdvGestureCallback(const GESTUREINFO* info) noexcept;
// The script driver, when the script is its own: the kept gesture becomes
// the last gesture, and when its code has a routine, the position is pushed
// (so that op_ret returns there) and the routine is entered.
void AdvGestureDeliver(GameContext& ctx) noexcept;
