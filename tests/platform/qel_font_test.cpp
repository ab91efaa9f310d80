// Fonts: the font state, measuring and drawing CP932 units with the box font
// (exact layout) and with the IPA faces (advances, rectangles, blending, a
// golden picture), picture-font units, font files and text sprites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_font_face.h"
#include "platform/qel/image_codec.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const fs::path kGolden = fs::path(__FILE__).parent_path() / "golden" / "font_edge.png";

// "あ" and "漢" in CP932.
const char* const kA = "\x82\xA0";
const char* const kKan = "\x8A\xBF";

// A surface of w x h pixels followed by guard pixels that no draw may touch.
struct Canvas {
  static constexpr u32 kGuard = 0x12345678;
  i32 w, h;
  std::vector<u32> px;
  Canvas(i32 width, i32 height, u32 fill = 0) : w(width), h(height), px(static_cast<std::size_t>(width * height + 64), fill) {
    for (std::size_t i = static_cast<std::size_t>(w * h); i < px.size(); ++i) px[i] = kGuard;
  }
  u32* data() { return px.data(); }
  u32 at(i32 x, i32 y) const { return px[static_cast<std::size_t>(y * w + x)]; }
  bool guardIntact() const {
    for (std::size_t i = static_cast<std::size_t>(w * h); i < px.size(); ++i)
      if (px[i] != kGuard) return false;
    return true;
  }
};

QelRect LastRect() {
  QelRect r{-1, -1, -1, -1};
  QelFontGetDrawTextRect(&r);
  return r;
}

bool Inside(const QelRect& r, i32 x, i32 y) { return x >= r.l && x < r.r && y >= r.t && y < r.b; }

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    qel::FontReset();
    qel::FontUseBoxFont(true);
  }
  void TearDown() override {
    qel::FontUseBoxFont(false);
    qel::FontReset();
    qel::LogClear();
  }
  static i32 Width(const char* text) {
    i32 w = -1, h = -1;
    QelFontGetSize(text, &w, &h);
    return w;
  }
};

TEST_F(FontTest, StartsWhiteOnBlackAtTwentyFourAndResetsThere) {
  QelFontSetType(1);
  QelFontSetFontSize(40);
  QelFontSetEffect(3);
  QelFontSetColor(0xFF112233, 0xAA445566);
  u32 text = 0, edge = 0;
  QelFontGetColor(&text, &edge);
  EXPECT_EQ(text, 0x112233u);  // the alpha byte is dropped
  EXPECT_EQ(edge, 0x445566u);
  qel::FontReset();
  QelFontGetColor(&text, &edge);
  EXPECT_EQ(QelFontGetType(), 0u);
  EXPECT_EQ(QelFontGetFontSize(), 24u);
  EXPECT_EQ(QelFontGetEffect(), 0u);
  EXPECT_EQ(text, 0xFFFFFFu);
  EXPECT_EQ(edge, 0u);
}

TEST_F(FontTest, SizesClampToOneThrough512) {
  const struct { u32 set, got; } cases[] = {{0, 1}, {1, 1}, {512, 512}, {513, 512}, {0xFFFFFFFF, 512}};
  for (const auto& c : cases) {
    QelFontSetFontSize(c.set);
    EXPECT_EQ(QelFontGetFontSize(), c.got) << c.set;
  }
}

TEST_F(FontTest, StepPerEffect) {
  EXPECT_EQ(QelDrawTextStepX(0), 0);
  EXPECT_EQ(QelDrawTextStepX(1), 1);
  EXPECT_EQ(QelDrawTextStepX(2), 1);
  EXPECT_EQ(QelDrawTextStepX(3), 2);
}

TEST_F(FontTest, BoxFontMeasuresNominalWidths) {
  const struct {
    const char* text;
    u32 size;
    i32 w;
  } cases[] = {
      {"\x82\xA0", 24, 24},          // a pair: the size
      {"A", 24, 12},                 // a single byte: half
      {"A", 25, 12},                 // rounded down
      {"\\x", 24, 12},               // only the byte after the backslash
      {"\\\x82", 24, 12},            // an escaped lead byte is one byte
      {"\\", 24, 12},                // a backslash at the end is itself
      {"%12", 24, 36},               // no picture font: the literal text
      {"\x82", 24, 12},              // a lead byte at the end
      {"\x82\x20", 24, 24},          // a lead byte without a trail: two bytes
      {"\x82\x7F", 24, 24},          // 0x7F is a trail byte
      {"\xB1", 24, 12},              // half-width kana are single bytes
      {"A\x82\xA0 \x8A\xBF", 30, 15 + 30 + 15 + 30},
      {"", 24, 0},
  };
  for (const auto& c : cases) {
    QelFontSetFontSize(c.size);
    i32 w = -1, h = -1;
    QelFontGetSize(c.text, &w, &h);
    EXPECT_EQ(w, c.w) << "text bytes " << std::string(c.text).size() << " size " << c.size;
    EXPECT_EQ(h, static_cast<i32>(c.size));
  }
}

