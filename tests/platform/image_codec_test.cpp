// The picture decoders and encoders on files built for the test: BMP and TGA
// variants byte by byte, PNG and JPEG written with libpng and libjpeg.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "picture_builders.h"
#include "platform/qel/image_codec.h"
#include "support/picture_files.h"

namespace {

using pictest::Bmp;
using pictest::BmpSpec;
using pictest::Bytes;
using pictest::Tga;
using pictest::TgaSpec;

// Writes each pixel as eight hex digits and a space, alpha first, so a failed comparison shows
// colours instead of decimal numbers: kRed comes out as "FFFF0000 ". That is nine characters and
// the terminator, which fit in the 16-byte buffer.
std::string Hex(const std::vector<u32>& v) {
  std::string s;
  char buf[16];
  for (u32 p : v) {
    std::snprintf(buf, sizeof buf, "%08X ", p);
    s += buf;
  }
  return s;
}

// One file with the picture it must decode to. Pixels are 0xAARRGGBB in reading order, width *
// height of them, whatever row order or origin the file itself uses.
struct PictureCase {
  const char* name;
  std::vector<u8> file;
  i32 width, height;
  std::vector<u32> expected;  // top row first
  // Only the truncation test reads this: prefixes that lose nothing but these bytes may still
  // decode, so they are not tried. It must not exceed the file size, because the unsigned
  // subtraction there would wrap.
  std::size_t tail = 0;       // bytes at the end the picture does not need
};

// Checks one case through both entry points: the full decode, then the probe, which must report
// the same size. The ASSERT returns from this helper only, so the caller's loop goes on to the
// next case, and the trace puts the case name in each failure message.
void ExpectDecodes(const PictureCase& c) {
  SCOPED_TRACE(c.name);
  qel::Image img;
  std::string why;
  ASSERT_TRUE(qel::DecodePicture(c.file, img, &why)) << why;
  EXPECT_EQ(img.width, c.width);
  EXPECT_EQ(img.height, c.height);
  EXPECT_EQ(Hex(img.pixels), Hex(c.expected));
  i32 w = 0, h = 0;
  EXPECT_TRUE(qel::ProbePicture(c.file, w, h));
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
}

constexpr u32 kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u,
              kBlue = 0xFF0000FFu;

// Pixel bytes are given as stored: bottom row first unless the height is negative, each
// uncompressed row padded to 4 bytes. In the 1-bit case 0xA0 starts with bits 101, the bottom row
// white, black, white, and 0x60 with 011, the top row black, white, white. Narrow channels scale
// to 0..255: a 5-bit 1 gives 255 / 31, so 8, and a 6-bit 1 gives 255 / 63, so 4. In the RLE8 case
// the bottom row is a run of three reds; the jump then skips one pixel of the top row, which stays
// 0.
std::vector<PictureCase> BmpCases() {
  return {
      {"1 bit, bottom-up rows padded to 4 bytes",
       Bmp({.width = 3, .height = 2, .bpp = 1, .palette = {0x000000, 0xFFFFFF},
            .pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0}}),
       3, 2, {kBlack, kWhite, kWhite, kWhite, kBlack, kWhite}},
      {"4 bits", Bmp({.width = 3, .height = 1, .bpp = 4, .palette = {0x112233, 0x445566, 0x778899},
                      .pixels = {0x20, 0x10, 0, 0}}),
       3, 1, {0xFF778899, 0xFF112233, 0xFF445566}},
      {"8 bits top-down", Bmp({.width = 2, .height = -2, .bpp = 8, .palette = {0x0000FF, 0x00FF00, 0xFF0000},
                               .pixels = {2, 1, 0, 0, 0, 2, 0, 0}}),
       2, 2, {kRed, kGreen, kBlue, kRed}},
      {"16 bits, default 5-5-5 scaled to full range", Bmp({.width = 2, .height = 1, .bpp = 16,
                                                          .pixels = {0x00, 0x7C, 0x01, 0x00}}),
       2, 1, {kRed, 0xFF000008}},
      {"16 bits, 5-6-5 bit fields", Bmp({.width = 2, .height = 1, .bpp = 16, .compression = 3,
                                         .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0xE0, 0x07, 0x20, 0x00}}),
       2, 1, {kGreen, 0xFF000400}},
      {"24 bits, second file row on top", Bmp({.width = 1, .height = 2, .bpp = 24,
                                               .pixels = {1, 2, 3, 0, 10, 11, 12, 0}}),
       1, 2, {0xFF0C0B0A, 0xFF030201}},
      {"32 bits without bit fields: the fourth byte is not alpha",
       Bmp({.width = 1, .height = 1, .bpp = 32, .pixels = {0x10, 0x20, 0x30, 0x40}}), 1, 1, {0xFF302010}},
      {"32 bits, v5 header with an alpha mask",
       Bmp({.width = 1, .height = 1, .bpp = 32, .compression = 3, .headerSize = 124,
            .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .pixels = {0x10, 0x20, 0x30, 0x40}}),
       1, 1, {0x40302010}},
      {"32 bits, bit fields in another order",
       Bmp({.width = 1, .height = 1, .bpp = 32, .compression = 3, .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
            .pixels = {0x10, 0x20, 0x30, 0x00}}),
       1, 1, {0xFF102030}},
      {"RLE8: run, end of line, jump, absolute run; skipped pixels transparent",
       Bmp({.width = 4, .height = 2, .bpp = 8, .compression = 1, .palette = {0x000000, 0xFF0000, 0x00FF00},
            .pixels = {3, 1, 0, 0, 0, 2, 1, 0, 0, 3, 2, 1, 2, 0, 0, 1}}),
       4, 2, {0, kGreen, kRed, kGreen, kRed, kRed, kRed, 0}},
      {"RLE4: a run alternates its two indices",
       Bmp({.width = 4, .height = 1, .bpp = 4, .compression = 2, .palette = {0x000000, 0x0000FF, 0xFFFFFF},
            .pixels = {4, 0x12, 0, 1}}),
       4, 1, {kBlue, kWhite, kBlue, kWhite}},
      {"OS/2 v1 header, 3-byte palette entries",
       Bmp({.width = 2, .height = 1, .bpp = 8, .headerSize = 12, .palette = {0x123456, 0xABCDEF},
            .pixels = {1, 0, 0, 0}}),
       2, 1, {0xFFABCDEF, 0xFF123456}},
  };
}

