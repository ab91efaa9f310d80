// The layer picture commands that load, clear, show and ask: sp_set and
// sp_set_ex with and without a graphic.dat record, sp_create's sizes, the
// clears, the show/hide/draw/lock queue entries, is_sp's argument classes,
// get_filename, the asynchronous load and the layer range check.
#include "core/script_memory.h"
#include "layer_command_fixture.h"
#include "support/script_builder.h"

namespace {

using layertest::DatRecord;
using layertest::kH;
using layertest::kNone;
using layertest::kW;
using layertest::RangeLine;

// Calls the plain layer commands directly and checks the slot they fill, the queue entries they
// add, the log and the result register. Setting a picture fills the slot at once but leaves the
// sprite hidden; clearing frees the slot at once but leaves the old sprite up. The draw queue
// carries out both when it is flushed, so the tests look at the state before and after that step.
// Queries write their answer to the result register, and tests plant a value there first where an
// untouched register could pass for an answer. Refused input must leave layers, queue and result
// as they were.
class LayerCommandTest : public layertest::LayerCommandFixture {
 protected:
  // A layer holding a plain picture of the screen's size at (0, 0), already
  // revealed.
  void ShownLayer(u32 layer, u32 argb = 0xFF00FF00) {
    // "#" and eight hex digits make nine characters plus the terminator, well within 16. Register
    // 15 is apart from the low registers the tests use for their own names.
    char name[16];
    std::snprintf(name, sizeof name, "#%08X", argb);
    ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Str(15, name), layer, 0, 0, 0}), 1u);
    AdvDrawQueueFlush(*ctx);
  }
};

// ---- loading a picture -----------------------------------------------------

TEST_F(LayerCommandTest, SpSetAppliesTheGraphicDatRecord) {
  // The file's name differs from the record's key, which shows whether the record was followed:
  // the script asks for "chara", the record is found under CHARA, and the texture comes from
  // CHAR_B.
  Png("CHAR_B", 100, 200, 0xFFFF0000);
  LoadDat({{.key = "CHARA", .file = "CHAR_B", .flags = kGraphicDatScale | kGraphicDatColour, .priority = 2,
            .x = 10, .y = 20, .scale = 50, .colour = 0x80FF0000}});
  ctx->layerPriorityBase = 134;
  const u32 picture = Str(2, "chara");

  // Both places are codes, not pixels. x: 640 / 20 * 10 = 320, minus half the width 50, plus the
  // offset 10, gives 280. y: 480 - 200 + 20 = 300. The sizes used are the unscaled ones, although
  // the record halves the picture.
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {picture, 3, 10, 2}), 1u) << Lines(0);
  const GraphicSlot* slot = SlotOf(3);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(slot->sprite, 0u);
  // x code 10: the screen's centre; y code 2: the bottom; then the record's offset.
  EXPECT_EQ(slot->pos[0], kW / 20 * 10 - 50 + 10);
  EXPECT_EQ(slot->pos[1], kH - 200 + 20);
  EXPECT_EQ(slot->pos[2], 0);
  EXPECT_FLOAT_EQ(slot->fpos[0], static_cast<float>(slot->pos[0]));
  EXPECT_FLOAT_EQ(slot->fpos[1], static_cast<float>(slot->pos[1]));
  EXPECT_FLOAT_EQ(slot->scale[0], 0.5f);
  EXPECT_FLOAT_EQ(slot->scale[1], 0.5f);
  EXPECT_EQ(slot->colour, 0x80FF0000u);
  // Base 134 minus layer 3, plus 4999, plus two record steps of 134 gives 5398. A higher layer
  // number lowers the value, and a record's priority outweighs the number of any layer.
  EXPECT_EQ(Info(slot->sprite).priority, 134 - 3 + 4999 + 2 * 134);
  EXPECT_EQ(Info(slot->sprite).textureW, 100u) << "the record's file was loaded";
  EXPECT_EQ(slot->picture, picture);
  EXPECT_STREQ(slot->name, "CHARA") << "a string-register picture keeps its name";
  EXPECT_TRUE(HasLine(10, "sp_set  CHAR_B, 3, 10")) << Lines(10);

  // Hidden until the queue is applied.
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueShowSet, 3, 0}}));
  EXPECT_FALSE(Shown(slot->sprite));
  AdvDrawQueueFlush(*ctx);
  EXPECT_TRUE(Shown(slot->sprite));
}

