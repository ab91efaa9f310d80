// The window functions over the active backend's window.  Outside a run
// there is no window: no handle, the block's logical size, the mode last
// asked for.
#include "platform/qel/qel_window.h"

#include <atomic>
#include <mutex>

#include "platform/backend/backend.h"
#include "platform/backend/dialogs.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_work.h"
#include "platform/win32/message_box.h"
#include "platform/win32/monitors.h"

namespace qel {
namespace {

std::atomic<u32> g_disabled{0};
std::atomic<u32> g_enabled{1};
// The mode asked for while no window exists.
std::atomic<u32> g_modeOutside{0};

// What the handles point at: their addresses are the handles.
char g_windowTag;
char g_instanceTag;

struct Title {
  std::mutex m;
  std::string cp932;
  std::atomic<u32> generation{0};
};

std::mutex g_sizeMutex;
WindowSizeRequest g_sizeRequest;
constexpr i32 kMaxWindowSide = 16384;
Title& TitleState() {
  static Title& t = *new Title;
  return t;
}

void ApplyMode(u32 mode) noexcept {
  Backend* b = ActiveBackend();
  if (b == nullptr) {
    g_modeOutside.store(mode, std::memory_order_relaxed);
    return;
  }
  if (b->windowMode() == mode) return;
  if (!b->setWindowMode(mode)) return;
  g_modeOutside.store(mode, std::memory_order_relaxed);
  b->modeChangeTime.store(QeltimeGetTime(), std::memory_order_release);
}

void ApplyModeJob(void* param) { ApplyMode(*static_cast<u32*>(param)); }

}  // namespace

std::string WindowTitle() {
  Title& t = TitleState();
  std::lock_guard lk(t.m);
  return t.cp932;
}

void WindowTitleSet(std::string_view cp932) {
  Title& t = TitleState();
  std::lock_guard lk(t.m);
  t.cp932.assign(cp932);
  t.generation.fetch_add(1, std::memory_order_release);
}

u32 WindowTitleGeneration() noexcept { return TitleState().generation.load(std::memory_order_acquire); }

WindowSizeRequest WindowSizeRequested() noexcept {
  std::lock_guard lk(g_sizeMutex);
  return g_sizeRequest;
}

void WindowModeChange(u32 mode) noexcept {
  mode = mode != 0 ? 1 : 0;
  if (QelWindowChangeEnableIs() == 0) return;
  // The window belongs to the frame thread; another thread hands it over.
  if (ActiveBackend() != nullptr && !IsFrameThread()) {
    QelAttachProcess(&ApplyModeJob, &mode);
    return;
  }
  ApplyMode(mode);
}

u32 WindowModeCurrent() noexcept {
  Backend* b = ActiveBackend();
  return b != nullptr ? b->windowMode() : g_modeOutside.load(std::memory_order_relaxed);
}

}  // namespace qel

HWND QelGetWindowHandle() noexcept {
  return qel::ActiveBackend() != nullptr ? reinterpret_cast<HWND>(&qel::g_windowTag) : nullptr;
}

HINSTANCE QelGetInstanceHandle() noexcept {
  QelStartParams p;
  QelGetSystemParameters(&p);
  return p.instance != nullptr ? p.instance : reinterpret_cast<HINSTANCE>(&qel::g_instanceTag);
}

void QelDisableChangeWindowMode(u32 disable) noexcept {
  qel::g_disabled.store(disable != 0 ? 1 : 0, std::memory_order_relaxed);
}
void QelWindowChangeEnable(u32 on) noexcept { qel::g_enabled.store(on != 0 ? 1 : 0, std::memory_order_relaxed); }
u32 QelWindowChangeEnableIs() noexcept {
  return qel::g_enabled.load(std::memory_order_relaxed) != 0 && qel::g_disabled.load(std::memory_order_relaxed) == 0
             ? 1
             : 0;
}

u32 QelGetChangeWindowModeTime() noexcept {
  qel::Backend* b = qel::ActiveBackend();
  return b != nullptr ? b->modeChangeTime.load(std::memory_order_acquire) : 0;
}

void QelGetWindowSize(i32* w, i32* h) noexcept {
  i32 cw, ch;
  if (qel::Backend* b = qel::ActiveBackend()) {
    const qel::WindowPlacement area = b->clientArea();
    cw = area.w;
    ch = area.h;
  } else {
    // No window: the logical size, never a 0 a caller might divide by.
    qel::ScreenSize(cw, ch);
  }
  if (w != nullptr) *w = cw;
  if (h != nullptr) *h = ch;
}

void QelWindowGetPos(i32* x, i32* y) noexcept {
  qel::WindowPlacement area;
  if (qel::Backend* b = qel::ActiveBackend()) area = b->clientArea();
  if (x != nullptr) *x = area.x;
  if (y != nullptr) *y = area.y;
}

void QelWindowGetPosCenter(i32 w, i32 h, i32* x, i32* y) noexcept {
  // The backend this run has or will have: a headless run never asks the
  // desktop, so that it places its window the same on every machine.
  QelStartParams p;
  QelGetSystemParameters(&p);
  RECT area{0, 0, 1280, 720};
  if (!qel::DialogsOf(p.backend).primaryDisplay(area)) {
    for (const win32::DisplayMonitor& m : win32::DisplayMonitors()) {
      if (m.primary) {
        area = m.monitor;
        break;
      }
    }
  }
  const i32 ax = area.left, ay = area.top, aw = area.right - area.left, ah = area.bottom - area.top;
  // In 64 bits: no overflow for any sizes a caller passes.
  if (x != nullptr) *x = static_cast<i32>(ax + (static_cast<i64>(aw) - w) / 2);
  if (y != nullptr) *y = static_cast<i32>(ay + (static_cast<i64>(ah) - h) / 2);
}

BOOL IsActive() noexcept {
  qel::Backend* b = qel::ActiveBackend();
  return b == nullptr || b->windowActive() ? TRUE : FALSE;
}

BOOL QelChangeWindowSize(i32 w, i32 h) noexcept {
  if (w <= 0 || h <= 0 || w > qel::kMaxWindowSide || h > qel::kMaxWindowSide) {
    QelDebugPrintf(0, 0, "QelChangeWindowSize: %d x %d is no window size; the size stays", w, h);
    return FALSE;
  }
  std::lock_guard lk(qel::g_sizeMutex);
  qel::g_sizeRequest = {w, h, qel::g_sizeRequest.generation + 1};
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) noexcept {
  if (window == nullptr || window != QelGetWindowHandle() || text == nullptr) return FALSE;
  try {
    qel::WindowTitleSet(text);
  } catch (...) {
    return FALSE;  // out of memory: the title stays
  }
  return TRUE;
}

// The Windows function, answered here: the game window is this module's.
HWND GetActiveWindow() noexcept { return IsActive() ? QelGetWindowHandle() : nullptr; }
