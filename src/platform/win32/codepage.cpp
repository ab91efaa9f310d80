// CP932 <-> UTF-8 through iconv.  glibc's "CP932" is Microsoft's table
// (0x5C stays a backslash); "SHIFT_JIS" would turn every "\" into a yen sign.
#include "platform/win32/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace win32 {
namespace {

// One descriptor per thread and direction: iconv_t carries state and must not
// be shared between the frame thread and the work thread.
class Converter {
 public:
  Converter(const char* to, const char* from) noexcept : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const noexcept { return cd_; }

 private:
  iconv_t cd_;
};

Converter& FromCp932() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
Converter& ToCp932() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

enum class Stop { Done, Invalid };

// Appends the conversion of `in` to `out` up to the first byte that does not
// convert; `used` is how many input bytes were converted.
Stop Run(Converter& c, std::string_view in, std::string& out, std::size_t& used) {
  used = 0;
  if (!c.ok()) return Stop::Invalid;
  iconv(c.get(), nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t r = iconv(c.get(), &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    used = in.size() - srcLeft;
    if (r != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) continue;
    return Stop::Invalid;  // EILSEQ, or EINVAL for a sequence cut off at the end
  }
  return Stop::Done;
}

// Length of the well-formed UTF-8 character at s[i], or 0 if the bytes there
// do not start one (stray continuation, overlong form, surrogate, past U+10FFFF).
std::size_t Utf8CharLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// glibc's encoder also applies best-fit rows (U+00A5 -> 0x5C, U+301C -> 81 60,
// ...).  A best fit is not the character: it would turn a yen sign in a file
// name into a path separator, so only conversions that decode back to the
// same text count.
bool EncodeExact(std::string_view utf8, std::string& cp932) {
  std::string out;
  std::size_t used = 0;
  if (Run(ToCp932(), utf8, out, used) != Stop::Done) return false;
  std::string back;
  if (Run(FromCp932(), out, back, used) != Stop::Done || back != utf8) return false;
  cp932 += out;
  return true;
}

}  // namespace

bool CodepageAvailable() noexcept { return FromCp932().ok() && ToCp932().ok(); }

bool Cp932ToUtf8(std::string_view cp932, std::string& utf8) {
  std::string out;
  std::size_t used = 0;
  if (Run(FromCp932(), cp932, out, used) != Stop::Done) return false;
  utf8 = std::move(out);
  return true;
}

std::string Cp932ToUtf8Lossy(std::string_view cp932) {
  std::string out;
  while (!cp932.empty()) {
    std::size_t used = 0;
    if (Run(FromCp932(), cp932, out, used) == Stop::Done) break;
    out += "\xEF\xBF\xBD";  // U+FFFD for the one byte that did not convert
    cp932.remove_prefix(used + 1);
  }
  return out;
}

bool Utf8ToCp932(std::string_view utf8, std::string& cp932) {
  std::string out;
  if (!EncodeExact(utf8, out)) return false;
  cp932 = std::move(out);
  return true;
}

std::string Utf8ToCp932Lossy(std::string_view utf8) {
  std::string out;
  if (EncodeExact(utf8, out)) return out;
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = Utf8CharLength(utf8, i);
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (!EncodeExact(utf8.substr(i, n), out)) out += '?';
    i += n;
  }
  return out;
}

}  // namespace win32
