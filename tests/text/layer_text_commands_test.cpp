// Speaker faces and texts on layers: a face's place, depth and visibility
// with the text window; face slots that are out of range or never bound;
// sp_text on an empty layer, on a picture and while fast-forwarding, and how
// each comes back after a load; draw_text that does not; the text size.
#include <filesystem>

#include "core/save_buffer.h"
#include "graphics/graphics_hooks.h"
#include "graphics/layer_command_fixture.h"
#include "graphics/layer_save_round_trip.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "support/golden.h"
#include "text/text_window.h"

namespace {

namespace fs = std::filesystem;
using layertest::kNone;
using layertest::RangeLine;

// Runs layer commands with the text side hooked in and a font of plain boxes. At size 24 a
// character is a filled box 12 wide and 24 high, so a test can work out how many texels a text
// lights.
class LayerTextTest : public layertest::LayerCommandFixture {
 protected:
  void SetUp() override {
    LayerCommandFixture::SetUp();
    // A failed ASSERT in the base returns from the base's SetUp alone, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    // The hook table is global: it is kept here and put back in TearDown, or later tests would run
    // with these functions in it.
    savedHooks = g_graphicsHooks;
    // The first hook lets a face follow the text window, the second draws the kept texts when a
    // load rebuilds a layer.
    g_graphicsHooks.textWindowShownIs = AdvTextWindowShownIs;
    g_graphicsHooks.layerTextDraw = AdvLayerTextDraw;
    qel::FontReset();
    qel::FontUseBoxFont(true);
    QelFontSetFontSize(24);
    QelFontSetEffect(0);
    QelFontSetColor(0x00FFFFFF, 0);
  }
  void TearDown() override {
    // Undone here as well, in case a test stopped at an ASSERT with fast-forwarding still on.
    ctx->flags.sceneSkip = 0;
    qel::FontUseBoxFont(false);
    qel::FontReset();
    if (ctx->save.saveBuffer != nullptr) AdvSaveBuffersFree(*ctx);
    g_graphicsHooks = savedHooks;
    LayerCommandFixture::TearDown();
  }

  u32 Cmd(const char* name, std::initializer_list<i64> args = {}) { return Call(advtest::CommandFor(name), args); }
  void Picture(u32 layer, u32 argb) {
    char name[16];
    // The picture's name is its colour, # and eight hex digits: nine characters and a NUL, inside
    // the 16 bytes.
    std::snprintf(name, sizeof name, "#%08X", argb);
    ASSERT_EQ(Cmd("sp_set_ex", {Str(15, name), layer, 0, 0, 0}), 1u) << Lines(0);
    // Runs the queued show at once, so the test goes on with the picture in place.
    AdvDrawQueueFlush(*ctx);
  }
  // The sprite's texels, row by row.
  static std::vector<u32> Pixels(u32 sprite) {
    i32 pitch = 0, rows = 0;
    const u32* px = QelSpriteLock(sprite, &pitch, &rows);
    std::vector<u32> out;
    // pitch counts texels here, not bytes, as it is multiplied by rows for a range of u32. A
    // sprite that can't be locked gives an empty vector.
    if (px != nullptr) out.assign(px, px + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }
  static std::size_t Lit(const std::vector<u32>& px) {
    return static_cast<std::size_t>(std::count_if(px.begin(), px.end(), [](u32 p) { return (p >> 24) != 0; }));
  }
  void WindowShow(u32 show) { AdvTextWindowShow(*ctx, ctx->text, show); }

  GraphicsHooks savedHooks;
};

// ---- faces -------------------------------------------------------------------

TEST_F(LayerTextTest, FaceStandsOnItsAnchorInFrontOfTheLayersDepth) {
  Png("FACE_A", 300, 600, 0xFFFF8040);
  ASSERT_EQ(Cmd("face_init", {0, 60, 640, 720, 2}), 1u);
  // Depth comes in steps of 134: 2 gives -2 * 134 = -268. The sprite's priority below is the
  // layer's less this offset, so it goes up by 268.
  EXPECT_EQ(ctx->faces[0].priorityOffset, -268);
  EXPECT_TRUE(HasLine(10, "face_init  0, 60, 640, 720, 2")) << Lines(10);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_a"), 0, 0, 0}), 1u) << Lines(0);
  const GraphicSlot* slot = SlotOf(60);
  ASSERT_NE(slot, nullptr);
  // The anchor is the middle of the picture's bottom edge: 640 - 300 / 2 = 490 and 720 - 600 =
  // 120.
  EXPECT_EQ(slot->pos[0], 490);
  EXPECT_EQ(slot->pos[1], 120);
  EXPECT_FLOAT_EQ(slot->fpos[1], 120.0f);
  EXPECT_EQ(Info(slot->sprite).priority, AdvLayerPriority(*ctx, 60) + 268);
  EXPECT_TRUE(HasLine(10, "face_set  FACE_A, 0, 0, 0")) << Lines(10);
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueShowFace, 60, 0}}));

  ASSERT_EQ(Cmd("face_set", {Str(1, "face_a"), 0, 5, -7}), 1u);
  EXPECT_EQ(SlotOf(60)->pos[0], 495) << "the offsets move it from the anchor";
  EXPECT_EQ(SlotOf(60)->pos[1], 113);
}

