#include "platform/win32/debug_output.h"

#include "platform/qel/qel_debug.h"

void OutputDebugStringA(LPCSTR text) noexcept {
  if (text == nullptr) return;
  QelDebugPrintf(win32::kDebuggerChannel, 0, "%s", text);
}