TEST_F(LayerCommandTest, SpSetWithoutARecordKeepsThePicturesOwnLook) {
  Png("PLAIN", 100, 50, 0xFF0000FF);
  // y code 1 puts the picture's middle on the bottom edge, 480 - 25 = 455, where code 2 in the
  // test above keeps the whole picture on screen. Without a record the scale is 1, the colour is
  // plain white and the depth has no extra share: 4999 - 7 = 4992.
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {Str(0, "plain"), 7, -1, 1}), 1u);
  const GraphicSlot* slot = SlotOf(7);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->pos[0], -100) << "x code -1: fully off the left edge";
  EXPECT_EQ(slot->pos[1], kH - 25);
  EXPECT_FLOAT_EQ(slot->scale[0], 1.0f);
  EXPECT_EQ(slot->colour, 0xFFFFFFFFu);
  EXPECT_EQ(Info(slot->sprite).priority, 4999 - 7);
}

TEST_F(LayerCommandTest, SpSetOfNoPictureOnlyClearsTheLayer) {
  ShownLayer(4);
  const u32 old = SpriteOf(4);
  // The slot is freed by the command itself while the sprite waits for the flush. No show entry
  // may be queued, as the flush would then find a layer without a picture; the count of run errors
  // covers that.
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {kNone, 4, 0, 0}), 1u);
  EXPECT_EQ(SlotOf(4), nullptr);
  for (u32 code : QueuedCodes()) EXPECT_NE(code, kDrawQueueShowSet) << "nothing to show";
  EXPECT_TRUE(qel::SpriteAlive(old)) << "the old picture stays up until run";
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(old));
  EXPECT_EQ(advtest::LogCount(0, "run error"), 0) << Lines(0);
}

TEST_F(LayerCommandTest, SpSetReplacesThePictureAndReleasesTheOldOneAtRun) {
  ShownLayer(2, 0xFFFF0000);
  const u32 red = SpriteOf(2);
  // The helper flushes, so by its return the release of red and the show of blue have both been
  // applied.
  ShownLayer(2, 0xFF0000FF);
  EXPECT_FALSE(qel::SpriteAlive(red));
  EXPECT_EQ(RgbAt(10, 10), 0x0000FFu);
  EXPECT_EQ(LiveSprites(), 1u);
}

TEST_F(LayerCommandTest, SpSetExPlacesByPixelsOrByThePicturesStoredPosition) {
  // The file stores (30, 40). Reached through the record OFFSET it ends at (30 + 5, 40 - 5) = (35,
  // 35), so the offset is added to a stored position too.
  PgdAt("STORED", 20, 10, 0xFFFFFFFF, 30, 40);
  LoadDat({{.key = "OFFSET", .file = "STORED", .x = 5, .y = -5}});
  // The expected values show how the arguments are read. With 0xFFFF for both x and y the stored
  // position is used and z is dropped, 7 becoming 0; with 0xFFFF for x alone it is an ordinary
  // 65535 and z counts.
  const struct {
    const char* name;
    i32 x, y, z;
    i32 ex, ey, ez;
  } cases[] = {
      {"stored", 0xFFFF, 0xFFFF, 7, 30, 40, 0},
      {"stored", 0xFFFF, 5, 7, 0xFFFF, 5, 7},  // only both 0xFFFF mean "stored"
      {"stored", 12, -8, 3, 12, -8, 3},
      {"offset", 0xFFFF, 0xFFFF, 0, 35, 35, 0},  // the record's offset is added
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Str(1, c.name), 1, c.x, c.y, c.z}), 1u) << Lines(0);
    const GraphicSlot* slot = SlotOf(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->pos[0], c.ex);
    EXPECT_EQ(slot->pos[1], c.ey);
    EXPECT_EQ(slot->pos[2], c.ez);
    EXPECT_FLOAT_EQ(slot->fpos[0], static_cast<float>(c.ex));
    EXPECT_FLOAT_EQ(slot->fpos[1], static_cast<float>(c.ey));
    // The rounds share layer 1 and the queue is not flushed between them, so entries pile up and
    // just the newest one belongs to this round.
    EXPECT_EQ(QueuedCodes().back(), kDrawQueueShowSetEx);
  }
  EXPECT_TRUE(HasLine(10, "sp_set_ex  STORED, 1, 65535, 65535, 7")) << Lines(10);
}

