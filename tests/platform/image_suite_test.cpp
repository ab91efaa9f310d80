// The picture loader against public test suites (BMP Suite, TGA files from
// image-rs, Pillow and tinytga), read from the shared test-data folder:
// "good" files must decode to their reference renderings, broken ones must be
// refused, questionable ones may go either way but never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qel/image_codec.h"
#include "support/picture_files.h"

namespace fs = std::filesystem;

namespace {

// The macro comes from the build and names the folder that holds the suites, in subfolders bmp and
// tga. A checkout without them skips these tests instead of failing them.
const fs::path kData = ADV_SHARED_TESTDATA;

// Reads the whole file in binary mode, so that no platform translates line ends. A file that
// cannot be opened gives an empty vector rather than an error, and the decode that follows has to
// deal with it.
std::vector<u8> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Skips the test when a suite's folder is missing.  A macro, because
// GTEST_SKIP only returns from the function it is written in: in a helper the
// test would go on and fail on the missing files.
#define NEED_SUITE(folder)                                             \
  do {                                                                 \
    if (const fs::path suite_ = (folder); !fs::is_directory(suite_)) { \
      GTEST_SKIP() << "test data not present: " << suite_;             \
    }                                                                  \
  } while (false)

// Goes through the entry point that finds the format from the bytes; the file's extension plays no
// part.
bool Decode(const fs::path& file, qel::Image& img, std::string& why) {
  std::vector<u8> bytes = ReadFile(file);
  return qel::DecodePicture(bytes, img, &why);
}

// Compares a decoded picture with a reference PNG.  Fully transparent pixels
// match whatever colour they carry; tolerance is per channel.
::testing::AssertionResult SameAsReference(const qel::Image& img, const fs::path& reference, int tolerance = 0) {
  // A missing or unreadable reference counts as a failure, not as a skip, because by then the
  // suite's folder is known to exist.
  advtest::RgbaImage ref;
  if (!advtest::ReadPngFile(reference.string(), ref)) return ::testing::AssertionFailure() << "no reference " << reference;
  // Sizes must agree before the loop, which uses the decoded picture's width and height to index
  // both pictures.
  if (ref.width != img.width || ref.height != img.height)
    return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height << ", reference " << ref.width
                                         << "x" << ref.height;
  int mismatches = 0;
  std::string first;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      u32 got = img.pixels[static_cast<std::size_t>(y) * img.width + x];
      u32 want = advtest::ArgbAt(ref, x, y);
      // Only when both are fully transparent is the colour ignored. If just one of them is, the
      // pixel is compared as usual and differs in alpha.
      if ((got >> 24) == 0 && (want >> 24) == 0) continue;
      bool same = true;
      // Compares all four bytes, alpha included, as signed ints so that the difference may be
      // negative. With tolerance 1, 0x80 matches 0x81 but not 0x82.
      for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got >> shift) & 255), b = static_cast<int>((want >> shift) & 255);
        if (std::abs(a - b) > tolerance) same = false;
      }
      if (same) continue;
      // Only the first difference is written out; the others are just counted, so a wholly wrong
      // picture still gives a one-line message.
      if (mismatches++ == 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "first at (%d, %d): %08X, reference %08X", x, y, got, want);
        first = buf;
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ; " << first;
}

// A row of the tables below. A row that leaves out the tolerance asks for an exact match.
struct WithReference {
  const char* file;
  const char* reference;  // null: decoding is enough
  int tolerance = 0;
};

// ---- BMP Suite ------------------------------------------------------------

