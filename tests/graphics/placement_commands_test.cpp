// The placement and look commands: setters read back through their getters,
// TempMemory getters and their index checks, the priority base, filters and
// their flags (and their return after a load), per-layer shake, child links,
// the sprite's engine words, the layer range check, and golden frames of a
// rotation, a scale, a filter and the render modes.
#include <cmath>
#include <filesystem>

#include "core/advance_state.h"
#include "core/save_buffer.h"
#include "layer_command_fixture.h"
#include "layer_save_round_trip.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "support/golden.h"

namespace {

namespace fs = std::filesystem;
using layertest::kH;
using layertest::RangeLine;

// "set_priorityで一番手前に設定されています" in UTF-8.
const std::string kPriorityLine =
    "set_priority\xE3\x81\xA7\xE4\xB8\x80\xE7\x95\xAA\xE6\x89\x8B\xE5\x89\x8D\xE3\x81\xAB\xE8\xA8\xAD\xE5\xAE\x9A"
    "\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99";

// The shared fixture: each test puts pictures on layers, runs commands by their script names, and
// then checks three places: the layer record, its graphic slot and the sprite. In these commands a
// return of 1 means accepted and 0 means refused. A getter's answer comes separately, through
// Result().
class PlacementTest : public layertest::LayerCommandFixture {
 protected:
  void TearDown() override {
    // Some tests switch fast-forwarding on and a failed assertion can leave it on, so it is
    // cleared here. The save buffers exist only if a test made them, and they are freed while the
    // context is still there, before the base class takes it down.
    ctx->flags.sceneSkip = 0;
    if (ctx->save.saveBuffer != nullptr) AdvSaveBuffersFree(*ctx);
    LayerCommandFixture::TearDown();
  }

  u32 Cmd(const char* name, std::initializer_list<i64> args = {}) { return Call(advtest::CommandFor(name), args); }

