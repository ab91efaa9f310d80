// Sprites from picture files found through the file layer, our PGD
// container, and textures saved to and loaded from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "picture_builders.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/paths.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

using pictest::Bmp;
using pictest::Str;
using pictest::Tga;

// Gives each test an active render context, a sandbox for its files and an empty log. The log is
// cleared on both sides because some tests count its lines, and lines from another test would
// spoil the count.
class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    render = QelRenderInit();
    QelRenderSetActive(render);
  }
  void TearDown() override {
    QelRenderUninit(render);
    qel::LogClear();
  }

  // The pitch is used as a number of pixels, not bytes. Callers compare the result with width *
  // height values, which works only while rows carry no padding. The sprite must have pixels that
  // can be locked.
  std::vector<u32> Pixels(u32 sprite) {
    i32 pitch = 0, rows = 0;
    u32* p = QelSpriteLock(sprite, &pitch, &rows);
    std::vector<u32> out(p, p + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }

  advtest::Sandbox box;
  u32 render = 0;
};

// Builds ARGB pixels row by row with a different mix in each channel, so swapped channels, rows or
// columns show up. At x = 4, y = 2 the alpha is 175, red 60, green 72 and blue 160.
std::vector<u32> Sample(int w, int h) {
  std::vector<u32> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.push_back(static_cast<u32>((40 * x + 15) << 24 | (30 * y) << 16 | (x * y * 9) << 8 | (200 - 10 * x)));
  return px;
}

std::string Pgd(char kind, i16 x, i16 y, u16 cellW, u16 cellH, const char* base, const std::string& png) {
  return advtest::PgdBytes(kind, x, y, cellW, cellH, base, png);
}

// Counts lines, not occurrences: a line that holds the text twice still adds one.
int ErrorLinesWith(const std::string& needle) {
  int n = 0;
  for (const std::string& line : qel::LogLines(0)) n += line.find(needle) != std::string::npos;
  return n;
}

TEST_F(PictureFileTest, EachFormatLoadsByItsContentHidden) {
  std::vector<u32> px = Sample(5, 3);
  // Names with the wrong extension on purpose: the content decides.
  box.writeGameFile("pic/a.tga", advtest::PngBytes(px, 5, 3));
  // Two 24-bit pixels take 6 bytes, and the two zeros pad the row to a multiple of 4 as BMP
  // requires. Bytes are stored blue first, so 1, 2, 3 comes back as 0xFF030201.
  box.writeGameFile("pic/b.png", Str(Bmp({.width = 2, .height = 1, .bpp = 24, .pixels = {1, 2, 3, 4, 5, 6, 0, 0}})));
  // Type 3 is greyscale, so the single byte 0x42 is repeated in red, green and blue with full
  // alpha.
  box.writeGameFile("pic/c.bmp", Str(Tga({.type = 3, .width = 1, .height = 1, .depth = 8, .pixels = {0x42}})));
  box.writeGameFile("pic/d.jpg", advtest::JpegBytes(std::vector<u32>(64, 0xFF4080C0), 8, 8));

  u32 a = QelSpriteLoad(render, "pic\\a.tga", 1234);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Pixels(a), px);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(a, &info));
  // A sprite starts hidden after loading; it has to be switched on before it is drawn.
  EXPECT_EQ(info.shown, 0u);
  EXPECT_EQ(info.priority, 1234);
  EXPECT_EQ(info.textureW, 5u);
  EXPECT_EQ(info.shownH, 3u);
  EXPECT_EQ(info.x, 0.0f);

  u32 b = QelSpriteLoad(render, "pic\\b.png", 0);
  EXPECT_EQ(Pixels(b), (std::vector<u32>{0xFF030201, 0xFF060504}));
  u32 c = QelSpriteLoad(render, "pic\\c.bmp", 0);
  EXPECT_EQ(Pixels(c), (std::vector<u32>{0xFF424242}));
  u32 d = QelSpriteLoad(render, "pic\\d.jpg", 0);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(QelSpriteGetWidth(d), 8);
  // Shifting by 8 picks out green, 0x80 in the source colour. JPEG is lossy, hence the tolerance
  // of 2.
  EXPECT_NEAR(static_cast<int>((QelGetPixel(d, 3, 3) >> 8) & 255), 0x80, 2);

  // The info sprite of the same file reads its size from the header.
  u32 ia = QelSpriteInfoCreate("pic\\a.tga", 0, 0, 7);
  ASSERT_NE(ia, 0u);
  EXPECT_EQ(QelSpriteGetWidth(ia), 5);
  EXPECT_EQ(QelSpriteGetHeight(ia), 3);
  // An info sprite knows its size but holds no pixels, so there is nothing to lock.
  EXPECT_EQ(QelSpriteLock(ia, nullptr, nullptr), nullptr);
}