TEST(BmpSuite, GoodFilesMatchTheirReferences) {
  const fs::path dir = kData / "bmp";
  NEED_SUITE(dir / "good");
  // Many files share a reference because they hold the same picture stored another way: pal8rle,
  // pal8topdown and pal8v5 must all come out as pal8.png, and the 32-bit files as rgb24.png.
  const WithReference cases[] = {
      {"pal1.bmp", "pal1.png"},          {"pal1wb.bmp", "pal1.png"},     {"pal1bg.bmp", "pal1bg.png"},
      {"pal4.bmp", "pal4.png"},          {"pal4gs.bmp", "pal4gs.png"},   {"pal4rle.bmp", "pal4.png"},
      {"pal8.bmp", "pal8.png"},          {"pal8-0.bmp", "pal8.png"},     {"pal8gs.bmp", "pal8gs.png"},
      {"pal8rle.bmp", "pal8.png"},       {"pal8w126.bmp", "pal8w126.png"}, {"pal8w125.bmp", "pal8w125.png"},
      {"pal8w124.bmp", "pal8w124.png"},  {"pal8topdown.bmp", "pal8.png"}, {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
      {"pal8os2.bmp", "pal8.png"},       {"pal8v4.bmp", "pal8.png"},     {"pal8v5.bmp", "pal8.png"},
      {"rgb16.bmp", "rgb16.png"},        {"rgb16bfdef.bmp", "rgb16.png"}, {"rgb16-565.bmp", "rgb16-565.png"},
      {"rgb16-565pal.bmp", "rgb16-565.png"}, {"rgb24.bmp", "rgb24.png"}, {"rgb24pal.bmp", "rgb24.png"},
      {"rgb32.bmp", "rgb24.png"},        {"rgb32bfdef.bmp", "rgb24.png"}, {"rgb32bf.bmp", "rgb24.png"},
  };
  std::size_t listed = 0;
  for (const WithReference& c : cases) {
    SCOPED_TRACE(c.file);
    qel::Image img;
    std::string why;
    // A file that does not decode ends the test here, while a wrong picture is only recorded and
    // the loop goes on.
    ASSERT_TRUE(Decode(dir / "good" / c.file, img, why)) << why;
    EXPECT_TRUE(SameAsReference(img, dir / "reference" / c.reference, c.tolerance));
    ++listed;
  }
  // Every file of the folder is in the table.
  std::size_t present = 0;
  // Each comparison adds 0 or 1, which counts the .bmp files. One added to the folder but not to
  // the table makes the counts differ, so it cannot go untested unnoticed.
  for (const auto& e : fs::directory_iterator(dir / "good")) present += e.path().extension() == ".bmp";
  EXPECT_EQ(listed, present);
}

// Walks the folder instead of a table, since the one thing expected of each file is a refusal that
// leaves no pixels behind.
TEST(BmpSuite, BadFilesAreRefused) {
  const fs::path dir = kData / "bmp" / "bad";
  NEED_SUITE(dir);
  std::size_t seen = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".bmp") continue;
    ++seen;
    qel::Image img;
    std::string why;
    EXPECT_FALSE(Decode(e.path(), img, why)) << e.path().filename();
    EXPECT_TRUE(img.pixels.empty());
  }
  // The loop would also pass on an empty folder; the fixed count rules that out and has to change
  // when files are added or removed.
  EXPECT_EQ(seen, 20u);
}

