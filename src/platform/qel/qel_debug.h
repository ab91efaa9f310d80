// Debug channels, the error log and the debug windows.  The lines go to the
// log sink (win32/log_sink.h).
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"
#include "platform/win32/log_sink.h"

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
using win32::kErrorLogChannel;

// An error-log line that tells of nothing wrong (a first run has no system
// data yet): in the error log and the log file as any other, on stderr only
// in debug mode.
void ErrorLogQuietPrintf(const char* format, ...) noexcept QEL_PRINTF(1, 2);

// The memory windows as a log view: in debug mode, at most once a second,
// every word of an open window's view (11 UserMemory, 12 SystemMemory, 13
// TempMemory with ebp and esp, 14 the SE channels, 15 the BGM channels)
// that changed since the last look is printed on the window's channel as
// "UserMemory[12] = 5 (0x00000005)"; the first look shows the words that are
// not 0.  At most 64 lines per window and look, then a count of the rest.
// The frame loop calls it after the frame's tasks.
void DebugViewsUpdate(u32 nowMs) noexcept;
// Forgets what the views showed (QelInit, QelUninit): the next look starts afresh.
void DebugViewsReset() noexcept;

struct LogLine {
  u32 channel;
  std::string text;  // CP932, as printed
};

// The lines the channels keep, debug mode and where lines are written out
// belong to the log sink below (win32/log_sink.h); they are spelled here too
// because the engine knows them as the debug channels' own.
using win32::LogClear;
using win32::LogFlush;
using win32::LogLines;
using win32::LogToFile;
using win32::LogToStderr;
using win32::SetDebugMode;
using win32::SetKeepTraces;

}  // namespace qel