TEST_F(FontTest, BadSurfaceFailsButClippingNeverDoes) {
  Canvas c(8, 8);
  EXPECT_EQ(QelFontDrawText(nullptr, kA, 0, 0, 8, 8), 0);
  EXPECT_EQ(QelFontDrawText(c.data(), kA, 0, 0, 0, 8), 0);
  EXPECT_EQ(QelFontDrawText(c.data(), kA, 0, 0, 8, -1), 0);
  EXPECT_EQ(QelFontHasDrawTextRect(), 0);
  EXPECT_NE(QelFontDrawText(c.data(), kA, 1000, -1000, 8, 8), 0);
  EXPECT_EQ(QelFontHasDrawTextRect(), 1);
  EXPECT_NE(QelFontDrawText(c.data(), "", 0, 0, 8, 8), 0);
  EXPECT_EQ(QelFontHasDrawTextRect(), 0);  // nothing laid out
  EXPECT_TRUE(c.guardIntact());
}

// Per effect: the rectangle is {x, y, x + w + step, y + size} and every
// written pixel lies in it; the edge and shadow use the edge colour.
TEST_F(FontTest, BoxRectanglesCoverEveryWrittenPixel) {
  QelFontSetColor(0x00FF00, 0x0000FF);
  for (u32 effect = 0; effect <= 3; ++effect) {
    for (const char* unit : {kA, "A", " "}) {
      QelFontSetFontSize(16);
      QelFontSetEffect(effect);
      Canvas c(48, 32);
      ASSERT_NE(QelFontDrawText(c.data(), unit, 5, 7, c.w, c.h), 0);
      ASSERT_EQ(QelFontHasDrawTextRect(), 1);
      const QelRect r = LastRect();
      const i32 w = std::string(unit).size() == 2 ? 16 : 8;
      const i32 step = QelDrawTextStepX(effect);
      EXPECT_EQ(r.l, 5);
      EXPECT_EQ(r.t, 7);
      EXPECT_EQ(r.r, 5 + w + step) << "effect " << effect;
      EXPECT_EQ(r.b, 7 + 16);
      bool sawEdge = false;
      for (i32 y = 0; y < c.h; ++y)
        for (i32 x = 0; x < c.w; ++x) {
          const u32 p = c.at(x, y);
          if (p == 0) continue;
          EXPECT_TRUE(Inside(r, x, y)) << "effect " << effect << " at " << x << "," << y;
          EXPECT_TRUE(p == 0xFF00FF00u || p == 0xFF0000FFu) << std::hex << p;
          sawEdge |= p == 0xFF0000FFu;
        }
      EXPECT_EQ(sawEdge, effect != 0) << "effect " << effect;
      EXPECT_EQ(c.at(5 + w / 2, 7 + 8), 0xFF00FF00u) << "the body shows in the middle, effect " << effect;
    }
  }
}

TEST_F(FontTest, DrawingAStringUnitesItsCells) {
  QelFontSetFontSize(10);
  QelFontSetEffect(1);
  Canvas c(64, 16);
  ASSERT_NE(QelFontDrawText(c.data(), "A\x82\xA0\\<", 2, 3, c.w, c.h), 0);
  const QelRect r = LastRect();
  EXPECT_EQ(r.l, 2);
  EXPECT_EQ(r.r, 2 + 5 + 10 + 5 + 1);
  EXPECT_EQ(r.b, 13);
}

// Clipped draws write exactly the visible part of the box and nothing
// outside the surface, nor into the neighbouring row.
TEST_F(FontTest, ClipsAtEveryEdge) {
  QelFontSetFontSize(12);
  const struct { i32 x, y; } cases[] = {{-5, 2}, {3, -7}, {-20, -20}, {14, 2}, {3, 6}, {16, 12}, {-11, 0}};
  for (const auto& pos : cases) {
    Canvas c(16, 12);
    ASSERT_NE(QelFontDrawText(c.data(), kA, pos.x, pos.y, c.w, c.h), 0);
    EXPECT_TRUE(c.guardIntact()) << pos.x << "," << pos.y;
    const QelRect box{pos.x, pos.y, pos.x + 12, pos.y + 12};
    for (i32 y = 0; y < c.h; ++y)
      for (i32 x = 0; x < c.w; ++x)
        EXPECT_EQ(c.at(x, y), Inside(box, x, y) ? 0xFFFFFFFFu : 0u) << pos.x << "," << pos.y << " at " << x << "," << y;
  }
}