// Questionable files: those we read must look like their references; the
// rest are refused.  Either way nothing crashes (the sanitizer builds run
// this too).
TEST(BmpSuite, QuestionableFilesDecodeAsShownOrAreRefused) {
  const fs::path dir = kData / "bmp";
  NEED_SUITE(dir / "questionable");
  // Tolerance 1 is for files whose reference was rounded differently or holds 16 bits per channel.
  // A null reference means only that the file must decode.
  const WithReference decoded[] = {
      {"pal1p1.bmp", "pal1p1.png"},
      {"pal2.bmp", "pal2.png"},
      {"pal2color.bmp", "pal2color.png"},
      {"pal4rletrns.bmp", "pal4rletrns.png"},
      {"pal4rlecut.bmp", "pal4rlecut.png"},
      {"pal8rletrns.bmp", "pal8rletrns.png"},
      {"pal8rlecut.bmp", "pal8rlecut.png"},
      {"pal8offs.bmp", "pal8.png"},
      {"pal8oversizepal.bmp", "pal8.png"},
      {"pal8os2-sz.bmp", "pal8.png"},
      {"pal8os2-hs.bmp", "pal8.png"},
      {"pal8os2sp.bmp", "pal8.png"},
      {"pal8os2v2.bmp", "pal8.png"},
      {"pal8os2v2-16.bmp", "pal8.png"},
      {"pal8os2v2-sz.bmp", "pal8.png"},
      {"pal8os2v2-40sz.bmp", "pal8.png"},
      {"rgb16-231.bmp", "rgb16-231.png"},
      {"rgb16-3103.bmp", "rgb16-3103.png"},
      {"rgb24largepal.bmp", "rgb24.png"},
      {"rgb24prof.bmp", "rgb24.png"},
      {"rgb24prof2.bmp", nullptr},  // its colour profile is not applied
      {"rgb24lprof.bmp", "rgb24.png"},
      {"rgb32-111110.bmp", "rgb24.png", 1},  // 10- and 11-bit fields: the reference rounds them otherwise
      {"rgb32-7187.bmp", "rgb32-7187.png", 1},  // 16-bit reference
      {"rgb32-xbgr.bmp", "rgb24.png"},
      {"rgb32fakealpha.bmp", "rgb24.png"},      // the fourth byte is not alpha
      {"rgb32h52.bmp", "rgb24.png"},
      {"rgba16-1924.bmp", "rgba16-1924.png"},
      {"rgba16-4444.bmp", "rgba16-4444.png"},
      {"rgba16-5551.bmp", "rgba16-5551.png"},
      {"rgba32-1.bmp", "rgba32.png"},
      {"rgba32-2.bmp", "rgba32.png"},
      {"rgba32-1010102.bmp", "rgba32-1010102.png"},
      {"rgba32-81284.bmp", "rgba32-81284.png", 1},  // 16-bit reference
      {"rgba32-61754.bmp", "rgba32-61754.png", 1},  // 16-bit reference
      {"rgba32abf.bmp", "rgba32.png"},
      {"rgba32h56.bmp", "rgba32.png"},
      {"rgb16faketrns.bmp", nullptr},  // the unused bit is not alpha: shown opaque
  };
  // Formats the loader is expected to turn down. If one of them starts to decode, the test fails
  // until its entry moves to the table above.
  const char* refused[] = {"pal1huffmsb.bmp", "rgb24rle24.bmp", "rgb24jpeg.bmp", "rgb24png.bmp", "rgba64.bmp"};
  for (const WithReference& c : decoded) {
    SCOPED_TRACE(c.file);
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / "questionable" / c.file, img, why)) << why;
    // The check must come first: joining a null pointer to a path is undefined behaviour.
    if (c.reference != nullptr) {
      EXPECT_TRUE(SameAsReference(img, dir / "reference" / c.reference, c.tolerance));
    }
  }
  for (const char* file : refused) {
    qel::Image img;
    std::string why;
    EXPECT_FALSE(Decode(dir / "questionable" / file, img, why)) << file;
  }
  std::size_t present = 0;
  for (const auto& e : fs::directory_iterator(dir / "questionable")) present += e.path().extension() == ".bmp";
  // Decoded and refused files together must account for the whole folder, so a new file has to be
  // put in one list or the other.
  EXPECT_EQ(std::size(decoded) + std::size(refused), present);
}

// An OS/2 bitmap array starts with "BA" and wraps one or more bitmaps. The loader must refuse the
// container, not go looking for a bitmap inside it.
TEST(BmpSuite, BitmapArrayContainerIsRefused) {
  NEED_SUITE(kData / "bmp" / "extra");
  qel::Image img;
  std::string why;
  EXPECT_FALSE(Decode(kData / "bmp" / "extra" / "ba-bm.bmp", img, why));
}

// ---- TGA ------------------------------------------------------------------

TEST(TgaSuite, ImageRsFilesMatchTheirReferences) {
  const fs::path dir = kData / "tga" / "image-rs";
  NEED_SUITE(dir);
  // The four files named after corners differ in where the first stored pixel belongs, and each
  // has its own reference. The tolerance of 4 for utc16 follows from its 5 bits: the levels are
  // 255 / 31, about 8.2, apart, so the nearest one is at most about 4 away.
  const WithReference cases[] = {
      {"b5-attrib.tga", "b5-attrib.tga.png"},
      {"b5-cmap.tga", "b5-cmap.tga.png"},
      {"b5-noattrib.tga", "b5-noattrib.tga.png"},
      {"b5-unused-cmap.tga", "b5-unused-cmap.tga.png"},
      {"bottom_left.tga", "bottom_left.tga.png"},
      {"bottom_right.tga", "bottom_right.tga.png"},
      {"top_left.tga", "top_left.tga.png"},
      {"top_right.tga", "top_right.tga.png"},
      {"cbw8.tga", "cbw8.tga.png"},
      {"ubw8.tga", "ubw8.tga.png"},
      {"cmap_offset.tga", "cmap_offset.tga.png"},
      {"ctc24.tga", "ctc24.tga.png"},
      {"utc24.tga", "utc24.tga.png"},
      {"utc32.tga", "utc32.tga.png"},
      // No reference of their own: the same picture as utc24, opaque.
      {"ccm8.tga", "utc24.tga.png"},
      {"ucm8.tga", "utc24.tga.png"},
      {"utc16.tga", "utc24.tga.png", 4},  // 5 bits per channel against the 8-bit original
  };
  for (const WithReference& c : cases) {
    SCOPED_TRACE(c.file);
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / "images" / c.file, img, why)) << why;
    EXPECT_TRUE(SameAsReference(img, dir / "reference" / c.reference, c.tolerance));
  }
}

