// Small stateless helpers that start-up, the list files, the picture loader,
// the text renderer, the string commands and the ini and data files share.
//
// Texts are NUL-terminated CP932.  The token and field helpers take every
// byte of 0x80 or above together with the byte after it, half-width katakana
// included (data files were written against that), so neither byte of such a
// pair ever matches a delimiter or separator: the trail 0x5C of "表" or "ソ"
// is not a "\".  A lead byte right before the NUL is taken alone and ends the
// text.  Every writer is given the size of its destination and never writes
// beyond it; no helper reads past a NUL.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"
#include "platform/win32/monitors.h"

// Bytes of the engine's path and name buffers.
inline constexpr std::size_t kAdvPathBytes = 260;

// FindFirstFileA on a pattern: 0 nothing matches, 1 the first match is a
// file, 2 it is a directory.
u32 AdvPathExists(const char* path) noexcept;
// The path (no pattern) names an existing folder; an existing file.
bool AdvIsFolder(const char* path) noexcept;
bool AdvIsFile(const char* path) noexcept;

// Keeps the bytes among the first n of buffer that are not among the first
// setCount bytes of set, NUL-terminated, and clears the rest of the buffer;
// byte by byte.  Stops early at a NUL and keeps at most capacity - 1 bytes.
// Returns the number of bytes kept.
u32 AdvStrStripChars(char* buffer, const char* set, u32 n, u32 setCount,
                     std::size_t capacity = kAdvPathBytes) noexcept;

// Hexadecimal: the longest leading run of 0-9, a-f, A-F, x and X is consumed
// (its length goes to *count when count is given) and read from its end back
// to the last x: "0x1F" gives 31 with count 4.  More than 8 digits keep the
// last 8.
u32 AdvStrParseHex(const char* text, u32* count) noexcept;

// Decimal: an optional "-" or "+", then digits up to the first other byte;
// *count is the number of digits (not the sign).  No digits gives 0 with
// count 0; no white space is skipped; the value wraps modulo 2^32.
i32 AdvStrParseInt(const char* text, u32* count) noexcept;

// Bytes up to and including the first line ending (CR LF counts 2, a lone CR
// or LF 1); without one, the length up to the NUL.
u32 AdvStrLineLength(const char* text) noexcept;

// Copies source up to the NUL or the first byte below 0x80 that is in the
// NUL-terminated delimiter set, which is not copied.  Stops once more than
// limit bytes are copied, or before a character that would not fit in the
// destination with its NUL.  The destination is always NUL-terminated (when
// capacity > 0).  Returns the bytes copied + 1, which added to the source
// position steps over the delimiter.
u32 AdvStrTokenCopy(char* dest, const char* source, const char* delimiters, u32 limit,
                    std::size_t capacity) noexcept;

// Copies field n (from 0) of text split at separator, NUL-terminated and cut
// to fit capacity, and returns its copied length + 1.  Returns 0 and leaves
// the destination alone when the text has fewer than n separators.
u32 AdvStrFieldGet(char* dest, const char* text, u32 n, std::size_t capacity, char separator) noexcept;

// One wsprintfA format with `value` as its only argument, into dest
// (capacity bytes, always NUL-terminated when capacity > 0); returns the
// bytes written.  Conversions: flags "-", "0" and "#", a width, a precision,
// the size prefixes l and h, then d i u x X c.  The first conversion takes
// the value and any later one 0; s, S and p take their argument but print
// nothing, since a script value is never a pointer.  Any other letter is put
// out as it is (a byte of 0x80 or above with its follower), "%%" gives "%"
// and a "%" at the very end gives nothing.  Widths and precisions are bounded
// by the destination, so a huge one costs no more than filling it.
std::size_t AdvWsprintfOne(char* dest, std::size_t capacity, const char* format, std::size_t length,
                           i32 value) noexcept;

// The record get_monitor_size hands through EnumDisplayMonitors.
struct MonitorQuery {
  HMONITOR target;  // from MonitorFromPoint(..., MONITOR_DEFAULTTONEAREST)
  i32 index;        // -1 before; the target's 0-based position after
  i32 rect[4];      // left, top, right, bottom of the target's rcMonitor
  u32 mode;         // kMonitorQueryByHandle
};

inline constexpr u32 kMonitorQueryByHandle = 0x11000000u;

// EnumDisplayMonitors callback; data points to a MonitorQuery.  Returns 0
// to stop (the target was found, or the query is not one it knows), 1 to go
// on.
BOOL AdvMonitorEnumProc(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) noexcept;
