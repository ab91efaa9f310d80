// The button commands that make a button from a layer, place, clip and fade
// buttons, read their placement back and attach child buttons, called
// directly; and the argument checks of every button getter and placer.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "graphics/graphic_slots.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_texture.h"
#include "ui/button_fixture.h"
#include "ui/button_save.h"

namespace {

using buttontest::ButtonFixture;
using buttontest::kNone;
using buttontest::LabelOffset;

constexpr i32 kUntouched = 0x5A5A;  // a result register no command wrote

class ButtonPlaceTest : public ButtonFixture {
 protected:
  // Groups 0 and 1 are both set up because the child tests use the second one. The log is cleared
  // last, so the tests that expect an exact list of lines do not see those of the set-up.
  void SetUp() override {
    ButtonFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
    ASSERT_EQ(Call("btn_init", {1, kNone, kNone}), 1u);
    ctx->memory.resultIndex = 3;
    Result() = kUntouched;
    qel::LogClear();
  }
  // A reference looked up through resultIndex on each call, so it can be used both to plant a
  // value and to read what a command left.
  i32& Result() { return ctx->memory.registers[ctx->memory.resultIndex]; }
  i32* Temp() { return ctx->memory.TempMemory; }
  u32 Queued() { return QelListGetDataCount(ctx->callList, kCallListDrawQueue); }
  // Which TempMemory words hold something other than 0.
  std::vector<i32> Written() {
    // Finds words by value: TempMemory has to start out as zeros, and a command that wrote a 0
    // would go unnoticed. The tests therefore use placements that give non-zero words.
    std::vector<i32> out;
    for (i32 i = 0; i < static_cast<i32>(kTempMemoryWords); ++i)
      if (Temp()[i] != 0) out.push_back(i);
    return out;
  }
};

// ---- argument checks --------------------------------------------------------------

struct CheckCase {
  const char* name;
  const char* command;
  std::vector<i64> args;
  // What the handler returns, which is separate from the result register: btn_is_lock with group
  // 16 returns 1 and leaves -1 in the register.
  u32 handler;
  const char* line;  // the one line on channel 0
  i32 result;        // the result register afterwards
};

// Arguments in pop order.  The signed check returns 1, the unsigned one 0.
const CheckCase kCheckCases[] = {
    {"BltGroup16", "btn_blt", {16, 0, 0, 1, 2, 3, 0, 0, 0, 8, 8}, 0, "btn group over error : 16", kUntouched},
    {"BltNumber128", "btn_blt", {0, 128, 0, 1, 2, 3, 0, 0, 0, 8, 8}, 0, "btn count over error : 128", kUntouched},
    {"BltNumberMinus1", "btn_blt", {0, -1, 0, 1, 2, 3, 0, 0, 0, 8, 8}, 0, "btn count over error : -1", kUntouched},
    {"SetPosGroup16", "btn_set_pos", {16, 0, 5, 6}, 1, "btn_set_pos  16, 0 over ID", kUntouched},
    {"SetPosNumber128", "btn_set_pos", {0, 128, 5, 6}, 1, "btn_set_pos  0, 128 over NO", kUntouched},
    {"SetPosNumberMinus1", "btn_set_pos", {0, -1, 5, 6}, 1, "btn_set_pos  0, -1 over NO", kUntouched},
    {"SetRectGroupMinus1", "btn_set_rect", {-1, 0, 4, 4, 0, 0}, 1, "btn_set_rect  -1, 0 over ID", kUntouched},
    {"SetRectNumber128", "btn_set_rect", {0, 128, 4, 4, 0, 0}, 1, "btn_set_rect  0, 128 over NO", kUntouched},
    {"SetAlphaGroup16", "btn_set_alpha", {16, 0, 9}, 1, "btn_set_alpha  16, 0, 9 over ID", kUntouched},
    {"SetAlphaNumber128", "btn_set_alpha", {0, 128, 9}, 1, "btn_set_alpha  0, 128, 9 over ID", kUntouched},
    {"SetAlphaNumberMinus1", "btn_set_alpha", {0, -1, 9}, 1, "btn_set_alpha  0, -1, 9 over ID", kUntouched},
    {"GetAlphaGroup16", "btn_get_alpha", {16, 0}, 0, "btn group over error : 16", kUntouched},
    {"GetAlphaNumber128", "btn_get_alpha", {0, 128}, 0, "btn count over error : 128", kUntouched},
    {"GetAlphaNumberMinus1", "btn_get_alpha", {0, -1}, 0, "btn count over error : -1", kUntouched},
    {"GetPosGroup16", "btn_get_pos", {16, 0, 1, 2}, 1, "btn_get_pos  16, 0, over ID", kUntouched},
    {"GetPosNumber128", "btn_get_pos", {0, 128, 1, 2}, 1, "btn_get_pos  0, 128 over ID", kUntouched},
    {"GetPosNumberMinus1", "btn_get_pos", {0, -1, 1, 2}, 1, "btn_get_pos  0, -1 over ID", kUntouched},
    {"GetWhGroup16", "btn_get_wh", {16, 0, 1}, 1, "btn_get_wh  16, 0, over ID", 0},
    {"GetWhNumber128", "btn_get_wh", {0, 128, 1}, 1, "btn_set_wh  0, 128 over ID", 0},
    {"GetWhNumberMinus1", "btn_get_wh", {0, -1, 1}, 1, "btn_set_wh  0, -1 over ID", 0},
    {"ChildGroup16",
     "btn_set_child",
     {16, 0, 1, 0, 0},
     1,
     "btn_set_child  ArgumentOutOfRange Error: grp=16 parent=0 child=1",
     kUntouched},
    {"ChildParent128",
     "btn_set_child",
     {0, 128, 1, 0, 0},
     1,
     "btn_set_child  ArgumentOutOfRange Error: grp=0 parent=128 child=1",
     kUntouched},
    {"ChildParentMinus2",
     "btn_set_child",
     {0, -2, 1, 0, 0},
     1,
     "btn_set_child  ArgumentOutOfRange Error: grp=0 parent=-2 child=1",
     kUntouched},
    {"ChildChild128",
     "btn_set_child",
     {0, 0, 128, 0, 0},
     1,
     "btn_set_child  ArgumentOutOfRange Error: grp=0 parent=0 child=128",
     kUntouched},
    {"ChildChildMinus1",
     "btn_set_child",
     {0, -1, -1, 0, 0},
     1,
     "btn_set_child  ArgumentOutOfRange Error: grp=0 parent=-1 child=-1",
     kUntouched},
    {"IsLockGroup16", "btn_is_lock", {16}, 1, "btn_is_lock  16 over ID", -1},
    {"IsLockGroupMinus1", "btn_is_lock", {-1}, 1, "btn_is_lock  -1 over ID", -1},
    {"IsProcessingGroup16", "btn_is_processing", {16}, 0, "***btn_is_processing group 16 error", 0},
    {"IsProcessingGroupMinus2", "btn_is_processing", {-2}, 0, "***btn_is_processing group -2 error", 0},
    {"OnmouseClearGroup16", "btn_onmouse_clear", {16}, 1, "*** btn_onmouse_clear 16 over ID", kUntouched},
    {"OnmouseClearGroupMinus1", "btn_onmouse_clear", {-1}, 1, "*** btn_onmouse_clear -1 over ID", kUntouched},
    {"GetPushGroup16", "btn_get_push", {16}, 1, "btn_get_push 16", -1},
    {"GetPushGroupMinus1", "btn_get_push", {-1}, 1, "btn_get_push -1", -1},
    {"GetOnmouseGroup16", "btn_get_onmouse", {16}, 1, "***btn_get_onmouse 16 over ID", -1},
    {"GetOffmouseGroupMinus1", "btn_get_offmouse", {-1}, 1, "***btn_get_offmouse -1", -1},
    {"OnCheckGroup16", "btn_on_check", {16, 0}, 0, "btn group over error : 16", kUntouched},
    {"OnCheckNumber128", "btn_on_check", {0, 128}, 0, "btn count over error : 128", kUntouched},
    {"OnCheckNumberMinus1", "btn_on_check", {0, -1}, 0, "btn count over error : -1", kUntouched},
    {"OnmouseNoGroup16", "btn_get_onmouse_btn_no", {16}, 1, "btn_get_onmouse_btn_no 16", -1},
    {"OnmouseNoGroupMinus1", "btn_get_onmouse_btn_no", {-1}, 1, "btn_get_onmouse_btn_no -1", -1},
};

class ButtonPlaceCheckTest : public ButtonPlaceTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ButtonPlaceCheckTest, LogsItsLineGivesItsResultAndTouchesNoButton) {
  const CheckCase& c = GetParam();
  // Buttons 0 and 1 exist so that a command which took a bad index for a nearby good one would
  // change something the checks below can see.
  ASSERT_EQ(Make(0, 0, 0xFFFF0000u, 10, 20), 1u);
  ASSERT_EQ(Make(0, 1, 0xFF00FF00u, 30, 40), 1u);
  GraphicSlot* zero = B(0, 0).slot;
  const u32 sprite = zero->sprite;
  // A hover set by hand, without a mouse: it gives btn_onmouse_clear something to end if it
  // accepted a bad group.
  G(0).hovered = &B(0, 1);
  G(0).hoveredSlot = B(0, 1).slot;
  qel::LogClear();
  // Pushed here and not through Call, because the arguments come as a vector and Call takes an
  // initializer list. The order is the same, last to first.
  for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
  EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), c.handler);
  EXPECT_EQ(ctx->memory.stackCount, 0u) << "every argument is popped";
  const auto lines = advtest::LogUtf8(0);
  // Fatal on purpose: the next line reads lines[0], which does not exist when nothing was logged.
  ASSERT_EQ(lines.size(), 1u) << Lines(0);
  EXPECT_EQ(lines[0], c.line);
  EXPECT_EQ(Result(), c.result);
  EXPECT_EQ(B(0, 0).slot, zero);
  EXPECT_EQ(zero->sprite, sprite);
  EXPECT_EQ(zero->pos[0], 10);
  EXPECT_EQ(zero->pos[1], 20);
  // The btn_set_alpha cases pass 9, so a top byte other than 0xFF would mean that the alpha got
  // through.
  EXPECT_EQ(zero->colour >> 24, 0xFFu);
  EXPECT_EQ(G(0).hovered, &B(0, 1)) << "the hover stays";
  EXPECT_TRUE(Returns().empty()) << "no routine entered";
  EXPECT_TRUE(Written().empty()) << "no TempMemory word written";
  for (const ButtonChild& child : ctx->buttons.children) EXPECT_EQ(child.child, nullptr);
}