// The names are built from 5 modes, 2 origins and 2 compressions, 20 files in all. The reference
// depends on the mode alone: 200x32_rgb_bl_rle.tga and 200x32_rgb_tl_raw.tga must both equal
// 200x32_rgb.png, so neither origin nor compression may change the picture.
TEST(TgaSuite, PillowFilesMatchTheirReferences) {
  const fs::path dir = kData / "tga" / "pillow";
  NEED_SUITE(dir);
  for (const char* mode : {"l", "la", "p", "rgb", "rgba"}) {
    for (const char* origin : {"bl", "tl"}) {
      for (const char* compression : {"raw", "rle"}) {
        std::string file = std::string("200x32_") + mode + "_" + origin + "_" + compression + ".tga";
        SCOPED_TRACE(file);
        qel::Image img;
        std::string why;
        ASSERT_TRUE(Decode(dir / "common" / file, img, why)) << why;
        EXPECT_TRUE(SameAsReference(img, dir / "common" / (std::string("200x32_") + mode + ".png")));
      }
    }
  }
  // The smallest picture there is, one grey pixel, in the same four combinations of origin and
  // compression, all against one reference.
  for (const char* file : {"1x1_l_bl_raw.tga", "1x1_l_bl_rle.tga", "1x1_l_tl_raw.tga", "1x1_l_tl_rle.tga"}) {
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / "common" / file, img, why)) << file << ": " << why;
    EXPECT_TRUE(SameAsReference(img, dir / "common" / "1x1_l.png")) << file;
  }
  // Reference paths are relative to the misc folder, so the first entry climbs out of it to reuse
  // a picture from common.
  const WithReference misc[] = {
      {"200x32_p_bl_raw_origin.tga", "../common/200x32_p.png"},
      {"cross_scan_line.tga", "cross_scan_line.png"},
      {"p_16.tga", "p_16.png", 4},  // 5-bit map entries against the 8-bit original
  };
  for (const WithReference& c : misc) {
    SCOPED_TRACE(c.file);
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / "misc" / c.file, img, why)) << why;
    EXPECT_TRUE(SameAsReference(img, dir / "misc" / c.reference, c.tolerance));
  }
}

