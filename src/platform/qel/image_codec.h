// Picture files in and out of memory: PNG (libpng), JPEG (libjpeg-turbo),
// BMP and TGA (our own decoders), and the header-only size probe that info
// sprites use.  Pixels are straight-alpha 0xAARRGGBB, top row first, tightly
// packed: the layout of a texture.
//
// Every decoder either fills the whole image or refuses the file: a file that
// is truncated, lies about its sizes or uses a variant we do not read gives
// false and a short reason, never a partial picture.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

namespace qel {

struct Image {
  i32 width = 0;
  i32 height = 0;
  std::vector<u32> pixels;  // width * height
};

// Bounds applied before any pixel buffer is allocated.  The defaults allow
// any picture a game can sensibly show; fuzzers lower them.
struct DecodeLimits {
  i32 maxSide = 16384;
  u64 maxPixels = u64{1} << 26;  // 256 MiB of pixels
};

enum class PictureFormat { Unknown, Png, Jpeg, Bmp, Tga, Pgd };

// By content: PNG and JPEG signatures, "BM", our "PGD1"/"PGD3" container;
// anything else whose 18-byte header reads as a TGA header is a TGA.
PictureFormat SniffPicture(std::span<const u8> data) noexcept;

bool DecodePng(std::span<const u8> data, Image& out, std::string* why = nullptr,
               const DecodeLimits& limits = {}) noexcept;
bool DecodeJpeg(std::span<const u8> data, Image& out, std::string* why = nullptr,
                const DecodeLimits& limits = {}) noexcept;
bool DecodeBmp(std::span<const u8> data, Image& out, std::string* why = nullptr,
               const DecodeLimits& limits = {}) noexcept;
bool DecodeTga(std::span<const u8> data, Image& out, std::string* why = nullptr,
               const DecodeLimits& limits = {}) noexcept;

// PNG, JPEG, BMP or TGA, by content ("PGD" containers are the sprite
// loader's: they need the archive to find their base picture).
bool DecodePicture(std::span<const u8> data, Image& out, std::string* why = nullptr,
                   const DecodeLimits& limits = {}) noexcept;

// Width and height from the header alone, for the same four formats.
bool ProbePicture(std::span<const u8> data, i32& width, i32& height) noexcept;

// Encoders.  PNG: 8-bit RGBA, zlib level 0..9.  JPEG: baseline, quality
// 1..100; alpha is dropped.
bool EncodePng(const u32* pixels, i32 width, i32 height, std::vector<u8>& out, int level = 6) noexcept;
// The same from R, G, B, A bytes (a composed frame).
bool EncodePngRgba(const u8* rgba, i32 width, i32 height, std::vector<u8>& out, int level = 6) noexcept;
bool EncodeJpeg(const u32* pixels, i32 width, i32 height, std::vector<u8>& out, int quality = 90) noexcept;

// Shared by the decoders.
namespace codec {
// Whether width x height passes the limits (both sides > 0).
bool SizeAllowed(i64 width, i64 height, const DecodeLimits& limits) noexcept;
// Scales a field value of `bits` bits (1..32) to 0..255, rounding to nearest.
inline u32 ScaleTo8(u32 value, u32 bits) noexcept {
  if (bits == 8) return value;
  u64 max = (u64{1} << bits) - 1;
  return static_cast<u32>((u64{value} * 255 + max / 2) / max);
}
// Header-only sizes and the TGA header test, per format.
bool BmpSize(std::span<const u8> data, i32& width, i32& height) noexcept;
bool TgaSize(std::span<const u8> data, i32& width, i32& height) noexcept;
bool JpegSize(std::span<const u8> data, i32& width, i32& height) noexcept;
bool LooksLikeTga(std::span<const u8> data) noexcept;
inline bool Fail(std::string* why, const char* reason) noexcept {
  if (why != nullptr) {
    try {
      *why = reason;
    } catch (...) {
    }
  }
  return false;
}
}  // namespace codec

}  // namespace qel