TEST_F(FontTest, HugeSizesAndFarPositionsStayInBounds) {
  QelFontSetFontSize(100000);
  QelFontSetEffect(3);
  Canvas c(7, 5);
  for (i32 x : {-2147483647 - 1, -600, 0, 3, 2147483647})
    for (i32 y : {-2147483647 - 1, -3, 2, 2147483647}) {
      ASSERT_NE(QelFontDrawText(c.data(), "\x82\xA0W\\", x, y, c.w, c.h), 0);
      EXPECT_TRUE(c.guardIntact());
      const QelRect r = LastRect();
      EXPECT_LE(r.l, r.r);
      EXPECT_LE(r.t, r.b);
    }
}

// "%n" with a picture font: cell n of a 16-cell-wide sheet, scaled to the
// size, its own colours blended in straight alpha.
TEST_F(FontTest, PictureFontDrawsCellN) {
  advtest::Sandbox box;
  const i32 cell = 4;
  std::vector<u32> sheet(static_cast<std::size_t>(16 * cell * 2 * cell));
  for (i32 y = 0; y < 2 * cell; ++y)
    for (i32 x = 0; x < 16 * cell; ++x) {
      const u32 n = static_cast<u32>((y / cell) * 16 + x / cell);
      sheet[static_cast<std::size_t>(y * 16 * cell + x)] = 0xFF000000u | n;  // blue = the cell number
    }
  sheet[static_cast<std::size_t>(12 * cell)] = 0x80FF0000;  // cell 12's top-left
  box.writeGameFile("digits.png", advtest::PngBytes(sheet, 16 * cell, 2 * cell));
  ASSERT_EQ(QelExFontLoad("digits.png"), 1);
  QelFontSetFontSize(8);
  EXPECT_EQ(Width("%12"), 8);
  EXPECT_EQ(Width("%12x"), 12);
  EXPECT_EQ(Width("%"), 4);  // a lone % is a byte
  Canvas c(20, 10, 0xFF00FF00);
  c.px[static_cast<std::size_t>(1 * c.w + 1)] = 0;  // one transparent texel under the half-alpha cell texel
  ASSERT_NE(QelFontDrawText(c.data(), "%12", 1, 1, c.w, c.h), 0);
  EXPECT_EQ(c.at(1 + 3, 1 + 3), 0xFF00000Cu);
  EXPECT_EQ(c.at(1 + 7, 1 + 7), 0xFF00000Cu);
  EXPECT_EQ(c.at(1, 1), 0x80FF0000u) << "straight alpha over a transparent texel";
  EXPECT_EQ(c.at(9, 1), 0xFF00FF00u) << "the cell is 8 wide";
  EXPECT_EQ(c.at(0, 0), 0xFF00FF00u);
  // Over an opaque texel the half-alpha red mixes with the green.
  Canvas o(20, 10, 0xFF00FF00);
  ASSERT_NE(QelFontDrawText(o.data(), "%12", 1, 1, o.w, o.h), 0);
  EXPECT_EQ(o.at(1, 1), 0xFF807F00u);
  // Past the last cell: the advance and the rectangle, no pixels.
  Canvas e(20, 10);
  ASSERT_NE(QelFontDrawText(e.data(), "%999", 0, 0, e.w, e.h), 0);
  EXPECT_EQ(LastRect().r, 8);
  for (u32 p : e.px) EXPECT_TRUE(p == 0 || p == Canvas::kGuard);
  QelExFontUnload();
  EXPECT_EQ(Width("%12"), 12);
}

TEST_F(FontTest, BlendsStraightAlphaOverExistingTexels) {
  QelFontSetFontSize(4);
  QelFontSetColor(0x204060, 0);
  Canvas c(4, 4, 0x00FFFFFF);  // transparent white: its colour must not leak
  ASSERT_NE(QelFontDrawText(c.data(), kA, 0, 0, c.w, c.h), 0);
  EXPECT_EQ(c.at(2, 2), 0xFF204060u);
}

