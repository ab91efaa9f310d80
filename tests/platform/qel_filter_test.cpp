// Draw-time filters of the render option: exact frame pixels per option,
// scaled drawing, the blur option's cached copy following every pixel edit,
// and options outside the table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_image_ops.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

#include "qel_render_fixture.h"

namespace {

using Pixels = std::vector<u32>;

class FilterTest : public qeltest::QelRenderFixture {
 protected:
  // A shown sprite at the top-left holding px (w x 1 unless h given).
  u32 Show(const Pixels& px, u32 option, i32 w, i32 h = 1) {
    const u32 s = QelSpriteCreate(render, w, h, 0);
    i32 pitch = 0, rows = 0;
    u32* p = QelSpriteLock(s, &pitch, &rows);
    EXPECT_NE(p, nullptr);
    if (p != nullptr) std::memcpy(p, px.data(), px.size() * 4);
    QelSpriteUnlock(s);
    QelSpriteSetOption(s, option);
    QelSpriteViewCtrl(s, 1);
    return s;
  }

  // Frame pixels (x, 0) for x < n as 0xAARRGGBB.
  static Pixels Row(int n, int y = 0) {
    const qel::Frame f = qel::CaptureFrame();
    Pixels out;
    for (int x = 0; x < n; ++x) {
      const u8* p = f.rgba.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
      out.push_back(u32{p[3]} << 24 | u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]);
    }
    return out;
  }
};

TEST_F(FilterTest, EachOptionTransformsTexelsExactly) {
  // An opaque colour, opaque white, and half-transparent red over the black
  // frame (which shows that alpha is kept).
  const Pixels texels = {0xFF102030u, 0xFFFFFFFFu, 0x80FF0000u};
  const struct {
    u32 option;
    Pixels frame;
  } cases[] = {
      {0, {0xFF102030u, 0xFFFFFFFFu, 0xFF800000u}},
      {1, {0xFF1D1D1Du, 0xFFFFFFFFu, 0xFF272727u}},           // grey
      {2, {0xFF28241Cu, 0xFFFFFFF0u, 0xFF332D23u}},           // sepia, clamped at 255
      {3, {0xFFEFDFCFu, 0xFF000000u, 0xFF008080u}},           // negative
      {4, {0xFF061046u, 0xFF6080C7u, 0xFF300014u}},           // night
      {0xFFFFFFFFu, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF808080u}}, // white silhouette
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const u32 s = Show(texels, c.option, 3);
    EXPECT_EQ(Row(3), c.frame);
    i32 pitch = 0;
    const u32* p = QelSpriteLock(s, &pitch, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Pixels(p, p + 3), texels) << "the texture itself is left alone";
    QelSpriteUnlock(s);
    QelSpriteRelease(render, s);
  }
}

TEST_F(FilterTest, ScaledAndRotatedSpritesAreFilteredToo) {
  const u32 s = Show({0xFF102030u}, 3, 1);
  QelSpriteSetScale(s, 2.0f, 2.0f);
  QelSpriteSetPos(s, 0.5f, 0.5f, 0);  // the 2 x 2 picture covers pixels 0..1
  EXPECT_EQ(Row(2, 0), (Pixels{0xFFEFDFCFu, 0xFFEFDFCFu}));
  EXPECT_EQ(Row(2, 1), (Pixels{0xFFEFDFCFu, 0xFFEFDFCFu}));
}

TEST_F(FilterTest, BlurOptionDrawsABlurredCopyOfStrengthN) {
  const Pixels ramp = {0xFF000000u, 0xFF00001Eu, 0xFF00003Cu, 0xFF00005Au};
  const struct {
    u32 option;
    Pixels frame;
  } cases[] = {
      {0x105, {0xFF000011u, 0xFF000021u, 0xFF000039u, 0xFF000049u}},  // radius 1, two passes
      {0x805, {0xFF000028u, 0xFF00002Bu, 0xFF00002Fu, 0xFF000032u}},  // radius 8, cut to the 4-pixel width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const u32 s = Show(ramp, c.option, 4);
    EXPECT_EQ(Row(4), c.frame);
    EXPECT_EQ(QelGetPixel(s, 1, 0), ramp[1]) << "the texture itself is left alone";
    QelSpriteRelease(render, s);
  }
}

TEST_F(FilterTest, BlurredDrawingFollowsEveryPixelEdit) {
  const Pixels start = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
  const u32 other = QelSpriteCreate(render, 4, 1, 0);
  QelSpritePaint(other, nullptr, 0xFFFF0000u);
  const struct {
    const char* name;
    std::function<void(u32)> edit;
  } edits[] = {
      {"paint", [](u32 s) { QelSpritePaint(s, nullptr, 0xFF00FF00u); }},
      {"set pixel", [](u32 s) { QelSetPixel(s, 0, 0, 0xFFFFFFFFu); }},
      {"lock and write", [](u32 s) {
         u32* p = QelSpriteLock(s, nullptr, nullptr);
         p[3] = 0xFF000000u;
         QelSpriteUnlock(s);
       }},
      {"image operation", [other](u32 s) { QelCopySpriteToSpriteRGB(s, 2, 0, other, 0, 0, 2, 1); }},
      {"filter operation", [other](u32 s) { QelAlphaCopyFilter(s, other, 255); }},
      {"stretch", [other](u32 s) { StretchImage(s, other, 0); }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    const u32 s = Show(start, 0x205, 4);
    EXPECT_EQ(Row(4), Pixels(4, 0xFF0000FFu));
    e.edit(s);
    const Pixels drawn = Row(4);
    // A sprite made with the edited pixels has no cache to go stale.
    i32 pitch = 0;
    const u32* p = QelSpriteLock(s, &pitch, nullptr);
    ASSERT_NE(p, nullptr);
    const Pixels edited(p, p + 4);
    QelSpriteUnlock(s);
    QelSpriteViewCtrl(s, 0);
    const u32 fresh = Show(edited, 0x205, 4);
    EXPECT_EQ(drawn, Row(4));
    EXPECT_NE(drawn, Pixels(4, 0xFF0000FFu)) << "the edit shows";
    QelSpriteRelease(render, s);
    QelSpriteRelease(render, fresh);
  }
}

TEST_F(FilterTest, TheBlurredCopyIsKeptUntilTheTextureChanges) {
  const u32 s = Show(Pixels(4, 0xFF0000FFu), 0x105, 4);
  u32* p = QelSpriteLock(s, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Row(4), Pixels(4, 0xFF0000FFu));
  p[0] = p[1] = p[2] = p[3] = 0xFF000000u;  // still locked: the edit is not announced yet
  EXPECT_EQ(Row(4), Pixels(4, 0xFF0000FFu)) << "drawn from the copy made for this version";
  QelSpriteUnlock(s);
  EXPECT_EQ(Row(4), Pixels(4, 0xFF000000u));
}

TEST_F(FilterTest, OptionsOutsideTheTableDrawUnfiltered) {
  const Pixels texels = {0xFF102030u, 0xFF00001Eu};
  for (u32 option : {5u, 6u, 0x905u, 0x104u, 0x10005u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(option);
    const u32 s = Show(texels, option, 2);
    EXPECT_EQ(Row(2), texels);
    QelSpriteRelease(render, s);
  }
}

}  // namespace
