/*
 * Mirrors the display layout SDL sees into the Win32 monitor list and tells whether SDL video
 * shows on a desktop. SdlDisplaysToMonitors builds a fresh list, compares it with the current one
 * and swaps it in only on a difference. SdlPrimaryDisplayBounds starts video when needed, checks
 * the driver, and on success refreshes that list as a side effect.
 */
#include "platform/backend/sdl_displays.h"

#include <SDL.h>

#include <string_view>
#include <vector>

#include "platform/win32/monitors.h"

namespace qel {
namespace {

RECT RectOf(const SDL_Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameList(const std::vector<win32::DisplayMonitor>& a, const std::vector<win32::DisplayMonitor>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameRect(a[i].monitor, b[i].monitor) || !SameRect(a[i].work, b[i].work) || a[i].primary != b[i].primary)
      return false;
  }
  return true;
}

}  // namespace

bool SdlVideoHasDisplay() noexcept {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  if (name != "offscreen" && name != "dummy") return true;
  // The driver's name is looked for as a substring, so a list such as "x11,dummy" also counts as
  // asking for dummy.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked != nullptr && std::string_view(asked).find(name) != std::string_view::npos;
}

bool SdlDisplaysToMonitors(std::vector<win32::DisplayMonitor>* before) noexcept {
  try {
    const int n = SDL_GetNumVideoDisplays();
    std::vector<win32::DisplayMonitor> list;
    for (int i = 0; i < n && i < 256; ++i) {
      SDL_Rect bounds{}, usable{};
      if (SDL_GetDisplayBounds(i, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
      // Without a usable area of its own, the work area is the whole display.
      if (SDL_GetDisplayUsableBounds(i, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = bounds;
      list.push_back({.monitor = RectOf(bounds), .work = RectOf(usable), .primary = i == 0});
    }
    std::vector<win32::DisplayMonitor> old = win32::DisplayMonitors();
    // An empty list would leave Win32 callers with no monitor, so the old one is kept then as
    // well.
    if (list.empty() || SameList(list, old)) return false;
    win32::SetDisplayMonitors(std::move(list));
    if (before != nullptr) *before = std::move(old);
    return true;
  } catch (...) {
    // Out of memory: the old list stays.
    return false;
  }
}

bool SdlPrimaryDisplayBounds(i32& x, i32& y, i32& w, i32& h) noexcept {
  const bool running = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!running && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Rect r{};
  const bool ok = SdlVideoHasDisplay() && SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayBounds(0, &r) == 0 && r.w > 0 && r.h > 0;
  if (ok) {
    x = r.x;
    y = r.y;
    w = r.w;
    h = r.h;
    SdlDisplaysToMonitors();
  }
  // Undoes only the start made above; video that was already running keeps its count.
  if (!running) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

}  // namespace qel
