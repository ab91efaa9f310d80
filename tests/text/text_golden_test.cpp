// A rendered message with the IPA faces: ruby over its base, a coloured
// word, a larger character and an edge, drawn by the message renderer into a
// text sprite over an opaque background and composed headless, compared pixel
// for pixel with the committed golden picture.  Then the same path through a
// running game: a text command's name and body reach the screen.
//
// On a mismatch the frame is written as message_actual.png in the test's
// working folder.  ADV_UPDATE_GOLDEN=1 rewrites the golden picture instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel_render_fixture.h"
#include "support/golden.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/qel_readback.h"
#include "text/text_links.h"
#include "text/text_render.h"

namespace fs = std::filesystem;

namespace {

const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const fs::path kGolden = fs::path(__FILE__).parent_path() / "golden" / "message.png";

bool IpaFontsInstalled() { return fs::exists(kGothic) && fs::exists(kMincho); }

// Shift-JIS.
#define SJ_KANJI_READING "\x82\xa9\x82\xf1\x82\xb6"  // かんじ
#define SJ_KANJI "\x8a\xbf\x8e\x9a"                  // 漢字
#define SJ_NO "\x82\xcc"                             // の
#define SJ_GOLD "\x8b\xe0\x90\x46"                   // 金色
#define SJ_TO "\x82\xc6"                             // と
#define SJ_DAI "\x91\xe5"                            // 大
#define SJ_KINAJI "\x82\xab\x82\xc8\x8e\x9a"         // きな字

constexpr i32 kW = 320, kH = 80;
constexpr i32 kFontSize = 24, kRubySize = 10;
constexpr i32 kTextX = 8, kTextY = 8;  // where the text sprite sits on the screen
constexpr u32 kTextColour = 0xFFFFFF, kEdgeColour = 0x102040, kGold = 0xFFD040;

// Ruby over the first word, a coloured word, one larger character.
const char kMessage[] = "<r" SJ_KANJI_READING ">" SJ_KANJI "</r>" SJ_NO "<c#FFD040>" SJ_GOLD "</c>" SJ_TO
                        "<s32>" SJ_DAI "</s>" SJ_KINAJI;

u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

class MessageGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IpaFontsInstalled()) GTEST_SKIP() << "the IPA fonts are not installed";
    qel::LogClear();
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = kW;
    params.screenH = kH;
    ASSERT_TRUE(QelInit(&params));
    render = QelRenderInit();
    ASSERT_NE(render, 0u);
    QelRenderSetActive(render);
    qel::FontReset();
    qel::FontUseBoxFont(false);
    qel::FontSetFaceFiles(kGothic, kMincho);
    g_textLayout = TextLayoutSettings{};
    g_textRevealMode = TextRevealMode{0, 1, 0};
    std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
    g_backlogOpen = 0;
    savedRubySpacing = RubySpacing;
    RubySpacing = 1;
    g_currentGlyphRects.clear();
    g_earlierGlyphRects.clear();
    started = true;
  }
  void TearDown() override {
    if (!started) return;
    RubySpacing = savedRubySpacing;
    g_currentGlyphRects.clear();
    g_earlierGlyphRects.clear();
    qel::FontReset();
    QelRenderUninit(render);
    QelUninit();
    qel::LogClear();
  }

  u32 render = 0;
  u32 savedRubySpacing = 1;
  bool started = false;
};

// Ink columns [first, last] of rows [top, bottom) within [left, right) of a
// pitch-wide pixel block; first > last when there is none.
struct Span {
  i32 first = 1 << 30, last = -1;
};
Span InkColumns(const std::vector<u32>& px, i32 pitch, i32 left, i32 right, i32 top, i32 bottom) {
  Span s;
  for (i32 y = top; y < bottom; ++y)
    for (i32 x = left; x < right; ++x)
      if ((px[static_cast<std::size_t>(y * pitch + x)] >> 24) != 0) {
        s.first = std::min(s.first, x);
        s.last = std::max(s.last, x);
      }
  return s;
}

// Background: an opaque dark gradient, behind the text.
u32 GradientBackground(u32 render) {
  const u32 back = QelSpriteCreate(render, kW, kH, 200);
  i32 pitch = 0;
  u32* px = QelSpriteLock(back, &pitch, nullptr);
  if (px == nullptr) return back;
  for (i32 y = 0; y < kH; ++y)
    for (i32 x = 0; x < kW; ++x)
      px[y * pitch + x] = Argb(255, 24 + static_cast<u32>(x) / 8, 40 + static_cast<u32>(y), 96);
  QelSpriteUnlock(back);
  QelSpriteViewCtrl(back, 1);
  return back;
}