TEST_F(LayerTextTest, FaceIsShownOnlyWithTheTextWindow) {
  Png("FACE_B", 40, 60, 0xFF00FF00);
  ASSERT_EQ(Cmd("face_init", {3, 61, 100, 200, 0}), 1u);
  // Hidden before the face is set, so the flush has to look at the window's state and not just
  // show the sprite.
  WindowShow(0);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_b"), 3, 0, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  const u32 sprite = SpriteOf(61);
  EXPECT_FALSE(Shown(sprite)) << "the window is hidden at run";
  WindowShow(1);
  EXPECT_TRUE(Shown(sprite));
  WindowShow(0);
  EXPECT_FALSE(Shown(sprite));
  WindowShow(1);
  // Sets the face again with the window up, for the other outcome at the flush. The sprite is
  // looked up anew below, since its handle may have changed.
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_b"), 3, 0, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_TRUE(Shown(SpriteOf(61))) << "the window is shown at run";
}

TEST_F(LayerTextTest, FaceWithoutAnAnchorKeepsThePicturesPosition) {
  PgdAt("FACE_C", 30, 30, 0xFF0000FF, 77, 33);
  ASSERT_EQ(Cmd("face_init", {1, 62, -1, -1, 0}), 1u);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_c"), 1, 3, 4}), 1u) << Lines(0);
  // With -1 for both anchors the base is the picture's own 77, 33: 77 + 3 = 80 and 33 + 4 = 37.
  EXPECT_EQ(SlotOf(62)->pos[0], 80);
  EXPECT_EQ(SlotOf(62)->pos[1], 37);
}

TEST_F(LayerTextTest, FaceClearsAtOnceAndNoPictureClearsToo) {
  Png("FACE_D", 20, 20, 0xFFFFFFFF);
  ASSERT_EQ(Cmd("face_init", {2, 63, 100, 100, 0}), 1u);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_d"), 2, 0, 0}), 1u);
  // Kept from before the clear: once the slot is gone, SpriteOf can't give this handle any more.
  const u32 first = SpriteOf(63);
  ASSERT_EQ(Cmd("face_cls", {2}), 1u);
  EXPECT_EQ(SlotOf(63), nullptr);
  EXPECT_FALSE(qel::SpriteAlive(first)) << "released now, not at the next run";
  EXPECT_TRUE(HasLine(10, "face_cls  2")) << Lines(10);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_d"), 2, 0, 0}), 1u);
  ASSERT_EQ(Cmd("face_set", {kNone, 2, 0, 0}), 1u);
  EXPECT_EQ(SlotOf(63), nullptr);
  // The layer is already empty here, so this shows that a failed load leaves no half-made slot.
  EXPECT_EQ(Cmd("face_set", {Str(1, "missing_face"), 2, 0, 0}), 0u) << "a picture that does not load";
  EXPECT_EQ(SlotOf(63), nullptr);
}