TEST_F(FontTest, LoadRefusesMissingAndLyingFontFiles) {
  advtest::Sandbox box;
  box.writeGameFile("liar.dat", std::string("\0\1\0\0\0\x10garbage that claims to be a TrueType file", 48));
  QelFontSetType(1);
  EXPECT_EQ(QelFontLoad("missing"), 0);
  EXPECT_EQ(QelFontLoad("liar"), 0);
  EXPECT_EQ(QelFontLoad(nullptr), 0);
  EXPECT_EQ(QelFontGetType(), 1u);
}

// ---- the IPA faces --------------------------------------------------------

class RealFontTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    if (!fs::exists(kGothic) || !fs::exists(kMincho)) GTEST_SKIP() << "the IPA fonts are not installed";
    qel::FontUseBoxFont(false);
    qel::FontSetFaceFiles(kGothic, kMincho);
  }
};

TEST_F(RealFontTest, PairsAdvanceByTheSize) {
  for (u32 type : {0u, 1u}) {
    for (u32 size : {1u, 12u, 23u, 24u, 64u, 512u}) {
      QelFontSetType(type);
      QelFontSetFontSize(size);
      QelFontBegin();
      EXPECT_EQ(Width(kKan), static_cast<i32>(size)) << "type " << type << " size " << size;
      EXPECT_EQ(Width("\x82\xA0\x82\xA2"), static_cast<i32>(2 * size));
      QelFontEnd();
    }
  }
  QelFontSetFontSize(24);
  const i32 a = Width("a"), w = Width("W");
  EXPECT_GT(a, 0);
  EXPECT_LE(a, 24);
  EXPECT_EQ(Width("aW"), a + w);
  EXPECT_EQ(Width("\\a"), a);
}

TEST_F(RealFontTest, RectanglesCoverEveryWrittenPixel) {
  QelFontSetColor(0xFFFFFF, 0x000080);
  for (u32 effect = 0; effect <= 3; ++effect) {
    for (const char* unit : {kKan, "g", "j", " ", "\x81\x5C", "\xB1"}) {
      QelFontSetFontSize(28);
      QelFontSetEffect(effect);
      QelFontBegin();
      Canvas c(80, 60);
      ASSERT_NE(QelFontDrawText(c.data(), unit, 20, 15, c.w, c.h), 0);
      ASSERT_EQ(QelFontHasDrawTextRect(), 1);
      const QelRect r = LastRect();
      i32 adv = Width(unit);
      EXPECT_LE(r.l, 20);
      EXPECT_LE(r.t, 15);
      EXPECT_GE(r.r, 20 + adv + QelDrawTextStepX(effect)) << "effect " << effect;
      EXPECT_GE(r.b, 15 + 28);
      i32 ink = 0;
      bool sawEdge = false;  // a texel of the edge colour alone: the effect was drawn, not a cached plain glyph
      for (i32 y = 0; y < c.h; ++y)
        for (i32 x = 0; x < c.w; ++x)
          if (c.at(x, y) != 0) {
            ++ink;
            sawEdge |= (c.at(x, y) & 0xFFFFFF) == 0x000080u;
            EXPECT_TRUE(Inside(r, x, y)) << "effect " << effect << " at " << x << "," << y;
          }
      const bool space = std::string(unit) == " ";
      EXPECT_EQ(ink == 0, space) << "effect " << effect;
      EXPECT_EQ(sawEdge, !space && effect != 0) << "effect " << effect;
      QelFontEnd();
    }
  }
}

// Anti-aliased edges over a transparent surface keep the text colour exactly
// and carry the coverage in alpha; over an opaque one they stay opaque.
TEST_F(RealFontTest, CoverageGoesToAlphaOverTransparentTexels) {
  QelFontSetFontSize(20);
  QelFontSetColor(0x3366CC, 0);
  QelFontBegin();
  Canvas c(32, 32);
  ASSERT_NE(QelFontDrawText(c.data(), kA, 4, 4, c.w, c.h), 0);
  i32 partial = 0, full = 0;
  for (u32 p : c.px) {
    if (p == 0 || p == Canvas::kGuard) continue;
    EXPECT_EQ(p & 0xFFFFFF, 0x3366CCu) << std::hex << p;
    partial += (p >> 24) < 255;
    full += (p >> 24) == 255;
  }
  EXPECT_GT(partial, 0);
  EXPECT_GT(full, 0);
  Canvas o(32, 32, 0xFF000000);
  ASSERT_NE(QelFontDrawText(o.data(), kA, 4, 4, o.w, o.h), 0);
  bool mixed = false;
  for (std::size_t i = 0; i < static_cast<std::size_t>(32 * 32); ++i) {
    EXPECT_EQ(o.px[i] >> 24, 0xFFu);
    const u32 cc = c.px[i];
    if (cc != 0 && (cc >> 24) < 255) mixed |= (o.px[i] & 0xFF) > 0 && (o.px[i] & 0xFF) < 0xCC;
  }
  EXPECT_TRUE(mixed);
  QelFontEnd();
}

