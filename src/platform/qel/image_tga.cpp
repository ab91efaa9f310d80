// TGA: colour-mapped (8- or 16-bit indices into 15/16/24/32-bit entries, with
// the map's first index honoured), true colour 15/16/24/32 bits, grey 8 bits
// and grey + alpha 16 bits; raw and RLE (packets may cross rows); all four
// origins.  The image-ID field and a colour map that a true-colour picture
// carries are skipped; the origin x/y fields are screen placement and are
// ignored.
//
// Alpha: 16-bit pixels are opaque (files disagree about the attribute bit,
// and most leave it 0).  32-bit pixels and grey + alpha keep their alpha when
// the descriptor declares alpha bits, unless a TGA 2.0 extension area says the
// alpha bytes hold nothing (attributes type 0 or 1).
//
// Refused: truncated data, a colour-map index past the map, types without
// pixels, depths the type cannot have.
#include <algorithm>

#include "platform/byte_io.h"
#include "platform/qel/image_codec.h"

namespace qel {
namespace {

using codec::Fail;

enum class Kind { Mapped, TrueColor, Grey };

struct TgaLayout {
  Kind kind = Kind::TrueColor;
  bool rle = false;
  i32 width = 0, height = 0;
  u32 depth = 0;       // bits per stored pixel (index size for mapped pictures)
  u32 mapFirst = 0, mapLength = 0, mapBits = 0;
  std::size_t mapStart = 0;
  std::size_t dataStart = 0;
  bool top = false, right = false;
  bool alpha = false;
};

u32 Scale5(u32 v) { return codec::ScaleTo8(v & 31, 5); }

u32 From16(u32 v) { return 0xFF000000u | Scale5(v >> 10) << 16 | Scale5(v >> 5) << 8 | Scale5(v); }

// The attributes type of a TGA 2.0 extension area, or -1 when there is none.
int AttributesType(std::span<const u8> data) {
  static constexpr char kSignature[] = "TRUEVISION-XFILE.";  // with its NUL: 18 bytes
  if (data.size() < 26 + 18) return -1;
  std::span<const u8> footer = data.subspan(data.size() - 26);
  if (!std::equal(footer.begin() + 8, footer.end(), kSignature, kSignature + 18)) return -1;
  adv::ByteReader r(footer);
  u32 extension = r.u32();
  // The extension area is 495 bytes; its attributes type is the last one.
  if (extension == 0 || extension < 18 || u64{extension} + 495 > data.size() - 26) return -1;
  adv::ByteReader e(data.subspan(extension, 495));
  if (e.u16() < 495) return -1;
  return data[extension + 494];
}

bool ParseTga(std::span<const u8> data, TgaLayout& L, std::string* why, const DecodeLimits& limits) {
  if (data.size() < 18) return Fail(why, "truncated header");
  adv::ByteReader r(data);
  u32 idLength = r.u8();
  u32 mapType = r.u8();
  u32 type = r.u8();
  L.mapFirst = r.u16();
  L.mapLength = r.u16();
  L.mapBits = r.u8();
  r.skip(4);  // origin x, y: placement on a screen, not part of the picture
  L.width = r.u16();
  L.height = r.u16();
  L.depth = r.u8();
  u32 descriptor = r.u8();
  if (mapType > 1) return Fail(why, "not a TGA file");
  switch (type) {
    case 1: L.kind = Kind::Mapped; break;
    case 2: L.kind = Kind::TrueColor; break;
    case 3: L.kind = Kind::Grey; break;
    case 9: L.kind = Kind::Mapped, L.rle = true; break;
    case 10: L.kind = Kind::TrueColor, L.rle = true; break;
    case 11: L.kind = Kind::Grey, L.rle = true; break;
    default: return Fail(why, "unsupported TGA image type");
  }
  if (L.width == 0 || L.height == 0) return Fail(why, "bad width or height");
  if (!codec::SizeAllowed(L.width, L.height, limits)) return Fail(why, "picture too large");
  switch (L.kind) {
    case Kind::Mapped:
      if (mapType != 1 || L.mapLength == 0) return Fail(why, "colour-mapped picture without a map");
      if (L.depth != 8 && L.depth != 16) return Fail(why, "unsupported colour-map index size");
      if (L.mapBits != 15 && L.mapBits != 16 && L.mapBits != 24 && L.mapBits != 32)
        return Fail(why, "unsupported colour-map entry size");
      break;
    case Kind::TrueColor:
      if (L.depth != 15 && L.depth != 16 && L.depth != 24 && L.depth != 32)
        return Fail(why, "unsupported bits per pixel");
      break;
    case Kind::Grey:
      if (L.depth != 8 && L.depth != 16) return Fail(why, "unsupported bits per pixel");
      break;
  }
  L.top = (descriptor & 0x20) != 0;
  L.right = (descriptor & 0x10) != 0;

  u64 mapBytes = mapType == 1 ? u64{L.mapLength} * ((L.mapBits + 7) / 8) : 0;
  u64 mapStart = 18 + u64{idLength};
  u64 dataStart = mapStart + mapBytes;
  if (dataStart > data.size()) return Fail(why, "colour map runs past the end of the file");
  L.mapStart = static_cast<std::size_t>(mapStart);
  L.dataStart = static_cast<std::size_t>(dataStart);

  u64 pixels = u64{static_cast<u32>(L.width)} * static_cast<u32>(L.height);
  u64 bytesPerPixel = (L.depth + 7) / 8;
  u64 available = data.size() - dataStart;
  if (!L.rle && pixels * bytesPerPixel > available) return Fail(why, "truncated pixel data");
  // An RLE packet gives at most 128 pixels: fewer bytes than that cannot hold
  // the picture, so do not allocate for it.
  if (L.rle && (pixels + 127) / 128 * (1 + bytesPerPixel) > available) return Fail(why, "truncated pixel data");

  int attributes = AttributesType(data);
  bool alphaMeant = (descriptor & 0x0F) != 0 && attributes != 0 && attributes != 1;
  L.alpha = alphaMeant && ((L.kind == Kind::TrueColor && L.depth == 32) ||
                           (L.kind == Kind::Grey && L.depth == 16) ||
                           (L.kind == Kind::Mapped && L.mapBits == 32));
  return true;
}

// Turns stored pixels into ARGB.  Mapped pictures go through the map built
// once up front.
class PixelReader {
 public:
  PixelReader(std::span<const u8> data, const TgaLayout& L) : data_(data), L_(L) {}

