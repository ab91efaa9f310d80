// AdvImageDecode on BMP and TGA files written byte by byte: what it reads,
// what it refuses with which line, and that nothing outside the given bytes
// is ever touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/image_decode.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/debug_output.h"

namespace {

// Builds small BMP and TGA files in memory, gives them to AdvImageDecode and compares either the
// pixels or the refusal. The table from Readable() serves twice, once to check the pixels and once
// cut short at each length. Refusals go through ExpectRefused, which wants a zeroed image and one
// exact line on the debugger channel. The fixture compares the allocation count before and after
// each test, so decoded pixels must be freed by the test that asked for them.
const std::string kBroken = "err : load memory / bloken?";
const std::string kIndexColour = "err : match / tga index color";

// The 54 bytes before a BMP's palette or pixels.
void BmpHeader(adv::ByteWriter& w, i32 width, i32 height, u16 bpp, u32 dataOffset, u32 fileSize,
               u32 compression = 0) {
  w.u8('B');
  w.u8('M');
  // Fields are written in file order, low byte first, and nothing is patched later, so callers
  // work out the file size and data offset themselves. The function ends at byte 14 + 40 = 54.
  w.u32(fileSize);
  w.u32(0);            // reserved
  w.u32(dataOffset);   // 10
  w.u32(40);           // 14: header size
  w.i32(width);        // 18
  w.i32(height);       // 22
  w.u16(1);            // 26: planes
  w.u16(bpp);          // 28
  w.u32(compression);  // 30
  w.u32(0);            // image size
  w.i32(2835);
  w.i32(2835);
  w.u32(0);  // colours used
  w.u32(0);  // important colours
}

// TGA: ID length, colour-map type, image type, 5 map bytes, origin, size,
// depth, descriptor.
void TgaHeader(adv::ByteWriter& w, u8 mapType, u8 imageType, u16 width, u16 height, u8 depth, u8 idLength = 0,
               u8 descriptor = 0) {
  // The header is 18 bytes long; an ID of idLength bytes, if there is one, must be written by the
  // caller before the pixels.
  w.u8(idLength);
  w.u8(mapType);
  w.u8(imageType);
  for (int i = 0; i < 5; ++i) w.u8(0);
  w.u16(0);
  w.u16(0);
  w.u16(width);
  w.u16(height);
  w.u8(depth);
  w.u8(descriptor);
}

// 3 x 2, 24 bits: rows of 9 bytes padded to 12, the first stored row at the
// bottom.
std::vector<u8> Bmp24() {
  adv::ByteWriter w;
  // Each row is 3 * 3 = 9 bytes plus 3 of padding, so two rows take 24.
  BmpHeader(w, 3, 2, 24, 54, 54 + 24);
  for (u8 b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}) w.u8(b);
  for (u8 b : {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}) w.u8(b);
  return w.take();
}

// 2 x 2, 8 bits, four palette entries at 54.
std::vector<u8> Bmp8() {
  adv::ByteWriter w;
  // The palette takes 4 * 4 = 16 bytes and puts the pixels at 70; each row of 2 indices is padded
  // to 4, which makes 8 bytes of pixels.
  BmpHeader(w, 2, 2, 8, 54 + 16, 54 + 16 + 8);
  for (u32 c : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) {  // as B, G, R, unused
    w.u8(static_cast<u8>(c));
    w.u8(static_cast<u8>(c >> 8));
    w.u8(static_cast<u8>(c >> 16));
    // A value other than 0 or 0xFF, so that a decoder taking alpha from this byte gives itself
    // away; the expected pixels are opaque.
    w.u8(0xEE);
  }
  for (u8 b : {3, 1, 0, 0}) w.u8(b);  // bottom row
  for (u8 b : {0, 2, 0, 0}) w.u8(b);  // top row
  return w.take();
}

std::vector<u8> Bmp32() {
  adv::ByteWriter w;
  BmpHeader(w, 2, 1, 32, 54, 54 + 8);
  // The fourth byte of each pixel is kept as alpha: 10 20 30 80 becomes 0x80302010.
  for (u8 b : {0x10, 0x20, 0x30, 0x80, 0x01, 0x02, 0x03, 0x04}) w.u8(b);
  return w.take();
}

std::vector<u8> BmpTopDown() {
  adv::ByteWriter w;
  // A height of -2 means two rows stored from the top down, so the first stored row is also the
  // first row decoded.
  BmpHeader(w, 1, -2, 24, 54, 54 + 8);
  for (u8 b : {1, 2, 3, 0, 4, 5, 6, 0}) w.u8(b);
  return w.take();
}

// 2 x 2 grey: 0, 64 stored first (the bottom row), then 128, 255.
std::vector<u8> Tga8() {
  adv::ByteWriter w;
  TgaHeader(w, 0, 3, 2, 2, 8);
  for (u8 b : {0, 64, 128, 255}) w.u8(b);
  return w.take();
}

