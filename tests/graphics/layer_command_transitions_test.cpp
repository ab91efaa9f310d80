// The layer transition commands: sp_set_transition (centre, depth, render
// mode, the fast-forward path), the sp_copy_image -> sp_set -> sp_transition
// sequence, sp_cls_transition, and the invariant that whatever order a
// script uses them in, once the transitions end exactly the shown pictures
// are alive.
#include <functional>

#include "layer_command_fixture.h"
#include "support/script_builder.h"

namespace {

using layertest::DatRecord;
using layertest::kNone;
using layertest::RangeLine;

// Calls the transition command handlers directly and checks what they leave in the layer record,
// the slot, the draw queue, the log and the frame. A command prepares a change: it moves the old
// sprite into the record and queues an entry, while the screen stays as it was. A run then applies
// the queue and starts the fade, and a layer update after the clock has passed its time ends it
// and releases the old sprite. So the tests first show a picture, then call the commands, then
// settle. The live sprite count at the end tells whether a sprite was lost along the way.
constexpr u32 kRed = 0xFF0000u, kBlue = 0x0000FFu;

// Each colour has its own string register, 10 to 12, so two of them can be arguments of one
// sequence without overwriting each other, and the tests stay free to use registers 0 and 1 for
// file names. The text "#AARRGGBB" stands where a picture name would and needs no file.
class LayerCommandTransitionTest : public layertest::LayerCommandFixture {
 protected:
  // Full-screen plain pictures by colour name.
  u32 Red() { return Str(10, "#FFFF0000"); }
  u32 Green() { return Str(11, "#FF00FF00"); }
  u32 Blue() { return Str(12, "#FF0000FF"); }

  // Sets the picture at (0, 0) and applies the queue at once. The tests rely on both effects: the
  // sprite is really shown, and the queue is empty, so a later comparison with the whole queue
  // sees just the entries of the command under test.
  void ShownLayer(u32 layer, u32 picture) {
    ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {picture, layer, 0, 0, 0}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
  }
};

// ---- sp_set_transition ---------------------------------------------------------

TEST_F(LayerCommandTransitionTest, SetTransitionKeepsThePicturesCentreDepthAndRenderMode) {
  // The sizes differ so that a kept centre can be told from a kept corner. A at (50, 60) with 400
  // x 300 has its centre at (250, 210); B is 200 x 100, so its corner has to land at (250 - 100,
  // 210 - 50) = (150, 160).
  Png("A", 400, 300, 0xFFFF0000);
  Png("B", 200, 100, 0xFF0000FF);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Str(0, "a"), 2, 50, 60, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  const u32 old = SpriteOf(2);
  // Set on the sprite itself, because a new sprite would otherwise have the normal mode and the
  // check below could not tell a copied mode from a default one.
  QelSpriteSetRenderMode(old, kQelRenderAdd);
  qel::LogClear();

  ASSERT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Str(1, "b"), 2, 0, 500}), 1u) << Lines(0);
  const GraphicSlot* slot = SlotOf(2);
  ASSERT_NE(slot, nullptr);
  const u32 fresh = slot->sprite;
  ASSERT_NE(fresh, old);
  EXPECT_EQ(slot->pos[0], 150);
  EXPECT_EQ(slot->pos[1], 160);
  EXPECT_FLOAT_EQ(slot->fpos[0], 150.0f);
  EXPECT_FLOAT_EQ(slot->fpos[1], 160.0f);
  EXPECT_EQ(Info(fresh).priority, Info(old).priority);
  EXPECT_EQ(Info(fresh).renderMode, static_cast<u32>(kQelRenderAdd));
  // The slot already describes the new picture before any run: the handle is string register 1,
  // and the name is the upper-case form of the "b" the script passed.
  EXPECT_EQ(slot->picture, 0x10000001u);
  EXPECT_STREQ(slot->name, "B");
  // The record now holds both sprites. The old one has left the slot and is reachable through
  // oldSprite alone, which is what lets the end of the transition release it.
  const LayerRecord& r = L(2);
  EXPECT_EQ(r.holder, 1u);
  EXPECT_EQ(r.oldSprite, old);
  EXPECT_EQ(r.newSprite, fresh);
  EXPECT_EQ(r.transitionState, kLayerTransitionPicture);
  EXPECT_EQ(r.transitionTime, 500u);
  EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueuePictureTransition, 2, 0}}));
  EXPECT_TRUE(HasLine(10, "sp_set_transition  B, 2, 0, 500")) << Lines(10);
  EXPECT_TRUE(Shown(old)) << "the old picture stays up until run";
  EXPECT_FALSE(Shown(fresh));

  // Settling for the full 500 ms brings the transition to its end. One live sprite afterwards
  // means the old one was released and the new one was not.
  RevealAndSettle(500);
  EXPECT_FALSE(qel::SpriteAlive(old));
  EXPECT_TRUE(Shown(fresh));
  EXPECT_EQ(L(2).transitionState, kLayerTransitionNone);
  EXPECT_EQ(LiveSprites(), 1u);
}

