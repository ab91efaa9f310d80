/*
 * Logs debugger text on its own channel, never as a format string; null is ignored.
 */
#include "platform/win32/debug_output.h"

#include "platform/win32/log_sink.h"

void OutputDebugStringA(LPCSTR text) noexcept {
  if (text == nullptr) return;
  win32::LogPrintf(win32::kDebuggerChannel, "%s", text);
}