// The case name becomes the end of the test's name, so names must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonPlaceCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- btn_blt ----------------------------------------------------------------------

class ButtonBltTest : public ButtonPlaceTest {
 protected:
  // Layer n holding a w x h picture whose every pixel differs, placed,
  // turned, scaled and tinted, as a picture command leaves a layer.
  GraphicSlot& Layer(u32 n, i32 w, i32 h) {
    // The look is given to the sprite and not to the fields of the slot. A button that shows these
    // values in its slot must therefore have read them from the layer's sprite.
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    EXPECT_NE(slot, nullptr);
    slot->sprite = QelSpriteCreate(render, w, h, 5000);
    for (i32 y = 0; y < h; ++y)
      for (i32 x = 0; x < w; ++x) QelSetPixel(slot->sprite, x, y, PixelAt(x, y));
    // The fractions are there to tell the whole-number fields from the float ones: 30.75 must give
    // 30 in one and 30.75 in the other.
    QelSpriteSetPos(slot->sprite, 30.75f, 40.25f, 0);
    QelSpriteSetOffsetPos(slot->sprite, 3, 4);
    QelSpriteSetScale(slot->sprite, 2.0f, 0.5f);
    QelSpriteSetRotateExFloat(slot->sprite, 0, 0, 15.5f);
    QelSpriteSetColor(slot->sprite, 0xC0112233u);
    ctx->layers[n].slot = slot;
    ctx->layers[n].pictureSet = 1;
    return *slot;
  }
  // Alpha is 0x40 + x, green is x and blue is y, so (3, 2) gives 0x43000302. The alpha is above 0
  // for each pixel, and the bytes hold for x up to 191 and y up to 255, well beyond the 20 x 12
  // layer.
  static u32 PixelAt(i32 x, i32 y) { return static_cast<u32>(0x40 + x) << 24 | static_cast<u32>(x) << 8 | y; }
  u32 Blt(i32 group, i32 number, i32 layer, i32 w = 10, i32 h = 6) {
    // 77 and 88 differ from the layer's 30 and 40, so the position check shows that the button
    // took its place from the layer. The three numbers before them are labels 1 to 3 and a 1.
    return Call("btn_blt", {group, number, layer, 1, 2, 3, 1, 77, 88, w, h});
  }
  // The button block written and read back after the reset a load makes.
  u32 SaveAndLoad() {
    SaveState& s = ctx->save;
    // position serves first as the write cursor and then as the read cursor. It is rewound before
    // each pass, and the bytes written become the size in between.
    s.position = 0;
    s.overflow = 0;
    AdvButtonSave(*ctx);
    EXPECT_EQ(s.overflow, 0u);
    s.size = s.position;
    s.position = 0;
    // The buttons are released before loading, so a button found afterwards must come from the
    // buffer.
    AdvButtonReleaseAll(*ctx);
    return AdvButtonLoad(*ctx);
  }
};