TEST_F(LayerCommandTransitionTest, SetTransitionAfterCopyImagePlacesTheNewPictureAsANewOne) {
  Png("B", 200, 100, 0xFF0000FF);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Red(), 2, 50, 60, 0}), 1u);
  AdvDrawQueueFlush(*ctx);
  // Copying the image moves the sprite from the slot to the record, so the next command finds a
  // layer without a picture of its own. There is then no centre, depth or render mode to take
  // over: the position stays (50, 60), the depth is 4999 - 2 = 4997 and the mode is normal.
  ASSERT_EQ(Call(advtest::CommandFor("sp_copy_image"), {2}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Str(1, "b"), 2, 0, 100}), 1u) << Lines(0);
  const u32 fresh = SpriteOf(2);
  EXPECT_EQ(Info(fresh).priority, 4999 - 2) << "the layer's depth, not the front of the screen";
  EXPECT_EQ(Info(fresh).renderMode, static_cast<u32>(kQelRenderNormal));
  EXPECT_EQ(SlotOf(2)->pos[0], 50) << "no old picture to centre on";
  EXPECT_EQ(SlotOf(2)->pos[1], 60);
  RevealAndSettle(100);
  // The point (60, 70) lies inside B, which covers x 50 to 249 and y 60 to 159. A sample at (10,
  // 10) would miss it.
  EXPECT_EQ(RgbAt(60, 70), kBlue);
  EXPECT_EQ(LiveSprites(), 1u);
}

TEST_F(LayerCommandTransitionTest, SetTransitionWithoutEffectsSwapsAtTheNextRun) {
  // Scene skipping and disabled effects are separate switches that must lead to the same result.
  // The second round sets red over the blue picture left by the first, and its flush releases that
  // one, so the count of one sprite holds in both rounds.
  for (const bool skipping : {true, false}) {
    SCOPED_TRACE(skipping ? "skipping" : "effects off");
    ShownLayer(4, Red());
    const u32 old = SpriteOf(4);
    if (skipping) ctx->flags.sceneSkip = 1;
    else QelEffectEnable(0);
    ASSERT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Blue(), 4, 1, 800}), 1u) << Lines(0);
    const u32 fresh = SpriteOf(4);
    // The release names the old sprite, since the slot no longer holds it, while the show entry
    // names the layer. The record stays free: type 1 and the 800 ms leave no trace in it, and a
    // plain flush without any clock time completes the swap.
    EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueSpriteRelease, old, 0}, {kDrawQueueShowSet, 4, 0}}));
    EXPECT_EQ(L(4).holder, 0u);
    EXPECT_EQ(L(4).oldSprite, 0u);
    EXPECT_EQ(L(4).transitionState, kLayerTransitionNone);
    AdvDrawQueueFlush(*ctx);
    EXPECT_FALSE(qel::SpriteAlive(old));
    EXPECT_TRUE(Shown(fresh));
    EXPECT_EQ(LiveSprites(), 1u);
    ctx->flags.sceneSkip = 0;
    QelEffectEnable(1);
  }
}

