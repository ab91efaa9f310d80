/*
 * Probes paths, scans and copies byte text, formats one integer in wsprintf style and finds a
 * monitor's position and rectangle. Nothing is kept between calls; results leave through return
 * values and the caller's buffers. The token and field copiers advance by CharBytes, while the
 * strip, parse and line helpers go byte by byte. AdvWsprintfOne parses the format and hands
 * numbers to PutNumber, and both write through one SpecOut, which enforces the capacity.
 */
#include "core/win_string_utils.h"

#include <cstring>

#include "platform/win32/files.h"

namespace {

using Byte = unsigned char;

// The unsigned cast matters: where char is signed, bytes of 0x80 and above would be negative and
// fail the range tests below.
Byte At(const char* text, std::size_t i) noexcept { return static_cast<Byte>(text[i]); }

// Bytes of the character at text[i] (not the NUL): a byte of 0x80 or above
// takes its follower unless the follower is the NUL.
std::size_t CharBytes(const char* text, std::size_t i) noexcept {
  // Reading text[i + 1] stays inside the text because text[i] is not the NUL. Taking a final lead
  // byte alone makes the caller's next step land on the NUL, not past it.
  return At(text, i) >= 0x80 && text[i + 1] != '\0' ? 2 : 1;
}

Byte Lower(Byte c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c - 'A' + 'a') : c; }

bool IsHexRunByte(Byte c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x'; }

// Expects a lower-cased hex digit, so 'b' gives 11; the caller must stop at 'x' first.
u32 HexDigit(Byte c) noexcept { return c <= '9' ? c - '0' : c - 'a' + 10u; }

}  // namespace

u32 AdvPathExists(const char* path) noexcept {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  const DWORD attributes = found.dwFileAttributes;
  FindClose(find);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 2 : 1;
}

