/*
 * Decodes a picture file held in memory in two stages. A header reader, picked by the leading "BM"
 * or its absence, reduces either format to one Layout, and a single loop then turns the rows that
 * Layout describes into 32-bit pixels. The readers leave sizes and offsets unjudged, so the checks
 * between the stages must stay ahead of the allocation and the loop, which reads pixel bytes
 * without testing bounds again.
 */
#include "graphics/image_decode.h"

#include <cstring>
#include <span>

#include "platform/byte_io.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/debug_output.h"

namespace {

// At 4 bytes a pixel this caps the output at 2^30 bytes, so the byte count still fits the u32
// casts at allocation and in the result.
constexpr u64 kMaxPixels = u64{1} << 28;

i32 Broken(QelImage* out) {
  OutputDebugStringA("err : load memory / bloken?");
  *out = QelImage{0, 0, nullptr, 0};
  return 0;
}

struct Layout {
  i64 width = 0, height = 0;  // height > 0
  bool topDown = false;       // the first stored row is the top one
  u32 depth = 0;
  u64 dataOffset = 0;
  u64 stride = 0;             // bytes from one stored row to the next
  bool bmp = false;
  u64 paletteOffset = 0;      // BMP, 8 bits
};

// Header fields; false means "bloken".
bool ReadBmp(std::span<const u8> file, Layout& L) {
  adv::ByteReader r(file);
  r.seek(10);
  L.dataOffset = r.u32();
  u32 headerSize = r.u32();
  L.width = r.i32();
  i64 height = r.i32();
  r.skip(2);
  L.depth = r.u16() & 0xFF;
  u32 compression = r.u32();
  if (!r.ok()) return false;
  // Bit fields only describe how 32-bit pixels are read, which is "as stored".
  if (compression != 0 && !(compression == 3 && L.depth == 32)) return false;
  // The height is held in 64 bits, so negating even -2^31 cannot overflow.
  L.topDown = height < 0;
  L.height = height < 0 ? -height : height;
  L.bmp = true;
  L.paletteOffset = 14 + u64{headerSize};
  // Rounds up to a multiple of 4: 5 pixels at 24 bits take 15 bytes, stored as 16. A negative
  // width wraps here, but the caller refuses it before the stride is used.
  L.stride = (static_cast<u64>(L.width) * (L.depth / 8) + 3) & ~u64{3};
  return true;
}

bool ReadTga(std::span<const u8> file, Layout& L) {
  adv::ByteReader r(file);
  u32 idLength = r.u8();
  r.skip(1);
  u32 type = r.u8();
  r.seek(12);
  L.width = r.u16();
  L.height = r.u16();
  L.depth = r.u8();
  if (!r.ok()) return false;
  if (type >= 8) return false;  // run-length encoded
  L.dataOffset = 18 + u64{idLength};
  L.stride = static_cast<u64>(L.width) * (L.depth / 8);
  return true;
}

}  // namespace

i32 AdvImageDecode(QelImage* out, const u8* data, u32 size) noexcept {
  if (out == nullptr) return 0;
  *out = QelImage{0, 0, nullptr, 0};
  if (data == nullptr) return Broken(out);
  std::span<const u8> file(data, size);
  Layout L;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (!ReadBmp(file, L)) return Broken(out);
  } else {
    if (size >= 2 && data[1] == 1) {
      OutputDebugStringA("err : match / tga index color");
      return 0;
    }
    if (!ReadTga(file, L)) return Broken(out);
  }
  // The width's sign is tested first, so the casts in the product only see positive values.
  if (L.width <= 0 || L.height == 0 || static_cast<u64>(L.width) * static_cast<u64>(L.height) > kMaxPixels)
    return Broken(out);
  if (L.depth != 8 && L.depth != 24 && L.depth != 32) return Broken(out);
  // Every row, with its padding, must lie inside the file.
  const u64 rows = static_cast<u64>(L.height);
  // Testing the offset first keeps the subtraction from wrapping below zero.
  if (L.dataOffset > size || rows * L.stride > size - L.dataOffset) return Broken(out);

  const u64 bytes = static_cast<u64>(L.width) * rows * 4;
  auto* pixels = static_cast<u32*>(QelMemoryAlloc(static_cast<u32>(bytes), 1));
  if (pixels == nullptr) return Broken(out);
  const u32 w = static_cast<u32>(L.width);
  for (u64 row = 0; row < rows; ++row) {
    const u8* src = data + L.dataOffset + row * L.stride;
    // With 3 bottom-up rows, stored row 0 lands in output row 2.
    u32* dst = pixels + (L.topDown ? row : rows - 1 - row) * w;
    for (u32 x = 0; x < w; ++x) {
      switch (L.depth) {
        case 32:
          dst[x] = u32{src[4 * x]} | u32{src[4 * x + 1]} << 8 | u32{src[4 * x + 2]} << 16 | u32{src[4 * x + 3]} << 24;
          break;
        case 24:
          dst[x] = 0xFF000000u | u32{src[3 * x + 2]} << 16 | u32{src[3 * x + 1]} << 8 | src[3 * x];
          break;
        // Only depth 8 gets here.
        default: {
          u32 v = src[x];
          if (!L.bmp) {
            dst[x] = 0xFF000000u | v << 16 | v << 8 | v;
            break;
          }
          u64 entry = L.paletteOffset + u64{v} * 4;
          // Palette entries are 4 bytes apart but only 3 are read, so the last may lack its fourth
          // byte.
          if (entry + 3 > size) {
            QelMemoryFree(pixels);
            return Broken(out);
          }
          dst[x] = 0xFF000000u | u32{data[entry + 2]} << 16 | u32{data[entry + 1]} << 8 | data[entry];
        }
      }
    }
  }
  *out = QelImage{static_cast<i32>(L.width), static_cast<i32>(rows), pixels, static_cast<u32>(bytes)};
  return 1;
}