TEST_F(LayerCommandTransitionTest, RepeatedTransitionsKeepTheLayersDepth) {
  // Both records carry priority 1, which is worth 134 steps of depth: 4999 - 5 + 134 = 5128. If a
  // transition added the record's share on top of the depth taken over from the old sprite, ten
  // rounds would make the value climb.
  LoadDat({{.key = "#FFFF0000", .file = "#FFFF0000", .priority = 1},
           {.key = "#FF0000FF", .file = "#FF0000FF", .priority = 1}});
  ShownLayer(5, Red());
  const i32 depth = Info(SpriteOf(5)).priority;
  EXPECT_EQ(depth, 4999 - 5 + 134);
  // Even rounds go to blue and odd ones to red, so the last round, 9, ends on red. Each round is
  // settled before the next, which keeps exactly one sprite alive between them.
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Call(advtest::CommandFor("sp_set_transition"), {i % 2 == 0 ? Blue() : Red(), 5, 0, 100}), 1u) << Lines(0);
    EXPECT_EQ(Info(SpriteOf(5)).priority, depth);
    RevealAndSettle(100);
    EXPECT_EQ(LiveSprites(), 1u);
  }
  EXPECT_EQ(RgbAt(10, 10), kRed);
}

TEST_F(LayerCommandTransitionTest, SetTransitionRefusesAnEmptyLayerAndUnknownTypes) {
  // Leftovers planted on a layer without a picture. The command fails, yet it still clears them:
  // the movie value and the plain operation go to 0, and of the combined kind the operation part
  // goes while the link bit remains.
  LayerRecord& r = L(4);
  r.movieParam = 9;
  r.ops[0].kind = 3;
  r.ops[1].kind = kImageOpChildLink | 2;
  EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Blue(), 4, 0, 100}), 0u);
  EXPECT_TRUE(HasLine(0, "sprite transition error : no image [4]")) << Lines(0);
  EXPECT_EQ(r.movieParam, 0u);
  EXPECT_EQ(r.ops[0].kind, 0u);
  EXPECT_EQ(r.ops[1].kind, kImageOpChildLink) << "a child link stays";
  // The "no picture" value succeeds on the same empty layer where a real picture is refused.
  EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {kNone, 4, 0, 100}), 1u);

  ShownLayer(4, Red());
  const u32 before = SpriteOf(4);
  using Handler = u32 (*)(GameContext&);
  // The picture flag marks the command that takes a picture ahead of the layer. The other two
  // start with the layer, so they need a shorter argument list.
  const struct {
    const char* name;
    Handler command;
    bool picture;
  } commands[] = {{"sp_set_transition", advtest::CommandFor("sp_set_transition"), true},
                  {"sp_transition", advtest::CommandFor("sp_transition"), false},
                  {"sp_cls_transition", advtest::CommandFor("sp_cls_transition"), false}};
  for (const auto& c : commands) {
    // These are the neighbours of 0 and 1, the types the other tests use. A refusal must come
    // before anything is moved: same sprite in the slot, free record, empty queue.
    for (const i32 type : {2, -1}) {
      SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
      qel::LogClear();
      const u32 result = c.picture ? Call(c.command, {Blue(), 4, type, 100}) : Call(c.command, {4, type, 100});
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(HasLine(0, RangeLine(type))) << Lines(0);
      EXPECT_EQ(SpriteOf(4), before);
      EXPECT_EQ(L(4).holder, 0u);
      EXPECT_TRUE(Queue().empty());
    }
  }
}

TEST_F(LayerCommandTransitionTest, AFailedSetTransitionLeavesTheLayerAsItWas) {
  ShownLayer(3, Red());
  const u32 old = SpriteOf(3);
  // The load fails, so the old sprite must be in the slot and not in the record as well. With both
  // naming it, the clear at the end of this test and the end of a transition could each release
  // it.
  EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Str(0, "missing"), 3, 0, 100}), 0u);
  EXPECT_EQ(SpriteOf(3), old);
  EXPECT_EQ(L(3).holder, 0u);
  EXPECT_EQ(L(3).oldSprite, 0u);
  EXPECT_TRUE(Queue().empty());
  RevealAndSettle(100);
  EXPECT_TRUE(Shown(old));
  ASSERT_EQ(Call(advtest::CommandFor("sp_cls"), {3}), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(LiveSprites(), 0u) << "released once, by the clear";
}

// ---- sp_copy_image -> sp_set -> sp_transition ----------------------------------