TEST_F(LayerTextTest, FaceSlotsOutOfRangeOrNeverBoundAreRefused) {
  Png("FACE_E", 20, 20, 0xFFFFFFFF);
  // Layer 0 carries a picture so that a bad face number falling back to it would show.
  Picture(0, 0xFF808080);
  const LayerRecord before = L(0);
  // 8 is the first number past the slots. Slot 4 is in range but unbound, so it is refused for its
  // layer: the line names -1 and not 4.
  const struct {
    i64 face;
    i32 named;  // the number the error line names
  } cases[] = {{8, 8}, {-1, -1}, {INT32_MAX, INT32_MAX}, {4, -1} /* never bound: its layer is -1 */};
  for (const auto& c : cases) {
    qel::LogClear();
    EXPECT_EQ(Cmd("face_set", {Str(1, "face_e"), c.face, 0, 0}), 0u) << c.face;
    EXPECT_TRUE(HasLine(0, RangeLine(c.named))) << Lines(0);
    qel::LogClear();
    EXPECT_EQ(Cmd("face_cls", {c.face}), 0u) << c.face;
    EXPECT_TRUE(HasLine(0, RangeLine(c.named))) << Lines(0);
  }
  EXPECT_EQ(L(0).slot, before.slot);
  EXPECT_EQ(L(0).flags, before.flags);
  EXPECT_EQ(LiveSprites(), 1u) << "nothing was loaded";
  for (const i64 face : {8, -1}) EXPECT_EQ(Cmd("face_init", {face, 10, 0, 0, 0}), 0u);
  // The slot is good and the layer isn't, so the layer is the number the line names.
  EXPECT_EQ(Cmd("face_init", {0, 128, 0, 0, 0}), 0u);
  EXPECT_TRUE(HasLine(0, RangeLine(128)));
  EXPECT_EQ(ctx->faces[0].layer, -1) << "a refused binding leaves the slot unbound";
}

TEST_F(LayerTextTest, FacesComeBackFromALoad) {
  Png("FACE_F", 20, 30, 0xFFFFFFFF);
  ASSERT_EQ(Cmd("face_init", {5, 40, 100, 200, 1}), 1u);
  ASSERT_EQ(Cmd("face_set", {Str(1, "face_f"), 5, 0, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  layertest::LayerSaveRoundTrip(*ctx);
  EXPECT_EQ(ctx->faces[5].layer, 40);
  EXPECT_EQ(ctx->faces[5].priorityOffset, -134);
  ASSERT_NE(SpriteOf(40), 0u);
  // 100 - 20 / 2 = 90, the same place the anchor gave before the save.
  EXPECT_EQ(SlotOf(40)->pos[0], 90);
  EXPECT_FALSE(Shown(SpriteOf(40))) << "the window is hidden";
  // Needs the slot's binding back from the load; an unbound slot would be refused.
  ASSERT_EQ(Cmd("face_cls", {5}), 1u);
  EXPECT_EQ(SlotOf(40), nullptr);
}

// ---- sp_text ------------------------------------------------------------------

TEST_F(LayerTextTest, TextOnAnEmptyLayerMakesATextSpriteThatALoadRebuilds) {
  ASSERT_EQ(Cmd("sp_text", {20, Str(2, "abcd"), 30, 40, 5}), 1u) << Lines(0);
  const GraphicSlot* slot = SlotOf(20);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->pos[0], 30);
  EXPECT_EQ(slot->pos[1], 40);
  EXPECT_EQ(slot->pos[2], 5);
  EXPECT_EQ(slot->picture, 0x10000000u);
  EXPECT_STREQ(slot->name, "#00000000");
  EXPECT_EQ(Info(slot->sprite).priority, AdvLayerPriority(*ctx, 20));
  ASSERT_EQ(L(20).texts->size(), 1u);
  // The position went to the slot, so the text sits at 0 within its own sprite; adding it here too
  // would move the text twice.
  EXPECT_EQ((*L(20).texts)[0].x, 0);
  EXPECT_EQ((*L(20).texts)[0].fontSize, 24u);
  EXPECT_EQ((*L(20).texts)[0].text, "abcd");
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueShowText, 20, 0}}));
  EXPECT_TRUE(HasLine(10, "sp_text  20, abcd, 30, 40, 5")) << Lines(10);
  AdvDrawQueueFlush(*ctx);
  const std::vector<u32> before = Pixels(SpriteOf(20));
  EXPECT_GT(Lit(before), 0u);

  QelFontSetFontSize(10);  // the load draws in the text's own font
  layertest::LayerSaveRoundTrip(*ctx);
  ASSERT_NE(SpriteOf(20), 0u);
  EXPECT_EQ(Pixels(SpriteOf(20)), before);
  EXPECT_EQ(SlotOf(20)->pos[0], 30);
}

