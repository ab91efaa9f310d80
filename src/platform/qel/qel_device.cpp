/*
 * Answers a script's questions about the device from fixed limits and from the display list, which
 * is fetched anew for each query. An exception from that list does not leave the two getters: one
 * falls back to a default count, the other returns false. The two stored settings are lone atomics
 * that order no other data, so relaxed access is enough.
 */
#include "platform/qel/qel_device.h"

#include <atomic>

#include "platform/win32/monitors.h"

namespace qel {
namespace {

// The largest texture the compositor takes, as the screen size check does.
constexpr u32 kMaxTextureSide = 16384;
constexpr u32 kTextureMemoryMiB = 2048;
constexpr u32 kRefreshRate = 60;

std::atomic<u32> g_pow{0};
std::atomic<bool> g_3d{false};
// Rebuilt on every read: the displays change when a window opens.
thread_local QelCore t_core;

}  // namespace

void Device3DSet(bool on) noexcept { g_3d.store(on, std::memory_order_relaxed); }
bool Device3DIs() noexcept { return g_3d.load(std::memory_order_relaxed); }

}  // namespace qel

const QelCore* QelGetCore() noexcept {
  // Remains 1 when the list cannot be built.
  u32 displays = 1;
  try {
    displays = static_cast<u32>(win32::DisplayMonitors().size());
  } catch (...) {
  }
  qel::t_core = {.maxTextureWidth = qel::kMaxTextureSide,
                 .maxTextureHeight = qel::kMaxTextureSide,
                 .textureCaps = 0,
                 .adapterCount = displays,
                 .textureMemoryMiB = qel::kTextureMemoryMiB};
  // Points at the calling thread's own record, which the next call on that thread overwrites; copy
  // values that must last.
  return &qel::t_core;
}

bool QelGetAdapterDisplayMode(u32 adapter, QelDisplayMode* mode) noexcept {
  if (mode == nullptr) return false;
  try {
    const std::vector<win32::DisplayMonitor> list = win32::DisplayMonitors();
    if (adapter >= list.size()) return false;
    const RECT& r = list[adapter].monitor;
    *mode = {.width = static_cast<u32>(r.right - r.left),
             .height = static_cast<u32>(r.bottom - r.top),
             .refreshRate = qel::kRefreshRate};
    return true;
  } catch (...) {
    return false;
  }
}

void QelSetPow(u32 value) noexcept { qel::g_pow.store(value, std::memory_order_relaxed); }
u32 QelGetPow() noexcept { return qel::g_pow.load(std::memory_order_relaxed); }