// True-colour bytes are stored blue, green, red. In an RLE packet the top bit marks a run and the
// low seven bits hold the count less one. In the case with a top-right origin, 0x82 repeats the
// first colour three times and 0x00 brings one raw pixel; filling from the right, the run covers
// the top row and the right end of the second, and the raw pixel lands at the lower left.
std::vector<PictureCase> TgaCases() {
  // Shared by the two cases whose map starts at index 2, so a stored 2 means red and a stored 3
  // means green.
  std::vector<u8> twoColours = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};  // red, green (B, G, R)
  return {
      {"24 bits, bottom-left origin",
       Tga({.type = 2, .width = 2, .height = 2, .depth = 24, .pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}), 2,
       2, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
      {"32 bits, top-left, alpha declared",
       Tga({.type = 2, .width = 2, .height = 1, .depth = 32, .descriptor = 0x28,
            .pixels = {0x10, 0x20, 0x30, 0x80, 1, 2, 3, 0xFF}}),
       2, 1, {0x80302010, 0xFF030201}},
      {"32 bits without alpha bits is opaque",
       Tga({.type = 2, .width = 1, .height = 1, .depth = 32, .descriptor = 0x20, .pixels = {0x10, 0x20, 0x30, 0x00}}),
       1, 1, {0xFF302010}},
      {"32 bits whose extension area says the alpha holds nothing",
       Tga({.type = 2, .width = 1, .height = 1, .depth = 32, .descriptor = 0x28, .pixels = {0x10, 0x20, 0x30, 0x00},
            .attributesType = 0}),
       1, 1, {0xFF302010}, 495 + 26},
      {"16 bits scaled to full range, attribute bit ignored",
       Tga({.type = 2, .width = 2, .height = 1, .depth = 16, .descriptor = 0x21, .pixels = {0x00, 0x7C, 0x01, 0x80}}),
       2, 1, {kRed, 0xFF000008}},
      {"8-bit grey, last stored row on top",
       Tga({.type = 3, .width = 2, .height = 2, .depth = 8, .pixels = {0, 64, 128, 255}}), 2, 2,
       {0xFF808080, 0xFFFFFFFF, 0xFF000000, 0xFF404040}},
      {"grey with alpha", Tga({.type = 3, .width = 1, .height = 1, .depth = 16, .descriptor = 0x28,
                               .pixels = {0x40, 0x80}}),
       1, 1, {0x80404040}},
      {"colour-mapped, map starting at index 2",
       Tga({.type = 1, .width = 2, .height = 1, .depth = 8, .descriptor = 0x20, .mapFirst = 2, .mapBits = 24,
            .map = twoColours, .mapLength = 2, .pixels = {3, 2}}),
       2, 1, {kGreen, kRed}},
      {"colour-mapped with 16-bit entries",
       Tga({.type = 1, .width = 1, .height = 1, .depth = 8, .mapBits = 16, .map = {0x1F, 0x00}, .mapLength = 1,
            .pixels = {0}}),
       1, 1, {kBlue}},
      {"colour-mapped RLE",
       Tga({.type = 9, .width = 3, .height = 1, .depth = 8, .mapFirst = 2, .mapBits = 24, .map = twoColours,
            .mapLength = 2, .pixels = {0x82, 2}}),
       3, 1, {kRed, kRed, kRed}},
      {"RLE packets crossing rows, top-right origin",
       Tga({.type = 10, .width = 2, .height = 2, .depth = 24, .descriptor = 0x30,
            .pixels = {0x82, 1, 2, 3, 0x00, 4, 5, 6}}),
       2, 2, {0xFF030201, 0xFF030201, 0xFF060504, 0xFF030201}},
      {"grey RLE", Tga({.type = 11, .width = 2, .height = 1, .depth = 8, .pixels = {0x81, 0x7F}}), 2, 1,
       {0xFF7F7F7F, 0xFF7F7F7F}},
      {"image ID skipped", Tga({.type = 2, .width = 1, .height = 1, .depth = 24, .id = "hello", .pixels = {1, 2, 3}}),
       1, 1, {0xFF030201}},
  };
}