TEST_F(PictureFileTest, MissingFilesAreSilentAndBrokenOnesAreLogged) {
  EXPECT_EQ(QelSpriteLoad(render, "nothing.png", 0), 0u);
  EXPECT_EQ(QelSpriteInfoCreate("nothing.png", 0, 0, 0), 0u);
  // Checked before any broken file is loaded, so it covers just the two failed lookups above.
  EXPECT_EQ(qel::LogLines(0).size(), 0u);
  // A correct PNG signature followed by rubbish: it is recognised as a PNG and then fails to
  // decode, which is worth a log line where a missing file is not.
  box.writeGameFile("broken.png", "\x89PNG\r\n\x1a\n and then nothing sensible");
  EXPECT_EQ(QelSpriteLoad(render, "broken.png", 0), 0u);
  EXPECT_EQ(ErrorLinesWith("broken.png"), 1);
  u32 before = qel::SpriteLiveCount();
  // The header promises 100 rows of 300 bytes, 30000 in all, and only 3 are there.
  box.writeGameFile("short.bmp", Str(Bmp({.width = 100, .height = 100, .bpp = 24, .pixels = {1, 2, 3}})));
  EXPECT_EQ(QelSpriteLoad(render, "short.bmp", 0), 0u);
  // A load that fails must not leave a half-made sprite behind.
  EXPECT_EQ(qel::SpriteLiveCount(), before);
}

TEST_F(PictureFileTest, Pgd1CarriesPositionAndCells) {
  std::vector<u32> px = Sample(16, 8);
  box.writeGameFile("sheet.pgd", Pgd('1', -12, 34, 8, 4, nullptr, advtest::PngBytes(px, 16, 8)));
  u32 s = QelSpriteLoad(render, "sheet.pgd", 0);
  ASSERT_NE(s, 0u);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  EXPECT_EQ(info.x, -12.0f);
  EXPECT_EQ(info.y, 34.0f);
  EXPECT_EQ(info.textureW, 16u);
  // The visible part is one 8 x 4 cell, while the texture keeps the whole 16 x 8 sheet of two
  // columns and two rows.
  EXPECT_EQ(info.shownW, 8u);
  EXPECT_EQ(info.shownH, 4u);
  EXPECT_EQ(Pixels(s), px);
  QelSpriteRectSetPos(s, 1, 1);
  // Cells are numbered from 0, so column 1 starts at 1 * 8 = 8.
  EXPECT_EQ(QelSpriteGetRect(s).l, 8);
  u32 i = QelSpriteInfoCreate("sheet.pgd", 0, 0, 0);
  ASSERT_TRUE(QelSpriteGetInfo(i, &info));
  EXPECT_EQ(info.x, -12.0f);
  EXPECT_EQ(info.textureW, 16u);
  EXPECT_EQ(info.shownW, 8u);
}

