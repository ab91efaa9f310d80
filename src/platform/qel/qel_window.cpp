// Placeholder until the window module lands.
#include "platform/qel/qel_window.h"

#include "platform/win32/monitors.h"

namespace {
u32 g_disabled = 0;
u32 g_enabled = 1;
}  // namespace

HWND QelGetWindowHandle() noexcept { return nullptr; }
HINSTANCE QelGetInstanceHandle() noexcept { return nullptr; }
void QelDisableChangeWindowMode(u32 disable) noexcept { g_disabled = disable != 0 ? 1 : 0; }
void QelWindowChangeEnable(u32 on) noexcept { g_enabled = on != 0 ? 1 : 0; }
u32 QelWindowChangeEnableIs() noexcept { return g_enabled != 0 && g_disabled == 0 ? 1 : 0; }
u32 QelGetChangeWindowModeTime() noexcept { return 0; }
void QelGetWindowSize(i32* w, i32* h) noexcept {
  if (w) *w = 1280;
  if (h) *h = 720;
}
void QelWindowGetPos(i32* x, i32* y) noexcept {
  if (x) *x = 0;
  if (y) *y = 0;
}
void QelWindowGetPosCenter(i32 w, i32 h, i32* x, i32* y) noexcept {
  if (x) *x = (1280 - w) / 2;
  if (y) *y = (720 - h) / 2;
}
BOOL IsActive() noexcept { return TRUE; }
namespace qel {
std::string WindowTitle() { return {}; }
void* SdlWindow() noexcept { return nullptr; }
}  // namespace qel