constexpr i32 kTextW = 304, kTextH = 64;

// The message drawn with an edge into a new text sprite shown at (kTextX,
// kTextY); *length is the render's reveal length.
u32 DrawMessage(u32 render, TextRevealBuffer& record, u32* length) {
  const u32 text = QelSpriteCreate(render, kTextW, kTextH, 100);
  if (text == 0) return 0;
  QelSpriteSetPos(text, kTextX, kTextY, 0);
  QelSpriteViewCtrl(text, 1);
  QelFontSetType(0);
  QelFontSetEffect(3);
  const u32 colours[2] = {kTextColour, kEdgeColour};
  i32 x = 0, y = 0;
  *length = AdvTextRender(text, kMessage, &x, &y, kTextW, kTextH, kFontSize, kRubySize, colours, &record);
  QelFontSetEffect(0);
  return text;
}

TEST_F(MessageGoldenTest, RubyColourSizeAndEdgeMatchTheGoldenPicture) {
  const u32 back = GradientBackground(render);
  ASSERT_NE(back, 0u);
  const i32 textW = kTextW, textH = kTextH;
  TextRevealBuffer record{};
  record.width = textW;
  u32 length = 0;
  const u32 text = DrawMessage(render, record, &length);
  ASSERT_NE(text, 0u);

  // Ruby: its reading sits in the rows above the base, centred over it.
  const std::vector<u32> px = advtest::Pixels(text);
  ASSERT_FALSE(px.empty());
  const i32 pitch = static_cast<i32>(px.size() / static_cast<std::size_t>(textH));
  ASSERT_GE(g_currentGlyphRects.size(), 2u);
  const GlyphRect& b0 = g_currentGlyphRects[0];
  const GlyphRect& b1 = g_currentGlyphRects[1];
  const i32 rubyLine = kRubySize + 1;
  const Span reading = InkColumns(px, pitch, 0, textW, 0, kRubySize);
  const Span base = InkColumns(px, pitch, b0.left, b1.right, rubyLine + 2, rubyLine + kFontSize);
  ASSERT_LE(reading.first, reading.last) << "no ruby ink";
  ASSERT_LE(base.first, base.last) << "no base ink";
  EXPECT_LT(reading.last - reading.first, base.last - base.first) << "three small kana over two kanji";
  EXPECT_LE(std::abs((reading.first + reading.last) - (base.first + base.last)), 4)
      << "reading " << reading.first << ".." << reading.last << ", base " << base.first << ".." << base.last;
  // The coloured word keeps its colour exactly inside its strokes; the edge
  // colour shows around the white text.
  bool gold = false, edge = false, white = false;
  for (u32 p : px) {
    if ((p >> 24) != 255) continue;
    gold |= (p & 0xFFFFFF) == kGold;
    edge |= (p & 0xFFFFFF) == kEdgeColour;
    white |= (p & 0xFFFFFF) == kTextColour;
  }
  EXPECT_TRUE(gold);
  EXPECT_TRUE(edge);
  EXPECT_TRUE(white);
  // The larger character reaches lower than the line's 24-pixel glyphs.
  ASSERT_GE(g_currentGlyphRects.size(), 7u);
  const GlyphRect& dai = g_currentGlyphRects[6];
  EXPECT_GT(dai.bottom - dai.top, g_currentGlyphRects[5].bottom - g_currentGlyphRects[5].top);

  qel::Frame frame = qel::CaptureFrame();
  ASSERT_EQ(frame.width, kW);
  ASSERT_EQ(frame.height, kH);
  if (advtest::GoldenRewrite(frame, kGolden)) GTEST_SKIP() << "golden picture rewritten: " << kGolden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, kGolden, "message_actual.png"));
  QelSpriteRelease(render, text);
  QelSpriteRelease(render, back);
}