TEST_F(LayerTextTest, TextOnAPictureComesBackAndDrawTextDoesNot) {
  // A fully transparent picture lights no texel of its own, so what Lit counts is text.
  Picture(21, 0x00000000);
  ASSERT_EQ(Cmd("sp_text", {21, Str(2, "xy"), 10, 12, 0}), 1u) << Lines(0);
  // Taken between the two commands: this is the state the load has to bring back.
  const std::vector<u32> withText = Pixels(SpriteOf(21));
  ASSERT_GT(Lit(withText), 0u);
  // Placed at 200, 100, clear of the first text, so its boxes add to the count rather than cover
  // it.
  ASSERT_EQ(Cmd("draw_text", {21, Str(3, "zz"), 200, 100, 9}), 1u);
  EXPECT_GT(Lit(Pixels(SpriteOf(21))), Lit(withText)) << "draw_text drew";
  EXPECT_EQ(L(21).texts->size(), 1u) << "and kept nothing";
  layertest::LayerSaveRoundTrip(*ctx);
  EXPECT_EQ(Pixels(SpriteOf(21)), withText) << "the sp_text is back, the draw_text is not";
}

TEST_F(LayerTextTest, TextWhileFastForwardingIsDrawnByTheLoad) {
  Picture(22, 0x00000000);
  ctx->flags.sceneSkip = 1;
  ASSERT_EQ(Cmd("sp_text", {22, Str(2, "skip"), 0, 0, 0}), 1u);
  // Switched off ahead of the load, which then has to draw the text from the layer's list.
  ctx->flags.sceneSkip = 0;
  EXPECT_EQ(Lit(Pixels(SpriteOf(22))), 0u) << "nothing drawn while fast-forwarding";
  EXPECT_EQ(L(22).texts->size(), 1u);
  layertest::LayerSaveRoundTrip(*ctx);
  EXPECT_EQ(Lit(Pixels(SpriteOf(22))), static_cast<std::size_t>(4 * 12 * 24)) << "four 12 x 24 boxes";
}

TEST_F(LayerTextTest, TextOnOtherObjectsIsDrawnOnceOrRefused) {
  GraphicSlot* system = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::System, 3);
  ASSERT_NE(system, nullptr);
  // 64 by 32 has room for three boxes, 36 by 24 together, so none is cut off and the count is 3 *
  // 12 * 24 = 864.
  system->sprite = QelSpriteCreate(0, 64, 32, 0);
  // The top byte of the number picks the kind of object and the rest its index: 0x01000003 is
  // system sprite 3, 0x02000005 below is button 5.
  ASSERT_EQ(Cmd("sp_text", {0x01000003, Str(2, "sys"), 0, 0, 0}), 1u) << Lines(0);
  EXPECT_EQ(Lit(Pixels(system->sprite)), static_cast<std::size_t>(3 * 12 * 24)) << "drawn into the system sprite";
  qel::LogClear();
  EXPECT_EQ(Cmd("sp_text", {0x05000000, Str(2, "bad"), 0, 0, 0}), 0u) << "does not decode";
  EXPECT_TRUE(HasLine(0, "sp_text create error[bad]")) << Lines(0);
  qel::LogClear();
  EXPECT_EQ(Cmd("sp_text", {0x02000005, Str(2, "none"), 0, 0, 0}), 0u) << "a button without a sprite";
  EXPECT_TRUE(HasLine(0, "sp_text create error[none]")) << Lines(0);
  EXPECT_EQ(Cmd("sp_text", {-5, Str(2, "neg"), 0, 0, 0}), 0u);
  for (const LayerRecord& r : ctx->layers) EXPECT_TRUE(r.texts == nullptr || r.texts->empty()) << "nothing kept";
  AdvGraphicSlotRelease(system);
}