// Each variant goes through the general entry point, so recognising the format is tested along
// with decoding it.
TEST(PictureDecode, BmpVariants) {
  for (const PictureCase& c : BmpCases()) ExpectDecodes(c);
}

TEST(PictureDecode, TgaVariants) {
  for (const PictureCase& c : TgaCases()) ExpectDecodes(c);
}

// Tries each length from 0 to one byte short of what the picture needs. This holds the case tables
// to a rule: a file may not end in spare bytes unless tail counts them. Row padding counts as
// needed, so the 1-bit BMP must be refused even when only its last padding byte is gone, and the
// RLE bitmaps when their end marker is cut.
TEST(PictureDecode, EveryTruncationOfAValidFileIsRefused) {
  std::vector<PictureCase> cases = BmpCases();
  // The vector returned by TgaCases lives until the loop ends, so its elements can be moved from
  // rather than copied.
  for (PictureCase& c : TgaCases()) cases.push_back(std::move(c));
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t n = 0; n < c.file.size() - c.tail; ++n) {
      qel::Image img;
      std::vector<u8> cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(qel::DecodePicture(cut, img)) << "prefix of " << n << " bytes";
    }
  }
}

// A file that must be refused. There is no picture to compare, so a name for the failure message
// is enough.
struct Refusal {
  const char* name;
  std::vector<u8> file;
};