bool AdvIsFolder(const char* path) noexcept {
  const DWORD a = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool AdvIsFile(const char* path) noexcept {
  const DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

u32 AdvStrStripChars(char* buffer, const char* set, u32 n, u32 setCount, std::size_t capacity) noexcept {
  if (buffer == nullptr || capacity == 0) return 0;
  // Compacting in place never overtakes the read position, so no copy is
  // needed; the scan stops at the NUL and leaves room for the terminator.
  const std::size_t scan = n < capacity - 1 ? n : capacity - 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scan && buffer[i] != '\0'; ++i) {
    const char c = buffer[i];
    if (set != nullptr && std::memchr(set, c, setCount) != nullptr) continue;
    buffer[kept++] = c;
  }
  // kept is at most capacity - 1, so this also writes the terminator. Bytes beyond the first n are
  // lost too: "ab-cd" with n 4 and set "-" becomes "abc". The whole capacity is written, so it
  // must not exceed the real buffer.
  std::memset(buffer + kept, 0, capacity - kept);
  return static_cast<u32>(kept);
}

u32 AdvStrParseHex(const char* text, u32* count) noexcept {
  std::size_t run = 0;
  while (IsHexRunByte(Lower(At(text, run)))) ++run;
  if (count != nullptr) *count = static_cast<u32>(run);
  u32 value = 0;
  unsigned shift = 0;
  // Going backwards gives each digit its weight without knowing the digit count. "1x2F" adds 15,
  // then 2 << 4, and stops at the x: 47, while count still reports 4.
  for (std::size_t i = run; i-- > 0;) {
    const Byte c = Lower(At(text, i));
    if (c == 'x') break;
    // Digits beyond the eighth from the end fall off the top, as 16^k does
    // modulo 2^32.
    if (shift < 32) value |= HexDigit(c) << shift;
    shift += 4;
  }
  return value;
}

i32 AdvStrParseInt(const char* text, u32* count) noexcept {
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++i;
  u32 value = 0;
  u32 digits = 0;
  for (; At(text, i) >= '0' && At(text, i) <= '9'; ++i, ++digits) value = value * 10u + (At(text, i) - '0');
  if (count != nullptr) *count = digits;
  // Negating as unsigned keeps the wrap defined: "-2147483648" reaches 0x80000000, which is its
  // own negation and converts to the lowest i32.
  if (negative) value = 0u - value;
  return static_cast<i32>(value);
}

u32 AdvStrLineLength(const char* text) noexcept {
  std::size_t i = 0;
  while (text[i] != '\0' && text[i] != '\r' && text[i] != '\n') ++i;
  // text[i + 1] is readable because text[i] is a CR, at worst followed by the NUL. "ab\r\n" gives
  // 4 and "ab\rc" gives 3.
  if (text[i] == '\r' && text[i + 1] == '\n') return static_cast<u32>(i + 2);
  if (text[i] != '\0') return static_cast<u32>(i + 1);
  return static_cast<u32>(i);
}

u32 AdvStrTokenCopy(char* dest, const char* source, const char* delimiters, u32 limit,
                    std::size_t capacity) noexcept {
  // Terminated before anything else, so a token that ends at once (a
  // leading delimiter) leaves an empty destination rather than stale bytes.
  if (capacity > 0) dest[0] = '\0';
  std::size_t copied = 0;
  while (source[copied] != '\0') {
    const Byte c = At(source, copied);
    if (c < 0x80 && delimiters != nullptr && std::strchr(delimiters, c) != nullptr) break;
    const std::size_t bytes = CharBytes(source, copied);
    // The 1 is room for the NUL. With capacity 4 and "ab" copied, a two-byte character needs 5, so
    // it is left out whole rather than split.
    if (copied + bytes + 1 > capacity) break;
    std::memcpy(dest + copied, source + copied, bytes);
    copied += bytes;
    dest[copied] = '\0';
    // Tested after the copy, so limit can be passed by one byte, or by two when the last character
    // is a pair.
    if (copied > limit) break;
  }
  // The result lies one past the byte where copying stopped. At the end of source that byte is the
  // NUL, so a caller must check source[result - 1] before reading on.
  return static_cast<u32>(copied + 1);
}

u32 AdvStrFieldGet(char* dest, const char* text, u32 n, std::size_t capacity, char separator) noexcept {
  const Byte sep = static_cast<Byte>(separator);
  std::size_t start = 0;
  // Skips n separators before dest is touched. For "a,b,c" and n 1, start becomes 2. In "a," field
  // 1 exists but is empty and returns 1, unlike a missing field's 0.
  for (u32 seen = 0; seen < n;) {
    const Byte c = At(text, start);
    if (c == 0) return 0;
    if (c == sep && c < 0x80) ++seen;
    start += CharBytes(text, start);
  }
  std::size_t copied = 0;
  for (std::size_t i = start; text[i] != '\0';) {
    const Byte c = At(text, i);
    if (c == sep && c < 0x80) break;
    const std::size_t bytes = CharBytes(text, i);
    if (copied + bytes + 1 > capacity) break;
    std::memcpy(dest + copied, text + i, bytes);
    copied += bytes;
    i += bytes;
  }
  if (capacity > 0) dest[copied] = '\0';
  return static_cast<u32>(copied + 1);
}

namespace {

// A bounded writer: bytes beyond the room are dropped, the terminator always fits.
struct SpecOut {
  char* dest;
  std::size_t room;  // capacity - 1
  // n never exceeds room, so room - n in Fill and Append cannot wrap.
  std::size_t n = 0;
  void Put(char c) noexcept {
    if (n < room) dest[n++] = c;
  }
  void Fill(char c, std::size_t count) noexcept {
    const std::size_t k = count < room - n ? count : room - n;
    std::memset(dest + n, c, k);
    n += k;
  }
  void Append(const char* p, std::size_t count) noexcept {
    const std::size_t k = count < room - n ? count : room - n;
    std::memcpy(dest + n, p, k);
    n += k;
  }
};

// Digits read while parsing a width or precision stop growing here, so a
// 20-digit width neither overflows nor loops longer than its own digits.
constexpr std::size_t kSpecFieldMax = 1u << 16;

void PutNumber(SpecOut& out, u32 magnitude, bool negative, char type, bool left, bool zero, bool alt, std::size_t width,
               bool hasPrecision, std::size_t precision) noexcept {
  // Holds the digits lowest first; a u32 needs at most 10 in decimal and 8 in hexadecimal.
  char digits[16];
  std::size_t nd = 0;
  const bool hex = type == 'x' || type == 'X';
  const char* set = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  const u32 base = hex ? 16 : 10;
  // An explicit precision of 0 prints no digits for the value 0, though the width still pads.
  if (!(hasPrecision && precision == 0 && magnitude == 0)) {
    do {
      digits[nd++] = set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  char prefix[2];
  std::size_t np = 0;
  if (negative) prefix[np++] = '-';
  if (alt && hex && nd > 0 && !(nd == 1 && digits[0] == '0')) {
    prefix[np++] = '0';
    prefix[np++] = type;
  }
  // Precision sets a minimum digit count and width pads the whole: 5 with width 6 and precision 3
  // has two zeros, a body of 3 and three spaces, "   005".
  const std::size_t zeros = hasPrecision && precision > nd ? precision - nd : 0;
  const std::size_t body = np + zeros + nd;
  std::size_t pad = width > body ? width - body : 0;
  std::size_t leadZeros = zeros;
  // Padding turns into zeros after the sign, so -5 with "%04d" gives "-005". Left alignment or a
  // precision cancels this.
  if (zero && !left && !hasPrecision) {
    leadZeros += pad;
    pad = 0;
  }
  if (!left) out.Fill(' ', pad);
  out.Append(prefix, np);
  out.Fill('0', leadZeros);
  while (nd > 0) out.Put(digits[--nd]);
  if (left) out.Fill(' ', pad);
}

}  // namespace

std::size_t AdvWsprintfOne(char* dest, std::size_t capacity, const char* format, std::size_t length,
                           i32 value) noexcept {
  if (dest == nullptr || capacity == 0) return 0;
  SpecOut out{dest, capacity - 1};
  bool valueUsed = false;
  std::size_t i = 0;
  while (i < length) {
    const char c = format[i];
    if (c != '%') {
      out.Put(c);
      ++i;
      continue;
    }
    if (++i >= length) break;  // a "%" at the very end
    if (format[i] == '%') {
      out.Put('%');
      ++i;
      continue;
    }
    bool left = false, zero = false, alt = false;
    for (; i < length; ++i) {
      if (format[i] == '-')
        left = true;
      else if (format[i] == '0')
        zero = true;
      else if (format[i] == '#')
        alt = true;
      else
        break;
    }
    std::size_t width = 0;
    for (; i < length && At(format, i) >= '0' && At(format, i) <= '9'; ++i) {
      // Later digits are still consumed once the value reaches the bound, so they do not print as
      // text.
      if (width < kSpecFieldMax) width = width * 10 + (At(format, i) - '0');
    }
    bool hasPrecision = false;
    std::size_t precision = 0;
    if (i < length && format[i] == '.') {
      // A lone "." counts as precision 0, because the flag is set before digits are read.
      hasPrecision = true;
      for (++i; i < length && At(format, i) >= '0' && At(format, i) <= '9'; ++i) {
        if (precision < kSpecFieldMax) precision = precision * 10 + (At(format, i) - '0');
      }
    }
    while (i < length && (format[i] == 'l' || format[i] == 'h')) ++i;
    if (i >= length) break;
    const char type = format[i];
    const Byte tb = At(format, i);
    ++i;
    const bool takes = type == 'd' || type == 'i' || type == 'u' || type == 'x' || type == 'X' || type == 'c' ||
                       type == 'C' || type == 's' || type == 'S' || type == 'p';
    if (!takes) {
      // Not a conversion of the function: the letter itself, a lead byte with its follower.
      out.Put(type);
      if (tb >= 0x80 && i < length) out.Put(format[i++]);
      continue;
    }
    const i32 v = valueUsed ? 0 : value;
    valueUsed = true;
    switch (type) {
      case 'd':
      case 'i': {
        const bool negative = v < 0;
        // Negating in u32 covers the lowest i32, whose magnitude 2147483648 has no positive i32.
        const u32 magnitude = negative ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
        PutNumber(out, magnitude, negative, 'd', left, zero, alt, width, hasPrecision, precision);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
        PutNumber(out, static_cast<u32>(v), false, type, left, zero, alt, width, hasPrecision, precision);
        break;
      case 'c':
      case 'C': {
        const char ch = static_cast<char>(v & 0xFF);
        // A zero character prints nothing, since a NUL would cut the text short, but its width is
        // still padded in full.
        const std::size_t body = ch != '\0' ? 1 : 0;
        const std::size_t pad = width > body ? width - body : 0;
        if (!left) out.Fill(zero ? '0' : ' ', pad);
        if (ch != '\0') out.Put(ch);
        if (left) out.Fill(' ', pad);
        break;
      }
      default:  // s, S, p: the argument is consumed and nothing printed
        break;
    }
  }
  dest[out.n] = '\0';
  return out.n;
}

BOOL AdvMonitorEnumProc(HMONITOR monitor, HDC, RECT*, LPARAM data) noexcept {
  auto* query = reinterpret_cast<MonitorQuery*>(data);
  if (query == nullptr || query->mode != kMonitorQueryByHandle) return 0;
  // Counted before the comparison, so starting from -1 the third monitor visited gets 2. Without a
  // match, index stays at the last position and rect is unchanged.
  ++query->index;
  if (monitor != query->target) return 1;
  MONITORINFO info{};
  // GetMonitorInfoA requires cbSize to be set before the call.
  info.cbSize = sizeof(info);
  if (GetMonitorInfoA(monitor, &info)) {
    query->rect[0] = info.rcMonitor.left;
    query->rect[1] = info.rcMonitor.top;
    query->rect[2] = info.rcMonitor.right;
    query->rect[3] = info.rcMonitor.bottom;
  } else {
    // The monitor was still found, so index stays valid and only the rectangle reads as zeros.
    for (i32& v : query->rect) v = 0;
  }
  return 0;
}
