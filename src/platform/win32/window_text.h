// SetWindowTextA for the game window: its title (CP932), shown by a window
// from its next frame and kept for tests headless.
#pragma once

#include "platform/win32/types.h"

// FALSE (ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_PARAMETER)
// for anything but the game window or a null text.
BOOL SetWindowTextA(HWND window, LPCSTR text) noexcept;
