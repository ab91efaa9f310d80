#include "general/wsprint_format.h"

#include <cstring>

#include "core/win_string_utils.h"

namespace {

struct Out {
  char* dest;
  std::size_t room;
  std::size_t n = 0;
  void Append(const char* p, std::size_t count) noexcept {
    const std::size_t k = count < room - n ? count : room - n;
    std::memcpy(dest + n, p, k);
    n += k;
  }
};

// The letters that end a general spec.
bool EndsSpec(char c) noexcept { return c == 'd' || c == 'D' || c == 'x' || c == 'X' || c == 'c'; }

// The "no value" of the texts and names beyond the eighth value.
constexpr u32 kValueNone = 0x0FFFFFFFu;

}  // namespace

std::size_t AdvWsprintFormat(const char* format, const i32 (&values)[kWsprintValueCount], const WsprintSources& sources,
                             char* out, std::size_t capacity) noexcept {
  if (out == nullptr || capacity == 0) return 0;
  Out result{out, capacity - 1};
  u32 k = 0;
  const auto next = [&]() noexcept -> i32 { return k < kWsprintValueCount ? values[k++] : (++k, 0); };
  const auto nextText = [&]() noexcept -> u32 {
    return k < kWsprintValueCount ? static_cast<u32>(values[k++]) : (++k, kValueNone);
  };
  const char* p = format;
  while (*p != '\0' && result.n < result.room) {
    // 0x25 is never a trail byte, so a plain byte search finds every "%".
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      result.Append(p, std::strlen(p));
      break;
    }
    result.Append(p, static_cast<std::size_t>(percent - p));
    const char kind = percent[1];
    switch (kind) {
      case '%':
        result.Append("%", 1);
        p = percent + 2;
        continue;
      case '\'':
        result.Append("\"", 1);
        p = percent + 2;
        continue;
      case 'n':
        result.Append("\r\n", 2);
        p = percent + 2;
        continue;
      case 's':
      case 'S':
      case 't':
      case 'T':
      case 'f':
      case 'F': {
        const u32 v = nextText();
        const bool file = kind == 'f' || kind == 'F';
        const char* text = file ? sources.file(sources.user, v) : sources.text(sources.user, v);
        if (text != nullptr) result.Append(text, strnlen(text, kWsprintBufferSize - 1));
        p = percent + 2;
        continue;
      }
      default: break;
    }
    // A general spec: up to and including the first ending letter, a byte of
    // 0x80 or above taken with its follower; or to the end of the format.
    const char* end = percent + 1;
    while (*end != '\0') {
      if (static_cast<unsigned char>(*end) >= 0x80) {
        end += end[1] != '\0' ? 2 : 1;
        continue;
      }
      if (EndsSpec(*end++)) break;
    }
    char piece[kWsprintBufferSize];
    const std::size_t n = AdvWsprintfOne(piece, sizeof piece, percent, static_cast<std::size_t>(end - percent), next());
    result.Append(piece, n);
    p = end;
  }
  out[result.n] = '\0';
  return result.n;
}
