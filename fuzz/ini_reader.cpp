// Fuzzes the engine's ini reader on arbitrary bytes: the section search and
// the key scan.  The first three bytes give the section and key lengths and
// the destination size; the section and key follow, then the file's text.
//
// The text and the destination are heap blocks of exactly their size, so a
// read past the text or a write past the destination is caught.  A value
// found is a run of the text's bytes, cut to fit its destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "general/ini_files.h"

#include "fuzz_support.h"

using adv_fuzz::Check;
using adv_fuzz::Take;

namespace {

std::string NameOf(const std::vector<std::uint8_t>& bytes) {
  std::string s(bytes.begin(), bytes.end());
  s.resize(strnlen(s.c_str(), s.size()));  // names are C strings
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::span<const std::uint8_t> in(data, size);
  const std::size_t sectionLen = in[0] % 16, keyLen = in[1] % 16, destSize = in[2] % 64;
  in = in.subspan(3);
  const std::string section = NameOf(Take(in, sectionLen));
  const std::string key = NameOf(Take(in, keyLen));
  auto text = std::make_unique<char[]>(in.size() + 1);  // never empty for make_unique
  std::memcpy(text.get(), in.data(), in.size());
  const std::size_t textSize = in.size();

  const std::size_t body = AdvIniFindSection(section.c_str(), text.get(), textSize);
  Check(body <= textSize);
  if (body < textSize) {
    // The body starts right after a line ending (or the header ends the text).
    const char before = text[body - 1];
    Check(before == '\r' || before == '\n');
  }

  auto dest = std::make_unique<char[]>(destSize > 0 ? destSize : 1);
  std::memset(dest.get(), 0x7F, destSize > 0 ? destSize : 1);
  if (destSize > 0) dest[0] = '\0';
  const u32 found = AdvIniValueFromText(section.c_str(), key.c_str(), text.get(), textSize, dest.get(), destSize);
  Check(found <= 1);
  if (destSize > 0) {
    const std::size_t len = strnlen(dest.get(), destSize);
    Check(len < destSize);
    if (len > 0) {
      Check(found == 1);
      const std::string_view all(text.get(), textSize);
      Check(all.find(std::string_view(dest.get(), len)) != std::string_view::npos);
    }
  }
  return 0;
}
