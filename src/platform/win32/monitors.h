// The Win32 monitor functions the engine calls (EnumDisplayMonitors,
// GetMonitorInfoA, MonitorFromPoint) over a list of displays kept here.
// Until a window backend asks the desktop, the list is one 1280x720 primary
// display; tests put their own layouts in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

struct HDC__;
using HDC = HDC__*;
using LPARAM = std::intptr_t;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MONITORINFO {
  DWORD cbSize;  // sizeof(MONITORINFO) = 40; anything else is refused
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40);

constexpr DWORD MONITORINFOF_PRIMARY = 0x1;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

// Calls proc for every display in list order until it returns 0.  Device
// contexts are not modelled: dc must be null and the callback gets null for
// it; the clip rectangle, when given, skips displays that do not meet it.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) noexcept;
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) noexcept;
HMONITOR MonitorFromPoint(POINT point, DWORD flags) noexcept;

namespace win32 {

struct DisplayMonitor {
  RECT monitor;  // desktop coordinates
  RECT work;     // the part not covered by task bars
  bool primary;
};

// The displays in enumeration order.
std::vector<DisplayMonitor> DisplayMonitors();
// Replaces the list (a window backend, tests).  An empty list restores the
// single 1280x720 primary display.  Handles given out before are then stale:
// GetMonitorInfoA refuses them.
void SetDisplayMonitors(std::vector<DisplayMonitor> monitors);

}  // namespace win32