TEST_F(LayerCommandTest, APictureThatDoesNotLoadLeavesTheLayerEmpty) {
  // The layer was empty before, so there is not even a release to queue. The failure shows as a
  // handler result of 0 and an error line, and the trace line that a successful sp_set writes is
  // absent.
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {Str(0, "missing"), 6, 10, 0}), 0u);
  EXPECT_EQ(SlotOf(6), nullptr);
  EXPECT_TRUE(HasLine(0, "sprite load error [MISSING]")) << Lines(0);
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(LiveSprites(), 0u);
  EXPECT_EQ(advtest::LogCount(10, "sp_set"), 0);
}

// ---- sp_create ---------------------------------------------------------------

TEST_F(LayerCommandTest, SpCreateMakesAPlainSpriteOfAnySaneSize) {
  // Here the layer comes first, then the picture, the position and the size. A colour name has no
  // size of its own, so the texture takes the 40 x 30 given.
  ASSERT_EQ(Call(advtest::CommandFor("sp_create"), {9, Str(0, "#FF102030"), 12, 34, 40, 30}), 1u);
  const GraphicSlot* slot = SlotOf(9);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->pos[0], 12);
  EXPECT_EQ(slot->pos[1], 34);
  EXPECT_FLOAT_EQ(slot->fpos[0], 12.0f);
  EXPECT_EQ(Info(slot->sprite).textureW, 40u);
  EXPECT_EQ(Info(slot->sprite).textureH, 30u);
  EXPECT_EQ(Info(slot->sprite).priority, 4999 - 9);
  // The entry names the sprite, unlike the one from sp_set, which names the layer.
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueViewShow, slot->sprite, 1}}));
  EXPECT_TRUE(HasLine(10, "sp_create 9, #FF102030, 12, 34, 40, 30")) << Lines(10);
  AdvDrawQueueFlush(*ctx);
  // Brings the slot's position to the sprite before the frame is read. The sample (20, 40) lies
  // inside the picture at (12, 34), but would fall below a 40 x 30 sprite still standing at (0,
  // 0), so the pixel also proves the position.
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(RgbAt(20, 40), 0x102030u);
}

TEST_F(LayerCommandTest, SpCreateRefusesSizesNoTextureCanHave) {
  // The third number is the one the error line must name: the side that is out of range. The last
  // case has both sides at the 32-bit maximum, where width times height would overflow, so each
  // side has to be judged by itself.
  const struct {
    i32 w, h, bad;
  } cases[] = {{0, 10, 0}, {10, 0, 0}, {-1, 5, -1}, {5, -7, -7}, {16385, 1, 16385}, {1, 16385, 16385},
               {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("sp_create"), {9, Str(0, "#FFFFFFFF"), 0, 0, c.w, c.h}), 0u);
    EXPECT_EQ(SlotOf(9), nullptr);
    EXPECT_TRUE(HasLine(0, RangeLine(c.bad))) << Lines(0);
  }
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(LiveSprites(), 0u);
  // 16384 passes and 16385 fails, which fixes the limit on both sides of the boundary.
  EXPECT_EQ(Call(advtest::CommandFor("sp_create"), {9, Str(0, "#FFFFFFFF"), 0, 0, 16384, 1}), 1u) << "the largest side is fine";
}

// ---- clearing ----------------------------------------------------------------

TEST_F(LayerCommandTest, SpClsExReleasesOnlyTheLayersThatExist) {
  // The range is cut at the last layer, 127: starting at 120 with a count of 20 clears 120 to 127.
  // For 126 with the largest count, first plus count would overflow 32 bits, yet 126 and 127 are
  // to be cleared. Counts of 0 and -3 clear nothing, so 128 means that all pictures stay.
  const struct {
    i64 first, count;
    u32 keptBelow;  // layers below this keep their picture
  } cases[] = {{120, 20, 120}, {126, 0x7FFFFFFF, 126}, {125, -3, 128}, {0, 0, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.count));
    // Fills the top twelve layers anew for each round, since the round before may have cleared
    // some of them.
    for (u32 layer = 116; layer < kLayerCount; ++layer) ShownLayer(layer);
    ASSERT_EQ(Call(advtest::CommandFor("sp_cls_ex"), {c.first, c.count}), 1u);
    for (u32 layer = 116; layer < kLayerCount; ++layer)
      EXPECT_EQ(SlotOf(layer) != nullptr, layer < c.keptBelow) << layer;
    EXPECT_TRUE(HasLine(10, "sp_cls_ex  " + std::to_string(c.first) + ", " + std::to_string(static_cast<i32>(c.count))));
    AdvDrawQueueFlush(*ctx);
    EXPECT_EQ(LiveSprites(), PictureLayers());
  }
}