  // A w x h picture of one colour on the layer, shown.  The name is kept in
  // the slot, so that a load makes it again.
  void Picture(u32 layer, u32 argb, i32 x = 0, i32 y = 0) {
    // "#" and eight hex digits with the closing null take 10 bytes, so 16 is enough.
    char name[16];
    std::snprintf(name, sizeof name, "#%08X", argb);
    ASSERT_EQ(Cmd("sp_set_ex", {Str(15, name), layer, x, y, 0}), 1u) << Lines(0);
    // The flush comes before the helper returns, so that callers can look at the slot and the
    // sprite straight away.
    AdvDrawQueueFlush(*ctx);
  }
  void PngPicture(u32 layer, const std::string& name, int w, int h, u32 argb, i32 x = 0, i32 y = 0) {
    Png(name, w, h, argb);
    ASSERT_EQ(Cmd("sp_set_ex", {Str(14, name), layer, x, y, 0}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
  }
  // The status is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value. Even a getter that answers -1 returns status 1, so this also suits failed lookups.
  i32 Get(const char* name, std::initializer_list<i64> args) {
    EXPECT_EQ(Cmd(name, args), 1u);
    return Result();
  }
  // Returned by reference, so a test can put a marker value in a variable before the command and
  // read it afterwards.
  i32& Temp(u32 i) { return ctx->memory.TempMemory[i]; }
  // The frame's end: updaters, then every slot handed to its sprite.
  void Frame() {
    // The updaters must run first: they write positions, scales and deltas into the slots, and the
    // sync then passes those same values to the sprites. The other way round, the sprites would be
    // one frame behind.
    AdvLayerUpdateFrame(*ctx);
    AdvGraphicSlotSyncAll(*ctx);
  }
  void SaveAndLoad() { layertest::LayerSaveRoundTrip(*ctx); }
};

// ---- setters read back -------------------------------------------------------

struct RoundTrip {
  // One row runs a setter and then a getter on the same object, and compares the result with the
  // expected value.
  const char* setter;
  std::vector<i64> setArgs;  // after the object
  const char* getter;
  std::vector<i64> getArgs;  // after the object
  i32 expected;
};

TEST_F(PlacementTest, SettersReadBackThroughTheirGetters) {
  // 300 is 0x12C, so its low byte is 0x2C. Scales such as 33, 29 and 57 percent have no exact
  // float form, so they show whether the way back to a whole percent loses one.
  const RoundTrip cases[] = {
      {"sp_set_alpha", {300}, "sp_get_alpha", {}, 0x2C},  // the low byte only
      {"sp_set_alpha", {0x80}, "sp_get_alpha", {}, 0x80},
      {"sp_set_scale", {150}, "sp_get_scale", {}, 150},
      {"sp_set_scale", {33}, "sp_get_scale", {}, 33},
      {"sp_set_scale", {29}, "sp_get_scale_y", {}, 29},
      {"sp_set_scale", {57}, "sp_get_scale_x", {}, 57},
      {"sp_set_scale", {0}, "sp_get_scale", {}, 0},
      {"sp_set_color", {0x123456}, "sp_get_color", {}, 0x123456},
      {"sp_set_color", {0x7F654321}, "sp_get_color", {}, 0x654321},  // the alpha byte of the argument is dropped
      {"sp_set_rotate", {10, 20, 30}, "sp_get_rotate", {0}, 10},
      {"sp_set_rotate", {10, 20, 30}, "sp_get_rotate", {1}, 20},
      {"sp_set_rotate", {10, 20, -30}, "sp_get_rotate", {2}, -30},
      {"sp_set_rotate", {10, 20, 30}, "sp_get_rotate", {3}, 6},  // a bad axis gives the object back
  };
  for (const RoundTrip& c : cases) {
    // A new picture for each row, so that no row reads what an earlier one set.
    Picture(6, 0xFF808080);
    SCOPED_TRACE(std::string(c.setter) + " -> " + c.getter + " " + std::to_string(c.expected));
    // With braces this is a vector holding the one value 6, the layer, and not six elements.
    std::vector<i64> set{6};
    set.insert(set.end(), c.setArgs.begin(), c.setArgs.end());
    std::vector<i64> get{6};
    get.insert(get.end(), c.getArgs.begin(), c.getArgs.end());
    // Arguments pushed last-first, as the interpreter leaves them.
    for (auto it = set.rbegin(); it != set.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    // The handler is called directly, since Cmd takes an initializer list and the row's arguments
    // are only known at run time.
    EXPECT_EQ(advtest::CommandFor(c.setter)(*ctx), 1u);
    for (auto it = get.rbegin(); it != get.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    EXPECT_EQ(advtest::CommandFor(c.getter)(*ctx), 1u);
    // Both commands must have popped exactly their own arguments. One left over would be taken as
    // an argument by the next command.
    EXPECT_EQ(ctx->memory.stackCount, 0u);
    EXPECT_EQ(Result(), c.expected);
  }
}

TEST_F(PlacementTest, AlphaAndColourKeepEachOtherAndZeroOnlyTheAlphaDelta) {
  Picture(2, 0xFF808080);
  GraphicSlot* slot = SlotOf(2);
  // The deltas are in the order alpha, red, green, blue. Values other than zero are put in first,
  // so that it shows which of them the setter clears.
  slot->localColour[0] = -40;
  slot->localColour[1] = -7;
  ASSERT_EQ(Cmd("sp_set_color", {2, 0x00FF00}), 1u);
  EXPECT_EQ(slot->colour, 0xFF00FF00u) << "the alpha byte stays";
  EXPECT_EQ(slot->localColour[0], 0);
  EXPECT_EQ(slot->localColour[1], -7) << "only the alpha delta is zeroed";
  ASSERT_EQ(Cmd("sp_set_alpha", {2, 0x40}), 1u);
  EXPECT_EQ(slot->colour, 0x4000FF00u) << "the colour stays";
  // The log gives alpha in decimal, 0x40 as 64, and the colour as eight hex digits with the alpha
  // byte zero.
  EXPECT_TRUE(HasLine(10, "sp_set_alpha  2, 64")) << Lines(10);
  EXPECT_TRUE(HasLine(10, "sp_set_color  2, 0x0000FF00")) << Lines(10);
}

TEST_F(PlacementTest, ScaleGettersReadTheComposedScale) {
  Picture(3, 0xFF808080);
  ASSERT_EQ(Cmd("sp_set_scale", {3, 150}), 1u);
  // The action's share is added to the slot's own scale: 1.5 + 0.25 = 1.75 reads as 175. Only
  // index 0, the x axis, is changed, so y still reads 150, and sp_get_scale is seen to answer for
  // x.
  SlotOf(3)->frame.actionScale[0] = 0.25f;  // a running action's share
  EXPECT_EQ(Get("sp_get_scale", {3}), 175);
  EXPECT_EQ(Get("sp_get_scale_y", {3}), 150);
  ASSERT_EQ(Cmd("sp_set_scale_xy", {3, 40, 260}), 1u);
  SlotOf(3)->frame.actionScale[0] = 0;
  EXPECT_EQ(Get("sp_get_scale_x", {3}), 40);
  EXPECT_EQ(Get("sp_get_scale_y", {3}), 260);
  EXPECT_FLOAT_EQ(SlotOf(3)->localScale[0], 0.0f);
  // Every whole percent reads back as itself through the f32 it is kept in.
  for (i32 p = -300; p <= 1000; ++p) {
    // ASSERT stops at the first bad percent, so one fault does not report itself for up to 1301
    // values.
    ASSERT_EQ(Cmd("sp_set_scale", {3, p}), 1u);
    // The getter adds 0.005 and then cuts towards zero, which moves negative scales up by one: -50
    // gives -0.495, or -49.5 percent, and reads as -49. For -1 the answer is 0.
    ASSERT_EQ(Get("sp_get_scale", {3}), p < 0 ? p + 1 : p) << p;
  }
}

TEST_F(PlacementTest, ScaleGettersTruncateAfterTheHalfHundredth) {
  Picture(3, 0xFF808080);
  const struct {
    float scale;
    i32 percent;
  } cases[] = {{1.0f, 100}, {0.994f, 99}, {0.996f, 100}, {2.5f, 250}, {0.0f, 0}, {0.004f, 0}, {0.006f, 1}};
  for (const auto& c : cases) {
    // Written straight into the slot, since the setter takes whole percents and could not make
    // 0.994. With the half hundredth added, 0.994 becomes 0.999 and cuts to 99, while 0.996
    // becomes 1.001 and gives 100.
    SlotOf(3)->scale[0] = c.scale;
    EXPECT_EQ(Get("sp_get_scale", {3}), c.percent) << c.scale;
  }
}

// A slot keeps its position as integers in pos and as floats in fpos, and the setters must keep
// the two in step. The local pair, localPos and localFpos, follows the same rule.
TEST_F(PlacementTest, PositionSettersWriteBothForms) {
  PngPicture(4, "BOX", 100, 60, 0xFF0000FF);
  GraphicSlot* slot = SlotOf(4);
  ASSERT_EQ(Cmd("sp_set_pos_ex", {4, 11, 22, 33}), 1u);
  EXPECT_EQ(slot->pos[0], 11);
  EXPECT_EQ(slot->pos[1], 22);
  EXPECT_EQ(slot->pos[2], 33);
  EXPECT_FLOAT_EQ(slot->fpos[2], 33.0f);
  // Adds to the present position: 11 + 5 = 16, 22 - 2 = 20 and 33 + 1 = 34.
  ASSERT_EQ(Cmd("sp_set_pos_move", {4, 5, -2, 1}), 1u);
  EXPECT_EQ(slot->pos[0], 16);
  EXPECT_EQ(slot->pos[1], 20);
  EXPECT_EQ(slot->pos[2], 34);
  EXPECT_FLOAT_EQ(slot->fpos[1], 20.0f);
  ASSERT_EQ(Cmd("sp_set_pos", {4, 10}), 1u);
  // Each x code is a twentieth of the screen width, so code 10 is the middle. Half of the
  // picture's width of 100 is then taken off to centre it.
  EXPECT_EQ(slot->pos[0], layertest::kW / 20 * 10 - 50) << "x code 10: centred";
  EXPECT_EQ(slot->pos[1], kH - 60) << "y: the picture stands on the bottom edge";
  EXPECT_EQ(slot->pos[2], 34) << "z unchanged";
  // This one writes the local offset and not pos.
  ASSERT_EQ(Cmd("sp_set_pos_direct", {4, -7, 9}), 1u);
  EXPECT_EQ(slot->localPos[0], -7);
  EXPECT_EQ(slot->localPos[1], 9);
  EXPECT_FLOAT_EQ(slot->localFpos[0], -7.0f);
  EXPECT_EQ(Cmd("sp_set_pos_direct", {0x07000000, 1, 1}), 0u) << "an object that does not decode";
  EXPECT_TRUE(HasLine(10, "sp_set_pos_ex 4, 11, 22, 33")) << Lines(10);
  EXPECT_TRUE(HasLine(10, "sp_set_pos 4, 10")) << Lines(10);
}

TEST_F(PlacementTest, GetPosWritesTheComposedPositionAndSkipsMinusOne) {
  Picture(5, 0xFF808080, 100, 50);
  SlotOf(5)->localPos[0] = 3;
  SlotOf(5)->frame.actionPos[1] = 7;
  // If shake were counted, x would read 202 and not 100 + 3 = 103.
  SlotOf(5)->frame.shake[0] = 99;  // shake is not part of the answer
  SlotOf(5)->pos[2] = -4;
  // A marker no axis can produce here, so an untouched variable can be told from a written one.
  Temp(10) = Temp(11) = Temp(12) = 1234;
  ASSERT_EQ(Cmd("sp_get_pos", {5, 10, -1, 12}), 1u);
  EXPECT_EQ(Temp(10), 103);
  EXPECT_EQ(Temp(11), 1234) << "-1 skips the axis";
  EXPECT_EQ(Temp(12), -4);
  // 4095 is the last variable. The targets run backwards to show that each axis goes to the
  // variable named for it and not to the one after the last.
  ASSERT_EQ(Cmd("sp_get_pos", {5, 4095, 4094, -1}), 1u);
  EXPECT_EQ(Temp(4095), 103);
  EXPECT_EQ(Temp(4094), 57);
}

// sp_get_rect fills four variables in a row, so 4092 is the last start it takes: 4093 would need
// variable 4096. For sp_get_pos -1 means skip, which makes -2 the nearest refused value below.
TEST_F(PlacementTest, GettersRefuseVariablesOutsideTempMemory) {
  Picture(5, 0xFF808080, 100, 50);
  const struct {
    const char* command;
    std::vector<i64> args;
    i32 bad;
  } cases[] = {
      {"sp_get_pos", {5, 4096, 0, 0}, 4096},
      {"sp_get_pos", {5, 0, -2, 0}, -2},
      {"sp_get_pos", {5, 0, 0, 1 << 30}, 1 << 30},
      {"sp_get_rect", {5, 4093}, 4093},
      {"sp_get_rect", {5, -1}, -1},
      {"sp_get_rect", {5, INT32_MIN}, INT32_MIN},
  };
  for (const auto& c : cases) {
    // Variable 0 is the good target in the sp_get_pos rows. It must keep its 77, so all the
    // indexes have to be checked before the first write.
    Temp(0) = 77;
    qel::LogClear();
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), 0u) << c.command << " " << c.bad;
    EXPECT_EQ(ctx->memory.stackCount, 0u);
    EXPECT_TRUE(HasLine(0, RangeLine(c.bad))) << Lines(0);
    EXPECT_EQ(Temp(0), 77) << "nothing written, not even the good axes";
  }
  ASSERT_EQ(Cmd("sp_get_rect", {5, 4092}), 1u);
  // The four values are left, top, right and bottom, so the third one, at 4092 + 2, is compared
  // with the sprite's right edge.
  EXPECT_EQ(Temp(4094), SpriteOf(5) != 0 ? Info(SpriteOf(5)).rectR : -1);
}

TEST_F(PlacementTest, RectangleSettersAndTheRectGetter) {
  PngPicture(7, "CELLS", 64, 32, 0xFF00FF00);
  ASSERT_EQ(Cmd("sp_set_rect", {7, 1, 2, 17, 18}), 1u);
  EXPECT_EQ(SlotOf(7)->rectOn, 1u);
  EXPECT_EQ(SlotOf(7)->rect[2], 17);
  // The slot is handed to its sprite before the rectangle is read back, as at the end of a frame.
  AdvGraphicSlotSyncAll(*ctx);
  ASSERT_EQ(Cmd("sp_get_rect", {7, 100}), 1u);
  EXPECT_EQ((std::vector<i32>{Temp(100), Temp(101), Temp(102), Temp(103)}), (std::vector<i32>{1, 2, 17, 18}));
  EXPECT_TRUE(HasLine(10, "sp_get_rect  7, 100 => 1, 2, 17, 18")) << Lines(10);
  // Cell (2, 1) of 16 x 16 cells.
  ASSERT_EQ(Cmd("sp_set_rect_pos", {7, 2, 1}), 1u);
  // The cell size is that of the rectangle set before, 17 - 1 by 18 - 2. Cell (2, 1) therefore
  // starts at 2 * 16 = 32 and 1 * 16 = 16, and ends 16 further on each way.
  EXPECT_EQ((std::vector<i32>(SlotOf(7)->rect, SlotOf(7)->rect + 4)), (std::vector<i32>{32, 16, 48, 32}));
  EXPECT_EQ(Cmd("sp_get_rect", {0x07000000, 0}), 0u) << "an object that does not decode";
}

TEST_F(PlacementTest, GettersOfObjectsThatDoNotDecode) {
  constexpr u32 kBad = 0x05000001;  // kind 5: no such kind
  for (const char* getter : {"sp_get_color", "sp_get_alpha", "sp_get_scale", "sp_get_scale_x", "sp_get_scale_y"}) {
    qel::LogClear();
    // The result starts at 5, so a getter that leaves it alone cannot pass for one that answered
    // -1.
    AdvResultSet(*ctx, 5);
    EXPECT_EQ(Cmd(getter, {kBad}), 1u);
    EXPECT_EQ(Result(), -1) << getter;
    EXPECT_TRUE(HasLine(0, std::string("not image : ") + getter + " " + std::to_string(kBad))) << Lines(0);
  }
  AdvResultSet(*ctx, 5);
  EXPECT_EQ(Cmd("sp_get_rotate", {kBad, 0}), 1u);
  EXPECT_EQ(Result(), -1);
  for (const char* getter : {"sp_get_info_w", "sp_get_info_h"}) {
    qel::LogClear();
    EXPECT_EQ(Cmd(getter, {kBad}), 1u);
    EXPECT_EQ(Result(), -1);
    // The width and height getters answer -1 as well, but without the "not image" line the others
    // log.
    EXPECT_FALSE(HasLine(0, std::string("not image : ") + getter + " " + std::to_string(kBad)));
  }
  PngPicture(8, "WIDE", 90, 30, 0xFF112233);
  EXPECT_EQ(Get("sp_get_info_w", {8}), 90);
  EXPECT_EQ(Get("sp_get_info_h", {8}), 30);
}

TEST_F(PlacementTest, LayerArgumentsOutsideTheLayersAreRefused) {
  const struct {
    const char* command;
    std::vector<i64> rest;
  } cases[] = {
      {"sp_set_pos", {0}},           {"sp_set_center", {0, 0}},   {"sp_set_pos_ex", {0, 0, 0}},
      {"sp_set_rect_pos", {0, 0}},   {"sp_set_render_mode", {0}}, {"sp_set_rect", {0, 0, 0, 0}},
      {"sp_set_value", {0}},         {"sp_get_value", {}},        {"sp_set_scale_xy", {0, 0}},
      {"sp_set_shake", {0, 1, 100}}, {"set_filter", {1}},         {"sp_set_info_a", {0}},
      {"sp_set_info_xy", {0, 0}},    {"sp_set_info_b", {0}},      {"sp_set_child", {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // -1 is not in this list because set_filter takes it to mean every layer.
    for (const i64 layer : {i64{128}, i64{-2}, i64{INT32_MIN}}) {
      qel::LogClear();
      std::vector<i64> args{layer};
      args.insert(args.end(), c.rest.begin(), c.rest.end());
      for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
      EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), 0u) << c.command << " " << layer;
      // A refused command must still pop all its arguments, or the script's stack would be out of
      // step from there on.
      EXPECT_EQ(ctx->memory.stackCount, 0u) << c.command;
      EXPECT_TRUE(HasLine(0, RangeLine(static_cast<i32>(layer)))) << c.command << Lines(0);
    }
  }
}

// An empty layer is not an error: the commands return 1 and change nothing. The flags must stay 0,
// or a filter or shake set now would be waiting for the next picture on the layer.
TEST_F(PlacementTest, CommandsOnEmptyLayersDoNothing) {
  ASSERT_EQ(Cmd("sp_set_pos_ex", {9, 1, 2, 3}), 1u);
  ASSERT_EQ(Cmd("sp_set_scale", {9, 50}), 1u);
  ASSERT_EQ(Cmd("sp_set_alpha", {9, 50}), 1u);
  ASSERT_EQ(Cmd("set_filter", {9, 2}), 1u);
  ASSERT_EQ(Cmd("sp_set_shake", {9, 0, 5, 100}), 1u);
  EXPECT_EQ(L(9).flags, 0u);
  EXPECT_EQ(SlotOf(9), nullptr);
}

TEST_F(PlacementTest, LayerValueAndAspectType) {
  // The value belongs to the layer and not to a picture, so it can be set and read before layer 12
  // has one.
  ASSERT_EQ(Cmd("sp_set_value", {12, -5}), 1u);
  EXPECT_EQ(Get("sp_get_value", {12}), -5);
  Picture(12, 0xFF808080);
  ASSERT_EQ(Cmd("set_aspect_position_type", {12, 4}), 1u);
  EXPECT_EQ(SlotOf(12)->aspectType, 4u);
  // The log names the slot and not the layer. The layers' slots come after the system's, so layer
  // 12 is kSystemSlotCount + 12.
  EXPECT_TRUE(HasLine(10, "set_aspect_position_type " + std::to_string(kSystemSlotCount + 12) + ", 4")) << Lines(10);
  // The types on either side of the range 0 to 4. The refused calls must leave the 4 set before in
  // place.
  for (const i64 type : {-1, 5}) {
    EXPECT_EQ(Cmd("set_aspect_position_type", {12, type}), 0u);
    EXPECT_TRUE(HasLine(0, RangeLine(static_cast<i32>(type))));
  }
  EXPECT_EQ(SlotOf(12)->aspectType, 4u);
}

TEST_F(PlacementTest, SpriteInfoWordsAndCentre) {
  Picture(13, 0xFF808080);
  ASSERT_EQ(Cmd("sp_set_info_a", {13, 0x1234}), 1u);
  ASSERT_EQ(Cmd("sp_set_info_xy", {13, -3, 8}), 1u);
  ASSERT_EQ(Cmd("sp_set_info_b", {13, 77}), 1u);
  ASSERT_EQ(Cmd("sp_set_center", {13, 5, -6}), 1u);
  ASSERT_EQ(Cmd("sp_set_render_mode", {13, 2}), 1u);
  // No frame is run between the setters and this read, so each of them has to reach the sprite by
  // itself.
  const QelSpriteInfo info = Info(SpriteOf(13));
  EXPECT_EQ(info.infoA, 0x1234u);
  EXPECT_FLOAT_EQ(info.infoX, -3.0f);
  EXPECT_FLOAT_EQ(info.infoY, 8.0f);
  EXPECT_EQ(info.infoB, 77u);
  EXPECT_EQ(info.centreX, 5);
  EXPECT_EQ(info.centreY, -6);
  EXPECT_EQ(info.renderMode, 3u) << "the script's mode + 1";
}

// ---- the priority base -------------------------------------------------------

TEST_F(PlacementTest, PriorityBaseMovesNewPicturesOnly) {
  Picture(20, 0xFF808080);
  const i32 before = Info(SpriteOf(20)).priority;
  ASSERT_EQ(Cmd("set_priority", {-37}), 1u);
  // One step is 134, so the base is now -4958.
  EXPECT_EQ(Get("get_priority", {}), -37 * 134);
  EXPECT_EQ(Info(SpriteOf(20)).priority, before) << "a picture already made keeps its z";
  Picture(21, 0xFF808080);
  // The base less the layer number plus 4999: -4958 - 21 + 4999 = 20. A higher layer gets a
  // smaller number and so lies further to the front.
  EXPECT_EQ(Info(SpriteOf(21)).priority, -37 * 134 - 21 + 4999);
  EXPECT_TRUE(HasLine(10, "set_priority -37"));

  // Steps add up, so this brings the base back to 0 for the refusal below. There 5000 - 38 * 134 =
  // -92 is below zero, and the base must stay as it was.
  ASSERT_EQ(Cmd("set_priority", {37}), 1u);
  EXPECT_EQ(Cmd("set_priority", {-38}), 0u) << "from base 0 the 38th step is past the front";
  EXPECT_TRUE(HasLine(0, kPriorityLine)) << Lines(0);
  EXPECT_EQ(Get("get_priority", {}), 0);
}

// A step is judged by the base it leads to, not by its own size. -47 would be too far from 0 but
// is accepted from 1340, and at -4958 even a single step more is refused, since 42 - 134 is below
// zero.
TEST_F(PlacementTest, PriorityTestIsOnTheNewBase) {
  ASSERT_EQ(Cmd("set_priority", {10}), 1u);
  // 5000 + 1340 - 47 * 134 = 42: still in front of nothing past the edge.
  EXPECT_EQ(Cmd("set_priority", {-47}), 1u) << Lines(0);
  EXPECT_EQ(Get("get_priority", {}), -37 * 134);
  EXPECT_EQ(Cmd("set_priority", {-1}), 0u);
  // Times 134 these no longer fit in 32 bits, so the test must not let them wrap round to a base
  // that looks good.
  EXPECT_EQ(Cmd("set_priority", {INT32_MAX}), 0u) << "a base that cannot be held";
  EXPECT_EQ(Cmd("set_priority", {INT32_MIN}), 0u);
  EXPECT_EQ(Get("get_priority", {}), -37 * 134);
}

// ---- filters -----------------------------------------------------------------

TEST_F(PlacementTest, FilterOnEveryLayerAndItsFlags) {
  Picture(0, 0xFFFF0000);
  Picture(1, 0xFF00FF00);
  // Flags that have nothing to do with filters, set so that clearing a filter can be seen to leave
  // them alone.
  L(0).flags |= kLayerFlagOpLog | kLayerFlagShaking | kLayerFlagShakeLocked;
  ASSERT_EQ(Cmd("set_filter", {-1, 3}), 1u);
  for (const u32 layer : {0u, 1u}) {
    EXPECT_EQ(Info(SpriteOf(layer)).option, 3u);
    // Filter n sets bit n of the layer's flags, so filter 3 gives 8.
    EXPECT_NE(L(layer).flags & 8u, 0u);
  }
  EXPECT_EQ(L(2).flags, 0u) << "an empty layer is left alone";
  ASSERT_EQ(Cmd("set_filter", {0, 7}), 1u);
  EXPECT_EQ(Info(SpriteOf(0)).option, 0x305u);
  // A second filter is added to the first: bits 3 and 7 are both set. Only filter 0 clears them
  // all.
  EXPECT_EQ(L(0).flags & kLayerFilterMask, (1u << 3) | (1u << 7));
  ASSERT_EQ(Cmd("set_filter", {0, 0}), 1u);
  EXPECT_EQ(Info(SpriteOf(0)).option, 0u);
  EXPECT_EQ(L(0).flags, kLayerFlagOpLog | kLayerFlagShaking | kLayerFlagShakeLocked) << "other flags stay";
  ASSERT_EQ(Cmd("set_filter", {1, 13}), 1u);
  EXPECT_EQ(Info(SpriteOf(1)).option, 0xFFFFFFFFu);
  for (const i64 filter : {14, -1, 1000}) {
    // Filter 13 is put back before each bad number, so that the fall to filter 0 shows as a
    // change.
    ASSERT_EQ(Cmd("set_filter", {1, 13}), 1u);
    ASSERT_EQ(Cmd("set_filter", {1, filter}), 1u);
    EXPECT_EQ(Info(SpriteOf(1)).option, 0u) << "filter " << filter << " acts as filter 0";
    EXPECT_EQ(L(1).flags & kLayerFilterMask, 0u);
  }
  EXPECT_TRUE(HasLine(10, "set_filter  -1, 3")) << Lines(10);
}

TEST_F(PlacementTest, FilterWhileFastForwardingIsKeptAndShownAfterALoad) {
  Picture(3, 0xFFFF0000);
  ctx->flags.sceneSkip = 1;
  ASSERT_EQ(Cmd("set_filter", {3, 2}), 1u);
  EXPECT_EQ(Info(SpriteOf(3)).option, 0u) << "not drawn while fast-forwarding";
  // The flag is recorded although the sprite was left alone. It is all the load has to bring the
  // filter back from.
  EXPECT_NE(L(3).flags & (1u << 2), 0u);
  ctx->flags.sceneSkip = 0;
  SaveAndLoad();
  ASSERT_NE(SpriteOf(3), 0u);
  EXPECT_EQ(Info(SpriteOf(3)).option, 2u) << "the filter comes back with the load";
}

TEST_F(PlacementTest, GreyscaleFilterChangesThePixels) {
  Picture(3, 0xFFFF0000);
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(RgbAt(10, 10), 0xFF0000u);
  ASSERT_EQ(Cmd("set_filter", {3, 1}), 1u);
  const u32 grey = RgbAt(10, 10);
  // Grey means that red, green and blue are equal. The shift binds tighter than the mask, so this
  // takes the middle byte. The check against 0 rules out plain black, which would also have equal
  // parts.
  EXPECT_EQ(grey >> 16, grey >> 8 & 0xFF);
  EXPECT_EQ(grey >> 16, grey & 0xFF);
  EXPECT_NE(grey, 0u);
}

// ---- shake ---------------------------------------------------------------------

TEST_F(PlacementTest, ShakeStartsStopsAndSkipsTimedShakesWhileSkipping) {
  Picture(4, 0xFF808080);
  // The arguments are the layer, type, amplitude and duration. A duration of 0 stops the shake, as
  // the second call shows, and -1 makes it endless.
  ASSERT_EQ(Cmd("sp_set_shake", {4, 2, 0, 500}), 1u);
  EXPECT_NE(L(4).flags & kLayerFlagShaking, 0u);
  EXPECT_EQ(L(4).shakeAmplitude, 1u) << "amplitude 0 shakes by 1";
  EXPECT_EQ(L(4).shakeType, 2u);
  EXPECT_EQ(L(4).shakeDuration, 500u);
  // Exact equality needs the clock to stand still between the command and this line.
  EXPECT_EQ(L(4).shakeStart, QeltimeGetTime());
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 3, 0}), 1u);
  EXPECT_EQ(L(4).flags & kLayerFlagShaking, 0u);
  EXPECT_EQ(L(4).shakeAmplitude, 0u);
  EXPECT_TRUE(HasLine(10, "sp_set_shake 4, 0, 3, 0")) << Lines(10);
  ASSERT_EQ(Cmd("sp_set_shake", {4, 1, -9, 100}), 1u);
  EXPECT_EQ(L(4).shakeAmplitude, 1u) << "a negative amplitude too";
  // Stopped again, so that a shaking flag seen below can only come from the calls made while
  // skipping.
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 3, 0}), 1u);

  ctx->flags.sceneSkip = 1;
  // The command is still accepted and returns 1; it just does not start the shake.
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 8, 300}), 1u);
  EXPECT_EQ(L(4).flags & kLayerFlagShaking, 0u) << "no timed shake while skipping";
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 8, -1}), 1u);
  EXPECT_NE(L(4).flags & kLayerFlagShaking, 0u) << "an endless shake starts";
  ctx->flags.sceneSkip = 0;
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 0, 0}), 1u);
  QelEffectEnable(0);
  ASSERT_EQ(Cmd("sp_set_shake", {4, 0, 8, 300}), 1u);
  EXPECT_EQ(L(4).flags & kLayerFlagShaking, 0u) << "no timed shake with effects off";
}

