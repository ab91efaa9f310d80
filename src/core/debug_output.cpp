/*
 * Builds one bounded line from a script's format value and its seven arguments, then sends it to a
 * debug channel. The entry point pops everything first and leaves early outside debug mode. The
 * formatter then walks the format from one percent sign to the next, copying the literal text
 * between them and rendering each conversion as a piece. Every piece goes through the same
 * bounds-checked append, and a refused one ends the formatting.
 */
#include "core/debug_output.h"

#include <cstdio>
#include <cstring>

#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"

namespace {

constexpr u32 kMaxWidthDigits = 13;
constexpr u32 kTextArgSize = kTextArgHeaderSize + 516;  // texts of up to 515 characters

// False, and nothing appended, when the piece does not fit with the terminator.
bool Append(AdvDebugLine& out, const char* piece, std::size_t n) noexcept {
  if (out.length + n + 1 >= kDebugOutputSize) {
    out.overflow = true;
    return false;
  }
  std::memcpy(out.text + out.length, piece, n);
  out.length += static_cast<u32>(n);
  // Terminating after each piece keeps the text a valid C string wherever the formatting stops.
  out.text[out.length] = '\0';
  return true;
}

bool AppendText(AdvDebugLine& out, const char* text) noexcept { return Append(out, text, std::strlen(text)); }

}  // namespace

void AdvDebugFormat(GameContext& ctx, const char* format, const i32 (&args)[kDebugOutputArgs],
                    AdvDebugLine& out) noexcept {
  out.text[0] = '\0';
  out.length = 0;
  out.overflow = false;
  u32 next = 0;
  const char* p = format;
  while (true) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      AppendText(out, p);
      return;
    }
    if (!Append(out, p, static_cast<std::size_t>(percent - p))) return;
    const char c = percent[1];
    if (c == '\0') return;  // a trailing "%" is dropped
    // A width: digits and a "d", at most 13 of them.
    u32 digits = 0;
    while (percent[1 + digits] >= '0' && percent[1 + digits] <= '9') ++digits;
    // Only a lower-case d completes a width: in "%5x" the "%5" is dropped and the "x" prints as
    // plain text.
    const bool width = digits > 0 && digits <= kMaxWidthDigits && percent[1 + digits] == 'd';
    const char lower = static_cast<char>(c | 0x20);
    const bool conversion = width || lower == 'd' || lower == 'x' || lower == 't' || lower == 'f';
    if (!conversion) {
      p = percent + 2;
      continue;
    }
    p = percent + (width ? 2 + digits : 2);
    if (next >= kDebugOutputArgs) continue;  // no argument left for it: nothing printed
    const i32 arg = args[next++];
    char piece[64];
    if (width) {
      // Holds the percent sign, up to 13 digits, the d and the terminator, 16 bytes in all.
      char spec[kMaxWidthDigits + 3] = "%";
      std::memcpy(spec + 1, percent + 1, digits);
      spec[1 + digits] = 'd';
      spec[2 + digits] = '\0';
      // A 13-digit width is larger than any buffer: snprintf counts what it
      // would write, and the piece is taken only when it fits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      const int n = std::snprintf(piece, sizeof piece, spec, static_cast<int>(arg));
#pragma GCC diagnostic pop
      // A count of 64 or more means snprintf cut the piece, so "%63d" is taken while "%64d" stops
      // the line even if it has room.
      if (n < 0 || static_cast<std::size_t>(n) >= sizeof piece) {
        out.overflow = true;
        return;
      }
      if (!Append(out, piece, static_cast<std::size_t>(n))) return;
    } else if (lower == 'd' || lower == 'x') {
      const int n = lower == 'd' ? std::snprintf(piece, sizeof piece, "%d", static_cast<int>(arg))
                                 : std::snprintf(piece, sizeof piece, "%08X", static_cast<unsigned>(arg));
      if (!Append(out, piece, static_cast<std::size_t>(n))) return;
    } else if (lower == 't') {
      u8 text[kTextArgSize];
      AdvTextArgFetch(ctx, text, static_cast<u32>(arg), sizeof text);
      if (!AppendText(out, AdvTextArgText(text))) return;
    } else {
      AdvFileName name;
      AdvFileNameFetch(ctx, static_cast<u32>(arg), 0, name);
      if (!AppendText(out, name)) return;
    }
  }
}

u32 AdvDebugOutputCore(GameContext& ctx, u32 channel) noexcept {
  const u32 formatValue = static_cast<u32>(AdvStackPop(ctx));
  i32 args[kDebugOutputArgs];
  // The first value popped becomes args[0]. Popping comes before the debug check so that the stack
  // ends eight values lower in either mode.
  for (i32& a : args) a = AdvStackPop(ctx);
  if (!QelDebugIs()) return 1;
  u8 format[kTextArgHeaderSize + kDebugFormatChars + 1];
  AdvTextArgFetch(ctx, format, formatValue, sizeof format);
  static thread_local AdvDebugLine line;  // 2 KiB: kept off the script's stack
  AdvDebugFormat(ctx, AdvTextArgText(format), args, line);
  if (line.overflow) QelDebugPrintf(0, 0, "Error AdvDebugOutputCore szOut over size");
  // Going through "%s" keeps a percent sign that came from a text or file name argument from being
  // read as a conversion.
  QelDebugPrintf(channel, 0, "%s", line.text);
  return 1;
}