TEST_F(LayerCommandTransitionTest, TheHolderSequenceCrossFadesFromTheKeptPicture) {
  ShownLayer(1, Red());
  const u32 red = SpriteOf(1);
  // From here red belongs to the record and the slot is empty. The following set fills the slot
  // without touching the record, and sp_transition then joins the two by noting the slot's sprite
  // as the new one.
  ASSERT_EQ(Call(advtest::CommandFor("sp_copy_image"), {1}), 1u);
  EXPECT_EQ(L(1).holder, 1u);
  EXPECT_EQ(L(1).oldSprite, red);
  EXPECT_EQ(SpriteOf(1), 0u);
  EXPECT_TRUE(HasLine(10, "sp_copy_image 1"));

  ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 1, 0, 0, 0}), 1u);
  EXPECT_EQ(L(1).holder, 1u) << "the new picture keeps the prepared record";
  EXPECT_EQ(L(1).oldSprite, red);
  const u32 blue = SpriteOf(1);
  ASSERT_EQ(Call(advtest::CommandFor("sp_transition"), {1, 0, 1000}), 1u);
  EXPECT_EQ(L(1).newSprite, blue);
  EXPECT_EQ(L(1).transitionState, kLayerTransitionPicture);
  EXPECT_TRUE(HasLine(10, "sp_transition 1, 0, 1000")) << Lines(10);
  EXPECT_EQ(RgbAt(10, 10), kRed) << "nothing changes before run";

  // Run is called by itself instead of through the settling helper, so that the frame can be
  // looked at half way, after 500 of 1000 ms. An even mix would give about 0x80 for red and for
  // blue; the bound of 0x30 leaves room around that.
  ASSERT_EQ(advtest::CommandFor("run_no_wait")(*ctx), 1u);
  Advance(500);
  const u32 mid = RgbAt(10, 10);
  EXPECT_GT(mid >> 16 & 0xFF, 0x30u) << std::hex << mid;
  EXPECT_GT(mid & 0xFF, 0x30u) << std::hex << mid;
  Advance(500);
  EXPECT_EQ(RgbAt(10, 10), kBlue);
  AdvLayerUpdateFrame(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(red));
  EXPECT_EQ(LiveSprites(), 1u);
}

TEST_F(LayerCommandTransitionTest, APixelPictureIntoAPreparedLayerDropsTheOldPicturesOperations) {
  for (const bool pixels : {true, false}) {
    SCOPED_TRACE(pixels ? "sp_set_ex" : "sp_set");
    ShownLayer(1, Red());
    LayerRecord& r = L(1);
    // Three kinds of entry: a plain operation, a bare child link and a link combined with an
    // operation. sp_set_ex zeroes the first and the third and keeps just the bare link, source
    // included; sp_set leaves all three as they were.
    r.flags |= kLayerFlagOpLog;
    r.ops[0].kind = 2;
    r.ops[0].source = 5;
    r.ops[1].kind = kImageOpChildLink;
    r.ops[1].source = 9;
    r.ops[2].kind = kImageOpChildLink | 7;
    ASSERT_EQ(Call(advtest::CommandFor("sp_copy_image"), {1}), 1u);
    if (pixels) ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 1, 0, 0, 0}), 1u);
    else ASSERT_EQ(Call(advtest::CommandFor("sp_set"), {Blue(), 1, 0, 0}), 1u);
    EXPECT_EQ(r.ops[0].kind, pixels ? 0u : 2u);
    EXPECT_EQ(r.ops[0].source, pixels ? 0u : 5u);
    EXPECT_EQ(r.ops[1].kind, kImageOpChildLink) << "a child link stays";
    EXPECT_EQ(r.ops[1].source, 9u);
    EXPECT_EQ(r.ops[2].kind, pixels ? 0u : kImageOpChildLink | 7);
    // No transition was started, so red still sits in the record and blue in the slot. The clear
    // has to release both, which the count after the loop confirms.
    ASSERT_EQ(Call(advtest::CommandFor("sp_cls"), {1}), 1u);
    AdvDrawQueueFlush(*ctx);
  }
  EXPECT_EQ(LiveSprites(), 0u);
}