// These files are checked by known facts about them instead of a whole reference picture. One
// image is used for all the decodes, so each must replace what the one before left in it.
TEST(TgaSuite, PillowSpotChecks) {
  const fs::path dir = kData / "tga" / "pillow" / "misc";
  NEED_SUITE(dir);
  qel::Image img;
  std::string why;
  ASSERT_TRUE(Decode(dir / "la.tga", img, why)) << why;
  // Of 64 * 64 = 4096 pixels 559 are clear and 3537 opaque. The two add up to the whole picture,
  // so no pixel may have an alpha in between.
  int clear = 0, opaque = 0;
  for (u32 p : img.pixels) clear += (p >> 24) == 0, opaque += (p >> 24) == 255;
  EXPECT_EQ(clear, 559);
  EXPECT_EQ(opaque, 64 * 64 - 559);

  // Junk in the fourth bytes of pixels without declared alpha is ignored.
  const std::pair<const char*, u32> at9090[] = {
      {"rgb32rle.tga", 0xFFFF0000}, {"rgb32rle_bottom_right.tga", 0xFF00FF00}, {"rgb32rle_top_right.tga", 0xFF000000}};
  for (const auto& [file, colour] : at9090) {
    ASSERT_TRUE(Decode(dir / file, img, why)) << file << ": " << why;
    // Row 90, column 90 of a picture 199 pixels wide, which is index 18000. The three files differ
    // in colour at that spot, so a wrong origin or channel order is likely to show.
    EXPECT_EQ(img.pixels[90 * 199 + 90], colour) << file;
    for (u32 p : img.pixels) ASSERT_EQ(p >> 24, 0xFFu) << file;
  }

  // 16-bit pixels: 5-bit channels scaled to full range, attribute bit not alpha.
  ASSERT_TRUE(Decode(dir / "rgba16.tga", img, why)) << why;
  // The count is asserted first because both pixels are indexed next. Their channels are 5-bit
  // values scaled by 255 / 31: 21 gives 173 (0xAD), 10 gives 82 (0x52) and 31 gives 255.
  ASSERT_EQ(img.pixels.size(), 2u);
  EXPECT_EQ(img.pixels[0], 0xFFAD00FFu);
  EXPECT_EQ(img.pixels[1], 0xFF00FF52u);

  // Here the decode and the size are checked, not the pixels.
  ASSERT_TRUE(Decode(dir / "tga_id_field.tga", img, why)) << why;
  EXPECT_EQ(img.width, 100);
  EXPECT_EQ(img.height, 100);
}

// tinytga's pictures written as letter grids, top row first.
std::vector<u32> Grid(const std::vector<std::string>& rows, bool grey) {
  // Each character becomes one opaque pixel, and the rows are simply joined. The width is not
  // kept, so comparing with a grid checks the order and number of pixels, not the shape of the
  // picture.
  std::vector<u32> out;
  for (const std::string& row : rows) {
    for (char c : row) {
      if (grey) {
        // A hex digit times 17 repeats itself in both halves of the byte, spreading 0..F over
        // 0..255: '8' gives 136, which is 0x88. Any other character makes stoi throw.
        u32 g = static_cast<u32>(std::stoi(std::string(1, c), nullptr, 16)) * 17;
        out.push_back(0xFF000000u | g << 16 | g << 8 | g);
        continue;
      }
      // A letter not listed adds no pixel, so a typing mistake in a grid leaves it too short and
      // the comparison fails.
      switch (c) {
        case 'W': out.push_back(0xFFFFFFFF); break;
        case 'K': out.push_back(0xFF000000); break;
        case 'R': out.push_back(0xFFFF0000); break;
        case 'G': out.push_back(0xFF00FF00); break;
        case 'B': out.push_back(0xFF0000FF); break;
        case 'Y': out.push_back(0xFFFFFF00); break;
        case 'M': out.push_back(0xFFFF00FF); break;
        case 'C': out.push_back(0xFF00FFFF); break;
      }
    }
  }
  return out;
}