TEST_F(ButtonBltTest, CopiesTheLayersPictureIntoAButtonShownAtOnce) {
  // Gives the priority check a known base: 1000 less the button number 3, plus 4866, is 5863.
  ctx->layerPriorityBase = 1000;
  const GraphicSlot& layer = Layer(5, 20, 12);
  ASSERT_EQ(Blt(0, 3, 5), 1u);
  const ButtonSlot& b = B(0, 3);
  ASSERT_NE(b.slot, nullptr);
  // Group 0's buttons start at index 144 of the graphic slots, so button 3 has slot 147.
  EXPECT_EQ(b.slot, AdvGraphicSlotFromIndex(144 + 3));
  const u32 sprite = b.slot->sprite;
  ASSERT_NE(sprite, layer.sprite) << "a copy, not the layer's own sprite";
  // The button is shown although nothing waits in the draw queue, so it does not need a later
  // flush to appear.
  EXPECT_EQ(Queued(), 0u) << "no draw-queue entry";
  const QelSpriteInfo info = Info(sprite);
  EXPECT_EQ(info.shown, 1u);
  // The texture keeps the layer's full 20 x 12, while the shown part and the pitch follow the 10 x
  // 6 given to the command.
  EXPECT_EQ(info.textureW, 20u);
  EXPECT_EQ(info.textureH, 12u);
  EXPECT_EQ(info.shownW, 10u);
  EXPECT_EQ(info.shownH, 6u);
  EXPECT_EQ(info.pitchX, 10);
  EXPECT_EQ(info.pitchY, 6);
  EXPECT_EQ(info.priority, 1000 - 3 + 4866);
  // ASSERT stops at the first wrong pixel, where EXPECT could print up to 240 failures.
  for (i32 y = 0; y < 12; ++y)
    for (i32 x = 0; x < 20; ++x) ASSERT_EQ(QelGetPixel(sprite, x, y), PixelAt(x, y)) << x << ", " << y;
  const GraphicSlot& s = *b.slot;
  // The conversion drops the fraction and does not round: 30.75 becomes 30, and the turn of 15.5
  // becomes 15 below.
  EXPECT_EQ(s.pos[0], 30);
  EXPECT_EQ(s.pos[1], 40);
  EXPECT_EQ(s.fpos[0], 30.75f);
  EXPECT_EQ(s.fpos[1], 40.25f);
  EXPECT_EQ(s.localPos[0], 3);
  EXPECT_EQ(s.localPos[1], 4);
  EXPECT_EQ(s.localFpos[1], 4.0f);
  EXPECT_EQ(s.scale[0], 2.0f);
  EXPECT_EQ(s.scale[1], 0.5f);
  EXPECT_EQ(s.rot[2], 15);
  EXPECT_EQ(s.frot[2], 15.5f);
  // 0xC0112233 loses its top byte and keeps the tint.
  EXPECT_EQ(s.colour, 0x00112233u) << "the alpha byte cleared";
  EXPECT_EQ(s.localColour[0], 0);
  // With no picture recorded there is nothing to make the button from again, which is why it is
  // absent after a load.
  EXPECT_EQ(s.picture, 0u);
  EXPECT_EQ(b.clickRoutine, LabelOffset(1));
  EXPECT_EQ(b.onRoutine, LabelOffset(2));
  EXPECT_EQ(b.offRoutine, LabelOffset(3));
  EXPECT_EQ(qel::ButtonEntryCount(G(0).object), 1u) << "registered with the group's object";
  EXPECT_TRUE(HasLine(10, "btn_blt  0, 3, 5, 1, 2, 3, 1")) << Lines(10);
}