TEST_F(LayerCommandTest, SpClsReleasesOneLayerOrAll) {
  // Takes in both ends of the layer range, 0 and 127, so that clearing all cannot miss the first
  // or the last one unseen.
  for (u32 layer : {0u, 5u, 64u, 127u}) ShownLayer(layer);
  ASSERT_EQ(Call(advtest::CommandFor("sp_cls"), {5}), 1u);
  EXPECT_EQ(SlotOf(5), nullptr);
  EXPECT_NE(SlotOf(0), nullptr);
  EXPECT_TRUE(HasLine(10, "sp_cls  5"));
  ASSERT_EQ(Call(advtest::CommandFor("sp_cls"), {-1}), 1u);
  for (u32 layer : {0u, 64u, 127u}) EXPECT_EQ(SlotOf(layer), nullptr) << layer;
  EXPECT_TRUE(HasLine(10, "sp_cls  -1"));
  // Layer 5 was cleared by the earlier call and not flushed either, so all four sprites are still
  // alive although no slot holds one.
  EXPECT_EQ(LiveSprites(), 4u) << "the old pictures stay up until run";
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(LiveSprites(), 0u);
}

// ---- show, hide, draw, lock ------------------------------------------------

TEST_F(LayerCommandTest, ShowHideAndDrawQueueTheirEntries) {
  ShownLayer(3);
  const u32 sprite = SpriteOf(3);
  ASSERT_EQ(Call(advtest::CommandFor("sp_hide"), {3}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_show"), {3}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_draw"), {3}), 1u);
  // Empty layers queue nothing.
  ASSERT_EQ(Call(advtest::CommandFor("sp_hide"), {4}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_show"), {4}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_draw"), {4}), 1u);
  // Hide and show name the sprite, draw names the layer, and the order is that of the calls. The
  // three calls on layer 4 succeed without adding anything.
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{
                         {kDrawQueueViewHide, sprite, 0}, {kDrawQueueViewShow, sprite, 1}, {kDrawQueueShowDraw, 3, 0}}));
  EXPECT_EQ(advtest::LogCount(10, "sp_draw skip"), 1) << Lines(10);
  for (const char* line : {"sp_hide 3", "sp_show 3", "sp_draw  3", "sp_draw  4"}) EXPECT_TRUE(HasLine(10, line)) << line;

  // Goes behind the three entries still waiting. Hide, show, draw and hide are applied oldest
  // first, so the last hide decides and the sprite ends up hidden.
  ASSERT_EQ(Call(advtest::CommandFor("sp_hide"), {3}), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(Shown(sprite));
  ASSERT_EQ(Call(advtest::CommandFor("sp_get_show"), {3}), 1u);
  EXPECT_EQ(Result(), 0);
  ASSERT_EQ(Call(advtest::CommandFor("sp_show"), {3}), 1u);
  AdvDrawQueueFlush(*ctx);
  ASSERT_EQ(Call(advtest::CommandFor("sp_get_show"), {3}), 1u);
  EXPECT_EQ(Result(), 1);
  EXPECT_TRUE(HasLine(10, "sp_get_show 3 => 1"));
  // A 9 is planted so that the 0 expected for the empty layer must have been written by the
  // command and cannot be left from before.
  ctx->memory.registers[0] = 9;
  ASSERT_EQ(Call(advtest::CommandFor("sp_get_show"), {4}), 1u);
  EXPECT_EQ(Result(), 0) << "an empty layer is not shown";
}