TEST_F(LayerTextTest, TextsLongerThanTheFetchAreCut) {
  const std::string longText(2000, 'a');
  ASSERT_EQ(Cmd("sp_text", {24, Str(2, longText), 0, 0, 0}), 1u);
  ASSERT_EQ(L(24).texts->size(), 1u);
  EXPECT_EQ((*L(24).texts)[0].text.size(), kLayerTextMax);
}

TEST_F(LayerTextTest, ManyTextsOnOneLayerAreKeptAndWarnedAbout) {
  Picture(25, 0x00000000);
  // 1000 is a mark for the warning and not a limit, so one text more is still kept.
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(Cmd("sp_text", {25, Str(2, "1"), 0, 0, 0}), 1u);
  EXPECT_EQ(L(25).texts->size(), 1001u);
  int warnings = 0;
  for (const std::string& line : qel::LogLines(0)) warnings += line.find("holds 1000 texts") != std::string::npos;
  EXPECT_EQ(warnings, 1) << "warned once, as the count passes the mark";
}

TEST_F(LayerTextTest, TextSizeIsHeightOverWidth) {
  // A character is half the font size wide: 10 * 12 = 120 at size 24 and 2 * 20 = 40 at size 40.
  // An empty text has no width but keeps the line height.
  const struct {
    const char* text;
    u32 size;
    i32 w, h;
  } cases[] = {{"aaaaaaaaaa", 24, 120, 24}, {"", 24, 0, 24}, {"ab", 40, 40, 40}};
  for (const auto& c : cases) {
    QelFontSetFontSize(c.size);
    i32 w = 0, h = 0;
    // The font is asked first, so a failure here points to the measuring and one below to the
    // packing.
    QelFontGetSize(c.text, &w, &h);
    ASSERT_EQ(w, c.w) << c.text;
    ASSERT_EQ(h, c.h) << c.text;
    ASSERT_EQ(Cmd("sp_text_get_size", {Str(4, c.text)}), 1u);
    // Height goes into the upper 16 bits and width into the lower: 24 and 120 give 0x00180078.
    // With a width below 65536 the two share no bit, so ^ acts as |.
    EXPECT_EQ(Result(), (c.h << 16) ^ c.w) << c.text;
  }
  QelFontSetFontSize(24);
  ASSERT_EQ(Cmd("sp_text_get_size", {Str(4, "aaaaaaaaaa")}), 1u);
  EXPECT_TRUE(HasLine(10, "sp_text_get_size  aaaaaaaaaa, (w=120 [00000078], h=24 [00000018]) / ret=&H00180078"))
      << Lines(10);
  ASSERT_EQ(Cmd("sp_nop", {1, 2}), 1u);
}

TEST_F(LayerTextTest, TextLayerAfterALoadMatchesTheGoldenFrame) {
  Picture(0, 0xFF204060);
  ASSERT_EQ(Cmd("sp_text", {30, Str(2, "Title"), 200, 100, 0}), 1u);
  // The second text gets a colour and an effect of its own; the first was made with white and
  // effect 0.
  QelFontSetColor(0x00FFD000, 0);
  QelFontSetEffect(1);
  ASSERT_EQ(Cmd("sp_text", {0, Str(2, "on the picture"), 40, 300, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  // Changed once more, so that texts drawn in the current colour and not in their own would come
  // out wrong in the picture.
  QelFontSetColor(0, 0);
  layertest::LayerSaveRoundTrip(*ctx);
  AdvGraphicSlotSyncAll(*ctx);
  const qel::Frame frame = qel::CaptureFrame();
  const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / "layer_text_load.png";
  // A picture just rewritten from this frame would match itself, so the test is skipped rather
  // than passed.
  if (advtest::GoldenRewrite(frame, golden)) GTEST_SKIP() << "golden picture rewritten: " << golden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, golden, "layer_text_load_actual.png"));
}

}  // namespace