std::vector<u8> Tga24() {
  adv::ByteWriter w;
  TgaHeader(w, 0, 2, 2, 1, 24);
  // TGA rows have no padding: 2 pixels take exactly 6 bytes, where a BMP row would take 8.
  for (u8 b : {1, 2, 3, 4, 5, 6}) w.u8(b);
  return w.take();
}

std::vector<u8> Tga32WithIdAndTopLeftDescriptor() {
  adv::ByteWriter w;
  TgaHeader(w, 0, 2, 1, 2, 32, 3, 0x28);
  w.text("ID!");
  // One pixel per row, the first stored being the bottom one, so the result begins with
  // 0x04030201.
  for (u8 b : {0x10, 0x20, 0x30, 0x40, 0x01, 0x02, 0x03, 0x04}) w.u8(b);
  return w.take();
}

struct DecodeCase {
  const char* name;
  std::vector<u8> file;
  i32 width, height;
  // Alpha, red, green, blue from the high byte down; formats without alpha give 0xFF.
  std::vector<u32> pixels;  // top row first
};

std::vector<DecodeCase> Readable() {
  return {
      {"BMP 24 bits, padded rows, second stored row on top", Bmp24(), 3, 2,
       {0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110, 0xFF030201, 0xFF060504, 0xFF090807}},
      {"BMP 8 bits through the palette", Bmp8(), 2, 2, {0xFF000000, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF}},
      {"BMP 32 bits copied as stored", Bmp32(), 2, 1, {0x80302010, 0x04030201}},
      {"BMP negative height: top-down rows", BmpTopDown(), 1, 2, {0xFF030201, 0xFF060504}},
      {"TGA 8-bit grey, last stored row on top", Tga8(), 2, 2, {0xFF808080, 0xFFFFFFFF, 0xFF000000, 0xFF404040}},
      {"TGA 24 bits", Tga24(), 2, 1, {0xFF030201, 0xFF060504}},
      {"TGA 32 bits: ID skipped, rows bottom-up whatever the descriptor", Tga32WithIdAndTopLeftDescriptor(), 1, 2,
       {0x04030201, 0x40302010}},
  };
}

class ImageDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    allocs = QelGetAllocCount();
  }
  void TearDown() override { EXPECT_EQ(QelGetAllocCount(), allocs) << "pixels leaked"; }

  static std::vector<std::string> DebuggerLines() { return qel::LogLines(win32::kDebuggerChannel); }

  // Refused with exactly one line, nothing allocated, out zeroed.
  static void ExpectRefused(const std::vector<u8>& file, const std::string& line, const std::string& what) {
    qel::LogClear();
    // Filled with junk first, so the zeros checked below must have been written by the decoder.
    // The pointer only has to be something other than null.
    QelImage img{7, 7, reinterpret_cast<u32*>(&img), 7};
    EXPECT_EQ(AdvImageDecode(&img, file.data(), static_cast<u32>(file.size())), 0) << what;
    EXPECT_EQ(img.pixels, nullptr) << what;
    EXPECT_EQ(img.width, 0) << what;
    EXPECT_EQ(img.bytes, 0u) << what;
    // Comparing the whole list also catches a second line or a missing one.
    EXPECT_EQ(DebuggerLines(), std::vector<std::string>{line}) << what;
  }

  u32 allocs = 0;
};

TEST_F(ImageDecodeTest, ReadsTheVariantsItKnows) {
  for (const DecodeCase& c : Readable()) {
    QelImage img{};
    ASSERT_EQ(AdvImageDecode(&img, c.file.data(), static_cast<u32>(c.file.size())), 1) << c.name;
    EXPECT_EQ(img.width, c.width) << c.name;
    EXPECT_EQ(img.height, c.height) << c.name;
    EXPECT_EQ(img.bytes, static_cast<u32>(c.width * c.height * 4)) << c.name;
    EXPECT_EQ(std::vector<u32>(img.pixels, img.pixels + c.width * c.height), c.pixels) << c.name;
    // The pixels belong to the caller after a successful decode; without this the count in
    // TearDown would not match.
    QelMemoryFree(img.pixels);
  }
  EXPECT_TRUE(DebuggerLines().empty());
}

TEST_F(ImageDecodeTest, ColourMappedTgaIsRefusedWithItsOwnLine) {
  adv::ByteWriter w;
  TgaHeader(w, 1, 1, 1, 1, 8);
  for (u8 b : {0, 0, 0, 0}) w.u8(b);
  ExpectRefused(w.take(), kIndexColour, "colour-mapped TGA");
}

