// Fuzzes the engine's own BMP/TGA decoder with whole files.
#include <cstddef>
#include <cstdint>

#include "graphics/image_decode.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  qel::SetKeepTraces(false);  // the refusal lines would fill the log ring
  QelImage img{};
  if (AdvImageDecode(&img, data, static_cast<u32>(size)) == 1) {
    if (img.pixels == nullptr || img.width <= 0 || img.height <= 0 ||
        img.bytes != static_cast<u64>(img.width) * static_cast<u64>(img.height) * 4)
      __builtin_trap();
    // Touch every pixel so ASan sees a short buffer.
    u32 sum = 0;
    for (u32 i = 0; i < img.bytes / 4; ++i) sum ^= img.pixels[i];
    asm volatile("" : : "r"(sum));
    QelMemoryFree(img.pixels);
  } else if (img.pixels != nullptr) {
    __builtin_trap();
  }
  return 0;
}
