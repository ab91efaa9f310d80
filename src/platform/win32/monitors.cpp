// Monitor handles encode the list generation and the position, so a handle
// kept across SetDisplayMonitors is refused instead of naming another display.
#include "platform/win32/monitors.h"

#include <limits>
#include <mutex>

#include "platform/win32/files.h"

namespace {

struct MonitorState {
  std::mutex mu;
  std::vector<win32::DisplayMonitor> list;
  // Starts at 1 so that no handle is null: the first display of the first list is 0x100. A null
  // handle carries generation 0 and is refused by Lookup.
  std::uintptr_t generation = 1;
};

std::vector<win32::DisplayMonitor> DefaultMonitors() {
  const RECT screen{0, 0, 1280, 720};
  return {{screen, screen, true}};
}

MonitorState& State() {
  static MonitorState state{{}, DefaultMonitors(), 1};
  return state;
}

// The low 8 bits of a handle hold the position, the bits above it the generation.
// SetDisplayMonitors cuts longer lists, since position 256 would spill into the generation.
constexpr std::uintptr_t kIndexBits = 8;  // at most 256 displays
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;

HMONITOR MakeHandle(std::uintptr_t generation, std::size_t index) {
  // Generation 3 and position 2 give 0x302.
  return reinterpret_cast<HMONITOR>((generation << kIndexBits) | index);
}

// The display a handle names in the current list, or false.
bool Lookup(HMONITOR monitor, win32::DisplayMonitor& out) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  const auto raw = reinterpret_cast<std::uintptr_t>(monitor);
  const std::size_t index = raw & kIndexMask;
  // Both halves must hold: the generation rejects handles from a replaced list, the position
  // rejects values that were never handed out. out is untouched on failure.
  if ((raw >> kIndexBits) != s.generation || index >= s.list.size()) return false;
  out = s.list[index];
  return true;
}

bool Meets(const RECT& a, const RECT& b) {
  // Right and bottom edges are exclusive, so displays that only touch do not meet: one ending at x
  // = 1280 and one starting there share no pixel.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Distance squared from a point to a rectangle, 0 inside.
long long Distance2(const RECT& r, POINT p) {
  // The + 1 follows from the exclusive right edge: with right = 1280 the last pixel inside is
  // 1279, so a point at 1280 is 1 away, not 0. The squares are taken in long long.
  const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

}  // namespace

namespace win32 {

std::vector<DisplayMonitor> DisplayMonitors() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  return s.list;
}

void SetDisplayMonitors(std::vector<DisplayMonitor> monitors) {
  if (monitors.empty()) monitors = DefaultMonitors();
  if (monitors.size() > kIndexMask + 1) monitors.resize(kIndexMask + 1);
  auto& s = State();
  std::lock_guard lock(s.mu);
  // List and generation change under one lock, so a handle never pairs the old generation with a
  // display of the new list.
  s.list = std::move(monitors);
  ++s.generation;
}

}  // namespace win32

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) noexcept {
  if (dc != nullptr || proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The callback may call back in (GetMonitorInfoA), so it runs on a copy.
  std::vector<win32::DisplayMonitor> list;
  std::uintptr_t generation = 0;
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    list = s.list;
    generation = s.generation;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The callback gets a pointer to this local copy, so what it writes there changes neither the
    // list nor the next display.
    RECT rect = list[i].monitor;
    if (clip != nullptr && !Meets(rect, *clip)) continue;
    // A 0 from the callback ends the loop but is no failure: the result is still TRUE. The handle
    // carries the generation of the copy, so it goes stale if the list is replaced during the
    // loop.
    if (proc(MakeHandle(generation, i), nullptr, &rect, data) == 0) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) noexcept {
  win32::DisplayMonitor m{};
  // The checks run left to right, so cbSize is read only from a non-null pointer. Nothing is
  // written to info unless all pass.
  if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || !Lookup(monitor, m)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->rcMonitor = m.monitor;
  info->rcWork = m.work;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) noexcept {
  auto& s = State();
  std::lock_guard lock(s.mu);
  // Both start at 0, so a list with no display marked primary falls back to the first one.
  std::size_t nearest = 0, primary = 0;
  long long best = std::numeric_limits<long long>::max();
  for (std::size_t i = 0; i < s.list.size(); ++i) {
    // A display that holds the point wins whatever the flags say; they only matter for a point
    // outside all displays.
    if (Contains(s.list[i].monitor, point)) return MakeHandle(s.generation, i);
    if (s.list[i].primary) primary = i;
    const long long d = Distance2(s.list[i].monitor, point);
    // Strictly less, so of two displays equally far away the earlier in the list is taken.
    if (d < best) best = d, nearest = i;
  }
  switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY: return MakeHandle(s.generation, primary);
    case MONITOR_DEFAULTTONEAREST: return MakeHandle(s.generation, nearest);
    default: return nullptr;
  }
}