TEST_F(LayerCommandTransitionTest, CopyImageOfALayerStillLoadingKeepsTheLoadedPicture) {
  Png("LATE", 32, 32, 0xFFFF0000);
  // The last argument 0 asks for no waiting, so the load may still be running when the next
  // command arrives. sp_copy_image has to finish it first, or it would keep an empty slot and the
  // loaded sprite would turn up later without an owner.
  ASSERT_EQ(Call(advtest::CommandFor("sp_load"), {Str(0, "late"), 2, 0}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_copy_image"), {2}), 1u);
  EXPECT_NE(L(2).oldSprite, 0u) << "the load ended before the picture was kept";
  EXPECT_EQ(SpriteOf(2), 0u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 2, 0, 0, 0}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_transition"), {2, 0, 100}), 1u);
  RevealAndSettle(100);
  RevealAndSettle(100);
  EXPECT_EQ(RgbAt(10, 10), kBlue);
  EXPECT_EQ(LiveSprites(), 1u);
}

TEST_F(LayerCommandTransitionTest, TransitionWhileSkippingReleasesTheKeptPictureAtOnce) {
  ShownLayer(1, Red());
  const u32 red = SpriteOf(1);
  ASSERT_EQ(Call(advtest::CommandFor("sp_copy_image"), {1}), 1u);
  ASSERT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 1, 0, 0, 0}), 1u);
  // The history skip takes the short path as the scene skip does for sp_set_transition, with one
  // difference: the kept sprite is gone when the command returns, before any flush, and the new
  // one is left to the queued show entry.
  ctx->flags.historySkip = 1;
  ASSERT_EQ(Call(advtest::CommandFor("sp_transition"), {1, 1, 1000}), 1u);
  EXPECT_FALSE(qel::SpriteAlive(red));
  EXPECT_EQ(L(1).holder, 0u);
  EXPECT_EQ(L(1).transitionState, kLayerTransitionNone);
  EXPECT_EQ(QueuedCodes().back(), kDrawQueueShowSet);
  EXPECT_TRUE(HasLine(10, "[skip]sp_transition 1, 1, 1000")) << Lines(10);
  ctx->flags.historySkip = 0;
}

TEST_F(LayerCommandTransitionTest, TransitionOnAnEmptyLayerDoesNothing) {
  // An empty layer counts as success here, with neither a queue entry nor a trace line.
  // sp_set_transition, by contrast, returns 0 and logs an error for it.
  ASSERT_EQ(Call(advtest::CommandFor("sp_transition"), {6, 0, 100}), 1u);
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(advtest::LogCount(10, "sp_transition"), 0);
  EXPECT_EQ(L(6).transitionState, kLayerTransitionNone);
}

// ---- sp_cls_transition -------------------------------------------------------------

TEST_F(LayerCommandTransitionTest, ClsTransitionFadesAtRunOrClearsAtOnceWithoutEffects) {
  enum Mode { kPlay, kSkip, kEffectsOff };
  // The three modes differ in when the layer is freed. In play it stays, with its sprite moved to
  // the record, until the fade has ended; in the other two the slot is free when the command
  // returns. In all of them red remains on screen until the queue is applied, and the end state is
  // the same.
  for (const Mode mode : {kPlay, kSkip, kEffectsOff}) {
    SCOPED_TRACE(mode);
    ShownLayer(3, Red());
    const u32 red = SpriteOf(3);
    if (mode == kSkip) ctx->flags.sceneSkip = 1;
    if (mode == kEffectsOff) QelEffectEnable(0);
    qel::LogClear();
    ASSERT_EQ(Call(advtest::CommandFor("sp_cls_transition"), {3, 0, 100}), 1u);
    EXPECT_TRUE(HasLine(10, "sp_cls_transition  3, 0, 100")) << Lines(10);
    if (mode == kPlay) {
      ASSERT_NE(SlotOf(3), nullptr) << "the layer stays until run";
      EXPECT_EQ(SpriteOf(3), 0u);
      EXPECT_EQ(L(3).oldSprite, red);
      EXPECT_EQ(L(3).holder, 1u);
      EXPECT_EQ(L(3).transitionState, kLayerTransitionClear);
      EXPECT_EQ(Queue(), (std::vector<std::vector<u32>>{{kDrawQueueClearTransition, 3, 0}}));
      // A second one while the clear is pending changes nothing.
      ASSERT_EQ(Call(advtest::CommandFor("sp_cls_transition"), {3, 1, 300}), 1u);
      EXPECT_EQ(Queue().size(), 1u);
      EXPECT_EQ(L(3).transitionTime, 100u);
    } else {
      EXPECT_EQ(SlotOf(3), nullptr) << "cleared at once";
    }
    EXPECT_EQ(RgbAt(10, 10), kRed) << "still up until run";
    RevealAndSettle(100);
    EXPECT_EQ(SlotOf(3), nullptr);
    EXPECT_EQ(RgbAt(10, 10), 0u);
    EXPECT_EQ(LiveSprites(), 0u);
    ctx->flags.sceneSkip = 0;
    QelEffectEnable(1);
  }
  ASSERT_EQ(Call(advtest::CommandFor("sp_cls_transition"), {7, 0, 100}), 1u) << "an empty layer is left alone";
  EXPECT_TRUE(Queue().empty());
}

