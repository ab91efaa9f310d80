// Layer texts are redrawn after a load in their own font; the font state the
// game had before is left as it was.
#include <gtest/gtest.h>

#include "graphics/layer_record.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel_render_fixture.h"
#include "support/qel_readback.h"
#include "text/text_window.h"

namespace {

// Draws a layer text record into a sprite with the box font, reads single pixels back, and then
// checks the global font settings against those set before the call. The box font gives each glyph
// a known extent, so one pixel can prove position, size or colour. SetUp and TearDown reset the
// font state on both sides of a test, since it is shared beyond the fixture.
class LayerTextDrawTest : public qeltest::QelRenderFixture {
 protected:
  void SetUp() override {
    QelRenderFixture::SetUp();
    qel::FontReset();
    qel::FontUseBoxFont(true);
  }
  void TearDown() override {
    qel::FontUseBoxFont(false);
    qel::FontReset();
    QelRenderFixture::TearDown();
  }
};

TEST_F(LayerTextDrawTest, DrawsInTheTextsFontAndPutsTheFontBack) {
  const u32 sprite = QelSpriteCreate(render, 64, 32, 0);
  ASSERT_NE(sprite, 0u);
  // Type, size and colours differ from the record's, so a setting left behind by the draw would
  // show in the checks at the end.
  QelFontSetType(1);
  QelFontSetEffect(0);
  QelFontSetFontSize(30);
  QelFontSetColor(0x00112233, 0x00445566);

  LayerExText t{};
  t.one = 1;
  t.fontType = 0;
  t.fontEffect = 0;
  t.fontSize = 16;
  t.colourGet = 0x00FF0000;
  t.colourSet = 0x00000000;
  t.x = 4;
  t.y = 2;
  t.text = "AB";
  ASSERT_TRUE(AdvLayerTextDraw(sprite, t));

  const std::vector<u32> px = advtest::Pixels(sprite);
  // Two half-width boxes of 8 x 16 from (4, 2), in the text's red.
  EXPECT_EQ(px[3 * 64 + 5] & 0x00FFFFFF, 0x00FF0000u);
  // The first box covers columns 4 to 11 and the second 12 to 19, so column 18 is met by the
  // second letter alone.
  EXPECT_EQ(px[3 * 64 + 18] >> 24, 0xFFu);
  EXPECT_EQ(px[0], 0u) << "nothing outside the text";
  // Row 20 lies below the text's last row, 2 + 16 - 1 = 17, but inside a 30-pixel glyph.
  EXPECT_EQ(px[20 * 64 + 5], 0u) << "16 pixels tall, not the game's 30";

  u32 text = 0, edge = 0;
  QelFontGetColor(&text, &edge);
  EXPECT_EQ(QelFontGetType(), 1u);
  EXPECT_EQ(QelFontGetFontSize(), 30u);
  EXPECT_EQ(text, 0x00112233u);
  EXPECT_EQ(edge, 0x00445566u);
  QelSpriteRelease(render, sprite);
}

TEST_F(LayerTextDrawTest, WithoutASpriteItIsLoggedAndNothingIsDrawn) {
  LayerExText t{};
  t.text = "A";
  EXPECT_FALSE(AdvLayerTextDraw(0, t));
  EXPECT_EQ(advtest::LinesWith(0, "error hSprite or lpImage = nullptr"), 1);
}

}  // namespace
