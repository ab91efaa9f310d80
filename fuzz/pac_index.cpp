// Fuzzes the archive index reader with whole archive images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/qel/pac_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  qel::PacIndex index;
  std::string error;
  if (qel::PacParseIndex(bytes, size, index, error)) {
    // Every accepted member must lie inside the image.
    for (const auto& e : index.entries) {
      if (std::uint64_t{e.offset} + e.size > size) __builtin_trap();
      // Touch the member's bytes so ASan sees any read outside the image.
      std::uint8_t sum = 0;
      for (std::uint32_t i = 0; i < e.size; ++i) sum = static_cast<std::uint8_t>(sum ^ data[e.offset + i]);
      asm volatile("" : : "r"(sum));
      if (!index.find(e.name)) __builtin_trap();
    }
  }
  return 0;
}
