// The message renderer on the box font: every glyph is a filled box of its
// nominal width (a pair size x size, a single byte size/2 x size) and its
// rectangle is {x, y, x + w + step, y + size}, so layouts are exact.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_context.h"
#include "core/startup_values.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel_render_fixture.h"
#include "support/qel_readback.h"
#include "text/player_name.h"
#include "text/text_links.h"
#include "text/text_render.h"

// Found by argument lookup: GlyphRect lives in the global namespace.
static bool operator==(const GlyphRect& a, const GlyphRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Lets gtest print a failed rectangle as its four numbers instead of raw bytes.
static std::ostream& operator<<(std::ostream& os, const GlyphRect& g) {
  return os << "{" << g.left << "," << g.top << "," << g.right << "," << g.bottom << "}";
}

namespace {

// Shift-JIS characters used below.
#define SJ_A "\x82\xa0"      // あ
// Each macro is a literal of its own and joins its neighbours. Ending the literal after the escape
// also matters: an "a" written straight after \xa0 would be read as one more hex digit.
#define SJ_I "\x82\xa2"      // い
#define SJ_U "\x82\xa4"      // う
#define SJ_KA "\x82\xa9"     // か
#define SJ_KAN "\x8a\xbf"    // 漢
#define SJ_MARU "\x81\x42"   // 。
#define SJ_DOTS "\x81\x63"   // …

// kSpriteW doubles as the row length when PixelAt turns a position into an index.
constexpr i32 kSpriteW = 256, kSpriteH = 128;
constexpr u32 kWhite = 0xFFFFFF, kBlack = 0x000000;


// x and y go in as the starting pen and come back as the final one. rects is a copy of the global
// list, so a later render cannot change it.
struct RenderResult {
  u32 length = 0;
  i32 x = 0, y = 0;
  std::vector<GlyphRect> rects;
};

// Every test draws into one sprite with the box font and calls AdvTextRender through Render. The
// layout settings, reveal mode, link ring and glyph lists are globals the renderer reads or
// writes, so they are reset on both sides of each test.
class TextRenderTest : public qeltest::QelRenderFixture {
 protected:
  // The base class must come first, since the sprite is created on its render.
  void SetUp() override {
    QelRenderFixture::SetUp();
    qel::FontReset();
    qel::FontUseBoxFont(true);
    ResetTextState();
    sprite = QelSpriteCreate(render, kSpriteW, kSpriteH, 0);
    ASSERT_NE(sprite, 0u);
    record = TextRevealBuffer{};
    // Different from the default render width of 200, so a reveal length built from the wrong
    // width would show.
    record.width = 300;
  }
  // The sprite goes before the base class takes down the render it belongs to.
  void TearDown() override {
    QelSpriteRelease(render, sprite);
    ResetTextState();
    qel::FontUseBoxFont(false);
    qel::FontReset();
    QelRenderFixture::TearDown();
  }
  static void ResetTextState() {
    g_textLayout = TextLayoutSettings{};
    // The line-ordered reveal; the length test switches away from it one field at a time.
    g_textRevealMode = TextRevealMode{0, 1, 0};
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
    g_backlogOpen = 0;
    RubySpacing = 1;
    g_currentGlyphRects.clear();
    g_earlierGlyphRects.clear();
  }

  // The record is a member, not a local, so its band carries over between renders within one test.
  // Tests that check the band after several renders set it first.
  RenderResult Render(const std::string& text, i32 width = 200, i32 height = 100, i32 fontSize = 24,
                      i32 rubySize = 0, i32 x = 0, i32 y = 0) {
    RenderResult r;
    r.x = x;
    r.y = y;
    r.length = AdvTextRender(sprite, text.c_str(), &r.x, &r.y, width, height, fontSize, rubySize, colours, &record);
    r.rects = g_currentGlyphRects;
    return r;
  }

  // Reads the whole sprite back for each pixel. at() throws past the last row, but an x beyond the
  // width would silently land in the next row.
  u32 PixelAt(i32 x, i32 y) {
    const std::vector<u32> px = advtest::Pixels(sprite);
    return px.at(static_cast<std::size_t>(y) * kSpriteW + x);
  }
  bool AnyPixelRgb(u32 rgb) {
    // Pixels with zero alpha are skipped, otherwise the empty background would count as black.
    for (u32 p : advtest::Pixels(sprite))
      if ((p >> 24) != 0 && (p & 0xFFFFFF) == rgb) return true;
    return false;
  }

  u32 sprite = 0;
  TextRevealBuffer record{};
  // The text colour comes first, the edge colour second.
  u32 colours[2] = {kWhite, kBlack};
};

// ---- Units and lines -------------------------------------------------------

struct LayoutCase {
  const char* name;
  std::string text;
  std::vector<GlyphRect> rects;
  i32 endX, endY;
};

// With a 24-pixel font a pair is 24 wide and a single byte 12, so "a", a pair and "b" end at 12,
// 36 and 48. A lead byte followed by "!" has no valid trail and counts as a single byte of 12. The
// end y is the top of the last line, not its bottom.
TEST_F(TextRenderTest, UnitsAreLaidOutByTheirNominalWidths) {
  const std::vector<LayoutCase> cases = {
      {"pairs", SJ_A SJ_I SJ_U, {{0, 0, 24, 24}, {24, 0, 48, 24}, {48, 0, 72, 24}}, 72, 0},
      {"single bytes", "ab", {{0, 0, 12, 24}, {12, 0, 24, 24}}, 24, 0},
      {"mixed", "a" SJ_A "b", {{0, 0, 12, 24}, {12, 0, 36, 24}, {36, 0, 48, 24}}, 48, 0},
      {"br", "a<br>b", {{0, 0, 12, 24}, {0, 24, 12, 48}}, 12, 24},
      {"two br leave an empty line", "a<br><br>b", {{0, 0, 12, 24}, {0, 48, 12, 72}}, 12, 48},
      {"unknown tags vanish", "a<foo>b</r>c", {{0, 0, 12, 24}, {12, 0, 24, 24}, {24, 0, 36, 24}}, 36, 0},
      {"lead byte without trail", "\x82" "!", {{0, 0, 12, 24}, {12, 0, 24, 24}}, 24, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderResult r = Render(c.text);
    EXPECT_EQ(r.rects, c.rects);
    EXPECT_EQ(r.x, c.endX);
    EXPECT_EQ(r.y, c.endY);
  }
}

TEST_F(TextRenderTest, EscapedByteIsOneUnitAndNeverMarkup) {
  const RenderResult r = Render("\\<br>");
  // "\<" is one unit, then "b", "r", ">" as characters: no line break.
  EXPECT_EQ(r.rects.size(), 4u);
  EXPECT_EQ(r.y, 0);
  for (const GlyphRect& g : r.rects) EXPECT_EQ(g.top, 0);
}

// The first right edge is 24 + 1 + 3 = 28. The next glyph starts one step back at 27 and ends at
// 27 + 28 = 55; the single byte starts at 54 and ends at 54 + 12 + 4 = 70.
TEST_F(TextRenderTest, CharSpaceAndEffectStepPlaceTheNextGlyphFromTheLastRight) {
  g_textLayout.charSpace = 3;
  QelFontSetEffect(1);  // a 1-pixel step
  const RenderResult r = Render(SJ_A SJ_I "a");
  // Rects widen by the step and the spacing; the pen is the last right less the step.
  ASSERT_EQ(r.rects.size(), 3u);
  EXPECT_EQ(r.rects[0], (GlyphRect{0, 0, 28, 24}));
  EXPECT_EQ(r.rects[1], (GlyphRect{27, 0, 55, 24}));
  EXPECT_EQ(r.rects[2], (GlyphRect{54, 0, 70, 24}));
  QelFontSetEffect(0);
}

// Even without glyphs the shown part of the sprite is set: the width plus one font size across,
// and one line below the starting y of 7.
TEST_F(TextRenderTest, EmptyTextKeepsThePenAndShowsOneLineBelowIt) {
  const RenderResult r = Render("", 200, 100, 24, 0, 5, 7);
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 7);
  EXPECT_TRUE(r.rects.empty());
  const QelRect shown = QelSpriteGetRect(sprite);
  EXPECT_EQ(shown.r, 200 + 24);
  EXPECT_EQ(shown.b, 7 + 24);
}

// The interval belongs to every line's advance, so two lines take 2 x (24 + 2) = 52 and the height
// offset of 3 makes 55. The extra 24 on the right is the margin a hanging character may use.
TEST_F(TextRenderTest, SpriteRectangleCoversTheUsedHeightWithTheOffsets) {
  g_textLayout.widthOffset = 4;
  g_textLayout.heightOffset = 3;
  g_textLayout.interval = 2;
  Render("a<br>b");
  const QelRect shown = QelSpriteGetRect(sprite);
  EXPECT_EQ(shown.r, 4 + 200 + 24);
  EXPECT_EQ(shown.b, 3 + 26 + 26);  // the second line's top plus one advance
}

// Three pairs of 24 measure 72, although the last one stands on the second line, so the first
// starts at 64 instead of 76. The second line goes back to x 0 and keeps only the vertical shift.
TEST_F(TextRenderTest, CenterCentresOnlyTheFirstLine) {
  const RenderResult r = Render("<center>" SJ_A SJ_A "<br>" SJ_I, 200, 100);
  // The measure skips "<br>", so the whole rest counts: 72 pixels.
  const i32 x0 = (200 - 72) / 2, y0 = (100 - 24) / 2;
  ASSERT_EQ(r.rects.size(), 3u);
  EXPECT_EQ(r.rects[0], (GlyphRect{x0, y0, x0 + 24, y0 + 24}));
  EXPECT_EQ(r.rects[1], (GlyphRect{x0 + 24, y0, x0 + 48, y0 + 24}));
  EXPECT_EQ(r.rects[2], (GlyphRect{0, y0 + 24, 24, y0 + 48}));
  // Centring sets the band to the render height passed in.
  EXPECT_EQ(record.band, 100u);
}

// A smaller size is aligned to the bottom of the line: 24 - 16 gives a top of 8. A larger one adds
// its excess, 40 - 24 = 16, to the line advance and to the record's band.
TEST_F(TextRenderTest, SizeTagsDropSmallGlyphsAndGrowTheAdvanceUntilReset) {
  {
    const RenderResult r = Render("<s16>" SJ_A "</s>" SJ_I);
    ASSERT_EQ(r.rects.size(), 2u);
    EXPECT_EQ(r.rects[0], (GlyphRect{0, 8, 16, 24}));  // shares the bottom of the 24-pixel line
    EXPECT_EQ(r.rects[1], (GlyphRect{16, 0, 40, 24}));
  }
  {
    // Set by hand because the render before this one used the same record.
    record.band = 24;
    const RenderResult r = Render("<s40>" SJ_A "</s>" SJ_I "<br>" SJ_U "<reset><br>" SJ_A, 200, 128);
    ASSERT_EQ(r.rects.size(), 4u);
    EXPECT_EQ(r.rects[0], (GlyphRect{0, 0, 40, 40}));
    EXPECT_EQ(r.rects[1], (GlyphRect{40, 0, 64, 24}));
    EXPECT_EQ(r.rects[2], (GlyphRect{0, 40, 24, 64}));  // the growth outlives "</s>"
    EXPECT_EQ(r.rects[3], (GlyphRect{0, 64, 24, 88}));  // "<reset>" took it back
    // The reset takes the 16 pixels off the line advance but not off the band.
    EXPECT_EQ(record.band, 24u + 16u);
  }
  // The last size tag must not outlive the render, since the font size is global.
  EXPECT_EQ(QelFontGetFontSize(), 24u);
}

// ---- Ruby ------------------------------------------------------------------

TEST_F(TextRenderTest, RubyReadingIsCentredOverItsBase) {
  // rubyLine = 10 + 1: the base is drawn 11 pixels down, its rect starts at the line top.
  const RenderResult r = Render("<r" SJ_KA ">" SJ_KAN SJ_KAN "</r>", 200, 100, 24, 10);
  // The rectangle spans reading and base, 11 + 24 = 35 high, so revealing a base glyph uncovers
  // the reading above it too.
  ASSERT_EQ(r.rects.size(), 2u);
  EXPECT_EQ(r.rects[0], (GlyphRect{0, 0, 24, 35}));
  EXPECT_EQ(r.rects[1], (GlyphRect{24, 0, 48, 35}));
  // The reading: one 10-pixel box at x = (48 - 10) / 2 = 19, at the top.
  EXPECT_NE(PixelAt(19, 0) >> 24, 0u);
  EXPECT_NE(PixelAt(28, 9) >> 24, 0u);
  EXPECT_EQ(PixelAt(18, 0) >> 24, 0u);
  EXPECT_EQ(PixelAt(29, 0) >> 24, 0u);
  EXPECT_EQ(PixelAt(19, 10) >> 24, 0u);  // the gap row between reading and base
  EXPECT_NE(PixelAt(0, 11) >> 24, 0u);
}

// The third pair may overhang the width of 60 and end at 72, but the ruby group may not, so it
// moves down whole. With ruby enabled a line advances 24 + 11 = 35, and the reading moves along
// with its base.
TEST_F(TextRenderTest, RubyThatDoesNotFitMovesToTheNextLine) {
  const RenderResult r = Render(SJ_A SJ_A SJ_A "<r" SJ_KA ">" SJ_KAN "</r>", 60, 100, 24, 10);
  ASSERT_EQ(r.rects.size(), 4u);
  EXPECT_EQ(r.rects[3], (GlyphRect{0, 35, 24, 70}));
  // Reading at ((24 - 10) / 2, 35).
  EXPECT_NE(PixelAt(7, 35) >> 24, 0u);
  EXPECT_EQ(PixelAt(6, 35) >> 24, 0u);
}

// The base keeps its place under the empty reading line, so the 11 rows above it stay blank.
TEST_F(TextRenderTest, RubyWithoutCloseIsLoggedAndItsBaseDrawn) {
  const RenderResult r = Render("<r" SJ_KA ">" SJ_KAN, 200, 100, 24, 10);
  EXPECT_EQ(advtest::LinesWith(0, "ruby error : not </r> : " SJ_KAN), 1);
  ASSERT_EQ(r.rects.size(), 1u);
  for (i32 y = 0; y < 11; ++y) EXPECT_EQ(PixelAt(10, y) >> 24, 0u) << y;  // no reading drawn
}

// Compared with the spaced layout the base moves up 3 pixels, from 11 to 8, and its rectangle
// shrinks from 35 to 32.
TEST_F(TextRenderTest, RubySpacingOffPullsTheBaseUp) {
  RubySpacing = 0;
  const RenderResult r = Render("<r" SJ_KA ">" SJ_KAN "</r>", 200, 100, 24, 10);
  ASSERT_EQ(r.rects.size(), 1u);
  EXPECT_EQ(r.rects[0], (GlyphRect{0, 0, 24, 32}));  // drawn at 8, 24 high
}

// With a null target AdvTextDrawRuby only measures: two pairs at size 10 give 20. In the second
// call the ">" of the inner tag must not end the reading, so the link tags go first and one pair
// remains.
TEST_F(TextRenderTest, RubyHelpers) {
  EXPECT_EQ(AdvTextDrawRuby(nullptr, SJ_KA SJ_KA ">" SJ_KAN "</r>", 0, 0, 0, 0, 10), 20u);
  // Link tags are taken out of the reading before it is measured.
  EXPECT_EQ(AdvTextDrawRuby(nullptr, "<d1>" SJ_KA "</d>>" SJ_KAN "</r>", 0, 0, 0, 0, 10), 10u);
  EXPECT_EQ(AdvTextRubyWidth(SJ_A "a", 10), 15);
  g_textLayout.charSpace = 2;
  // The spacing is added once per character, single bytes included: (10 + 2) + (5 + 2).
  EXPECT_EQ(AdvTextRubyWidth(SJ_A "a", 10), 12 + 7);
  QelFontSetType(1);
  // With font type 1 the width comes from the byte count, and the integer division turns 3 bytes
  // into one character.
  EXPECT_EQ(AdvTextRubyWidth(SJ_A "a", 10), 12);  // (2 + 10) x (3 bytes / 2)
  QelFontSetType(0);
}

// ---- Colours ---------------------------------------------------------------

TEST_F(TextRenderTest, ColourTagsSetTextAndEdge) {
  struct Case {
    const char* text;
    u32 textRgb;
    u32 edgeRgb;
  };
  // Blue instead of the usual black, so the default edge can be told from the other colours in
  // play.
  colours[1] = 0x0000FF;
  const Case cases[] = {
      {"<c#FF0000>a", 0xFF0000, 0x0000FF},
      {"<c#ff0000#00FF00>a", 0xFF0000, 0x00FF00},
      {"<c#FF0000></c>a", kWhite, 0x0000FF},
      {"<c#FF0000><reset>a", kWhite, 0x0000FF},
      {"<cx>a", kWhite, 0x0000FF},
  };
  // Without an effect no edge would be drawn and the edge colour could not be seen.
  QelFontSetEffect(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Wipes the previous case's ink, which could otherwise satisfy the pixel search.
    QelSpritePaint(sprite, nullptr, 0);
    QelFontSetColor(colours[0], colours[1]);
    Render(c.text);
    EXPECT_TRUE(AnyPixelRgb(c.textRgb));
    EXPECT_TRUE(AnyPixelRgb(c.edgeRgb));
    u32 t = 0, e = 0;
    QelFontGetColor(&t, &e);
    EXPECT_EQ(t & 0xFFFFFF, kWhite);  // the render's defaults are back
    EXPECT_EQ(e & 0xFFFFFF, 0x0000FFu);
  }
  QelFontSetEffect(0);
}

// ---- Line breaks -----------------------------------------------------------

TEST_F(TextRenderTest, KinsokuCharacterHangsIntoTheMargin) {
  struct Case {
    const char* name;
    std::string text;
    i32 widthOffset;
    GlyphRect last;
  };
  const Case cases[] = {
      {"maru hangs", SJ_A SJ_A SJ_MARU, 0, {48, 0, 72, 24}},
      {"maru hangs with a small offset", SJ_A SJ_A SJ_MARU, 1, {48, 0, 72, 24}},
      {"a negative offset takes the room away", SJ_A SJ_A SJ_MARU, -1, {0, 24, 24, 48}},
      {"an ordinary character breaks", SJ_A SJ_A SJ_A, 0, {0, 24, 24, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_textLayout.widthOffset = c.widthOffset;
    const RenderResult r = Render(c.text, 48, 100);
    ASSERT_EQ(r.rects.size(), 3u);
    EXPECT_EQ(r.rects.back(), c.last);
  }
}

// Mode 0 looks at where a glyph starts: 48 is below 60, so it stays. Mode 1 looks at where it
// ends: 72 is beyond 60, so it moves down.
TEST_F(TextRenderTest, WrapModeDecidesWhetherAGlyphMayCrossTheWidth) {
  g_textLayout.wrapMode = 0;
  RenderResult r = Render(SJ_A SJ_A SJ_A, 60, 100);
  EXPECT_EQ(r.rects.back(), (GlyphRect{48, 0, 72, 24}));  // overhangs by up to its width
  g_textLayout.wrapMode = 1;
  r = Render(SJ_A SJ_A SJ_A, 60, 100);
  EXPECT_EQ(r.rects.back(), (GlyphRect{0, 24, 24, 48}));
}

// Two lines of 24 fill the height of 48. The third character would need 48 to 72 and is dropped,
// but the pen has already moved to the new line, hence y 48.
TEST_F(TextRenderTest, TextIsCutAtTheLineThatWouldOverflowTheHeight) {
  const RenderResult r = Render(SJ_A SJ_I SJ_U, 24, 48);
  ASSERT_EQ(r.rects.size(), 2u);
  EXPECT_EQ(r.rects[1], (GlyphRect{0, 24, 24, 48}));
  EXPECT_EQ(r.y, 48);
  EXPECT_NE(r.length, 0u);  // a cut is not a failure
}

// Codes hold the lead byte in the high half. The rejected list includes close neighbours such as
// 0x82A0 and 0x8397, and single bytes placed in the high half, which must not match.
TEST_F(TextRenderTest, KinsokuSet) {
  const u16 codes[] = {0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163,
                       0x816A, 0x8176, 0x8178, 0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
                       0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346,
                       0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};
  for (u16 c : codes) EXPECT_TRUE(AdvIsKinsokuChar(c)) << std::hex << c;
  for (u16 c : {0x8143, 0x82A0, 0x82A2, 0x8397, 0x4100, 0x2E00, 0x0000}) EXPECT_FALSE(AdvIsKinsokuChar(c)) << c;
}

// The unit that crosses the maximum is still counted, so four pairs against 50 stop at 72. A full
// stop may cross by one size, 48 to 72, and the measure then runs on to the "a" at 84. Half widths
// round down: 25 gives 12 and -3 gives -2.
TEST_F(TextRenderTest, MeasureLine) {
  struct Case {
    const char* name;
    std::string text;
    i32 size, maxWidth;
    TextLineMeasure want;
  };
  const Case cases[] = {
      {"pairs", SJ_A SJ_A, 24, 1000, {48, 24}},
      {"single bytes round down", "ab", 25, 1000, {24, 25}},
      {"size tags", "<s40>" SJ_A "</s>a", 24, 1000, {52, 40}},
      {"br and ruby readings are skipped", "<r" SJ_KA ">" SJ_KAN "</r><br>a", 24, 1000, {36, 24}},
      {"percent unit", "%12", 24, 1000, {24, 24}},
      {"stops after the overflowing unit", SJ_A SJ_A SJ_A SJ_A, 24, 50, {72, 24}},
      {"kinsoku may overflow by a size", SJ_A SJ_A SJ_MARU "a", 24, 48, {84, 24}},
      {"negative size", "a", -3, 1000, {-2, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextLineMeasure m = AdvTextMeasureLine(c.text.c_str(), c.size, c.maxWidth);
    EXPECT_EQ(m.width, c.want.width);
    EXPECT_EQ(m.maxSize, c.want.maxSize);
  }
}

// ---- Links -----------------------------------------------------------------

TEST_F(TextRenderTest, LinkIsRecordedWithItsRectangleAndText) {
  Render("a<d7>" SJ_A SJ_I "</d>b");
  const TipLink& l = g_tipLinks.links[0];
  EXPECT_EQ(l.id, 7);
  EXPECT_EQ(l.x, 12);
  EXPECT_EQ(l.y, 0);
  EXPECT_EQ(l.endX, 60);
  EXPECT_EQ(l.bottom, 24);
  EXPECT_EQ(l.wrapped, 0);
  EXPECT_STREQ(l.text, SJ_A SJ_I);
  EXPECT_EQ(l.endSize, 24);
  EXPECT_EQ(l.endAdvance, 24);
  EXPECT_EQ(l.startSize, 24u);
  EXPECT_EQ(g_tipLinks.index, 1u);
  EXPECT_EQ(g_tipLinks.enterFlag, 1);
  EXPECT_EQ(g_tipLinks.leaveFlag, 1);
  // A render without links clears the enter flag.
  Render("a");
  EXPECT_EQ(g_tipLinks.enterFlag, 0);
  EXPECT_EQ(g_tipLinks.leaveFlag, 1);
}

// The first pair and the link's first character fill the 48 pixels, so its second character starts
// a new line. The first rectangle closes at the old line's end and the second opens at x 0. The
// whole text is kept along with both parts.
TEST_F(TextRenderTest, WrappedLinkKeepsBothSegmentsAndSplitTexts) {
  const RenderResult r = Render(SJ_A "<d3>" SJ_I SJ_U "</d>", 48, 100);
  ASSERT_EQ(r.rects.size(), 3u);
  const TipLink& l = g_tipLinks.links[0];
  EXPECT_EQ(l.wrapped, 1);
  EXPECT_EQ(l.x, 24);
  EXPECT_EQ(l.endX, 48);
  EXPECT_EQ(l.bottom, 24);
  EXPECT_EQ(l.x2, 0);
  EXPECT_EQ(l.y2, 24);
  EXPECT_EQ(l.endX2, 24);
  EXPECT_EQ(l.bottom2, 48);
  EXPECT_STREQ(l.text, SJ_I SJ_U);
  EXPECT_STREQ(l.text1, SJ_I);
  EXPECT_STREQ(l.text2, SJ_U);
}

// A link tag without digits still opens a link, with id -1. Its colour holds only up to the close
// tag, after which the normal text colour comes back.
TEST_F(TextRenderTest, LinkWithoutNumberAndLinkColours) {
  g_tipLinks.colourOn = 1;
  g_tipLinks.linkColour = 0x00FF00;
  g_tipLinks.linkEdgeColour = 0;
  Render("<dummy>a</d>b");
  EXPECT_EQ(g_tipLinks.links[0].id, -1);
  EXPECT_TRUE(AnyPixelRgb(0x00FF00));  // the link text
  EXPECT_TRUE(AnyPixelRgb(kWhite));    // the text after it
}

TEST_F(TextRenderTest, AHugeLinkNumberIsBoundedAndALongLinkTextIsCutBetweenCharacters) {
  Render("<d99999999999>a</d>");
  EXPECT_EQ(g_tipLinks.links[0].id, std::numeric_limits<i32>::max());
  // One byte, then pairs: the field's 2,046 bytes would end inside a pair.
  std::string text = "<d1>a";
  for (int i = 0; i < 1100; ++i) text += SJ_A;
  // The great width keeps the link on one line. This is the second link of the test, so it lands
  // in slot 1. One byte and 1,022 pairs make 2,045 bytes; byte 2,046 would be half a character.
  Render(text + "</d>", 100000, 100);
  const TipLink& l = g_tipLinks.links[1];
  ASSERT_EQ(std::strlen(l.text), 2045u);
  EXPECT_EQ(std::string(l.text + 2043), SJ_A);
}

// Links 0 to 30 fill slots 0 to 30, and link 31 goes to slot 0 over the first one. In the second
// round the index starts at 1, so 100 to 129 take slots 1 to 30 and 130 takes slot 0.
TEST_F(TextRenderTest, RingSkipsSlot31AndWrapsToSlotZero) {
  std::string text;
  for (int i = 0; i < 32; ++i) text += "<d" + std::to_string(i) + ">a</d>";
  Render(text, 100000, 100);
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(g_tipLinks.links[i].id, i == 0 ? 31 : i) << i;
  EXPECT_EQ(g_tipLinks.links[31].id, 0);  // never written
  EXPECT_EQ(g_tipLinks.index, 1u);
  // From then on 31 slots turn: the 31st link after the wrap reuses slot 0.
  text.clear();
  for (int i = 0; i < 31; ++i) text += "<d" + std::to_string(100 + i) + ">a</d>";
  Render(text, 100000, 100);
  EXPECT_EQ(g_tipLinks.links[30].id, 129);
  EXPECT_EQ(g_tipLinks.links[0].id, 130);
}

// The tags are still recognised and take no room, so three glyphs are drawn, but with the backlog
// open neither slots, index nor flags change. The links of the message on screen therefore survive
// a look back.
TEST_F(TextRenderTest, BacklogRendersLeaveTheRingAlone) {
  g_backlogOpen = 1;
  const RenderResult r = Render("<d5>ab</d>c");
  EXPECT_EQ(r.rects.size(), 3u);
  EXPECT_EQ(g_tipLinks.index, 0u);
  EXPECT_EQ(g_tipLinks.links[0].id, 0);
  EXPECT_EQ(g_tipLinks.leaveFlag, 0);
}

// ---- Result ----------------------------------------------------------------

TEST_F(TextRenderTest, RevealLengthCountsLinesInOrder) {
  // Line-ordered: a new line adds the record's width.
  EXPECT_EQ(Render("ab<br>c").length, 300u + 12u + 64u);
  // Earlier glyphs of the same message come first.
  g_earlierGlyphRects = {{0, 0, 50, 24}};
  // The earlier glyph lies on the line at 0, so a render starting at (50, 24) counts as a new
  // line: 300, then the right edge 62.
  EXPECT_EQ(Render("a", 200, 100, 24, 0, 50, 24).length, 300u + 62u + 64u);
  g_earlierGlyphRects.clear();
  EXPECT_EQ(Render("").length, 64u);
  // Otherwise the drawn widths.
  for (TextRevealMode mode : {TextRevealMode{1, 1, 0}, TextRevealMode{0, 0, 0}, TextRevealMode{0, 1, 1}}) {
    g_textRevealMode = mode;
    EXPECT_EQ(Render("ab<br>c").length, 36u + 64u);
  }
  g_textRevealMode = TextRevealMode{0, 1, 0};
  // No record: no glyph list, no length.
  g_currentGlyphRects = {{1, 2, 3, 4}};
  i32 x = 0, y = 0;
  // The text is still drawn and the pen still moves to 24, but the previous glyph list stays, so
  // such a render does not disturb a running reveal.
  EXPECT_EQ(AdvTextRender(sprite, "ab", &x, &y, 200, 100, 24, 0, colours, nullptr), 0u);
  EXPECT_EQ(g_currentGlyphRects.size(), 1u);
  EXPECT_EQ(x, 24);
}

// The refusal comes before any side effect: the pen, the glyph list and the sprite stay as they
// were, and the length is 0 instead of the 64 an empty text gives.
TEST_F(TextRenderTest, FastForwardRefusesTheRender) {
  auto ctx = std::make_unique<GameContext>();
  ctx->flags.sceneSkip = 1;
  AdvGameContextSet(ctx.get());
  g_currentGlyphRects = {{1, 2, 3, 4}};
  i32 x = 5, y = 6;
  const u32 length = AdvTextRender(sprite, "ab", &x, &y, 200, 100, 24, 0, colours, &record);
  // Taken back before the checks, because the global pointer would otherwise outlive the local
  // context.
  AdvGameContextSet(nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(g_currentGlyphRects.size(), 1u);
  EXPECT_TRUE(AnyPixelRgb(kWhite) == false);
}

// With sprite 0 the markup is processed as usual: the break moves down 24 + 11 = 35 and the "b"
// ends at 12. No rectangles are recorded, so the length is just the fixed 64.
TEST_F(TextRenderTest, WalkWithoutSpriteMovesThePenOnly) {
  i32 x = 0, y = 0;
  EXPECT_EQ(AdvTextRender(0, SJ_A "<r" SJ_KA ">" SJ_KAN "</r>a<br>b", &x, &y, 200, 100, 24, 10, colours, &record),
            64u);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 35);
  EXPECT_TRUE(g_currentGlyphRects.empty());
}

// ---- Expansion -------------------------------------------------------------

class TextExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<GameContext>();
    // The field holds six letters but the length says four, so a result of "ABCD" shows that the
    // stored length decides.
    std::memcpy(ctx->playerName.name, "ABCDEF", 7);
    ctx->playerName.length = 4;
    ctx->memory.UserMemory[3] = -25;
    ctx->memory.SystemMemory[0] = 7;
    ctx->memory.TempMemory[kTempMemoryWords - 1] = 1234;
    // Written as a subtraction because the positive number 2147483648 does not fit an int.
    ctx->memory.UserMemory[kUserMemoryWords - 1] = -2147483647 - 1;
  }
  std::string Expand(const std::string& src, u32 size = kTextBufferSize) {
    // Eight marker bytes follow the size the function is told, so even a single byte written past
    // the end is noticed.
    std::vector<char> buf(size + 8, '#');
    AdvTextExpand(*ctx, buf.data(), size, src.c_str());
    for (u32 i = size; i < size + 8; ++i) EXPECT_EQ(buf[i], '#') << "written past the end";
    return std::string(buf.data());
  }
  std::unique_ptr<GameContext> ctx;
};

// Values come out as two-byte digits with a two-byte minus, so -25 takes six bytes. A marker
// naming a bad word or an unknown letter vanishes whole, while one without its bracket stays as
// text. Nothing is expanded inside a tag.
TEST_F(TextExpandTest, MarkersAndTags) {
  struct Case {
    const char* name;
    std::string src, want;
  };
  const Case cases[] = {
      {"player name in its stored length", "/n" SJ_A, "ABCD" SJ_A},
      {"negative value in full-width", "&m[3]", "\x81\x7c\x82\x51\x82\x54"},
      {"system memory", "x&f[0]y", "x\x82\x56y"},
      {"last temp word", "&t[4095]", "\x82\x50\x82\x51\x82\x52\x82\x53"},
      {"most negative value", "&m[1023]", "\x81\x7c\x82\x51\x82\x50\x82\x53\x82\x56\x82\x53\x82\x57\x82\x52\x82\x55\x82\x53\x82\x57"},
      {"word outside the memory", "a&t[4096]b", "ab"},
      {"negative word", "a&m[-1]b", "ab"},
      {"other letter", "a&x[1]b", "ab"},
      {"no closing bracket", "a&m[3", "a&m[3"},
      {"tags copied verbatim", "<r/n>/n<c#FF0000&m[3]>", "<r/n>ABCD<c#FF0000&m[3]>"},
      {"pairs and percent units copied", SJ_A "%12", SJ_A "%12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.src), c.want);
  }
  ctx->playerName.length = 999;  // a damaged length never reads past the field
  EXPECT_EQ(Expand("/n").size(), 6u);
}

// The size includes the terminator, so a size of 7 leaves 6 bytes. A value, name, pair or tag that
// does not fit is left out whole: the second "ABCD" would need 8 bytes, so only the first appears.
TEST_F(TextExpandTest, StaysInItsBufferAndCutsWholePieces) {
  EXPECT_EQ(Expand("&m[3]", 6), "");           // 6 bytes of value do not fit 5
  EXPECT_EQ(Expand("&m[3]", 7), "\x81\x7c\x82\x51\x82\x54");
  EXPECT_EQ(Expand(SJ_A SJ_I SJ_U, 4), SJ_A);  // no half character
  EXPECT_EQ(Expand("/n/n", 7), "ABCD");
  EXPECT_EQ(Expand("ab<center>", 5), "ab");
  EXPECT_EQ(Expand("abc", 1), "");
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "&m[3]";
  // Every value takes six bytes, so a remainder would mean the last one was cut in the middle.
  EXPECT_EQ(Expand(big).size() % 6, 0u);
  EXPECT_LE(Expand(big).size(), kTextBufferSize - 1);
}

// ---- Plain wrapped copy ----------------------------------------------------

TEST_F(TextRenderTest, WrapToBuffer) {
  struct Case {
    const char* name;
    std::string src;
    i32 maxWidth, maxHeight;
    std::string want;
  };
  const Case cases[] = {
      {"wraps by look-ahead", SJ_A SJ_A SJ_A SJ_A, 60, 1000, SJ_A SJ_A "\n" SJ_A SJ_A "\n"},
      {"br is dropped like any tag", SJ_A "<br>" SJ_I "<c#FF0000>a", 1000, 1000, SJ_A SJ_I "a"},
      {"percent units as they stand", "%12%3", 1000, 1000, "%12%3"},
      {"cut with an ellipsis", SJ_A SJ_A SJ_A SJ_A, 60, 30, SJ_A SJ_DOTS},
      {"single bytes", "abcdef", 30, 1000, "ab\ncd\nef\n"},
      {"cut after a line feed", SJ_A "a", 20, 60, SJ_A SJ_DOTS},
      {"unterminated tag", "ab<c", 1000, 1000, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dest[kTextBufferSize];
    std::memset(dest, 'x', sizeof dest);
    // A cut text counts as success too.
    EXPECT_EQ(AdvTextWrapToBuffer(dest, c.src.c_str(), c.maxWidth, c.maxHeight, 24), 1u);
    EXPECT_EQ(std::string(dest), c.want);
  }
}

// Putting the ellipsis over just the last two bytes would take the "a" and the pair's second byte
// and leave \x82 alone. The whole pair goes instead, so only the ellipsis remains.
TEST_F(TextRenderTest, WrapToBufferCutNeverLeavesALoneLeadByte) {
  // Single bytes measured at 40 (20 wide) while pairs count 24: "a" ends the line.
  QelFontSetFontSize(40);
  char dest[kTextBufferSize];
  AdvTextWrapToBuffer(dest, SJ_A "a", 50, 30, 24);
  EXPECT_EQ(std::string(dest), SJ_DOTS);
  QelFontSetFontSize(24);
}

// With no wrapping, single bytes fill the buffer exactly up to the terminator. In the second call
// line feeds share the room with the text, so only the upper bound is checked.
TEST_F(TextRenderTest, WrapToBufferStaysInItsBuffer) {
  std::string big(10000, 'a');
  char dest[kTextBufferSize];
  AdvTextWrapToBuffer(dest, big.c_str(), 1 << 30, 1 << 30, 24);
  EXPECT_EQ(std::strlen(dest), kTextBufferSize - 1);
  for (int i = 0; i < 2000; ++i) big += SJ_A;
  AdvTextWrapToBuffer(dest, big.c_str(), 100, 1 << 30, 24);
  EXPECT_LE(std::strlen(dest), kTextBufferSize - 1);
}

// ---- Malformed markup ------------------------------------------------------

TEST_F(TextRenderTest, MalformedMarkupStaysInBounds) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t glyphs;
  };
  const Case cases[] = {
      {"tag without close", "a<b", 1},
      {"colour without close", "a<c#FF0000", 1},
      {"ruby without close", "<r" SJ_KA SJ_KA, 0},
      {"ruby reading only", "<r", 0},
      {"link open without close", "<d5>ab", 2},
      {"link tag without close", "<d5", 0},
      {"stray link close", "a</d>b", 2},
      {"lead byte at the end", "a\x82", 2},
      {"backslash at the end", "a\\", 2},
      {"size tag at the end", "<s12", 0},
      {"size tag without number", "<s>a", 1},
      {"size tag with a sign", "<s-5>a", 1},
      {"huge size", "<s99999999999999999999>a", 1},
      {"long percent unit", "%1234567890", 5},
      {"br at the end", "a<br", 1},
      {"center at the end", "<center", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case because an opened link leaves traces in the ring.
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
    const RenderResult r = Render(c.text, 1000, 32);
    EXPECT_EQ(r.rects.size(), c.glyphs);
    EXPECT_EQ(QelFontGetFontSize(), 24u);
    const TextLineMeasure m = AdvTextMeasureLine(c.text.c_str(), 24, 64);
    EXPECT_GE(m.width, 0);
    char dest[kTextBufferSize];
    AdvTextWrapToBuffer(dest, c.text.c_str(), 64, 32, 24);
    // The copy may add line feeds and an ellipsis, so it can be slightly longer than its source.
    EXPECT_LE(std::strlen(dest), c.text.size() + 8);
  }
  // The open link is started but not ended; the stray close ends nothing.
  std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
  Render("<d5>ab");
  EXPECT_EQ(g_tipLinks.links[0].id, 5);
  // Opening wrote the id, but without a close the index stays, so the next link will reuse this
  // slot.
  EXPECT_EQ(g_tipLinks.index, 0u);
  Render("a</d>b");
  EXPECT_EQ(g_tipLinks.index, 0u);
  EXPECT_EQ(g_tipLinks.enterFlag, 0);
}

// The size is held to 512, so the single byte is 256 wide. It is drawn although the width is just
// 64, since it is the first on its line. The band grows by the clamped excess of 488, not by the
// number in the tag.
TEST_F(TextRenderTest, HugeSizeIsClampedLikeTheFont) {
  record.band = 24;
  const RenderResult r = Render("<s99999>a", 64, 1000);
  ASSERT_EQ(r.rects.size(), 1u);
  EXPECT_EQ(r.rects[0], (GlyphRect{0, 0, 256, 512}));
  EXPECT_EQ(record.band, 24u + 512u - 24u);
}

// The same value serves as font size and ruby size. The layout itself is not checked; the point is
// that all three functions return.
TEST_F(TextRenderTest, ZeroOrNegativeFontSizesDoNotFail) {
  for (i32 size : {0, -1, -1000}) {
    SCOPED_TRACE(size);
    Render(SJ_A "ab<center>" SJ_I "<br>" SJ_U, 64, 32, size, size);
    const TextLineMeasure m = AdvTextMeasureLine(SJ_A "a", size, 10);
    (void)m;
    char dest[kTextBufferSize];
    EXPECT_EQ(AdvTextWrapToBuffer(dest, SJ_A "ab", 10, 10, size), 1u);
  }
}

// Nearly every sum of these values exceeds an i32, and signed overflow is undefined behaviour. No
// result is compared, so only a crash or an instrumented build can make this test fail.
TEST_F(TextRenderTest, HugeLayoutValuesDoNotOverflow) {
  g_textLayout.interval = 0x7FFFFFF0;
  g_textLayout.charSpace = 0x7FFFFFF0;
  g_textLayout.widthOffset = 0x7FFFFFF0;
  g_textLayout.heightOffset = 0x7FFFFFF0;
  i32 x = 0x7FFFFFF0, y = 0x7FFFFFF0;
  AdvTextRender(sprite, SJ_A "<br>a<d1>b</d><center>c", &x, &y, 0x7FFFFFFF, 0x7FFFFFFF, 512, 512, colours, &record);
  SUCCEED();
}

}  // namespace

namespace {

// The open tag remembers a type of 2 or more and switches to 0; the close tag puts the remembered
// type back. Unlike size and colour, the type is not restored when the render ends, so an unclosed
// tag changes later texts too.
TEST_F(TextRenderTest, GothicTagMapsLoadedFontTypesToZeroAndBack) {
  struct Case {
    u32 startType;
    const char* text;
    u32 typeAfter;
  };
  const Case cases[] = {
      {2, "<g>a", 0},      // left changed without "</g>"
      {2, "<g>a</g>b", 2},
      {1, "<g>a", 1},      // types below 2 stay
      {1, "</g>a", 0},     // no "<g>" seen: back to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Needed for every case, since the render before may have left another type behind.
    QelFontSetType(c.startType);
    Render(c.text);
    EXPECT_EQ(QelFontGetType(), c.typeAfter);
  }
  QelFontSetType(0);
}

}  // namespace

namespace {

// The spacing of 2 is part of each rectangle: "a" ends at 14, and two pairs of 26 bring the link
// to 66. In the wrapped case the link's first glyph itself ends at 26 + 24 = 50 and fits the
// width, although its rectangle reaches 52.
TEST_F(TextRenderTest, LinkRectanglesIncludeTheCharSpace) {
  g_textLayout.charSpace = 2;
  Render("a<d7>" SJ_A SJ_I "</d>b");
  const TipLink& l = g_tipLinks.links[0];
  EXPECT_EQ(l.x, 14);  // where its first glyph was drawn
  EXPECT_EQ(l.endX, 66);
  Render(SJ_A "<d3>" SJ_I SJ_U "</d>", 50, 100);
  const TipLink& w = g_tipLinks.links[1];
  ASSERT_EQ(w.wrapped, 1);
  EXPECT_EQ(w.x, 26);
  EXPECT_EQ(w.endX, 52);
  EXPECT_EQ(w.endX2, 26);
  EXPECT_EQ(w.bottom2, 48);
}

}  // namespace