TEST_F(ImageDecodeTest, OtherDepthsAndCompressionAreRefusedAsBroken) {
  adv::ByteWriter bmp16;
  BmpHeader(bmp16, 2, 1, 16, 54, 58);
  for (u8 b : {0, 0x7C, 0x1F, 0}) bmp16.u8(b);
  ExpectRefused(bmp16.take(), kBroken, "BMP 16 bits");

  adv::ByteWriter tga16;
  TgaHeader(tga16, 0, 2, 1, 1, 16);
  tga16.u16(0x7C00);
  ExpectRefused(tga16.take(), kBroken, "TGA 16 bits");

  adv::ByteWriter rle;
  // The palette is a single entry, so pixels start at 58. The size and offset are sound and
  // compression 1 is what must be refused.
  BmpHeader(rle, 2, 1, 8, 54 + 4, 54 + 4 + 4, 1);
  for (u8 b : {0, 0, 0, 0, 2, 0, 0, 1}) rle.u8(b);
  ExpectRefused(rle.take(), kBroken, "BMP RLE8");

  adv::ByteWriter tgaRle;
  // Image type 10 is the run-length form of type 2, which is read at the same depth when it is not
  // packed.
  TgaHeader(tgaRle, 0, 10, 2, 1, 24);
  for (u8 b : {0x81, 1, 2, 3}) tgaRle.u8(b);
  ExpectRefused(tgaRle.take(), kBroken, "TGA RLE");
}

TEST_F(ImageDecodeTest, EveryTruncationIsRefused) {
  for (const DecodeCase& c : Readable()) {
    for (std::size_t n = 0; n < c.file.size(); ++n) {
      // The copy holds exactly n bytes, so a memory checker can see a read beyond the cut. The
      // padding after the last BMP row counts too: the 24-bit file without its final zero byte is
      // refused.
      std::vector<u8> cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(n));
      ExpectRefused(cut, kBroken, std::string(c.name) + ", " + std::to_string(n) + " bytes");
    }
  }
}

TEST_F(ImageDecodeTest, SizesAndOffsetsAreCheckedAgainstTheFile) {
  struct Lie {
    const char* name;
    std::vector<u8> file;
  };
  auto bmp = [](i32 w, i32 h, u16 bpp, u32 offset, std::size_t dataBytes) {
    adv::ByteWriter out;
    BmpHeader(out, w, h, bpp, offset, 0);
    for (std::size_t i = 0; i < dataBytes; ++i) out.u8(0);
    return out.take();
  };
  // The first sizes are chosen to wrap in 32 bits: 65536 * 65536 becomes 0, and 4 * 32768 * 32769
  // becomes 131072, which could pass for a sensible allocation. In the last case a row of 2 pixels
  // takes 8 bytes, so 50 rows need 400 and only 64 are there.
  std::vector<Lie> lies = {
      {"width x height beyond 32 bits", bmp(65536, 65536, 24, 54, 16)},
      {"4 x width x height beyond 32 bits", bmp(32768, 32769, 32, 54, 16)},
      {"more than 2^28 pixels", bmp(1 << 15, (1 << 13) + 1, 8, 54, 16)},
      {"negative width", bmp(-3, 2, 24, 54, 24)},
      {"zero width", bmp(0, 2, 24, 54, 24)},
      {"zero height", bmp(3, 0, 24, 54, 24)},
      {"pixel data offset past the end", bmp(1, 1, 24, 4000, 4)},
      {"pixel data offset wrapping", bmp(1, 1, 24, 0xFFFFFFF0u, 4)},
      {"more rows than the file holds", bmp(2, 50, 24, 54, 64)},
  };
  // An 8-bit index whose palette entry lies past the end of the file (no
  // palette at all: the pixels follow the header).
  {
    adv::ByteWriter w;
    BmpHeader(w, 1, 1, 8, 54, 58);
    // Entry 200 would lie at 54 + 200 * 4 = 854 in a file of 58 bytes.
    for (u8 b : {200, 0, 0, 0}) w.u8(b);
    lies.push_back({"palette entry past the end", w.take()});
  }
  {
    adv::ByteWriter w;
    TgaHeader(w, 0, 3, 0, 1, 8);
    w.u8(1);
    lies.push_back({"TGA width 0", w.take()});
  }
  {
    adv::ByteWriter w;
    // Header and ID take 18 + 250 = 268 of the 318 bytes, which leaves 50 for the 120000 that the
    // rows need.
    TgaHeader(w, 0, 2, 200, 200, 24, 250);
    for (int i = 0; i < 300; ++i) w.u8(0);
    lies.push_back({"TGA rows past the end after a long ID", w.take()});
  }
  for (const Lie& lie : lies) ExpectRefused(lie.file, kBroken, lie.name);
}

TEST_F(ImageDecodeTest, NullArgumentsAreRefused) {
  QelImage img{};
  EXPECT_EQ(AdvImageDecode(&img, nullptr, 10), 0);
  EXPECT_EQ(img.pixels, nullptr);
  // The file is a readable one, so only the missing output can be the reason for the refusal.
  std::vector<u8> file = Tga8();
  EXPECT_EQ(AdvImageDecode(nullptr, file.data(), static_cast<u32>(file.size())), 0);
}

}  // namespace