// ---- child links ----------------------------------------------------------------

TEST_F(PlacementTest, ChildFollowsItsParentWithTheProductScale) {
  PngPicture(0, "PARENT", 100, 100, 0xFFFF0000, 200, 100);
  PngPicture(5, "CHILD", 20, 20, 0xFF0000FF, 0, 0);
  ASSERT_EQ(Cmd("sp_set_scale", {0, 200}), 1u);
  ASSERT_EQ(Cmd("sp_set_scale", {5, 50}), 1u);
  // Parent, child, x and y offset, and the entry of the parent's table that holds the link.
  ASSERT_EQ(Cmd("sp_set_child", {0, 5, 10, 20, 3}), 1u) << Lines(0);
  EXPECT_EQ(L(0).ops[3].kind, kImageOpChildLink);
  EXPECT_EQ(L(0).ops[3].source, 5u);
  EXPECT_NE(L(0).flags & kLayerFlagOpLog, 0u);
  EXPECT_TRUE(HasLine(10, "sp_set_child 0, 5, 10, 20, 3")) << Lines(10);
  GraphicSlot* child = SlotOf(5);
  EXPECT_EQ(child->pos[0], 0) << "nothing moves before the frame";
  Frame();
  EXPECT_FLOAT_EQ(AdvGraphicSlotGetScaleX(*child), 1.0f) << "0.5 x 2: the product";
  EXPECT_FLOAT_EQ(AdvGraphicSlotGetScaleY(*child), 1.0f);
  // At (210, 120) before the parent's scale, whose centre (250, 150) stays
  // put while the child's distance from it doubles.
  EXPECT_EQ(AdvGraphicSlotGetX(*child), 180);
  EXPECT_EQ(AdvGraphicSlotGetY(*child), 100);

  ASSERT_EQ(Cmd("sp_set_pos_move", {0, 30, -10, 0}), 1u);
  Frame();
  // The parent's move of (30, -10) is passed on as it is, not doubled by the scale: 180 + 30 = 210
  // and 100 - 10 = 90.
  EXPECT_EQ(AdvGraphicSlotGetX(*child), 210) << "the child moves with its parent";
  EXPECT_EQ(AdvGraphicSlotGetY(*child), 90);

  // A child of -1 empties the entry.
  ASSERT_EQ(Cmd("sp_set_child", {0, -1, 0, 0, 3}), 1u);
  EXPECT_EQ(L(0).ops[3].kind, 0u);
  EXPECT_EQ(L(0).ops[3].source, 0xFFFFFFFFu);
  EXPECT_EQ(L(0).flags & kLayerFlagOpLog, 0u) << "the last entry gone: no log";
  ASSERT_EQ(Cmd("sp_set_pos_move", {0, 100, 0, 0}), 1u);
  // Read before the frame, so that a link still at work would show as a move of 100.
  const i32 x = child->pos[0];
  Frame();
  EXPECT_EQ(child->pos[0], x) << "no longer following";
}