// The same message revealed line by line with the soft edge: a frame near
// the start, one half way and the end, which is the message drawn whole.
TEST_F(MessageGoldenTest, TheRevealMatchesItsGoldenPicturesAndEndsOnTheWholeMessage) {
  const u32 back = GradientBackground(render);
  ASSERT_NE(back, 0u);
  TextRevealBuffer reveal{};
  AdvTextRevealBufferAlloc(kTextW - 8, kTextH, kFontSize, kRubySize, reveal);
  u32 length = 0;
  const u32 text = DrawMessage(render, reveal, &length);
  ASSERT_NE(text, 0u);
  ASSERT_GT(length, 64u);
  ASSERT_EQ(AdvTextRevealCapture(text, reveal), 1u);

  struct Step {
    u32 position;
    const char* golden;
    const char* actual;
  };
  const Step steps[] = {
      {48, "reveal_start.png", "reveal_start_actual.png"},
      {length / 2, "reveal_middle.png", "reveal_middle_actual.png"},
      {length + 64, "message.png", "reveal_end_actual.png"},
  };
  bool rewritten = false;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.golden);
    ASSERT_EQ(AdvTextRevealApply(text, reveal, s.position), 1u);
    qel::Frame frame = qel::CaptureFrame();
    const fs::path golden = kGolden.parent_path() / s.golden;
    if (std::strcmp(s.golden, "message.png") != 0 && advtest::GoldenRewrite(frame, golden)) {
      rewritten = true;
      continue;
    }
    EXPECT_TRUE(advtest::FrameMatchesGolden(frame, golden, s.actual));
  }
  AdvTextRevealBufferFree(reveal);
  QelSpriteRelease(render, text);
  QelSpriteRelease(render, back);
  if (rewritten) GTEST_SKIP() << "golden pictures rewritten";
}

// ---- through a running game ----------------------------------------------

// Pixels of a rectangle of the frame that differ from the frame's clear
// colour (its top-left pixel, where nothing is drawn).
int InkIn(const qel::Frame& f, i32 left, i32 top, i32 right, i32 bottom) {
  const u8* clear = f.rgba.data();
  int ink = 0;
  for (i32 y = std::max(top, 0); y < std::min(bottom, f.height); ++y)
    for (i32 x = std::max(left, 0); x < std::min(right, f.width); ++x) {
      const u8* p = f.rgba.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
      ink += std::memcmp(p, clear, 3) != 0;
    }
  return ink;
}

TEST(MessageOnScreenTest, TheSpeakerAndTheBodyShowWhileTheMessageWaits) {
  if (!IpaFontsInstalled()) GTEST_SKIP() << "the IPA fonts are not installed";
  AdvClickLatchReset(g_advClickLatch, true);
  advtest::Sandbox box;
  // The assembler takes UTF-8 source and stores CP932.
  const std::string source =
      "text_init 28, 140, 560, 1000, 140, 140, 515, 12\n"
      "text 0x0FFFFFFF, \"アリス\", \"こんにちは。\", 0\n"
      "mov r0, 0\n"
      "mov user[r0], 1\n"
      "end\n";
  advtest::WriteGame(box, advtest::GameFiles::Assemble(source));
  advtest::HeadlessGame game(box);
  bool captured = false;
  u32 waitState = 0;
  i32 user0 = 0;
  u32 waitFrame = 0;
  int nameInk = 0, bodyInk = 0, elsewhere = 0;
  game.after = [&](GameTaskData& t, u32 frame) {
    // The first frame of the click wait, once the reveal is over.
    if (captured || (t.ctx.text.state & 0x2u) == 0) return;
    captured = true;
    waitFrame = frame;
    waitState = t.ctx.text.state;
    user0 = t.ctx.memory.UserMemory[0];
    const qel::Frame f = qel::CaptureFrame();
    // Name at (140, 515) in 28-pixel glyphs; the body at (140, 560).
    nameInk = InkIn(f, 140, 515, 140 + 3 * 28 + 8, 515 + 28 + 4);
    bodyInk = InkIn(f, 140, 560, 140 + 6 * 28 + 8, 560 + 28 + 4);
    // Above the name nothing is drawn.
    elsewhere = InkIn(f, 0, 0, f.width, 500);
  };
  game.Run(240);
  AdvClickLatchReset(g_advClickLatch, true);
  ASSERT_TRUE(captured) << "the message never waited for a click";
  EXPECT_EQ(waitState & 0xFFFF0000u, 0x10000u) << "a plain text";
  EXPECT_EQ(user0, 0) << "the script is held, frame " << waitFrame;
  EXPECT_GT(nameInk, 50);
  EXPECT_GT(bodyInk, 100);
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