TEST_F(LayerCommandTest, LockSetsTheShakeLockOnlyOnALayerWithAPicture) {
  ShownLayer(1);
  ASSERT_EQ(Call(advtest::CommandFor("sp_lock"), {1}), 1u);
  // Locking the empty layer 2 succeeds but sets no flag there, so a picture loaded into it later
  // does not start out locked.
  ASSERT_EQ(Call(advtest::CommandFor("sp_lock"), {2}), 1u);
  EXPECT_NE(L(1).flags & kLayerFlagShakeLocked, 0u);
  EXPECT_EQ(L(2).flags, 0u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_unlock"), {1}), 1u);
  EXPECT_EQ(L(1).flags & kLayerFlagShakeLocked, 0u);
  EXPECT_TRUE(HasLine(10, "sp_lock 1"));
  EXPECT_TRUE(HasLine(10, "sp_unlock 1"));
}

// ---- queries ------------------------------------------------------------------

TEST_F(LayerCommandTest, IsSpAnswersForLayersAndOtherObjects) {
  ShownLayer(6);
  // Gives a slot outside the layers a sprite, so that object 0x01000003 answers 1 while its
  // neighbour 0x01000004, which has none, answers 0.
  GraphicSlot* system = AdvGraphicSlotFromIndex(3);
  system->sprite = QelSpriteCreate(render, 4, 4, 0);
  // -1 and -5 both make the handler return 0, but differ in the register: for -1 a 0 is written,
  // for -5 nothing is. The trace lines give the object in hex, so 200 appears as c8.
  const struct {
    i32 object;
    u32 handler;
    i32 result;  // -77: the register is left alone
    const char* line;
    u32 channel;
  } cases[] = {
      {5, 1, 0, "[0]is_sp 5", 10},
      {6, 1, 1, "[1]is_sp 6", 10},
      {-1, 0, 0, "error paramater is_sp -1", 10},
      {-5, 0, -77, nullptr, 0},
      {200, 1, 0, "[0]is_sp c8", 10},
      {0x01000003, 1, 1, "[1]is_sp 1000003", 10},
      {0x01000004, 1, 0, "[0]is_sp 1000004", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    qel::LogClear();
    ctx->memory.registers[0] = -77;
    EXPECT_EQ(Call(advtest::CommandFor("is_sp"), {c.object}), c.handler);
    EXPECT_EQ(Result(), c.result);
    const std::string line = c.line != nullptr ? c.line : RangeLine(c.object);
    EXPECT_TRUE(HasLine(c.channel, line)) << Lines(c.channel);
  }
  qel::LogClear();
  Call(advtest::CommandFor("is_sp"), {200});
  EXPECT_EQ(advtest::LogCount(0, "fail original image no : 0x000000C8"), 1) << "200 is asked of the decoder";
  // The test created this sprite itself, so it also releases it. The slot is zeroed afterwards, or
  // it would go on naming a sprite that no longer exists.
  QelSpriteRelease(render, system->sprite);
  system->sprite = 0;
}

TEST_F(LayerCommandTest, GetFilenameGivesThePictureAndItsName) {
  Png("FACE", 8, 8, 0xFFFFFFFF);
  const u32 picture = Str(4, "face");
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {picture, 10, 10, 0}), 1u);
  // The second argument is the destination: 0x10000005 is string register 5. The name goes there
  // in upper case, while the result register receives the picture handle that was passed to
  // sp_set.
  ASSERT_EQ(Call(advtest::CommandFor("get_filename"), {10, 0x10000005}), 1u);
  EXPECT_EQ(Result(), static_cast<i32>(picture));
  EXPECT_STREQ(ctx->memory.strings[5], "FACE");

  ctx->memory.strings[6][0] = 'x';
  ASSERT_EQ(Call(advtest::CommandFor("get_filename"), {11, 0x10000006}), 1u);
  EXPECT_EQ(Result(), 0) << "a free slot has no picture";

  // An object that is no image at all gives -1, which a script can tell from the 0 of an image
  // slot without a picture. The error line shows the number in decimal: 0x03000000 is 50331648.
  ASSERT_EQ(Call(advtest::CommandFor("get_filename"), {0x03000000, 0x10000005}), 1u);
  EXPECT_EQ(Result(), -1);
  EXPECT_TRUE(HasLine(0, "not image : get_filename 50331648")) << Lines(0);
  EXPECT_EQ(advtest::LogCount(10, "get_filename"), 0) << "no trace line";
}

