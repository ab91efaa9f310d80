// The game window as the engine sees it: its handle, whether its mode may
// change, where it is and how large.  Headless runs have a virtual window
// (at 0, 0, the logical size, always active).  The functions marked
// "before QelInit" are called by start-up before the platform runs; the
// others answer for the window between QelInit and QelUninit.
#pragma once

#include <string>
#include <string_view>

#include "platform/qel/qel_types.h"

// The game window, null when there is none (before QelInit, after QelUninit).
HWND QelGetWindowHandle() noexcept;
HINSTANCE QelGetInstanceHandle() noexcept;
// Before QelInit too.  Non-zero: the window mode may never change (the
// window-mode key and QelWindowChangeMode are refused).
void QelDisableChangeWindowMode(u32 disable) noexcept;
void QelWindowChangeEnable(u32 on) noexcept;
u32 QelWindowChangeEnableIs() noexcept;
// The time (QeltimeGetTime) of the last completed mode change, 0 for none.
u32 QelGetChangeWindowModeTime() noexcept;
// The client area in real pixels, and the window's place on the desktop.
void QelGetWindowSize(i32* w, i32* h) noexcept;
void QelWindowGetPos(i32* x, i32* y) noexcept;
// Before QelInit too: where a window of w x h stands centred on the primary
// display.
void QelWindowGetPosCenter(i32 w, i32 h, i32* x, i32* y) noexcept;
// The window has the focus.
BOOL IsActive() noexcept;
// The windowed client size the script asks for (1..16384 each; others are
// refused on channel 0).  A window takes it from its next frame on, when it
// is windowed; full screen keeps it for the way back.
BOOL QelChangeWindowSize(i32 w, i32 h) noexcept;
// The Windows function for the game window: the title (CP932) shows from
// the next frame on.  FALSE for any other handle.
BOOL SetWindowTextA(HWND window, LPCSTR text) noexcept;

namespace qel {
// The window's title as last set (CP932), for tests.
std::string WindowTitle();

// Wiring.
// The backends, when their window opens: the title it shows (CP932).
// SetWindowTextA too: a window shows the new title from its next frame.
void WindowTitleSet(std::string_view cp932);
// Grows with every title change, so a window checks it every frame cheaply.
u32 WindowTitleGeneration() noexcept;
// The last size QelChangeWindowSize accepted and its generation (0: none yet).
struct WindowSizeRequest {
  i32 w = 0;
  i32 h = 0;
  u32 generation = 0;
};
WindowSizeRequest WindowSizeRequested() noexcept;
// QelWindowChangeMode and QelCheckWindowMode (qel_screen.h) are these.
void WindowModeChange(u32 mode) noexcept;
u32 WindowModeCurrent() noexcept;
}  // namespace qel