TEST_F(ButtonBltTest, ReplacesTheSlotsButtonAndKeepsItsTips) {
  Layer(5, 20, 12);
  ASSERT_EQ(Make(0, 3), 1u);
  const u32 old = SpriteOf(0, 3);
  // Both fields get values by hand to tell them apart: the new button keeps tips at 9, while link
  // goes back to 0.
  B(0, 3).tips = 9;
  B(0, 3).link = 4;
  ASSERT_EQ(Blt(0, 3, 5), 1u);
  EXPECT_NE(SpriteOf(0, 3), old);
  EXPECT_EQ(B(0, 3).tips, 9);
  EXPECT_EQ(B(0, 3).link, 0);
  EXPECT_EQ(qel::ButtonEntryCount(G(0).object), 1u) << "the old sprite is out of the object";
  // The replaced sprite is checked only after the flush, since its release waits in the draw
  // queue.
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(old)) << "released at the next run";
}

TEST_F(ButtonBltTest, ABadOrEmptyLayerIsRefusedAndTheOldButtonStays) {
  Layer(5, 20, 12);
  ctx->layers[6].slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 6);  // a slot without a sprite
  ASSERT_EQ(Make(0, 3), 1u);
  const u32 old = SpriteOf(0, 3);
  // The refusals in turn: past the upper end, below zero, a layer without a slot, and a layer
  // whose slot has no sprite.
  const std::pair<i32, const char*> cases[] = {
      {128, "btn_blt  0, 3: layer 128 over"},
      {-1, "btn_blt  0, 3: layer -1 over"},
      {7, "btn_blt  0, 3: layer 7 has no picture"},
      {6, "btn_blt  0, 3: layer 6 has no picture"},
  };
  for (const auto& [layer, line] : cases) {
    qel::LogClear();
    EXPECT_EQ(Blt(0, 3, layer), 0u) << layer;
    EXPECT_EQ(advtest::LogUtf8(0), std::vector<std::string>{line}) << Lines(0);
    EXPECT_EQ(SpriteOf(0, 3), old) << "layer " << layer;
    // Channel 10 gets its line for a button that was made, so a refused call must not leave one
    // there.
    EXPECT_FALSE(HasLine(10, std::string("btn_blt  0, 3, ") + std::to_string(layer) + ", 1, 2, 3, 1"));
  }
  // Counted from the end of the fixture's set-up. Layer 6 adds nothing, as its slot was given no
  // sprite.
  EXPECT_EQ(LiveSprites(), 2u) << "the layer's and the old button's, no new one";
}