TEST_F(PlacementTest, ChildRemovalKeepsTheLogWhileEntriesRemain) {
  Picture(0, 0xFFFF0000);
  Picture(5, 0xFF0000FF);
  Picture(6, 0xFF00FF00);
  ASSERT_EQ(Cmd("sp_set_child", {0, 5, 0, 0, 0}), 1u);
  // Entries 0 and 7 are the two ends of the table. Emptying one must keep the log flag, since the
  // other still needs the updater.
  ASSERT_EQ(Cmd("sp_set_child", {0, 6, 0, 0, 7}), 1u);
  ASSERT_EQ(Cmd("sp_set_child", {0, -1, 0, 0, 0}), 1u);
  EXPECT_NE(L(0).flags & kLayerFlagOpLog, 0u);
  EXPECT_EQ(L(0).ops[7].source, 6u);
}

TEST_F(PlacementTest, ChildLinksRefuseSelfLinksAndBadEntries) {
  Picture(0, 0xFFFF0000);
  Picture(5, 0xFF0000FF);
  const struct {
    std::vector<i64> args;
    // The number the range line must name, whichever argument it came from. A self link names the
    // layer itself, and -2 is refused as a child where -1 would mean removal.
    i32 named;
  } cases[] = {
      {{0, 0, 0, 0, 1}, 0},     {{0, 5, 0, 0, 8}, 8},     {{0, 5, 0, 0, -1}, -1},
      {{0, 128, 0, 0, 1}, 128}, {{200, 5, 0, 0, 1}, 200}, {{0, -2, 0, 0, 1}, -2},
  };
  for (const auto& c : cases) {
    qel::LogClear();
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    EXPECT_EQ(advtest::CommandFor("sp_set_child")(*ctx), 0u) << c.named;
    EXPECT_TRUE(HasLine(0, RangeLine(c.named))) << Lines(0);
  }
  // None of the refused calls may have left an entry or the flag behind.
  for (const ImageOp& op : L(0).ops) EXPECT_EQ(op.kind, 0u);
  EXPECT_EQ(L(0).flags & kLayerFlagOpLog, 0u);
  EXPECT_EQ(SlotOf(0)->localPos[0], 0);
}