// Most cases break one rule in an otherwise plausible header, so that the refusal comes from that
// rule. The overlapping masks 0xF800 and 0x0FE0 share bit 11, the RLE run writes 5 pixels into a
// row of 4, and colour index 3 lies below a map that starts at 4, where an unsigned subtraction
// would wrap instead of going negative.
TEST(PictureDecode, LyingHeadersAreRefused) {
  std::vector<u8> offsetPastEnd = Bmp({.width = 1, .height = 1, .bpp = 24, .pixels = {1, 2, 3, 0}});
  // Byte 10 is the low byte of the little-endian pixel offset in the BMP file header; 0xF0 moves
  // the pixels to offset 240, beyond the end of this tiny file.
  offsetPastEnd[10] = 0xF0;
  // The header promises 30000 * 30000 * 3 = 2,700,000,000 bytes of pixels and the file holds four.
  std::vector<u8> hugeClaim = Bmp({.width = 30000, .height = 30000, .bpp = 24, .pixels = {1, 2, 3, 0}});
  std::vector<u8> planes = Bmp({.width = 1, .height = 1, .bpp = 24, .pixels = {1, 2, 3, 0}});
  // The plane count sits 12 bytes into the 40-byte info header, which follows the 14-byte file
  // header: 14 + 12 = 26.
  planes[26] = 2;
  const std::vector<Refusal> cases = {
      {"BMP bit fields that overlap",
       Bmp({.width = 1, .height = 1, .bpp = 16, .compression = 3, .masks = {0xF800, 0x0FE0, 0x001F},
            .pixels = {0, 0, 0, 0}})},
      {"BMP empty colour bit field",
       Bmp({.width = 1, .height = 1, .bpp = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0},
            .pixels = {0, 0, 0, 0}})},
      {"BMP RLE run longer than its row",
       Bmp({.width = 4, .height = 1, .bpp = 8, .compression = 1, .palette = {0}, .pixels = {5, 0, 0, 1}})},
      {"BMP RLE jump past the picture",
       Bmp({.width = 4, .height = 1, .bpp = 8, .compression = 1, .palette = {0}, .pixels = {0, 2, 0, 5, 0, 1}})},
      {"BMP palette index past the palette",
       Bmp({.width = 1, .height = 1, .bpp = 8, .palette = {0, 0}, .pixels = {5, 0, 0, 0}})},
      {"BMP negative width", Bmp({.width = -1, .height = 1, .bpp = 24, .pixels = {1, 2, 3, 0}})},
      {"BMP 64 bits", Bmp({.width = 1, .height = 1, .bpp = 64, .pixels = {0, 0, 0, 0, 0, 0, 0, 0}})},
      {"BMP top-down RLE", Bmp({.width = 1, .height = -1, .bpp = 8, .compression = 1, .palette = {0},
                                .pixels = {1, 0, 0, 1}})},
      {"BMP colours used beyond the room before the pixels",
       Bmp({.width = 1, .height = 1, .bpp = 8, .palette = {0}, .pixels = {0, 0, 0, 0}, .colorsUsed = 200})},
      {"BMP embedded PNG", Bmp({.width = 1, .height = 1, .bpp = 0, .compression = 5, .pixels = {0}})},
      {"BMP planes not 1", planes},
      {"BMP pixel offset past the end", offsetPastEnd},
      {"BMP 30000 x 30000 in a few bytes", hugeClaim},
      {"TGA 8-bit true colour", Tga({.type = 2, .width = 1, .height = 1, .depth = 8, .pixels = {1}})},
      {"TGA colour map past the end",
       Tga({.type = 1, .width = 1, .height = 1, .depth = 8, .mapBits = 24, .map = {0, 0, 0}, .mapLength = 1000,
            .pixels = {0}})},
      {"TGA colour index past the map",
       Tga({.type = 1, .width = 1, .height = 1, .depth = 8, .mapBits = 24, .map = {0, 0, 0}, .mapLength = 1,
            .pixels = {1}})},
      {"TGA colour index below the map's first",
       Tga({.type = 1, .width = 1, .height = 1, .depth = 8, .mapFirst = 4, .mapBits = 24, .map = {0, 0, 0},
            .mapLength = 1, .pixels = {3}})},
      {"TGA raw RLE packet past the data", Tga({.type = 10, .width = 4, .height = 1, .depth = 24,
                                                .pixels = {0x03, 1, 2, 3}})},
      {"TGA without image data", Tga({.type = 0, .width = 1, .height = 1, .depth = 24, .pixels = {1, 2, 3}})},
      {"TGA width 0", Tga({.type = 2, .width = 0, .height = 1, .depth = 24, .pixels = {1, 2, 3}})},
      {"TGA RLE 60000 x 60000 in a few bytes", Tga({.type = 10, .width = 60000, .height = 60000, .depth = 24,
                                                    .pixels = {0xFF, 1, 2, 3}})},
      {"not a picture at all", Bytes("hello, world: not a picture")},
  };
  // A refusal must also give a reason and leave the image without pixels. The image and the text
  // are new for each case, so nothing from an earlier one can satisfy or spoil these checks.
  for (const Refusal& c : cases) {
    qel::Image img;
    std::string why;
    EXPECT_FALSE(qel::DecodePicture(c.file, img, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_TRUE(img.pixels.empty()) << c.name;
  }
}

// ---- PNG and JPEG ----------------------------------------------------------

std::vector<u32> Sample(int w, int h) {
  // Alpha and green change with x, red and blue with y, so swapped channels or swapped axes show
  // up. At x = 4, y = 3 the pixel has alpha 240, red 210, green 131 and blue 135. Column 0 has
  // alpha 0 but still carries colour.
  std::vector<u32> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y) * w + x] = static_cast<u32>((x * 60) << 24 | (y * 70) << 16 | (x * 31 + 7) << 8 |
                                                                 (255 - y * 40));
  return px;
}

