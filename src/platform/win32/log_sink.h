// Where log lines end up: an in-memory ring per channel (tests read them),
// and on request stderr and a log file.  This is the bottom of logging, below
// both the QEL debug channels (qel_debug.h: QelDebugPrintf and the debug
// windows) and the Windows functions, which print here directly so that they
// need nothing of the QEL layer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// The error log (QelErrorLogPrintf) is this channel of the same sink.
constexpr std::uint32_t kErrorLogChannel = 0xFFFFFFFFu;

// Formats and keeps one line (CP932, as printed) on a channel.
void LogPrintf(std::uint32_t channel, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
void LogPrintV(std::uint32_t channel, const char* format, va_list args) noexcept;
// The same for a line that tells of nothing wrong (a first run has no system
// data yet): kept and written to the log file, on stderr only in debug mode.
void LogPrintQuietV(std::uint32_t channel, const char* format, va_list args) noexcept;

// The channel's lines, oldest first (a bounded ring: the oldest are dropped).
// The ring keeps every line; only stderr and the log file fold repeats.
std::vector<std::string> LogLines(std::uint32_t channel);
void LogClear() noexcept;
// Debug mode shows every channel on stderr, not only the errors.
void SetDebugMode(bool on) noexcept;
bool DebugMode() noexcept;
// Off: lines of channels other than 0 and the error log are dropped unless
// debug mode or a log file shows them.  On (the default) they are always kept.
void SetKeepTraces(bool on) noexcept;

// Where lines also go: stderr (UTF-8, "[error] text") and/or a file
// (UTF-8, appended, "[10] text": the channel's number; the error log is
// "[errorlog]").
//
// A script stuck on a line logs it every frame, and a headless run makes
// frames as fast as it can: written out, a channel's line, or block of up to
// kRepeatPeriodMax lines, that comes again and again is shown three times in
// a row; the copies after that are counted, not written, and one line tells
// their number when something else comes on that channel, when the output
// changes, or at LogFlush:
//   "... repeated N more times: <the line>"
//   "... the last P lines repeated: N more lines"
constexpr std::uint32_t kRepeatPeriodMax = 8;
void LogToStderr(bool on) noexcept;
bool LogToFile(const std::string& realPath);
// Writes the counts of repeats not yet told (the end of a run).
void LogFlush() noexcept;

}  // namespace win32
