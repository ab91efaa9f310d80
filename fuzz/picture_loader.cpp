// Fuzzes the platform's picture decoders (PNG, JPEG, BMP, TGA) and the
// header probe with whole files.  Every decoder sees every input, so the TGA
// decoder, which has no signature, meets all of them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/qel/image_codec.h"

namespace {

// Smaller than a game's limits, so that the fuzzer spends its time on the
// parsers rather than on clearing huge pictures.
const qel::DecodeLimits kLimits{.maxSide = 4096, .maxPixels = u64{1} << 22};

void Check(bool ok, const qel::Image& img) {
  if (!ok) {
    if (!img.pixels.empty()) __builtin_trap();
    return;
  }
  if (img.width <= 0 || img.height <= 0 ||
      img.pixels.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height))
    __builtin_trap();
  u32 sum = 0;
  for (u32 p : img.pixels) sum ^= p;
  asm volatile("" : : "r"(sum));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const u8> bytes(data, size);
  std::string why;
  {
    qel::Image img;
    bool ok = qel::DecodePicture(bytes, img, &why, kLimits);
    Check(ok, img);
    i32 w = 0, h = 0;
    // Whatever decodes has a header the probe reads the same way.
    if (ok && qel::ProbePicture(bytes, w, h) && (w != img.width || h != img.height)) __builtin_trap();
  }
  bool (*decoders[])(std::span<const u8>, qel::Image&, std::string*, const qel::DecodeLimits&) noexcept = {
      qel::DecodePng, qel::DecodeJpeg, qel::DecodeBmp, qel::DecodeTga};
  for (auto decode : decoders) {
    qel::Image img;
    Check(decode(bytes, img, &why, kLimits), img);
  }
  return 0;
}
