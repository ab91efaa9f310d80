// OutputDebugStringA: text for an attached debugger.  There is no debugger
// here, so the lines go to a log channel of their own, where tests and the
// log file see them.
#pragma once

#include "platform/win32/types.h"

namespace win32 {
// The log channel (LogLines, log_sink.h) that debugger output goes to.
constexpr DWORD kDebuggerChannel = 0xFFFFFFFEu;
}  // namespace win32

void OutputDebugStringA(LPCSTR text) noexcept;