TEST_F(ButtonBltTest, AButtonFromALayerIsAbsentAfterASaveAndLoad) {
  Layer(5, 20, 12);
  ASSERT_EQ(Blt(0, 3, 5), 1u);
  // The counterpart made from a colour picture: it shows that the load itself works, so button 3's
  // absence is due to how it was made. The object then holds one entry, for button 4.
  ASSERT_EQ(Make(0, 4), 1u);
  ASSERT_EQ(SaveAndLoad(), 1u);
  EXPECT_EQ(B(0, 3).slot, nullptr) << "no picture to load it from";
  EXPECT_NE(B(0, 4).slot, nullptr) << "a button made from a picture comes back";
  EXPECT_EQ(qel::ButtonEntryCount(G(0).object), 1u);
}

// ---- placing and looks ----------------------------------------------------------

TEST_F(ButtonPlaceTest, PositionRectangleAndAlphaReachTheSprite) {
  ASSERT_EQ(Make(0, 4, 0xFFFF0000u, 10, 20, 40, 20), 1u);
  GraphicSlot& s = *B(0, 4).slot;
  // A starting offset other than 0, without which the check that btn_set_alpha clears it would
  // prove nothing.
  s.localColour[0] = -12;
  ASSERT_EQ(Call("btn_set_pos", {0, 4, 200, 100}), 1u);
  ASSERT_EQ(Call("btn_set_rect", {0, 4, 30, 10, 5, 7}), 1u);
  ASSERT_EQ(Call("btn_set_alpha", {0, 4, 0x40}), 1u);
  EXPECT_EQ(s.pos[0], 200);
  EXPECT_EQ(s.fpos[1], 100.0f);
  // Only the top byte is replaced: 0xFFFFFFFF with alpha 0x40 becomes 0x40FFFFFF. btn_get_alpha
  // later gives that byte back as 64.
  EXPECT_EQ(s.colour, 0x40FFFFFFu);
  EXPECT_EQ(s.localColour[0], 0) << "the alpha offset is cleared";
  // The slot's position and colour are carried to the sprite by this sync, so the sprite is read
  // after it.
  AdvGraphicSlotSync(*ctx, s);
  const QelSpriteInfo info = Info(s.sprite);
  EXPECT_EQ(info.x, 200.0f);
  EXPECT_EQ(info.y, 100.0f);
  EXPECT_EQ(info.shownW, 30u);
  EXPECT_EQ(info.shownH, 10u);
  EXPECT_EQ(info.rectR, 30);
  EXPECT_EQ(info.pitchX, 5);
  EXPECT_EQ(info.pitchY, 7);
  EXPECT_EQ(info.colour, 0x40FFFFFFu);
  ASSERT_EQ(Call("btn_get_alpha", {0, 4}), 1u);
  EXPECT_EQ(Result(), 0x40);
  for (const char* line : {"btn_set_pos  0, 4, 200, 100", "btn_set_rect 0, 4, 30, 10, 5, 7", "[64]btn_get_alpha  0, 4"})
    EXPECT_TRUE(HasLine(10, line)) << line << "\n" << Lines(10);
  EXPECT_TRUE(advtest::LogUtf8(0).empty()) << Lines(0);
}