// ---- no sprite outlives its picture ----------------------------------------------

TEST_F(LayerCommandTransitionTest, EveryOrderOfTransitionCommandsLeavesOnlyTheShownPictures) {
  const u32 missing = Str(0, "missing");
  struct Case {
    const char* what;
    std::function<void()> steps;
    u32 colour;  // what the layer shows at the end; 0 for nothing
  };
  // Each case starts with red shown on layer 3 and runs its steps without a flush between them, so
  // every command meets the unfinished state of the one before. The steps capture locals by
  // reference and must run inside this test.
  const Case cases[] = {
      {"two set transitions before one run",
       [&] {
         // Green is replaced before it was ever revealed, which makes it the sprite most easily
         // lost here.
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Green(), 3, 0, 100}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Blue(), 3, 0, 100}), 1u);
       },
       kBlue},
      {"copy image twice",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_copy_image"), {3}), 1u);
         // The second copy finds the slot already empty. Were it to store that emptiness as the
         // old sprite, nothing would refer to red any more and it would stay alive.
         EXPECT_EQ(Call(advtest::CommandFor("sp_copy_image"), {3}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 3, 0, 0, 0}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_transition"), {3, 0, 100}), 1u);
       },
       kBlue},
      {"a picture set over a prepared set transition",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Green(), 3, 0, 100}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 3, 0, 0, 0}), 1u);
         EXPECT_EQ(L(3).newSprite, 0u) << "the released sprite is not handed to the transition";
       },
       kBlue},
      {"a set transition to a missing picture, then another",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {missing, 3, 0, 100}), 0u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Blue(), 3, 0, 100}), 1u);
       },
       kBlue},
      {"a picture set over a prepared clear transition",
       [&] {
         // The clear is prepared but not run when blue arrives. It may take red away, but it must
         // not empty the layer that now holds blue.
         EXPECT_EQ(Call(advtest::CommandFor("sp_cls_transition"), {3, 0, 100}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_ex"), {Blue(), 3, 0, 0, 0}), 1u);
       },
       kBlue},
      {"a clear after copy image",
       [&] {
         // At the clear red is held by the record alone, so releasing just the slot's sprite would
         // leave it behind.
         EXPECT_EQ(Call(advtest::CommandFor("sp_copy_image"), {3}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_cls"), {3}), 1u);
       },
       0},
      {"a clear after a prepared set transition",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Green(), 3, 0, 100}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_cls"), {3}), 1u);
       },
       0},
      {"copy image, a picture that does not load, clear all",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_copy_image"), {3}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_ex"), {missing, 3, 0, 0, 0}), 0u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_cls"), {-1}), 1u);
       },
       0},
      {"a clear transition after a prepared set transition",
       [&] {
         EXPECT_EQ(Call(advtest::CommandFor("sp_set_transition"), {Green(), 3, 0, 100}), 1u);
         EXPECT_EQ(Call(advtest::CommandFor("sp_cls_transition"), {3, 0, 100}), 1u);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShownLayer(3, Red());
    qel::LogClear();
    c.steps();
    // Settled twice, so that anything the first run left queued or unfinished would play out
    // before the sprites are counted.
    RevealAndSettle(100);
    RevealAndSettle(100);
    EXPECT_EQ(RgbAt(10, 10), c.colour);
    // The two counts work together: the first finds a sprite that no layer owns, the second a
    // layer that lost its picture or kept one it should not have.
    EXPECT_EQ(LiveSprites(), PictureLayers());
    EXPECT_EQ(PictureLayers(), c.colour != 0 ? 1u : 0u);
    EXPECT_EQ(advtest::LogCount(0, "run error"), 0) << Lines(0);
    ASSERT_EQ(Call(advtest::CommandFor("sp_cls"), {-1}), 1u);
    AdvDrawQueueFlush(*ctx);
    EXPECT_EQ(LiveSprites(), 0u);
  }
}

}  // namespace
