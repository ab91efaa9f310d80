// Fuzzes the version-file reader: any text either makes no block or a block
// whose every answer lies inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is also asked as a sub-block of the result.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> block;
  if (!win32::VersionBlockFromText(text, block)) return 0;
  const std::string asked(text.substr(0, text.find('\n')));
  const char* paths[] = {"\\VarFileInfo\\Translation", "\\StringFileInfo\\041103a4\\CompanyName",
                         "\\StringFileInfo\\041103a4\\Comments", asked.c_str()};
  const std::uint8_t* translation = nullptr;
  for (const char* path : paths) {
    void* out = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), path, &out, &len)) continue;
    const auto* p = static_cast<const std::uint8_t*>(out);
    if (p < block.data() || len == 0 || p + len > block.data() + block.size()) __builtin_trap();
    if (path == paths[0]) translation = p;
    if (p != translation && p[len - 1] != 0) __builtin_trap();  // texts end in their NUL
  }
  return 0;
}