TEST_F(LayerCommandTest, GetFilenameIntoTheScratchStringStaysWithinIt) {
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Png(longName, 4, 4, 0xFFFFFFFF);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {Str(4, longName), 10, 10, 0}), 1u);
  // The destination 0x1FFFFFFF leads to the scratch string instead of a numbered register. Of the
  // 26 letters the first 15 arrive, up to O, which with the terminator makes 16 bytes.
  ASSERT_EQ(Call(advtest::CommandFor("get_filename"), {10, 0x1FFFFFFF}), 1u);
  const char* scratch = AdvStringRegisterGet(*ctx, kScratchStringIndex);
  EXPECT_EQ(std::string(scratch), longName.substr(0, 15));
}

TEST_F(LayerCommandTest, GetBackbufferCopiesTheScreenUnlessFastForwarding) {
  ShownLayer(0, 0xFF804020);
  ASSERT_EQ(Call(advtest::CommandFor("sp_create"), {1, Str(0, "#FF000000"), 0, 0, 8, 8}), 1u);
  const u32 target = SpriteOf(1);
  // While skipping, the command reports success but copies nothing, so the target keeps its black.
  // The same call with the flag cleared then brings in the screen's colour, which shows that the
  // flag alone made the difference.
  ctx->flags.sceneSkip = 1;
  ASSERT_EQ(Call(advtest::CommandFor("get_backbuffer"), {1}), 1u);
  EXPECT_EQ(QelGetPixel(target, 2, 2), 0xFF000000u);
  ctx->flags.sceneSkip = 0;
  ASSERT_EQ(Call(advtest::CommandFor("get_backbuffer"), {1}), 1u);
  EXPECT_EQ(QelGetPixel(target, 2, 2), 0xFF804020u);
  EXPECT_EQ(Call(advtest::CommandFor("get_backbuffer"), {2}), 1u) << "an empty layer is left alone";
  EXPECT_TRUE(HasLine(10, "get_backbuffer 1"));
}

TEST_F(LayerCommandTest, SpSetAnimeRecordsTheProgramName) {
  ShownLayer(2);
  // The 31 characters must come back whole, which takes 32 bytes with the terminator. The anime
  // flag is set along with the name although no graphic.dat record was loaded.
  const std::string name(31, 'N');
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_anime"), {2, Str(0, name), 0}), 1u);
  EXPECT_NE(SlotOf(2)->datRecord.flags & kGraphicDatAnime, 0u);
  EXPECT_EQ(std::string(SlotOf(2)->datRecord.anime), name);
  EXPECT_TRUE(HasLine(10, "sp_set_anime  2, " + name + ", 0")) << Lines(10);
  // An empty layer gets an error line, yet the handler still returns 1.
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_anime"), {3, Str(0, "X"), 1}), 1u);
  EXPECT_TRUE(HasLine(0, "not image : sp_set_anime 3")) << Lines(0);
}

// ---- asynchronous load ---------------------------------------------------------

TEST_F(LayerCommandTest, SpLoadWithWaitEndsBeforeItReturns) {
  Png("ASYNC", 16, 8, 0xFF112233);
  const u32 picture = Str(3, "async");
  // The last argument 1 asks to wait, so sprite and handle are there on return with no clock step
  // or layer update in between. The async flag stays set on the layer even so, and a later wait
  // finds nothing left to do: time 0.
  ASSERT_EQ(Call(advtest::CommandFor("sp_load"), {picture, 2, 1}), 1u) << Lines(0);
  const GraphicSlot* slot = SlotOf(2);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(slot->sprite, 0u);
  EXPECT_EQ(slot->picture, picture);
  EXPECT_NE(L(2).flags & kLayerFlagAsync, 0u);
  EXPECT_TRUE(HasLine(10, "sp_load  ASYNC, 2, 1")) << Lines(10);
  ASSERT_EQ(Call(advtest::CommandFor("sp_load_wait"), {2}), 1u);
  EXPECT_TRUE(HasLine(10, "sp_load_wait  2 : time 0")) << Lines(10);
}

