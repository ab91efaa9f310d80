/*
 * Stores the effect, aspect and cursor settings in atomics and reads them back, while window mode
 * calls go straight to the window module. Each setting stands alone, so relaxed ordering is
 * enough.
 */
#include "platform/qel/qel_screen.h"

#include <atomic>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_window.h"

namespace qel {
namespace {

std::atomic<u32> g_effectEnable{1};
std::atomic<u32> g_cursorHide{0};
std::atomic<u32> g_aspectMode{0};

}  // namespace
}  // namespace qel

void QelEffectEnable(u32 on) noexcept { qel::g_effectEnable.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
u32 QelEffectEnableIs() noexcept { return qel::g_effectEnable.load(std::memory_order_relaxed); }

// The window module keeps the mode: it is the window's.
void QelWindowChangeMode(u32 mode) noexcept { qel::WindowModeChange(mode); }
u32 QelCheckWindowMode() noexcept { return qel::WindowModeCurrent(); }
BOOL QelChangeAspectMode(u32 mode) noexcept {
  // The mode is unsigned, so one upper bound covers the whole check: 0 to 3 pass, while 4 is
  // logged and refused before the stored mode is touched.
  if (mode >= kQelAspectModes) {
    QelDebugPrintf(0, 0, "QelChangeAspectMode: no aspect mode %u; the mode stays %u", mode, QelCheckAspectMode());
    return FALSE;
  }
  qel::g_aspectMode.store(mode, std::memory_order_relaxed);
  return TRUE;
}
u32 QelCheckAspectMode() noexcept { return qel::g_aspectMode.load(std::memory_order_relaxed); }

void QelCursorSetAutoHideTime(u32 ms) noexcept { qel::g_cursorHide.store(ms, std::memory_order_relaxed); }
u32 QelCursorGetAutoHideTime() noexcept { return qel::g_cursorHide.load(std::memory_order_relaxed); }