TEST_F(RealFontTest, MinchoDiffersFromGothic) {
  QelFontSetFontSize(24);
  Canvas g(30, 30), m(30, 30);
  QelFontSetType(0);
  QelFontBegin();
  QelFontDrawText(g.data(), kKan, 0, 0, g.w, g.h);
  QelFontSetType(1);
  QelFontBegin();
  QelFontDrawText(m.data(), kKan, 0, 0, m.w, m.h);
  EXPECT_NE(g.px, m.px);
  QelFontSetType(2);  // no font file loaded: the gothic face
  Canvas t(30, 30);
  QelFontDrawText(t.data(), kKan, 0, 0, t.w, t.h);
  EXPECT_EQ(t.px, g.px);
}

TEST_F(RealFontTest, LoadsAFontFileAsTypeTwo) {
  advtest::Sandbox box;
  box.writeGameFile("fonts/main.dat", advtest::Sandbox::readReal(kMincho));
  ASSERT_EQ(QelFontLoad("fonts\\main"), 1);  // ".dat" added
  EXPECT_EQ(QelFontGetType(), 2u);
  QelFontSetFontSize(24);
  Canvas loaded(30, 30), mincho(30, 30);
  QelFontBegin();
  QelFontDrawText(loaded.data(), kKan, 0, 0, loaded.w, loaded.h);
  QelFontSetType(1);
  QelFontDrawText(mincho.data(), kKan, 0, 0, mincho.w, mincho.h);
  EXPECT_EQ(loaded.px, mincho.px);
  QelFontUnload();
  QelFontSetType(2);
  Canvas after(30, 30);
  QelFontDrawText(after.data(), kKan, 0, 0, after.w, after.h);
  EXPECT_NE(after.px, loaded.px) << "after unloading, type 2 falls back to gothic";
}

// A font file cut short opens or fails, but drawing from it stays in bounds.
TEST_F(RealFontTest, TruncatedFontFilesNeverReadOutOfBounds) {
  advtest::Sandbox box;
  const std::string whole = advtest::Sandbox::readReal(kGothic);
  for (std::size_t cut : {std::size_t{12}, std::size_t{600}, std::size_t{40000}, whole.size() / 2}) {
    box.writeGameFile("cut.dat", whole.substr(0, cut));
    const BOOL loaded = QelFontLoad("cut");
    QelFontSetFontSize(30);
    QelFontSetEffect(3);
    QelFontBegin();
    Canvas c(64, 40);
    EXPECT_NE(QelFontDrawText(c.data(), "\x82\xA0" "Ag" "\x8A\xBF", 1, 1, c.w, c.h), 0) << cut;
    EXPECT_TRUE(c.guardIntact());
    QelFontEnd();
    if (loaded) QelFontUnload();
  }
}

