// Debug channels and the error log print to the log sink; the debug windows'
// state is kept here.
#include "platform/qel/qel_debug.h"

#include <cstdarg>
#include <mutex>
#include <vector>

#include "platform/win32/log_sink.h"

namespace qel {
namespace {

constexpr u32 kViewIntervalMs = 1000;
constexpr u32 kViewLinesPerLook = 64;
constexpr const char* kViewNames[] = {"UserMemory", "SystemMemory", "TempMemory", "SE", "BGM"};

// What a memory window showed at its last look.
struct ViewShadow {
  std::vector<u32> words;
};

struct DebugWindows {
  std::mutex mutex;
  // Indexed by id - 11, while views, viewWords and the state bits use id - 10.
  ViewShadow shadows[5];  // windows 11..15
  bool looked = false;
  u32 lastLookMs = 0;
  bool framesSeen = false;
  u32 lastEbp = 0;
  u32 lastEsp = 0;
  // Bit id - 10 stands for an open window, so window 13 is bit 3 (0x8).
  u32 windowState = 0;
  u32 windowsCreated = 0;
  // Each entry points to the owner's pointer, so a look follows a buffer that has moved and skips
  // one that is null at the time. The outer pointer must stay valid for as long as it is
  // registered.
  u32* const* views[8] = {};
  u32 viewWords[8] = {};
  const u32* ebp = nullptr;
  const u32* esp = nullptr;
};

DebugWindows& State() {
  static DebugWindows* state = new DebugWindows;  // outlives static destructors of other modules
  return *state;
}

}  // namespace
}  // namespace qel

void QelDebugPrintf(u32 channel, u32 /*attr*/, const char* format, ...) noexcept {
  if (!format) return;
  va_list args;
  va_start(args, format);
  win32::LogPrintV(channel, format, args);
  va_end(args);
}

void QelErrorLogPrintf(const char* format, ...) noexcept {
  if (!format) return;
  va_list args;
  va_start(args, format);
  win32::LogPrintV(win32::kErrorLogChannel, format, args);
  va_end(args);
}

void qel::ErrorLogQuietPrintf(const char* format, ...) noexcept {
  if (!format) return;
  va_list args;
  va_start(args, format);
  win32::LogPrintQuietV(win32::kErrorLogChannel, format, args);
  va_end(args);
}

BOOL QelDebugIs() noexcept { return win32::DebugMode() ? TRUE : FALSE; }

BOOL QelDebugWindowCreate(u32 id, const char* /*title*/, u32 /*kind*/) noexcept {
  if (id < 10 || id > 16) return FALSE;
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  s.windowsCreated |= 1u << (id - 10);
  s.windowState |= 1u << (id - 10);
  return TRUE;
}

u32 QelDebugWindowGetState() noexcept {
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  return s.windowState;
}

void QelDebugWindowSetState(u32 state) noexcept {
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  // Bits of windows that were never created are dropped: with 11 and 13 created (0xA), a request
  // for 0xF leaves 0xA.
  s.windowState = state & s.windowsCreated;
}

void QelDebugSetData(u32 id, u32* const* view, u32 words) noexcept {
  if (id < 10 || id > 16) return;
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  s.views[id - 10] = view;
  s.viewWords[id - 10] = words;
}

void QelDebugSetEBP(const u32* ebp) noexcept {
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  s.ebp = ebp;
}

void QelDebugSetESP(const u32* esp) noexcept {
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  s.esp = esp;
}

void qel::DebugViewsReset() noexcept {
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  // An emptied shadow is refilled with zeros at the next look, which is why that look prints the
  // words that are not 0.
  for (ViewShadow& v : s.shadows) v.words.clear();
  s.looked = false;
  s.framesSeen = false;
}

void qel::DebugViewsUpdate(u32 nowMs) noexcept {
  if (!win32::DebugMode()) return;
  auto& s = qel::State();
  std::lock_guard lock(s.mutex);
  // The unsigned difference survives a clock wrap: from 0xFFFFFF00 to 0x100 is 512 ms, still too
  // soon. The looked flag lets the first look through even when nowMs is below 1000.
  if (s.looked && nowMs - s.lastLookMs < kViewIntervalMs) return;
  s.looked = true;
  s.lastLookMs = nowMs;
  try {
    for (u32 id = 11; id <= 15; ++id) {
      const u32 bit = 1u << (id - 10);
      u32* const* view = s.views[id - 10];
      if ((s.windowState & bit) == 0 || view == nullptr || *view == nullptr) continue;
      const u32* words = *view;
      const u32 n = s.viewWords[id - 10];
      ViewShadow& shadow = s.shadows[id - 11];
      // Words added by a larger view start as 0, and those already shadowed keep their last value.
      shadow.words.resize(n, 0);
      const char* name = kViewNames[id - 11];
      u32 changed = 0;
      for (u32 i = 0; i < n; ++i) {
        const u32 w = words[i];
        if (w == shadow.words[i]) continue;
        // Updated even past the line limit, so a word that was only counted is not reported again
        // until it changes once more. With 100 changes, 64 lines are printed and then "36 more
        // words changed".
        shadow.words[i] = w;
        if (++changed <= kViewLinesPerLook) {
          QelDebugPrintf(id, 0, "%s[%u] = %d (0x%08X)", name, i, static_cast<i32>(w), w);
        }
      }
      if (changed > kViewLinesPerLook) {
        QelDebugPrintf(id, 0, "%s: %u more words changed", name, changed - kViewLinesPerLook);
      }
    }
    // Window 13 needs no view for this line: the open bit and both pointers are enough. The
    // pointers are read at each look, so they must outlive their registration.
    if ((s.windowState & (1u << 3)) != 0 && s.ebp != nullptr && s.esp != nullptr) {
      const u32 ebp = *s.ebp, esp = *s.esp;
      // The flag forces a line after a reset even if both values equal the remembered ones.
      if (!s.framesSeen || ebp != s.lastEbp || esp != s.lastEsp) {
        QelDebugPrintf(13, 0, "ebp = %d / esp = %d", static_cast<i32>(ebp), static_cast<i32>(esp));
      }
      s.framesSeen = true;
      s.lastEbp = ebp;
      s.lastEsp = esp;
    }
  } catch (...) {
    // Out of memory for a shadow: this look shows what it could.
  }
}
