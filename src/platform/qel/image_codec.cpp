// Picture formats told apart by content, and the header-only size probe.
#include "platform/qel/image_codec.h"

#include <cstring>

namespace qel {

namespace codec {
// Both sides are tested as positive before the casts, so neither can turn negative into huge, and
// the product is taken in 64 bits. With the default limits 16384 x 4096 passes at exactly 2^26
// pixels, while 16384 x 16384 passes the side test and fails on area.
bool SizeAllowed(i64 width, i64 height, const DecodeLimits& limits) noexcept {
  return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
         static_cast<u64>(width) * static_cast<u64>(height) <= limits.maxPixels;
}
}  // namespace codec

// The TGA test has to come last: that format has no signature at the front, so it is judged by
// plausible header fields alone. Each test checks the length first, and short or empty data ends
// as Unknown.
PictureFormat SniffPicture(std::span<const u8> data) noexcept {
  static constexpr u8 kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return PictureFormat::Png;
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureFormat::Jpeg;
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return PictureFormat::Bmp;
  if (data.size() >= 4 && std::memcmp(data.data(), "PGD", 3) == 0 && (data[3] == '1' || data[3] == '3'))
    return PictureFormat::Pgd;
  if (codec::LooksLikeTga(data)) return PictureFormat::Tga;
  return PictureFormat::Unknown;
}

bool DecodePicture(std::span<const u8> data, Image& out, std::string* why, const DecodeLimits& limits) noexcept {
  switch (SniffPicture(data)) {
    case PictureFormat::Png: return DecodePng(data, out, why, limits);
    case PictureFormat::Jpeg: return DecodeJpeg(data, out, why, limits);
    case PictureFormat::Bmp: return DecodeBmp(data, out, why, limits);
    case PictureFormat::Tga: return DecodeTga(data, out, why, limits);
    case PictureFormat::Pgd: return codec::Fail(why, "a PGD container needs the sprite loader");
    case PictureFormat::Unknown: break;
  }
  return codec::Fail(why, "unknown picture format");
}

bool ProbePicture(std::span<const u8> data, i32& width, i32& height) noexcept {
  switch (SniffPicture(data)) {
    case PictureFormat::Png: {
      // The first chunk is IHDR: big-endian width and height at 16 and 20.
      if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return false;
      auto be = [&](std::size_t at) {
        return u32{data[at]} << 24 | u32{data[at + 1]} << 16 | u32{data[at + 2]} << 8 | data[at + 3];
      };
      // The bytes 00 00 02 80 give 640. A value above 2^31 stays positive when widened for
      // SizeAllowed and is refused there, so the casts below cannot produce a negative side. The
      // caller's width and height change only on success.
      u32 w = be(16), h = be(20);
      if (!codec::SizeAllowed(w, h, DecodeLimits{})) return false;
      width = static_cast<i32>(w);
      height = static_cast<i32>(h);
      return true;
    }
    case PictureFormat::Jpeg: return codec::JpegSize(data, width, height);
    case PictureFormat::Bmp: return codec::BmpSize(data, width, height);
    case PictureFormat::Tga: return codec::TgaSize(data, width, height);
    case PictureFormat::Pgd:
    case PictureFormat::Unknown: break;
  }
  return false;
}

}  // namespace qel
