// Window and screen state the engine sets and asks about: the window mode,
// cursor hiding, the player's effect setting, and whether a transition or a
// movie runs.  Each call keeps its state so that the engine reads back what
// it set; nothing runs a transition or a movie yet.
#pragma once

#include "platform/qel/qel_types.h"

void QelEffectEnable(u32 on) noexcept;  // the player's effect setting
u32 QelEffectEnableIs() noexcept;
BOOL QelEffectIs() noexcept;  // a transition runs

void QelWindowChangeMode(u32 mode) noexcept;  // 0 windowed, 1 full screen
u32 QelCheckWindowMode() noexcept;
void QelCursorSetAutoHideTime(u32 ms) noexcept;
u32 QelCursorGetAutoHideTime() noexcept;

BOOL IsMovie() noexcept;  // a movie plays