// PNG stores colour without multiplying it by alpha, so each pixel must come back bit for bit,
// even where alpha is 0.
TEST(PictureDecode, PngWithAlphaKeepsEveryChannel) {
  std::vector<u32> px = Sample(5, 4);
  px[0] = 0x00123456;  // colour under alpha 0 is kept too
  // An interlaced PNG spreads the pixels over seven passes, so no row is complete until the later
  // passes are in. The result must not differ from the plain file.
  for (bool interlaced : {false, true}) {
    std::vector<u8> file = Bytes(advtest::PngBytes(px, 5, 4, true, interlaced));
    qel::Image img;
    std::string why;
    ASSERT_TRUE(qel::DecodePicture(file, img, &why)) << why;
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 4);
    EXPECT_EQ(Hex(img.pixels), Hex(px)) << (interlaced ? "interlaced" : "plain");
  }
}

// Sample gives its pixels varying alpha, down to 0 in the first column; written without an alpha
// channel, each must come back with alpha 255 and its colour unchanged. This calls DecodePng
// directly, not the entry point that picks the format.
TEST(PictureDecode, PngWithoutAlphaIsOpaque) {
  std::vector<u32> px = Sample(3, 2);
  qel::Image img;
  ASSERT_TRUE(qel::DecodePng(Bytes(advtest::PngBytes(px, 3, 2, false)), img));
  for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(img.pixels[i], px[i] | 0xFF000000u) << i;
}

// Makes a PNG chunk valid again after its data was edited. chunkStart is the offset of the chunk's
// big-endian length field, and the whole chunk must be present, as nothing here checks the bounds.
void FixCrc(std::vector<u8>& png, std::size_t chunkStart) {
  u32 length = u32{png[chunkStart]} << 24 | u32{png[chunkStart + 1]} << 16 | u32{png[chunkStart + 2]} << 8 |
               png[chunkStart + 3];
  // The CRC covers the four type bytes and the data but not the length field, hence the start at +
  // 4 and the size length + 4. For the 13-byte header chunk that is 17 bytes.
  uLong crc = crc32(0, png.data() + chunkStart + 4, length + 4);
  // The stored CRC follows 4 length bytes, 4 type bytes and the data. For the header chunk at 8
  // that is 8 + 8 + 13 = 29, written high byte first.
  std::size_t at = chunkStart + 8 + length;
  for (int i = 0; i < 4; ++i) png[at + i] = static_cast<u8>(crc >> (24 - 8 * i));
}

TEST(PictureDecode, BrokenPngIsRefused) {
  // A PNG's end chunk is 12 bytes long, so the longest prefix tried below lacks that chunk and one
  // byte before it. Cuts inside the end chunk are left out, since all the image data is there by
  // then.
  std::vector<u8> good = Bytes(advtest::PngBytes(Sample(6, 6), 6, 6));
  qel::Image img;
  // Cut anywhere before the end chunk.
  for (std::size_t n = 0; n + 12 < good.size(); ++n)
    EXPECT_FALSE(qel::DecodePicture(std::vector<u8>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), img))
        << n;
  // A damaged image chunk.
  std::vector<u8> damaged = good;
  // Counting back, 12 bytes are the end chunk and 4 the CRC of the chunk before it, so this
  // changes that chunk's data and its CRC no longer matches.
  damaged[good.size() - 20] ^= 0x55;
  EXPECT_FALSE(qel::DecodePicture(damaged, img));
  // A header claiming 20000 x 20000 is refused before any pixel memory.
  std::vector<u8> huge = good;
  // Width and height are at 16 and 20, after the 8-byte signature and the header chunk's length
  // and type. The bytes 0, 0, 0x4E, 0x20 read as 20000.
  for (std::size_t at : {16u, 20u}) huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x4E, huge[at + 3] = 0x20;
  // Without a fresh CRC the file would count as damaged and the size limit would not be what
  // refuses it; the exact message checked below tells the two apart.
  FixCrc(huge, 8);
  std::string why;
  EXPECT_FALSE(qel::DecodePicture(huge, img, &why));
  EXPECT_EQ(why, "picture too large");
  i32 w, h;
  EXPECT_FALSE(qel::ProbePicture(huge, w, h));
}

