// Debug channels and the error log print to the log sink; the debug windows'
// state is kept here.
#include "platform/qel/qel_debug.h"

#include <cstdarg>
#include <mutex>

#include "platform/win32/log_sink.h"

namespace qel {
namespace {

struct DebugWindows {
  std::mutex mutex;
  u32 windowState = 0;
  u32 windowsCreated = 0;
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