TEST(TgaSuite, TinytgaGridsDecodeExactly) {
  const fs::path dir = kData / "tga" / "tinytga";
  NEED_SUITE(dir);
  // The letters stand for colours whose channels are 0 or 255. Those survive 5-bit storage
  // exactly, which is why the 16-bit files can share this grid with the 24-bit ones and need no
  // tolerance.
  const std::vector<u32> colour = Grid({"WKRGBYMCW", "KKRGBYMCW", "WKRGBYMCW", "KKKKKKKKK", "WKWCMYBGR"}, false);
  const std::vector<u32> grey = Grid({"0F0F0F0F0", "00FF00FF0", "0000FFFF0", "012345670", "89ABCDEF0"}, true);
  const std::vector<u32> chess = Grid({"WKWK", "KRKG", "WKBK", "KWKW"}, false);
  // The 4 x 4 board above with each cell doubled in both directions.
  const std::vector<u32> chess8 =
      Grid({"WWKKWWKK", "WWKKWWKK", "KKRRKKGG", "KKRRKKGG", "WWKKBBKK", "WWKKBBKK", "KKWWKKWW", "KKWWKKWW"}, false);
  const std::vector<u32> chequer =
      Grid({"WWKKWWKK", "WWKKWWKK", "KKWWKKWW", "KKWWKKWW", "WWKKWWKK", "WWKKWWKK", "KKWWKKWW", "KKWWKKWW"}, false);
  // Points to one of the grids above instead of copying it, so the grids have to outlive the list
  // of cases.
  struct GridCase {
    std::string file;
    const std::vector<u32>* expected;
  };
  std::vector<GridCase> cases;
  // Eight types times two origins give 16 files that must all decode to the one colour grid.
  for (const char* type : {"type1_16bpp", "type1_24bpp", "type2_16bpp", "type2_24bpp", "type9_16bpp", "type9_24bpp",
                           "type10_16bpp", "type10_24bpp"})
    for (const char* origin : {"_bl", "_tl"}) cases.push_back({std::string(type) + origin + ".tga", &colour});
  for (const char* file : {"type3_bl.tga", "type3_tl.tga", "type11_bl.tga", "type11_tl.tga"}) cases.push_back({file, &grey});
  for (const char* file : {"chessboard_4px_raw.tga", "chessboard_4px_rle.tga", "chessboard_raw.tga"})
    cases.push_back({file, &chess});
  for (const char* file : {"chessboard_uncompressed.tga", "chessboard_rle.tga"}) cases.push_back({file, &chess8});
  for (const char* file : {"chequerboard-uncompressed-topleft.tga", "chequerboard-rle-topleft.tga"})
    cases.push_back({file, &chequer});
  for (const GridCase& c : cases) {
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / c.file, img, why)) << c.file << ": " << why;
    EXPECT_EQ(img.pixels, *c.expected) << c.file;
  }
  qel::Image img;
  std::string why;
  // Checks one board against a PNG as well, so that the hand-written grid is not the only witness.
  ASSERT_TRUE(Decode(dir / "chessboard_uncompressed.tga", img, why));
  EXPECT_TRUE(SameAsReference(img, dir / "chessboard_uncompressed.png"));
}

// The logo is stored with and without a colour map and with and without RLE, at several depths and
// from different corners. Each file is compared with the raw dump of its own colour depth, so no
// precision lost in the file counts against the decoder.
TEST(TgaSuite, TinytgaLogosMatchTheRawDumps) {
  const fs::path dir = kData / "tga" / "tinytga";
  NEED_SUITE(dir);
  const std::vector<u8> rgb888 = ReadFile(dir / "logo_rgb888.raw");
  const std::vector<u8> gray8 = ReadFile(dir / "logo_gray8.raw");
  const std::vector<u8> rgb555 = ReadFile(dir / "logo_rgb555.raw");
  // The dumps have no header, so their length is the only thing that can be checked: 240 x 320
  // pixels at 3, 1 and 2 bytes. The comparison below indexes them without further checks and
  // relies on this.
  ASSERT_EQ(rgb888.size(), 240u * 320 * 3);
  ASSERT_EQ(gray8.size(), 240u * 320);
  ASSERT_EQ(rgb555.size(), 240u * 320 * 2);
  enum Dump { k888, kGray, k555 };
  const std::pair<const char*, Dump> logos[] = {
      {"logo_type10_16bpp_bl.tga", k555}, {"logo_type10_16bpp_tl.tga", k555}, {"logo_type10_24bpp_bl.tga", k888},
      {"logo_type10_24bpp_tl.tga", k888}, {"logo_type11_bl.tga", kGray},       {"logo_type11_tl.tga", kGray},
      {"logo_type1_16bpp_bl.tga", k555},  {"logo_type1_16bpp_tl.tga", k555},  {"logo_type1_24bpp_bl.tga", k888},
      {"logo_type1_24bpp_tl.tga", k888},  {"logo_type2_16bpp_bl.tga", k555},  {"logo_type2_16bpp_tl.tga", k555},
      {"logo_type2_24bpp_bl.tga", k888},  {"logo_type2_24bpp_br.tga", k888},  {"logo_type2_24bpp_tl.tga", k888},
      {"logo_type2_24bpp_tr.tga", k888},  {"logo_type3_bl.tga", kGray},       {"logo_type3_tl.tga", kGray},
      {"logo_type9_16bpp_bl.tga", k555},  {"logo_type9_16bpp_tl.tga", k555},  {"logo_type9_24bpp_bl.tga", k888},
      {"logo_type9_24bpp_tl.tga", k888},
  };
  // Back to 5 bits: the nearest 5-bit value of our 8-bit one.
  auto five = [](u32 v) { return (v * 31 + 127) / 255; };
  // The 16-bit logos are compared in 5 bits, which does not depend on how the decoder rounds when
  // it widens a channel. A stored 10 decodes to 82, and (82 * 31 + 127) / 255 is 10 again; 31
  // becomes 255 and returns to 31.
  for (const auto& [file, dump] : logos) {
    qel::Image img;
    std::string why;
    ASSERT_TRUE(Decode(dir / file, img, why)) << file << ": " << why;
    // Both sizes are asserted before the loop, because a larger picture would read past the end of
    // the dump.
    ASSERT_EQ(img.width, 240) << file;
    ASSERT_EQ(img.height, 320) << file;
    int mismatches = 0;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
      u32 p = img.pixels[i], r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // All dumps lack alpha, so each pixel must be opaque whichever comparison follows.
      bool same = (p >> 24) == 255;
      if (dump == k888) same = same && r == rgb888[3 * i] && g == rgb888[3 * i + 1] && b == rgb888[3 * i + 2];
      if (dump == kGray) same = same && r == gray8[i] && g == gray8[i] && b == gray8[i];
      if (dump == k555) {
        // Two bytes, low one first, with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
        // The top bit is ignored.
        u32 v = u32{rgb555[2 * i]} | u32{rgb555[2 * i + 1]} << 8;
        same = same && five(r) == ((v >> 10) & 31) && five(g) == ((v >> 5) & 31) && five(b) == (v & 31);
      }
      mismatches += !same;
    }
    EXPECT_EQ(mismatches, 0) << file;
  }
}

