// Debug channels, the error log and the debug windows.
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

#define QEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Channel 0 errors, 10 the command trace, 16 the script's own output.
void QelDebugPrintf(u32 channel, u32 attr, const char* format, ...) noexcept QEL_PRINTF(3, 4);
void QelErrorLogPrintf(const char* format, ...) noexcept QEL_PRINTF(1, 2);
BOOL QelDebugIs() noexcept;

BOOL QelDebugWindowCreate(u32 id, const char* title, u32 kind) noexcept;
u32 QelDebugWindowGetState() noexcept;
void QelDebugWindowSetState(u32 state) noexcept;
void QelDebugSetData(u32 id, u32* const* view, u32 words) noexcept;
void QelDebugSetEBP(const u32* ebp) noexcept;
void QelDebugSetESP(const u32* esp) noexcept;

namespace qel {

// The error log is channel kErrorLogChannel of the same sink.
constexpr u32 kErrorLogChannel = 0xFFFFFFFFu;

struct LogLine {
  u32 channel;
  std::string text;  // CP932, as printed
};

// In-process sink: every line of every channel, kept in a bounded ring per
// channel so tests can read what was printed.
std::vector<std::string> LogLines(u32 channel);
void LogClear() noexcept;
void SetDebugMode(bool on) noexcept;
// Off: lines of channels other than 0 and the error log are dropped unless
// debug mode or a log file shows them.  On (the default) they are always kept.
void SetKeepTraces(bool on) noexcept;

// Where lines also go: stderr (UTF-8, "[error] text") and/or a file
// (UTF-8, appended, "[10] text": the channel's number; the error log is
// "[errorlog]").
void LogToStderr(bool on) noexcept;
bool LogToFile(const std::string& realPath);

}  // namespace qel
