// BMP and TGA files built field by field with the little-endian writer, so
// the decoders meet exactly the bytes a test means.
#pragma once

#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/qel/qel_types.h"

namespace pictest {

inline std::string Str(const std::vector<u8>& v) { return {v.begin(), v.end()}; }
inline std::vector<u8> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct BmpSpec {
  i32 width = 0, height = 0;  // height < 0: top-down
  u16 bpp = 24;
  u32 compression = 0;
  u32 headerSize = 40;         // 12 (OS/2 v1), 40, 56, 124
  std::vector<u32> palette{};    // 0x00RRGGBB
  std::vector<u32> masks{};      // r, g, b[, a]: in the header (>= 56) or after a 40-byte one
  std::vector<u8> pixels{};      // as stored
  u32 colorsUsed = 0;
};

inline std::vector<u8> Bmp(const BmpSpec& s) {
  adv::ByteWriter w;
  w.u8('B');
  w.u8('M');
  w.u32(0);  // file size, patched
  w.u32(0);
  w.u32(0);  // pixel offset, patched
  if (s.headerSize == 12) {
    w.u32(12);
    w.u16(static_cast<u16>(s.width));
    w.u16(static_cast<u16>(s.height));
    w.u16(1);
    w.u16(s.bpp);
  } else {
    w.u32(s.headerSize);
    w.i32(s.width);
    w.i32(s.height);
    w.u16(1);
    w.u16(s.bpp);
    w.u32(s.compression);
    w.u32(static_cast<u32>(s.pixels.size()));
    w.i32(2835);
    w.i32(2835);
    w.u32(s.colorsUsed);
    w.u32(0);
    if (s.headerSize > 40) {
      for (std::size_t i = 0; i < 4; ++i) w.u32(i < s.masks.size() ? s.masks[i] : 0);
      while (w.size() < 14 + s.headerSize) w.u8(0);
    } else {
      for (u32 m : s.masks) w.u32(m);
    }
  }
  for (u32 c : s.palette) {
    w.u8(static_cast<u8>(c));
    w.u8(static_cast<u8>(c >> 8));
    w.u8(static_cast<u8>(c >> 16));
    if (s.headerSize != 12) w.u8(0);
  }
  w.patchU32(10, static_cast<u32>(w.size()));
  w.bytes(s.pixels);
  w.patchU32(2, static_cast<u32>(w.size()));
  return w.take();
}

struct TgaSpec {
  u8 type = 2;
  u16 width = 0, height = 0;
  u8 depth = 24;
  u8 descriptor = 0;  // bits 0-3 alpha bits, 4 right-to-left, 5 top-down
  std::string id{};
  u16 mapFirst = 0;
  u8 mapBits = 0;
  std::vector<u8> map{};     // entries as stored
  u16 mapLength = 0;
  std::vector<u8> pixels{};  // as stored (packets for RLE types)
  int attributesType = -1; // >= 0: a TGA 2.0 extension area and footer
};

inline std::vector<u8> Tga(const TgaSpec& s) {
  adv::ByteWriter w;
  w.u8(static_cast<u8>(s.id.size()));
  w.u8(s.mapLength != 0 ? 1 : 0);
  w.u8(s.type);
  w.u16(s.mapFirst);
  w.u16(s.mapLength);
  w.u8(s.mapBits);
  w.u16(0);
  w.u16(0);
  w.u16(s.width);
  w.u16(s.height);
  w.u8(s.depth);
  w.u8(s.descriptor);
  w.text(s.id);
  w.bytes(s.map);
  w.bytes(s.pixels);
  if (s.attributesType >= 0) {
    u32 extension = static_cast<u32>(w.size());
    w.u16(495);
    while (w.size() < extension + 494) w.u8(0);
    w.u8(static_cast<u8>(s.attributesType));
    w.u32(extension);
    w.u32(0);
    w.text("TRUEVISION-XFILE.");
    w.u8(0);
  }
  return w.take();
}

}  // namespace pictest