  bool buildMap(std::vector<u32>& map) {
    try {
      map.resize(L_.mapLength);
    } catch (...) {
      return false;
    }
    u32 size = (L_.mapBits + 7) / 8;
    for (u32 i = 0; i < L_.mapLength; ++i) map[i] = convert(data_.data() + L_.mapStart + i * size, L_.mapBits, true);
    map_ = &map;
    return true;
  }

  // One pixel at p (the caller has checked the bytes are there); false for a
  // colour-map index past the map.
  bool read(const u8* p, u32& out) const {
    if (L_.kind != Kind::Mapped) {
      out = convert(p, L_.depth, false);
      return true;
    }
    u32 index = L_.depth == 8 ? p[0] : u32{p[0]} | u32{p[1]} << 8;
    if (index < L_.mapFirst || index - L_.mapFirst >= map_->size()) return false;
    out = (*map_)[index - L_.mapFirst];
    return true;
  }

 private:
  u32 convert(const u8* p, u32 bits, bool mapEntry) const {
    if (L_.kind == Kind::Grey && !mapEntry) {
      u32 g = p[0];
      u32 a = bits == 16 && L_.alpha ? p[1] : 0xFF;
      return a << 24 | g << 16 | g << 8 | g;
    }
    switch (bits) {
      case 15:
      case 16: return From16(u32{p[0]} | u32{p[1]} << 8);
      case 24: return 0xFF000000u | u32{p[2]} << 16 | u32{p[1]} << 8 | p[0];
      default: {
        u32 a = L_.alpha ? p[3] : 0xFF;
        return a << 24 | u32{p[2]} << 16 | u32{p[1]} << 8 | p[0];
      }
    }
  }

  std::span<const u8> data_;
  const TgaLayout& L_;
  const std::vector<u32>* map_ = nullptr;
};

}  // namespace

namespace codec {
bool LooksLikeTga(std::span<const u8> data) noexcept {
  if (data.size() < 18 || data[1] > 1) return false;
  u32 type = data[2], depth = data[16];
  u32 width = u32{data[12]} | u32{data[13]} << 8, height = u32{data[14]} | u32{data[15]} << 8;
  if (width == 0 || height == 0) return false;
  switch (type) {
    case 1:
    case 9: return data[1] == 1 && (depth == 8 || depth == 16);
    case 2:
    case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3:
    case 11: return depth == 8 || depth == 16;
    default: return false;
  }
}

bool TgaSize(std::span<const u8> data, i32& width, i32& height) noexcept {
  TgaLayout layout;
  if (!ParseTga(data, layout, nullptr, DecodeLimits{})) return false;
  width = layout.width;
  height = layout.height;
  return true;
}
}  // namespace codec

bool DecodeTga(std::span<const u8> data, Image& out, std::string* why, const DecodeLimits& limits) noexcept {
  TgaLayout L;
  if (!ParseTga(data, L, why, limits)) return false;
  const u32 w = static_cast<u32>(L.width), h = static_cast<u32>(L.height);
  const std::size_t total = std::size_t{w} * h;
  std::vector<u32> pixels, map;
  try {
    pixels.assign(total, 0);
  } catch (...) {
    return Fail(why, "out of memory");
  }
  PixelReader reader(data, L);
  if (L.kind == Kind::Mapped && !reader.buildMap(map)) return Fail(why, "out of memory");

  // The stream's pixels land row by row at their place for the picture's
  // origin.
  u32 sx = 0, sy = 0;
  u32* row = pixels.data() + std::size_t{L.top ? 0 : h - 1} * w;
  auto place = [&](u32 argb) {
    row[L.right ? w - 1 - sx : sx] = argb;
    if (++sx == w) {
      sx = 0;
      if (++sy < h) row = pixels.data() + std::size_t{L.top ? sy : h - 1 - sy} * w;
    }
  };
  const std::size_t size = (L.depth + 7) / 8;
  std::size_t pos = L.dataStart;
  const std::size_t end = data.size();
  std::size_t i = 0;
  while (i < total) {
    std::size_t count = 1;
    bool run = false;
    if (L.rle) {
      if (pos >= end) return Fail(why, "truncated pixel data");
      u32 packet = data[pos++];
      count = (packet & 0x7F) + 1;
      run = (packet & 0x80) != 0;
    } else {
      count = total;
    }
    // A packet running past the last pixel only loses its surplus.
    count = std::min(count, total - i);
    std::size_t need = run ? size : count * size;
    if (end - pos < need) return Fail(why, "truncated pixel data");
    u32 argb = 0;
    if (run && !reader.read(data.data() + pos, argb)) return Fail(why, "colour-map index past the map");
    for (std::size_t k = 0; k < count; ++k, ++i) {
      if (!run && !reader.read(data.data() + pos + k * size, argb)) return Fail(why, "colour-map index past the map");
      place(argb);
    }
    pos += need;
  }
  out.width = L.width;
  out.height = L.height;
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace qel