TEST_F(PictureFileTest, Pgd3DrawsItsPatchOverTheBase) {
  box.writeGameFile("base.png", advtest::PngBytes(std::vector<u32>(16, 0xFFFF0000), 4, 4));
  // The patch is two pixels wide and lands at (1, 2): opaque green first, then blue with alpha
  // 0x80. The base is named without its extension and still has to be found as base.png.
  box.writeGameFile("face.pgd", Pgd('3', 1, 2, 0, 0, "base", advtest::PngBytes({0xFF00FF00, 0x800000FF}, 2, 1)));
  u32 s = QelSpriteLoad(render, "face.pgd", 0);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(QelSpriteGetWidth(s), 4);
  EXPECT_EQ(QelGetPixel(s, 1, 2), 0xFF00FF00u);
  // Alpha 0x80 is 128 of 255, so blue gives 128 = 0x80 and the red below keeps 127 = 0x7F. The
  // result stays opaque.
  EXPECT_EQ(QelGetPixel(s, 2, 2), 0xFF7F0080u);  // half blue over red
  // This pixel lies just right of the patch and the next one just above it; both must still show
  // the base.
  EXPECT_EQ(QelGetPixel(s, 3, 2), 0xFFFF0000u);
  EXPECT_EQ(QelGetPixel(s, 1, 1), 0xFFFF0000u);
}

TEST_F(PictureFileTest, Pgd3WithoutItsBaseLeavesTheBaseNameToRead) {
  box.writeGameFile("orphan.pgd", Pgd('3', 0, 0, 0, 0, "GONE_BASE", advtest::PngBytes({0xFF00FF00}, 1, 1)));
  EXPECT_EQ(QelSpriteLoad(render, "orphan.pgd", 0), 0u);
  // The base was never read, so the last bytes read are still those of the PGD itself. A caller
  // can take the name of the missing base from them, at offset 14.
  const u8* last = QelGetlpPool();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::memcmp(last, "PGD3", 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(last + 14), "GONE_BASE");
  // A base that names itself does not recurse without end.
  box.writeGameFile("loop.pgd", Pgd('3', 0, 0, 0, 0, "loop.pgd", advtest::PngBytes({0xFF00FF00}, 1, 1)));
  EXPECT_EQ(QelSpriteLoad(render, "loop.pgd", 0), 0u);
}

TEST_F(PictureFileTest, PngSavedAndLoadedBackIsIdentical) {
  std::vector<u32> px = Sample(6, 4);
  px[0] = 0x00FFFFFF;  // alpha 0 keeps its colour too
  u32 s = QelSpriteCreate(render, 6, 4, 0);
  i32 pitch;
  // Copies the whole image in one go, 24 pixels of 4 bytes, which relies on the pitch being
  // exactly the width of 6.
  std::memcpy(QelSpriteLock(s, &pitch, nullptr), px.data(), px.size() * 4);
  QelSpriteUnlock(s);
  const std::string path = box.virtualPath("shot.png");
  ASSERT_TRUE(QelSpriteSaveTextureToPngFile(s, path.c_str()));
  advtest::RgbaImage file;
  // Reads the file through its real path and a separate reader, so a mistake shared by the
  // engine's own save and load would not go unnoticed.
  ASSERT_TRUE(advtest::ReadPngFile(box.game() + "/shot.png", file));
  ASSERT_EQ(file.width, 6);
  // Turns the index into a position: i = 13 is x = 1, y = 2 in a picture 6 wide.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(advtest::ArgbAt(file, i % 6, i / 6), px[i]);

  u32 same = QelSpriteCreate(render, 6, 4, 0);
  ASSERT_TRUE(QelSpriteLoadTextureToFile(same, path.c_str()));
  EXPECT_EQ(Pixels(same), px);
  // Into a smaller texture: clipped.  Into a larger one: the rest is kept.
  u32 small = QelSpriteCreate(render, 2, 2, 0);
  ASSERT_TRUE(QelSpriteLoadTextureToFile(small, path.c_str()));
  // The source is 6 wide, so its second row starts at px[6]; a 2 x 2 texture takes two pixels from
  // each of the first two rows.
  EXPECT_EQ(Pixels(small), (std::vector<u32>{px[0], px[1], px[6], px[7]}));
  u32 large = QelSpriteCreate(render, 8, 5, 0);
  QelSpritePaint(large, nullptr, 0xFF123456);
  ASSERT_TRUE(QelSpriteLoadTextureToFile(large, path.c_str()));
  // The last source pixel, index 3 * 6 + 5 = 23. The next two checks look one column to its right
  // and one row below the picture, where the paint must remain.
  EXPECT_EQ(QelGetPixel(large, 5, 3), px[23]);
  EXPECT_EQ(QelGetPixel(large, 6, 3), 0xFF123456u);
  EXPECT_EQ(QelGetPixel(large, 0, 4), 0xFF123456u);
  EXPECT_FALSE(QelSpriteLoadTextureToFile(large, box.virtualPath("none.png").c_str()));
}