// JPEG is lossy, so colours may be off by 2 per channel; a flat picture has no detail to lose,
// which keeps so tight a bound realistic. Alpha is not part of the file and must be exactly 255.
TEST(PictureDecode, JpegOfAFlatColourStaysClose) {
  std::vector<u32> px(16 * 16, 0xFF3C78B4);
  std::vector<u8> file = Bytes(advtest::JpegBytes(px, 16, 16));
  qel::Image img;
  std::string why;
  ASSERT_TRUE(qel::DecodePicture(file, img, &why)) << why;
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  for (u32 p : img.pixels) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 0x3C, 2);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 0x78, 2);
    EXPECT_NEAR(static_cast<int>(p & 255), 0xB4, 2);
  }
  i32 w = 0, h = 0;
  EXPECT_TRUE(qel::ProbePicture(file, w, h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
}

// The expected level 0x64 is the green byte of the source pixels, not their luminance, which would
// be about 59. The level may be off by 2, but the three channels must be equal in each pixel.
TEST(PictureDecode, GreyJpegComesOutGreyAndOpaque) {
  std::vector<u8> file = Bytes(advtest::JpegBytes(std::vector<u32>(64, 0xFF006400), 8, 8, 95, true));
  qel::Image img;
  std::string why;
  ASSERT_TRUE(qel::DecodePicture(file, img, &why)) << why;
  for (u32 p : img.pixels) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ((p >> 16) & 255, p & 255);
    EXPECT_EQ((p >> 8) & 255, p & 255);
    EXPECT_NEAR(static_cast<int>(p & 255), 0x64, 2);
  }
}

// On its own libjpeg only warns when data ends early and fills in the rest, so a cut file is
// refused only if the decoder treats that as an error. Every fifth length is tried.
TEST(PictureDecode, TruncatedJpegIsRefused) {
  std::vector<u32> px = Sample(24, 24);
  std::vector<u8> file = Bytes(advtest::JpegBytes(px, 24, 24));
  qel::Image img;
  for (std::size_t n = 0; n < file.size(); n += 5)
    EXPECT_FALSE(qel::DecodePicture(std::vector<u8>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)), img))
        << n;
}

// Reads the result with the test support's reader rather than DecodePng, so a mistake shared by
// encoder and decoder cannot cancel itself out. The picture is not square, so swapped dimensions
// show too.
TEST(PictureEncode, PngReadsBackExactlyWithAnotherReader) {
  std::vector<u32> px = Sample(7, 3);
  std::vector<u8> out;
  ASSERT_TRUE(qel::EncodePng(px.data(), 7, 3, out));
  advtest::RgbaImage back;
  ASSERT_TRUE(advtest::ReadPngMemory(pictest::Str(out), back));
  ASSERT_EQ(back.width, 7);
  ASSERT_EQ(back.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(advtest::ArgbAt(back, x, y), px[static_cast<std::size_t>(y) * 7 + x]);
}

// The source has alpha 0x80 and the result must have 0xFF, with each colour within 3 of the
// original.
TEST(PictureEncode, JpegOfAFlatColourReadsBackClose) {
  std::vector<u32> px(20 * 12, 0x80C86432);  // alpha is dropped
  std::vector<u8> out;
  ASSERT_TRUE(qel::EncodeJpeg(px.data(), 20, 12, out));
  qel::Image img;
  ASSERT_TRUE(qel::DecodeJpeg(out, img));
  ASSERT_EQ(img.width, 20);
  ASSERT_EQ(img.height, 12);
  for (u32 p : img.pixels) {
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 0xC8, 3);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 0x64, 3);
    EXPECT_NEAR(static_cast<int>(p & 255), 0x32, 3);
  }
}

// The same 4 x 4 file passes the default limits and then fails each limit alone: a side of 4
// against 3 while its 16 pixels are within 100, then 16 pixels against 15 while its sides are
// within 100. Its rows are 12 bytes, already a multiple of 4, so 48 bytes need no padding.
TEST(PictureDecode, LimitsRefuseBeforeDecoding) {
  std::vector<u8> bmp = Bmp({.width = 4, .height = 4, .bpp = 24, .pixels = std::vector<u8>(48)});
  qel::Image img;
  EXPECT_TRUE(qel::DecodePicture(bmp, img));
  qel::DecodeLimits small{.maxSide = 3, .maxPixels = 100};
  EXPECT_FALSE(qel::DecodePicture(bmp, img, nullptr, small));
  qel::DecodeLimits few{.maxSide = 100, .maxPixels = 15};
  EXPECT_FALSE(qel::DecodePicture(bmp, img, nullptr, few));
}

}  // namespace