TEST_F(LayerCommandTest, SpLoadWaitOnAnEmptyLayerReturnsAtOnce) {
  ASSERT_EQ(Call(advtest::CommandFor("sp_load_wait"), {8}), 1u);
  EXPECT_TRUE(HasLine(10, "sp_load_wait  8 : time 0")) << Lines(10);
  // Loading "no picture" succeeds and leaves the slot free, even with waiting asked for.
  ASSERT_EQ(Call(advtest::CommandFor("sp_load"), {kNone, 8, 1}), 1u);
  EXPECT_EQ(SlotOf(8), nullptr) << "no picture: nothing to load";
}

// ---- the layer range ------------------------------------------------------------

TEST_F(LayerCommandTest, LayerNumbersOutsideTheLayersAreRefused) {
  using Handler = u32 (*)(GameContext&);
  const u32 pic = Str(0, "#FFFFFFFF");
  // The layer is not the first argument of every command, so each row splits the arguments around
  // it. A new command that takes a layer number needs a row here to be covered.
  const struct {
    const char* name;
    Handler command;
    std::vector<i64> before, after;  // arguments before and after the layer
  } commands[] = {
      {"sp_set", advtest::CommandFor("sp_set"), {pic}, {0, 0}},
      {"sp_set_ex", advtest::CommandFor("sp_set_ex"), {pic}, {0, 0, 0}},
      {"sp_cls_ex", advtest::CommandFor("sp_cls_ex"), {}, {4}},
      {"sp_cls_transition", advtest::CommandFor("sp_cls_transition"), {}, {0, 100}},
      {"sp_create", advtest::CommandFor("sp_create"), {}, {pic, 0, 0, 8, 8}},
      {"sp_anime_clear", advtest::CommandFor("sp_anime_clear"), {}, {}},
      {"sp_load", advtest::CommandFor("sp_load"), {pic}, {1}},
      {"sp_load_wait", advtest::CommandFor("sp_load_wait"), {}, {}},
      {"sp_draw", advtest::CommandFor("sp_draw"), {}, {}},
      {"sp_lock", advtest::CommandFor("sp_lock"), {}, {}},
      {"sp_unlock", advtest::CommandFor("sp_unlock"), {}, {}},
      {"sp_show", advtest::CommandFor("sp_show"), {}, {}},
      {"sp_hide", advtest::CommandFor("sp_hide"), {}, {}},
      {"sp_set_transition", advtest::CommandFor("sp_set_transition"), {pic}, {0, 100}},
      {"sp_copy_image", advtest::CommandFor("sp_copy_image"), {}, {}},
      {"sp_transition", advtest::CommandFor("sp_transition"), {}, {0, 100}},
      {"get_backbuffer", advtest::CommandFor("get_backbuffer"), {}, {}},
      {"sp_set_anime", advtest::CommandFor("sp_set_anime"), {}, {pic, 0}},
      {"sp_get_show", advtest::CommandFor("sp_get_show"), {}, {}},
  };
  for (const auto& c : commands) {
    // The first number past the end, the one below zero and the smallest 32-bit value. -1 is
    // refused like the others here, as these commands give it no special meaning.
    for (const i64 layer : {128LL, -1LL, -0x7FFFFFFFLL - 1}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(layer));
      qel::LogClear();
      ctx->memory.registers[0] = 55;
      // Pushed back to front, the arguments behind the layer first, so that they pop in the order
      // before, layer, after.
      for (auto it = c.after.rbegin(); it != c.after.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
      AdvStackPush(*ctx, static_cast<i32>(layer));
      for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
      EXPECT_EQ(c.command(*ctx), 0u);
      // A refusal must still pop every argument, or the next command would take the leftovers for
      // its own.
      EXPECT_EQ(ctx->memory.stackCount, 0u);
      // Compares the whole error channel, so a second message, for example from a load tried
      // before the check, would fail the test too.
      EXPECT_EQ(advtest::LogUtf8(0), std::vector<std::string>{RangeLine(static_cast<i32>(layer))});
      EXPECT_EQ(Result(), 55) << "the result register is left alone";
    }
  }
  // sp_cls takes -1 for all layers; other numbers are checked.
  for (const i32 layer : {128, -2}) {
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("sp_cls"), {layer}), 0u);
    EXPECT_TRUE(HasLine(0, RangeLine(layer))) << Lines(0);
  }
  // Covers all the refusals above together: none of them may have queued an entry or created a
  // sprite.
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(LiveSprites(), 0u);
}

}  // namespace
