// Fuzzes the token and field helpers on arbitrary CP932-ish bytes.
//
// Destinations are heap blocks of exactly the size the helpers are told, so
// a byte written beyond them or read past the text's NUL is caught.  The
// fields of a text joined by the separator give the text back, and each
// token is a prefix of its source.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/win_string_utils.h"

#include "fuzz_support.h"

using adv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char separator = static_cast<char>(data[0]);
  const u32 limit = data[1];
  const std::size_t capacity = data[2] % 40;
  const std::size_t length = strnlen(reinterpret_cast<const char*>(data + 3), size - 3);
  auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), data + 3, length);
  text[length] = '\0';

  // Tokens over the whole text, each into an exact-size block.
  const char delimiters[] = {separator, ',', '\0'};
  for (std::size_t at = 0; at <= length;) {
    auto dest = std::make_unique<char[]>(capacity > 0 ? capacity : 1);
    const u32 used = AdvStrTokenCopy(dest.get(), text.get() + at, delimiters, limit, capacity);
    Check(used >= 1 && at + used - 1 <= length);
    if (capacity > 0) {
      Check(std::strlen(dest.get()) == used - 1);
      Check(std::memcmp(dest.get(), text.get() + at, used - 1) == 0);
    }
    at += used;
  }

  // Fields into an exact-size block, then whole: joined they are the text.
  std::string joined;
  for (u32 n = 0;; ++n) {
    auto small = std::make_unique<char[]>(capacity > 0 ? capacity : 1);
    const u32 cut = AdvStrFieldGet(small.get(), text.get(), n, capacity, separator);
    auto whole = std::make_unique<char[]>(length + 1);
    const u32 got = AdvStrFieldGet(whole.get(), text.get(), n, length + 1, separator);
    Check((cut == 0) == (got == 0));
    if (got == 0) break;
    Check(std::strlen(whole.get()) == got - 1 && cut <= got);
    if (capacity > 0) Check(std::memcmp(small.get(), whole.get(), cut - 1) == 0);
    if (n > 0) joined += separator;
    joined.append(whole.get(), got - 1);
    Check(n <= length);
  }
  Check(joined == std::string(text.get(), length));

  u32 count = 0;
  AdvStrParseHex(text.get(), &count);
  Check(count <= length);
  AdvStrParseInt(text.get(), &count);
  Check(count <= length);
  Check(AdvStrLineLength(text.get()) <= length);
  return 0;
}