TEST(TgaSuite, TinytgaPairsDecodeAlike) {
  const fs::path dir = kData / "tga" / "tinytga";
  NEED_SUITE(dir);
  // The helper returns a value, so it has to use EXPECT: a failing ASSERT returns nothing, which
  // would not compile here. After a failed decode it hands back whatever pixels the image holds.
  auto decode = [&](const char* file) {
    qel::Image img;
    std::string why;
    EXPECT_TRUE(Decode(dir / file, img, why)) << file << ": " << why;
    return img.pixels;
  };
  // RLE packets longer than 255 bytes.
  EXPECT_EQ(decode("issue_216_compressed.tga"), decode("issue_216_uncompressed.tga"));
  // The other three variants are compared with this one. It must not be empty, or four failed
  // decodes would pass as equal.
  std::vector<u32> rust = decode("rust-uncompressed-bw-topleft.tga");
  EXPECT_FALSE(rust.empty());
  for (const char* file : {"rust-rle-bw-bottomleft.tga", "rust-rle-bw-topleft.tga", "rust-uncompressed-bw-bottomleft.tga"})
    EXPECT_EQ(decode(file), rust) << file;
  // Only the number of pixels is checked, 32 * 32 = 1024.
  std::vector<u32> id = decode("image_id.tga");
  EXPECT_EQ(id.size(), 32u * 32);
}

// Takes each file in the malformed folder and five broken ones picked from the other two
// collections. The total of 13 therefore expects eight in that folder and notices when some are
// missing.
TEST(TgaSuite, BrokenFilesAreRefused) {
  const fs::path tga = kData / "tga";
  NEED_SUITE(tga);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(tga / "image-rs" / "malformed")) files.push_back(e.path());
  for (const char* f : {"pillow/misc/cross_scan_line_truncated.tga", "pillow/misc/p_8.tga",
                        "tinytga/error_color_map.tga", "tinytga/error_no_image_data.tga",
                        "tinytga/error_truncated_image_data.tga"})
    files.push_back(tga / f);
  EXPECT_EQ(files.size(), 13u);
  for (const fs::path& file : files) {
    qel::Image img;
    std::string why;
    EXPECT_FALSE(Decode(file, img, why)) << file;
    EXPECT_TRUE(img.pixels.empty()) << file;
    // TGA has no signature at its start, so the general entry point might turn a file away without
    // ever calling the TGA decoder. The direct call makes sure the decoder refuses the file by
    // itself.
    std::vector<u8> bytes = ReadFile(file);
    EXPECT_FALSE(qel::DecodeTga(bytes, img)) << file;  // also when not sniffed first
  }
}

}  // namespace
