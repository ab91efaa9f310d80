// BMP: OS/2 v1 and v2 and Windows v3/v4/v5 headers (and the rare 52- and
// 56-byte ones); 1, 2, 4, 8 bits through a palette, 16 and 32 bits through
// bit fields (the default layouts when none are given), 24 bits; RLE8 and
// RLE4; bottom-up and top-down rows.
//
// Refused: embedded JPEG/PNG, OS/2 Huffman and RLE24, 64-bit pictures, and
// every header that lies: a file-size or image-size field larger than the
// file, a palette that does not fit before the pixels, a palette index past
// the palette, bit fields that are empty or overlap, RLE runs that leave
// their row or the picture, planes other than 1, implausible densities.
// Pixels an RLE picture skips stay transparent.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/qel/image_codec.h"

namespace qel {
namespace {

using codec::Fail;

// Header codes 3 and 6 both become BitFields; they differ only in how many masks follow a 40-byte
// header.
enum class Compression { Rgb, Rle8, Rle4, BitFields };

// One colour channel inside a 16- or 32-bit pixel: mask == (2^bits - 1) << shift, or all zero when
// the channel is absent.
struct Channel {
  u32 mask = 0;
  u32 shift = 0;
  u32 bits = 0;
};

// What ParseBmp hands to the row decoders. It is complete only when ParseBmp returns true, and the
// decoders then rely on its bounds without checking them again.
struct BmpLayout {
  i32 width = 0;
  i32 height = 0;  // rows, always positive
  bool topDown = false;
  u32 bpp = 0;
  Compression compression = Compression::Rgb;
  Channel r, g, b, a;  // a.mask 0: opaque
  u32 dataOffset = 0;
  // Entries are 0xAARRGGBB with alpha forced to 255; only the first paletteCount are filled, so an
  // index is compared with that count before use.
  u32 palette[256] = {};
  u32 paletteCount = 0;
};

// Pixels per metre beyond any real device (about 25 400 dpi).
constexpr i64 kMaxDensity = 1000000;

// An empty mask is accepted and leaves the channel zeroed; the caller decides which channels may
// be empty.
bool MakeChannel(u32 mask, Channel& c) {
  c = {};
  if (mask == 0) return true;
  u32 shift = static_cast<u32>(std::countr_zero(mask));
  u32 bits = static_cast<u32>(std::popcount(mask));
  // Contiguous: the mask shifted down is a run of ones.
  u64 run = u64{mask} >> shift;
  // Adding 1 to a run of ones clears all of it, so the AND is zero. Mask 0x7C00 gives run 31, and
  // 31 & 32 = 0; mask 0x0500 gives run 5, and 5 & 6 = 4, so it is refused.
  if ((run & (run + 1)) != 0) return false;
  c = {mask, shift, bits};
  return true;
}

// Not called on an empty channel: 16- and 32-bit pictures have nonzero colour masks by then, and
// DecodeRows tests the alpha mask first.
u32 Extract(const Channel& c, u32 v) { return codec::ScaleTo8((v & c.mask) >> c.shift, c.bits); }

// Checks run in dependency order: sizes first, then compression against depth, then masks, palette
// and pixel room. Each later offset is computed from values already bounded by the earlier ones.
bool ParseBmp(std::span<const u8> data, BmpLayout& L, std::string* why, const DecodeLimits& limits) {
  adv::ByteReader r(data);
  // 26 is the 14-byte file header plus the shortest info header, 12 bytes, so the fixed fields
  // read next are present.
  if (data.size() < 26) return Fail(why, "truncated header");
  if (data[0] != 'B' || data[1] != 'M') return Fail(why, "not a BMP file");
  r.seek(2);
  u32 fileSize = r.u32();
  r.seek(10);
  u32 offset = r.u32();
  u32 headerSize = r.u32();
  // Only a size larger than the data is refused; a smaller one, zero included, passes, and so do
  // trailing bytes.
  if (fileSize > data.size()) return Fail(why, "file size field exceeds the file");

  bool os2v1 = headerSize == 12;
  bool os2v2 = headerSize == 16 || headerSize == 64;
  bool known = os2v1 || os2v2 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
               headerSize == 108 || headerSize == 124;
  if (!known) return Fail(why, "unknown header size");
  if (14 + u64{headerSize} > data.size()) return Fail(why, "truncated header");

  i64 width, height;
  u32 planes, bpp, compression = 0, imageSize = 0, colorsUsed = 0;
  i64 densityX = 0, densityY = 0;
  r.seek(18);
  // These sizes are unsigned 16-bit, so such a picture cannot have a negative height and is
  // bottom-up.
  if (os2v1) {
    width = r.u16();
    height = r.u16();
    planes = r.u16();
    bpp = r.u16();
  } else {
    width = r.i32();
    height = r.i32();
    planes = r.u16();
    bpp = r.u16();
    // Fields past the header's own size are absent (OS/2 v2 may stop at 16).
    auto field = [&](u32 at) -> u32 {
      // A field counts only if all four bytes lie inside the header. For a 16-byte header, at = 30
      // gives 34 > 30, so compression reads as 0 and what follows the header is not mistaken for
      // fields.
      if (at + 4 > 14 + headerSize) return 0;
      r.seek(at);
      return r.u32();
    };
    compression = field(30);
    imageSize = field(34);
    densityX = static_cast<i32>(field(38));
    densityY = static_cast<i32>(field(42));
    colorsUsed = field(46);
  }
  if (!r.ok()) return Fail(why, "truncated header");
  if (planes != 1) return Fail(why, "planes is not 1");
  // INT32_MIN is refused because its negation would not fit the i32 height in the layout.
  if (width <= 0 || height == 0 || height == INT32_MIN) return Fail(why, "bad width or height");
  L.topDown = height < 0;
  if (height < 0) height = -height;
  // The limit is applied after the sign is removed and before DecodeBmp allocates anything from
  // these dimensions.
  if (!codec::SizeAllowed(width, height, limits)) return Fail(why, "picture too large");
  if (std::llabs(densityX) > kMaxDensity || std::llabs(densityY) > kMaxDensity)
    return Fail(why, "implausible pixel density");
  L.width = static_cast<i32>(width);
  L.height = static_cast<i32>(height);
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Fail(why, "unsupported bits per pixel");
  L.bpp = bpp;

  u32 maskBytes = 0;  // bit fields stored after a 40-byte header
  switch (compression) {
    case 0: L.compression = Compression::Rgb; break;
    case 1: L.compression = Compression::Rle8; break;
    case 2: L.compression = Compression::Rle4; break;
    case 3:
      if (os2v2) return Fail(why, "OS/2 Huffman compression is not supported");
      L.compression = Compression::BitFields;
      // Three masks of 4 bytes sit between the header and the palette; code 6 below adds a fourth
      // for alpha. Longer headers hold the masks within their own size, so maskBytes stays 0 and
      // the palette start does not move.
      if (headerSize == 40) maskBytes = 12;
      break;
    case 6:
      if (os2v2) return Fail(why, "unknown compression");
      L.compression = Compression::BitFields;
      if (headerSize == 40) maskBytes = 16;
      break;
    case 4: return Fail(why, os2v2 ? "RLE24 is not supported" : "embedded JPEG is not supported");
    case 5: return Fail(why, "embedded PNG is not supported");
    default: return Fail(why, "unknown compression");
  }
  if (L.compression == Compression::Rle8 && bpp != 8) return Fail(why, "RLE8 needs 8 bits per pixel");
  if (L.compression == Compression::Rle4 && bpp != 4) return Fail(why, "RLE4 needs 4 bits per pixel");
  if (L.compression == Compression::BitFields && bpp != 16 && bpp != 32)
    return Fail(why, "bit fields need 16 or 32 bits per pixel");
  bool rle = L.compression == Compression::Rle8 || L.compression == Compression::Rle4;
  // DecodeRle counts rows from the bottom and has no top-down form.
  if (rle && L.topDown) return Fail(why, "RLE pictures cannot be top-down");

  // Channels.
  u32 masks[4] = {};
  if (L.compression == Compression::BitFields) {
    if (maskBytes != 0) {
      if (54 + u64{maskBytes} > data.size()) return Fail(why, "truncated bit fields");
      r.seek(54);
      for (u32 i = 0; i < maskBytes / 4; ++i) masks[i] = r.u32();
    } else if (!os2v2 && headerSize >= 52) {
      // Offset 54 is 14 + 40 here too, but now inside the header: 52 bytes leave room for three
      // masks, 56 or more for four.
      r.seek(54);
      for (u32 i = 0; i < (headerSize >= 56 ? 4u : 3u); ++i) masks[i] = r.u32();
    } else {
      return Fail(why, "bit fields missing");
    }
    u32 limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    // Alpha may be empty, which means an opaque picture; a colour channel may not.
    if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0) return Fail(why, "empty colour bit field");
    for (int i = 0; i < 4; ++i) {
      if ((masks[i] & ~limit) != 0) return Fail(why, "bit field outside the pixel");
      // Each pair is compared once, alpha included; an empty alpha mask overlaps nothing.
      for (int j = i + 1; j < 4; ++j)
        if ((masks[i] & masks[j]) != 0) return Fail(why, "bit fields overlap");
    }
  } else if (bpp == 16) {
    // Five bits each for red, green and blue. The top bit belongs to no mask, and masks[3] stays
    // 0, so the pixel is opaque.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bpp == 32) {
    // The top byte is ignored rather than taken as alpha, since masks[3] stays 0.
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  // At 24 bits and below 16 the masks are all zero, which passes and leaves the channels unused.
  if (!MakeChannel(masks[0], L.r) || !MakeChannel(masks[1], L.g) || !MakeChannel(masks[2], L.b) ||
      !MakeChannel(masks[3], L.a))
    return Fail(why, "bit field is not contiguous");

  // Palette.
  u64 paletteStart = 14 + u64{headerSize} + maskBytes;
  // This keeps offset - paletteStart from wrapping below and leaves at least one byte of pixel
  // data.
  if (offset < paletteStart || offset >= data.size()) return Fail(why, "pixel data offset outside the file");
  L.dataOffset = offset;
  if (bpp <= 8) {
    u32 entrySize = os2v1 ? 3 : 4;
    u64 room = (offset - paletteStart) / entrySize;
    u64 count;
    // Without a stated colour count, the palette is taken to fill the gap before the pixels. A
    // stated count has to fit that gap, even where the cap below would cut it.
    if (!os2v1 && colorsUsed != 0) {
      if (colorsUsed > room) return Fail(why, "palette runs into the pixel data");
      count = colorsUsed;
    } else {
      count = room;
    }
    // The cap is what keeps the palette within its 256 slots. A 4-bit picture with 1024 bytes of
    // room has space for 256 entries but keeps 16.
    count = std::min<u64>(count, u64{1} << bpp);
    if (count == 0) return Fail(why, "no palette");
    L.paletteCount = static_cast<u32>(count);
    for (u32 i = 0; i < L.paletteCount; ++i) {
      std::size_t at = static_cast<std::size_t>(paletteStart + u64{i} * entrySize);
      // Entries are stored blue, green, red; the fourth byte of the longer form is skipped.
      L.palette[i] = 0xFF000000u | u32{data[at + 2]} << 16 | u32{data[at + 1]} << 8 | data[at];
    }
  }

  u64 available = data.size() - offset;
  if (imageSize != 0 && imageSize > available) return Fail(why, "image size field exceeds the file");
  if (!rle) {
    // Rows are padded to 4 bytes: three 24-bit pixels are 72 bits, (72 + 31) / 32 * 4 = 12 bytes.
    // The product below stays within u64 for any positive i32 width and height.
    u64 stride = (u64{L.bpp} * static_cast<u64>(width) + 31) / 32 * 4;
    if (stride * static_cast<u64>(height) > available) return Fail(why, "truncated pixel data");
  }
  return true;
}

// Source reads need no checks here, as ParseBmp has compared stride times height with the data.
// Palette indices are the exception, since they are known only once a pixel is read.
bool DecodeRows(std::span<const u8> data, const BmpLayout& L, u32* out, std::string* why) {
  const u64 stride = (u64{L.bpp} * static_cast<u64>(L.width) + 31) / 32 * 4;
  const u32 w = static_cast<u32>(L.width);
  const bool opaque = L.a.mask == 0;
  for (i32 row = 0; row < L.height; ++row) {
    const u8* src = data.data() + L.dataOffset + stride * static_cast<u64>(row);
    // Output is top row first, so in a bottom-up picture of 3 rows, file row 0 lands in row 2.
    u32* dst = out + static_cast<std::size_t>(L.topDown ? row : L.height - 1 - row) * w;
    switch (L.bpp) {
      case 1:
      case 2:
      case 4:
      case 8: {
        const u32 perByte = 8 / L.bpp;
        const u32 mask = (1u << L.bpp) - 1;
        for (u32 x = 0; x < w; ++x) {
          // The leftmost pixel is in the high bits: at 4 bits x = 0 shifts by 4 and x = 1 by 0; at
          // 1 bit x = 0 shifts by 7.
          u32 shift = 8 - L.bpp * (x % perByte + 1);
          u32 index = (src[x / perByte] >> shift) & mask;
          if (index >= L.paletteCount) return Fail(why, "palette index past the palette");
          dst[x] = L.palette[index];
        }
        break;
      }
      case 24:
        for (u32 x = 0; x < w; ++x)
          dst[x] = 0xFF000000u | u32{src[3 * x + 2]} << 16 | u32{src[3 * x + 1]} << 8 | src[3 * x];
        break;
      case 16:
      case 32:
        for (u32 x = 0; x < w; ++x) {
          u32 v = L.bpp == 16 ? u32{src[2 * x]} | u32{src[2 * x + 1]} << 8
                              : u32{src[4 * x]} | u32{src[4 * x + 1]} << 8 | u32{src[4 * x + 2]} << 16 |
                                    u32{src[4 * x + 3]} << 24;
          u32 alpha = opaque ? 0xFFu : Extract(L.a, v);
          dst[x] = alpha << 24 | Extract(L.r, v) << 16 | Extract(L.g, v) << 8 | Extract(L.b, v);
        }
        break;
      default: return Fail(why, "unsupported bits per pixel");
    }
  }
  return true;
}

// RLE rows run bottom-up; a run or a jump that would leave its row or the
// picture refuses the file.
bool DecodeRle(std::span<const u8> data, const BmpLayout& L, u32* out, std::string* why) {
  const bool four = L.compression == Compression::Rle4;
  const u32 w = static_cast<u32>(L.width), h = static_cast<u32>(L.height);
  std::size_t pos = L.dataOffset;
  const std::size_t end = data.size();
  // y counts up from the bottom row. x may equal w and y may reach h between commands; a run is
  // then refused before it writes.
  u32 x = 0, y = 0;
  // Checks the index only; the caller must have made sure that the whole run fits, or the write
  // would land outside its row.
  auto put = [&](u32 index) -> bool {
    if (index >= L.paletteCount) return false;
    out[static_cast<std::size_t>(h - 1 - y) * w + x] = L.palette[index];
    ++x;
    return true;
  };
  for (;;) {
    // pos never passes end, because each advance is checked first, so the unsigned difference
    // cannot wrap.
    if (end - pos < 2) {
      if (y >= h) return true;  // every row written; the end marker is missing
      return Fail(why, "truncated RLE data");
    }
    u32 n = data[pos], c = data[pos + 1];
    pos += 2;
    if (n > 0) {
      if (y >= h || x + n > w) return Fail(why, "RLE run leaves the picture");
      for (u32 i = 0; i < n; ++i) {
        // RLE4 alternates the two nibbles of c, high one first: n = 3 with c = 0x12 writes 1, 2,
        // 1.
        u32 index = four ? (i % 2 == 0 ? c >> 4 : c & 15) : c;
        if (!put(index)) return Fail(why, "palette index past the palette");
      }
      continue;
    }
    // A zero count makes the second byte a command; 3 and above are lengths of literal runs.
    if (c == 0) {  // end of line
      x = 0;
      ++y;
      continue;
    }
    // Stopping early is allowed; pixels not reached keep the zero DecodeBmp filled in.
    if (c == 1) return true;  // end of picture
    if (c == 2) {             // jump
      if (end - pos < 2) return Fail(why, "truncated RLE data");
      // The jump is relative, right and up, and x is not reset to the start of the row.
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
      if (x > w || y > h) return Fail(why, "RLE jump leaves the picture");
      continue;
    }
    // Absolute run of c pixels, padded to a 16-bit boundary.
    std::size_t bytes = four ? (c + 1) / 2 : c;
    // Five RLE4 pixels take 3 bytes and are padded to 4. The padding must be present too, since
    // pos moves past it.
    std::size_t padded = (bytes + 1) & ~std::size_t{1};
    if (end - pos < padded) return Fail(why, "truncated RLE data");
    if (y >= h || x + c > w) return Fail(why, "RLE run leaves the picture");
    for (u32 i = 0; i < c; ++i) {
      u32 index = four ? (i % 2 == 0 ? data[pos + i / 2] >> 4 : data[pos + i / 2] & 15) : data[pos + i];
      if (!put(index)) return Fail(why, "palette index past the palette");
    }
    pos += padded;
  }
}

}  // namespace

namespace codec {
// Applies the full header checks under default limits, so bad masks or short uncompressed pixel
// data also give false. RLE data and palette indices are not examined, so true does not promise
// that decoding succeeds. The sizes are written only on success.
bool BmpSize(std::span<const u8> data, i32& width, i32& height) noexcept {
  BmpLayout layout;
  if (!ParseBmp(data, layout, nullptr, DecodeLimits{})) return false;
  width = layout.width;
  height = layout.height;
  return true;
}
}  // namespace codec

bool DecodeBmp(std::span<const u8> data, Image& out, std::string* why, const DecodeLimits& limits) noexcept {
  BmpLayout layout;
  if (!ParseBmp(data, layout, why, limits)) return false;
  std::vector<u32> pixels;
  try {
    // The zero fill is required for RLE, which may skip pixels; they come out transparent.
    pixels.assign(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height), 0);
  } catch (...) {
    return Fail(why, "out of memory");
  }
  bool rle = layout.compression == Compression::Rle8 || layout.compression == Compression::Rle4;
  if (!(rle ? DecodeRle(data, layout, pixels.data(), why) : DecodeRows(data, layout, pixels.data(), why)))
    return false;
  out.width = layout.width;
  out.height = layout.height;
  // The output is set only after decoding succeeds, so a failure leaves the caller's image as it
  // was.
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace qel