TEST_F(ButtonPlaceTest, AMissingButtonIsLeftAloneWithOnlyTheRectanglesLine) {
  EXPECT_EQ(Call("btn_set_pos", {0, 9, 1, 2}), 1u);
  EXPECT_EQ(Call("btn_set_alpha", {0, 9, 3}), 1u);
  EXPECT_EQ(Call("btn_get_pos", {0, 9, 1, 2}), 1u);
  EXPECT_EQ(Call("btn_get_wh", {0, 9, 1}), 1u);
  // This has to come before btn_get_alpha, which does write the register: for the same missing
  // button it gives -1.
  EXPECT_EQ(Result(), kUntouched) << "btn_get_wh gives no result for a missing button";
  EXPECT_EQ(Call("btn_get_alpha", {0, 9}), 1u);
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Call("btn_set_rect", {0, 9, 30, 10, 5, 7}), 1u);
  EXPECT_EQ(advtest::LogUtf8(0), std::vector<std::string>{"NG btn_set_rect 0, 9, 30, 10, 5, 7"});
  EXPECT_TRUE(Written().empty());
  // Slot 153 belongs to button 9 of group 0. It still has no sprite, so no command made the button
  // on the way.
  EXPECT_EQ(AdvGraphicSlotFromIndex(144 + 9)->sprite, 0u);
}

// ---- reading back -----------------------------------------------------------------

struct PosCase {
  const char* name;
  // Indexes of TempMemory words for x and y. -1 means that the caller does not want that value,
  // and it is passed over without a line.
  i32 varX, varY;
  std::vector<i32> written;  // the words written, in order
  const char* line;          // on channel 0; null: none
};
// The words run from 0 to 4095, so 4095 is written and 4096 is refused. -2 is logged as an error,
// unlike -1. A bad index for one coordinate does not stop the other from being written.
const PosCase kPosCases[] = {
    {"Both", 10, 11, {10, 11}, nullptr},
    {"NeitherForMinus1", -1, -1, {}, nullptr},
    {"OnlyY", -1, 4095, {4095}, nullptr},
    {"XBeyondTheWords", 5000, 12, {12}, "btn_get_pos  0, 4: variable 5000 over"},
    {"YNegative", 7, -2, {7}, "btn_get_pos  0, 4: variable -2 over"},
    {"XAt4096", 4096, -1, {}, "btn_get_pos  0, 4: variable 4096 over"},
};