// Linking must not change how the child looks. Its rotation and colour become differences from the
// parent's, which added to the parent's give the old values again.
TEST_F(PlacementTest, ChildTakesItsLookAsDeltasFromTheParent) {
  Picture(0, 0xFFFF0000);
  Picture(5, 0xFF0000FF);
  ASSERT_EQ(Cmd("sp_set_rotate", {0, 0, 0, 30}), 1u);
  ASSERT_EQ(Cmd("sp_set_rotate", {5, 0, 0, 45}), 1u);
  ASSERT_EQ(Cmd("sp_set_alpha", {5, 0x80}), 1u);
  ASSERT_EQ(Cmd("sp_set_color", {5, 0x40FF00}), 1u);
  ASSERT_EQ(Cmd("sp_set_child", {0, 5, 0, 0, 1}), 1u);
  const GraphicSlot* c = SlotOf(5);
  // 45 - 30 = 15, and after the frame 30 + 15 gives the child its 45 back.
  EXPECT_EQ(c->localRot[2], 15);
  EXPECT_FLOAT_EQ(c->localFrot[2], 15.0f);
  // Alpha, red, green and blue less the parent's 255 each: 0x80 gives 128 - 255 = -127 and 0x40
  // gives 64 - 255 = -191.
  EXPECT_EQ((std::vector<i16>(c->localColour, c->localColour + 4)), (std::vector<i16>{-127, -191, 0, -255}));
  Frame();
  EXPECT_EQ(AdvGraphicSlotCompose(*c).rot[2], 45);
  EXPECT_EQ(AdvGraphicSlotGetColor(*c), 0x8040FF00u) << "its own colour over the parent's white";
}

