// Fuzzes the wsprint formatter: any format bytes, any eight values and any
// texts for the text and file conversions.  The result is written into a
// heap block of exactly the size the formatter is told, so a byte beyond it
// is caught, and the length it returns is the length it wrote.
#include "general/wsprint_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"

using adv_fuzz::Check;

namespace {

struct Texts {
  std::string text, file;
};

const char* Text(void* user, u32) { return static_cast<Texts*>(user)->text.c_str(); }
const char* File(void* user, u32) { return static_cast<Texts*>(user)->file.c_str(); }

}  // namespace

// Input: 32 bytes of values, one byte of capacity, then format, text and
// file name separated by NULs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 33) return 0;
  i32 values[kWsprintValueCount];
  std::memcpy(values, data, sizeof values);
  const std::size_t capacity = data[32] == 0 ? kWsprintBufferSize : data[32];
  const char* rest = reinterpret_cast<const char*>(data + 33);
  const std::size_t restSize = size - 33;
  std::string parts[3];
  std::size_t at = 0;
  for (std::string& part : parts) {
    if (at >= restSize) break;
    const std::size_t n = strnlen(rest + at, restSize - at);
    part.assign(rest + at, n);
    at += n + 1;
  }
  Texts texts{parts[1], parts[2]};
  auto out = std::make_unique<char[]>(capacity);
  const std::size_t n = AdvWsprintFormat(parts[0].c_str(), values, {&texts, Text, File}, out.get(), capacity);
  Check(n < capacity);
  Check(out[n] == '\0');
  Check(std::strlen(out.get()) <= n);
  return 0;
}
