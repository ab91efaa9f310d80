// Gestures for the script: the routine of each gesture code, the last
// gesture, and entering a routine when a gesture asks for one.
#pragma once

#include "core/game_context.h"

// QEL's gesture callback (QelSetGesture): keeps the record as the last
// gesture, and when its code has a routine, asks the script driver to enter
// it.  Frame thread.
void AdvGestureCallback(const GESTUREINFO* info) noexcept;
// The script driver, when the script is its own: enters the routine a
// gesture asked for (the position is pushed, so that op_ret returns there).
void AdvGestureEnter(GameContext& ctx) noexcept;
