// Window and screen state the engine sets and asks about: the window mode,
// cursor hiding, the player's effect setting, the full-screen transition
// effect (qel_effect.cpp), and whether a movie runs (qel_video.cpp).  Each
// setting keeps its state so that the engine reads back what it set.
#pragma once

#include "platform/qel/qel_types.h"

void QelEffectEnable(u32 on) noexcept;  // the player's effect setting
u32 QelEffectEnableIs() noexcept;
// A full-screen transition of `time` ms from the last presented frame to the
// live scene; effect numbers are listed in qel_effect.cpp (unknown ones
// cross-fade).  time 0 or effects switched off: the new scene shows at once.
void QelEffectEx(u32 no, u32 time, u32 param, u32 reserved) noexcept;
BOOL QelEffectIs() noexcept;  // the full-screen effect runs

void QelWindowChangeMode(u32 mode) noexcept;  // 0 windowed, 1 full screen
u32 QelCheckWindowMode() noexcept;
// How the logical screen fills the window: 0 fit with bars, 1 stretch, 2
// the largest whole-number scale that fits, 3 expand (fill the window, the
// overflow cut off evenly on both sides).  Other modes are refused on
// channel 0 and the mode stays.
inline constexpr u32 kQelAspectModes = 4;
BOOL QelChangeAspectMode(u32 mode) noexcept;
u32 QelCheckAspectMode() noexcept;
void QelCursorSetAutoHideTime(u32 ms) noexcept;
u32 QelCursorGetAutoHideTime() noexcept;

BOOL IsMovie() noexcept;  // a movie plays
