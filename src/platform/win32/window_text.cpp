/*
 * Checks the handle and text, then hands the title to the qel layer; failures return FALSE with a
 * last-error code.
 */
#include "platform/win32/window_text.h"

#include "platform/qel/qel_window.h"
#include "platform/win32/files.h"

namespace {
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) noexcept {
  if (window == nullptr || window != QelGetWindowHandle()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An exception leaving this noexcept function would terminate the program.
  try {
    qel::WindowTitleSet(text);
  } catch (...) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