// ---- golden frames ---------------------------------------------------------------

class PlacementGoldenTest : public PlacementTest {
 protected:
  // A 120 x 80 picture: a red left half, a blue right half, a white stripe.
  void Marked(u32 layer, i32 x, i32 y) {
    // The halves and the stripe differ left from right and top from bottom, so a wrong turn or a
    // mirrored picture shows in the frame.
    constexpr int w = 120, h = 80;
    std::vector<u32> px(static_cast<std::size_t>(w) * h);
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        px[static_cast<std::size_t>(j) * w + i] = j < 10 ? 0xFFFFFFFFu : i < w / 2 ? 0xFFE02020u : 0xFF2040E0u;
    box.writeGameFile("MARKED.png", advtest::PngBytes(px, w, h));
    ASSERT_EQ(Cmd("sp_set_ex", {Str(14, "MARKED"), layer, x, y, 0}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
  }
  // Layer 0 lies behind the higher layers, so this grey is what the others are drawn over.
  void Background() { Picture(0, 0xFF606060); }
  void Expect(const char* name) {
    Frame();
    const qel::Frame frame = qel::CaptureFrame();
    // The golden pictures are found beside this source file, so the source tree must be there when
    // the test runs.
    const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / (std::string(name) + ".png");
    // In a rewriting run the frame becomes the new golden picture, and the test is skipped so that
    // it does not count as a comparison passed.
    if (advtest::GoldenRewrite(frame, golden)) GTEST_SKIP() << "golden picture rewritten: " << golden;
    EXPECT_TRUE(advtest::FrameMatchesGolden(frame, golden, (std::string(name) + "_actual.png").c_str()));
  }
};

// One picture for each effect, on layers of their own and placed apart.
TEST_F(PlacementGoldenTest, RotationScaleAndFilterFrame) {
  Background();
  Marked(10, 40, 60);
  Marked(11, 260, 60);
  Marked(12, 460, 300);
  ASSERT_EQ(Cmd("sp_set_rotate", {10, 0, 0, 30}), 1u);
  ASSERT_EQ(Cmd("sp_set_scale_xy", {11, 150, 75}), 1u);
  ASSERT_EQ(Cmd("set_filter", {12, 2}), 1u);  // sepia
  Expect("placement_rotate_scale_filter");
}

TEST_F(PlacementGoldenTest, RenderModesFrame) {
  Background();
  for (i32 mode = 0; mode <= 5; ++mode) {
    // Modes 0 to 5 go on layers 10 to 15, as squares 80 wide at steps of 100. The last one spans x
    // 520 to 600, so none overlap and each mode is seen against the background alone.
    const u32 layer = static_cast<u32>(10 + mode);
    char name[16];
    std::snprintf(name, sizeof name, "#%08X", 0xFFC02020u);
    ASSERT_EQ(Cmd("sp_create", {layer, Str(13, name), 20 + mode * 100, 200, 80, 80}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
    ASSERT_EQ(Cmd("sp_set_render_mode", {layer, mode}), 1u);
  }
  Expect("placement_render_modes");
}

}  // namespace