// "日本語テキスト" with a 2-pixel edge, white on dark blue, over opaque grey.
TEST_F(RealFontTest, EdgedTextMatchesTheGolden) {
  const char* text = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67 Ag";
  QelFontSetFontSize(20);
  QelFontSetEffect(3);
  QelFontSetColor(0xFFFFFF, 0x102060);
  QelFontBegin();
  i32 w = 0, h = 0;
  QelFontGetSize(text, &w, &h);
  const i32 W = w + 8, H = h + 8;
  Canvas c(W, H, 0xFF808080);
  ASSERT_NE(QelFontDrawText(c.data(), text, 4, 4, W, H), 0);
  QelFontEnd();
  std::vector<u8> png;
  ASSERT_TRUE(qel::EncodePng(c.data(), W, H, png));
  if (const char* update = std::getenv("ADV_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    advtest::Sandbox::writeReal(kGolden.string(), std::string(png.begin(), png.end()));
    GTEST_SKIP() << "golden picture rewritten: " << kGolden;
  }
  advtest::RgbaImage golden;
  ASSERT_TRUE(advtest::ReadPngFile(kGolden.string(), golden)) << "cannot read " << kGolden;
  ASSERT_EQ(golden.width, W);
  ASSERT_EQ(golden.height, H);
  i32 differ = 0;
  for (i32 y = 0; y < H; ++y)
    for (i32 x = 0; x < W; ++x) differ += advtest::ArgbAt(golden, x, y) != c.at(x, y);
  EXPECT_EQ(differ, 0);
}

// Headless without pinned files: the IPA files at their fixed paths, so
// frames do not depend on what fontconfig would pick.
TEST_F(RealFontTest, HeadlessWithoutPinsUsesTheIpaFiles) {
  QelFontSetFontSize(24);
  QelFontSetEffect(1);
  Canvas pinned(30, 30), unpinned(30, 30);
  for (u32 type : {0u, 1u}) {
    QelFontSetType(type);
    qel::FontSetFaceFiles(kGothic, kMincho);
    QelFontDrawText(pinned.data(), kKan, 0, 0, pinned.w, pinned.h);
    qel::FontSetFaceFiles("", "");
    QelFontDrawText(unpinned.data(), kKan, 0, 0, unpinned.w, unpinned.h);
    EXPECT_EQ(pinned.px, unpinned.px) << "type " << type;
    Canvas swapped(30, 30);
    qel::FontSetFaceFiles(kMincho, kGothic);
    QelFontDrawText(swapped.data(), kKan, 0, 0, swapped.w, swapped.h);
    EXPECT_NE(swapped.px, pinned.px) << "pinned files win, type " << type;
  }
}

// Real-time runs find the faces by family: the IPA files when installed.
TEST_F(RealFontTest, FamilyLookupFindsTheIpaFaces) {
  std::string file;
  int index = -1;
  ASSERT_TRUE(qel::font::LookUpFamily(false, file, index));
  EXPECT_EQ(fs::canonical(file), fs::canonical(kGothic));  // Debian links other names to it
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(qel::font::LookUpFamily(true, file, index));
  EXPECT_EQ(fs::canonical(file), fs::canonical(kMincho));
}

// ---- text sprites ---------------------------------------------------------

class TextSpriteTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    render = QelRenderInit();
    QelRenderSetActive(render);
  }
  void TearDown() override {
    QelRenderUninit(render);
    FontTest::TearDown();
  }
  u32 render = 0;
};

TEST_F(TextSpriteTest, SpriteIsTheTextPlusEffectMargins) {
  const struct { u32 effect; i32 w, h; } cases[] = {{0, 36, 24}, {1, 38, 26}, {2, 38, 26}, {3, 40, 28}};
  for (const auto& c : cases) {
    QelFontSetEffect(c.effect);
    const u32 s = QelSpriteCreateText(render, "A\x82\xA0", 7, 0xFFFFFFFF);
    ASSERT_NE(s, 0u);
    QelSpriteInfo info;
    ASSERT_TRUE(QelSpriteGetInfo(s, &info));
    EXPECT_EQ(info.textureW, static_cast<u32>(c.w)) << "effect " << c.effect;
    EXPECT_EQ(info.textureH, static_cast<u32>(c.h));
    EXPECT_EQ(info.priority, 7);
    const i32 step = QelDrawTextStepX(c.effect);
    EXPECT_NE(QelGetPixel(s, step + 6, step + 12), 0u) << "the text is drawn";
    if (step > 0) {
      EXPECT_EQ(QelGetPixel(s, c.w - 1, c.h - 1) >> 24, 0u) << "the bottom margin stays clear";
    }
    QelSpriteRelease(render, s);
  }
}

TEST_F(TextSpriteTest, DrawsIntoAnExistingSprite) {
  const u32 s = QelSpriteCreate(render, 20, 20, 0);
  QelFontSetFontSize(8);
  QelFontSetColor(0xFF0000, 0);
  EXPECT_EQ(QelSpriteCreateTextEx(s, "AB", -2, 15, 0xFFFFFFFF), 1);
  EXPECT_EQ(QelGetPixel(s, 0, 15), 0xFFFF0000u);
  EXPECT_EQ(QelGetPixel(s, 5, 19), 0xFFFF0000u);
  EXPECT_EQ(QelGetPixel(s, 6, 19), 0u);
  EXPECT_EQ(QelSpriteCreateTextEx(0, "AB", 0, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(QelSpriteCreateText(render, nullptr, 0, 0xFFFFFFFF), 0u);
  QelSpriteRelease(render, s);
}

}  // namespace