TEST_F(PictureFileTest, JpegOfAFlatColourStaysClose) {
  u32 s = QelSpriteCreate(render, 16, 16, 0);
  QelSpritePaint(s, nullptr, 0xFF3366CC);
  const std::string path = box.virtualPath("shot.jpg");
  ASSERT_TRUE(QelSpriteSaveTextureToFile(s, path.c_str()));
  u32 back = QelSpriteCreate(render, 16, 16, 0);
  ASSERT_TRUE(QelSpriteLoadTextureToFile(back, path.c_str()));
  // Each colour channel may drift by 3 because JPEG is lossy. Alpha is left out, since JPEG does
  // not store it.
  for (u32 p : Pixels(back)) {
    EXPECT_NEAR(static_cast<int>((p >> 16) & 255), 0x33, 3);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 255), 0x66, 3);
    EXPECT_NEAR(static_cast<int>(p & 255), 0xCC, 3);
  }
}

TEST_F(PictureFileTest, ScriptPathsLeavingTheFoldersAreRefused) {
  u32 s = QelSpriteCreate(render, 2, 2, 0);
  // Set after the sprite is made and in force for the rest of the test, so the paths below are
  // judged as coming from a script.
  win32::PathTrustScope script(win32::PathTrust::Script);
  EXPECT_FALSE(QelSpriteSaveTextureToPngFile(s, "..\\..\\outside.png"));
  EXPECT_FALSE(QelSpriteSaveTextureToFile(s, "C:\\Windows\\outside.jpg"));
  // A false return alone would not show that nothing was written.
  EXPECT_FALSE(std::filesystem::exists(box.root() + "/outside.png"));
  EXPECT_FALSE(QelSpriteLoadTextureToFile(s, "..\\..\\outside.png"));
}

TEST_F(PictureFileTest, SpritesMayBeMadeAndDrawnFromSeveralThreads) {
  box.writeGameFile("p.png", advtest::PngBytes(Sample(8, 8), 8, 8));
  const u32 before = qel::SpriteLiveCount();
  std::atomic<bool> stop{false};
  // Captures frames without pause while the makers below create, paint and release sprites, so the
  // capture meets them at every stage of their short lives.
  std::thread composer([&] {
    while (!stop.load()) {
      qel::CaptureFrame();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> makers;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value because the loop changes it while the threads are running; the rest
    // is shared by reference and outlives the joins.
    makers.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        // Thread 0 goes through the file loader and the other two create blank sprites, so both
        // ways of making one run side by side.
        u32 s = t == 0 ? QelSpriteLoad(render, "p.png", i) : QelSpriteCreate(render, 16, 16, i);
        QelSpriteSetPos(s, static_cast<float>(i), static_cast<float>(t), 0);
        QelSpriteViewCtrl(s, 1);
        QelSpritePaint(s, nullptr, 0x80FFFFFF);
        QelSpriteRelease(render, s);
      }
    });
  }
  // The makers are joined before the stop flag is set, so the composer keeps capturing until the
  // last sprite has been released.
  for (std::thread& m : makers) m.join();
  stop.store(true);
  composer.join();
  EXPECT_EQ(qel::SpriteLiveCount(), before);
}

}  // namespace