class ButtonGetPosTest : public ButtonPlaceTest, public ::testing::WithParamInterface<PosCase> {};

TEST_P(ButtonGetPosTest, WritesBaseLocalActionAndPendingToTheVariablesGiven) {
  const PosCase& c = GetParam();
  ASSERT_EQ(Make(0, 4, 0xFFFF0000u, 10, 20), 1u);
  GraphicSlot& s = *B(0, 4).slot;
  // Each part of the sum has its own decimal place: x is 10 + 3 + 100 + 1000 = 1113 and y is 2224.
  // A wrong total then shows which part was lost or counted twice.
  s.localPos[0] = 3;
  s.localPos[1] = 4;
  s.frame.actionPos[0] = 100;
  s.frame.actionPos[1] = 200;
  s.pending.pos[0] = 1000;
  s.pending.pos[1] = 2000;
  // Left out of the sum.
  s.frame.motionPos[0] = s.frame.motionPos[1] = 7;
  s.frame.shake[0] = s.frame.shake[1] = 9;
  s.animeOffsets.pos[0] = s.animeOffsets.pos[1] = 11;
  qel::LogClear();
  ASSERT_EQ(Call("btn_get_pos", {0, 4, c.varX, c.varY}), 1u);
  EXPECT_EQ(Written(), c.written);
  // Keeps the test itself from reading outside TempMemory in the cases that pass a bad index.
  if (c.varX >= 0 && c.varX < 4096) {
    EXPECT_EQ(Temp()[c.varX], 10 + 3 + 100 + 1000);
  }
  if (c.varY >= 0 && c.varY < 4096) {
    EXPECT_EQ(Temp()[c.varY], 20 + 4 + 200 + 2000);
  }
  const auto lines = advtest::LogUtf8(0);
  if (c.line != nullptr) {
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  } else {
    EXPECT_TRUE(lines.empty()) << Lines(0);
  }
  EXPECT_EQ(Result(), kUntouched) << "no result";
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonGetPosTest, ::testing::ValuesIn(kPosCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct WhCase {
  const char* name;
  // The first of the six words to write. 120 is the highest start accepted; from 121 on the result
  // is 0 with no line, while a negative start gives 0 and a line.
  i32 n;
  i32 result;
  bool writes;
  const char* line;
};
const WhCase kWhCases[] = {
    {"AtZero", 0, 1, true, nullptr},
    {"AtTheLastAllowed", 120, 1, true, nullptr},
    {"OneBeyond", 121, 0, false, nullptr},
    {"FarBeyond", 5000, 0, false, nullptr},
    {"Negative", -1, 0, false, "btn_get_wh  0, 4: variable -1 over"},
    {"MostNegative", INT32_MIN, 0, false, "btn_get_wh  0, 4: variable -2147483648 over"},
};

class ButtonGetWhTest : public ButtonPlaceTest, public ::testing::WithParamInterface<WhCase> {};

TEST_P(ButtonGetWhTest, WritesPositionShownSizeAndPictureSizeFromN) {
  const WhCase& c = GetParam();
  // Position and size are all different and none is 0, so swapped words are caught and Written
  // counts all six.
  ASSERT_EQ(Make(0, 4, 0xFFFF0000u, 120, 60, 48, 16), 1u);
  qel::LogClear();
  ASSERT_EQ(Call("btn_get_wh", {0, 4, c.n}), 1u);
  EXPECT_EQ(Result(), c.result);
  if (c.writes) {
    // Six words from n on: x, y, shown width and height, then the picture's width and height.
    std::vector<i32> words(Temp() + c.n, Temp() + c.n + 6);
    // A colour picture is made at the screen's size.
    EXPECT_EQ(words, (std::vector<i32>{120, 60, 48, 16, 640, 480}));
    EXPECT_EQ(Written().size(), 6u);
  } else {
    EXPECT_TRUE(Written().empty());
  }
  const auto lines = advtest::LogUtf8(0);
  if (c.line != nullptr) {
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  } else {
    EXPECT_TRUE(lines.empty()) << Lines(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonGetWhTest, ::testing::ValuesIn(kWhCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- child buttons ----------------------------------------------------------------

TEST_F(ButtonPlaceTest, AChildFollowsItsParentEachFrameUntilDetached) {
  ASSERT_EQ(Make(0, 1, 0xFFFF0000u, 100, 50), 1u);
  ASSERT_EQ(Make(0, 2, 0xFF00FF00u, 0, 0), 1u);
  GraphicSlot* child = B(0, 2).slot;
  // The arguments are group, parent, child and then the child's offset from its parent, here 10
  // right and 5 down.
  ASSERT_EQ(Call("btn_set_child", {0, 1, 2, 10, 5}), 1u);
  const ButtonChild& entry = ctx->buttons.children[2];
  EXPECT_EQ(entry.child, child);
  // The parent is kept as a number and not as a pointer. Button 1 of group 0 gives 0x02000001 and
  // button 0 of group 1 gives 0x02100000, so the group sits from bit 20 up and the button number
  // in the low bits.
  EXPECT_EQ(entry.parent, 0x02000001u);
  EXPECT_EQ(child->localFpos[0], 10.0f);
  // Stands in for one frame. The child lands at the parent's place plus its offset: 100 + 10 = 110
  // and 50 + 5 = 55.
  AdvChildButtonFollowAll(*ctx);
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[0], 110);
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[1], 55);
  ASSERT_EQ(Call("btn_set_pos", {0, 1, 300, 20}), 1u);
  AdvChildButtonFollowAll(*ctx);
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[0], 310) << "the next frame follows the parent's new place";
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[1], 25);
  // Parent -1 detaches: the entry is emptied and the offsets given are of no use.
  ASSERT_EQ(Call("btn_set_child", {0, -1, 2, 0, 0}), 1u);
  EXPECT_EQ(entry.child, nullptr);
  // The parent moves once more after the detaching. A child still attached would come out at 510.
  ASSERT_EQ(Call("btn_set_pos", {0, 1, 500, 20}), 1u);
  AdvChildButtonFollowAll(*ctx);
  EXPECT_EQ(AdvGraphicSlotCompose(*child).pos[0], 310) << "detached: it stays";
  EXPECT_TRUE(advtest::LogUtf8(0).empty()) << Lines(0);
}

TEST_F(ButtonPlaceTest, AChildOfAnotherGroupTakesItsOwnEntry) {
  ASSERT_EQ(Make(1, 7, 0xFF00FF00u, 0, 0), 1u);
  // Parent 0 of group 1 is not made in this test, and the child is attached all the same. The
  // negative offset is kept as given.
  ASSERT_EQ(Call("btn_set_child", {1, 0, 7, -4, 6}), 1u);
  // Entries are laid out 128 to a group, so button 7 of group 1 has entry 128 + 7 = 135 and does
  // not collide with button 7 of group 0.
  EXPECT_EQ(ctx->buttons.children[128 + 7].child, B(1, 7).slot);
  EXPECT_EQ(ctx->buttons.children[128 + 7].parent, 0x02100000u);
  EXPECT_EQ(B(1, 7).slot->localPos[0], -4);
  EXPECT_EQ(B(1, 7).slot->localPos[1], 6);
}

TEST_F(ButtonPlaceTest, AMissingChildTakesNoEntry) {
  // Neither button 1 nor button 9 exists here, and the line complains of the child alone. The
  // command still returns 1.
  ASSERT_EQ(Call("btn_set_child", {0, 1, 9, 10, 5}), 1u);
  EXPECT_EQ(ctx->buttons.children[9].child, nullptr);
  EXPECT_EQ(advtest::LogUtf8(0), std::vector<std::string>{"btn_set_child  grp=0 parent=1 child=9: no child button"});
  ASSERT_EQ(Call("btn_set_child", {0, -1, 9, 0, 0}), 1u) << "detaching needs no button";
}

}  // namespace
