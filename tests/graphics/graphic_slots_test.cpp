// Graphic slots: ImageNo decoding, composition as the sprites receive it,
// commit, follow, the live list and the saved block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/game_context.h"
#include "core/game_task.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "save/snapshot.h"

namespace {

// Composes graphic slots out of their base, local, frame and pending values and checks what
// reaches the sprites. The composition tests take a slot from Layer(), write its fields directly,
// run AdvGraphicSlotSyncAll and read the sprite back with Info(), so the numbers are judged as the
// sprite library holds them. The slot pool, the active render and the log are shared beyond a
// single test, so the fixture resets the pool and the log on both sides and gives each test a new
// render, context and call list. Slot references from Layer() point into that pool and mean
// nothing after the test.
class GraphicSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvGraphicSlotPoolReset();
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
  }
  // The flush comes first because a freed slot leaves the release of its sprite in the draw queue,
  // and that release needs the context, the call list and the render still standing.
  void TearDown() override {
    AdvDrawQueueFlush(*ctx);
    QelListRelease(ctx->callList);
    AdvGraphicSlotPoolReset();
    QelRenderUninit(render);
    qel::LogClear();
  }

  // A layer slot holding a w x h sprite.
  GraphicSlot& Layer(u32 n, i32 w = 8, i32 h = 8) {
    GraphicSlot* s = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    // EXPECT, because ASSERT leaves the function with a plain return and so works only where the
    // return type is void.
    EXPECT_NE(s, nullptr);
    s->sprite = QelSpriteCreate(render, w, h, 0);
    return *s;
  }

  // Reads the sprite's own state, not the slot's. If the lookup fails the test is marked failed
  // and goes on with an all-zero info.
  static QelSpriteInfo Info(u32 sprite) {
    QelSpriteInfo info{};
    EXPECT_TRUE(QelSpriteGetInfo(sprite, &info));
    return info;
  }

  // Counts the decode failures logged on channel 0 since the last LogClear, so callers clear the
  // log before the call they measure.
  static int FailLines() {
    int n = 0;
    for (const std::string& line : qel::LogLines(0)) n += line.find("fail original image no : 0x") != std::string::npos;
    return n;
  }

  u32 render = 0;
  std::unique_ptr<GameContext> ctx;
};

// ---- ImageNo decoding ------------------------------------------------------

struct ImageNoCase {
  const char* what;
  // The top byte picks the kind: 0 layer, 1 system, 2 button. A button keeps its group in bits 20
  // to 23 and its item in the low bits, so 0x02300007 is group 3, item 7.
  u32 imageNo;
  // Pool position, or -1 when refused. System slots take 0 to 15, layers 16 to 143, buttons 144 to
  // 2191 at 144 + group * 128 + item; group 3, item 7 gives 144 + 384 + 7 = 535.
  i32 index;
};
const ImageNoCase kImageNos[] = {
    {"layer 0", 0, 16},
    {"layer 127", 127, 143},
    {"system 5", 0x01000005, 5},
    {"system 15", 0x0100000F, 15},
    {"button g3 i7", 0x02300007, 535},
    {"button g0 i0", 0x02000000, 144},
    {"button g15 i127", 0x02F0007F, 2191},
    {"kind 3", 0x03000000, -1},
    {"layer 128 would land on a button", 128, -1},
    {"system 16 would land on a layer", 0x01000010, -1},
    {"button item 128 would land on the next group", 0x02000080, -1},
    {"button g15 i128 would run past the pool", 0x02F00080, -1},
};

TEST_F(GraphicSlotTest, ImageNoDecodesWithinEachKindAndLogsTheRest) {
  for (const ImageNoCase& c : kImageNos) {
    qel::LogClear();
    EXPECT_EQ(AdvImageNoToSlot(c.imageNo), c.index) << c.what;
    // A refused number logs exactly one line and an accepted one logs none, so a decoder that
    // returns the right index but still complains fails here.
    EXPECT_EQ(FailLines(), c.index < 0 ? 1 : 0) << c.what;
  }
  qel::LogClear();
  AdvImageNoToSlot(0x03000000);
  ASSERT_EQ(qel::LogLines(0).size(), 1u);
  EXPECT_NE(qel::LogLines(0)[0].find("fail original image no : 0x03000000"), std::string::npos);
}

TEST_F(GraphicSlotTest, ButtonNumbersAreMadeOnlyInsideTheGrid) {
  EXPECT_EQ(AdvImageNoMakeButton(3, 7), 0x02300007u);
  EXPECT_EQ(AdvImageNoToSlot(AdvImageNoMakeButton(3, 7)), 535);
  EXPECT_EQ(AdvImageNoToSlot(AdvImageNoMakeButton(15, 127)), 2191);
  // Group 16 and item 128 are the first values past the grid. Both give all ones instead of
  // spilling into the neighbouring bits, where they would name some other slot.
  EXPECT_EQ(AdvImageNoMakeButton(16, 0), 0xFFFFFFFFu);
  EXPECT_EQ(AdvImageNoMakeButton(0, 128), 0xFFFFFFFFu);
  // The pool holds 16 + 128 + 2048 = 2192 slots, so -1 and 2192 are the nearest positions outside
  // it and 2191 is the last one inside.
  EXPECT_EQ(AdvGraphicSlotFromIndex(-1), nullptr);
  EXPECT_EQ(AdvGraphicSlotFromIndex(2192), nullptr);
  EXPECT_EQ(AdvGraphicSlotFromIndex(2191), &AdvGraphicSlotPool().slots[2191]);
}

TEST_F(GraphicSlotTest, AllocRefusesNumbersBeyondTheKind) {
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 128), nullptr);
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::System, 16), nullptr);
  // For buttons the number is flat, group * 128 + item, so the 16 groups end at 2047.
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Button, 2048), nullptr);
  // The alloc kinds run system, layer, button: not the ImageNo order.
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::System, 5)->index, 5u);
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 5)->index, 21u);
  EXPECT_EQ(AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Button, 3 * 128 + 7)->index, 535u);
  // A new slot is linked directly behind the anchor, which is why walks of the live list meet the
  // latest allocation first.
  EXPECT_EQ(AdvGraphicSlotPool().anchor.next, AdvGraphicSlotFromIndex(535)) << "newest at the head";
}

// ---- composition, as the sprite receives it ---------------------------------

TEST_F(GraphicSlotTest, SyncSendsTheSumsAndShakeOnlyToTheSprite) {
  GraphicSlot& s = Layer(0);
  // Each term has a different value, so a missing or doubled one shows in the sum: 100 + 10 + 1 +
  // 2 + 3 + 4 = 120.
  s.pos[0] = 100, s.localPos[0] = 10, s.frame.actionPos[0] = 1, s.frame.motionPos[0] = 2, s.pending.pos[0] = 3,
  s.animeOffsets.pos[0] = 4;
  s.pos[1] = 50, s.frame.shake[1] = -7;
  s.pos[2] = 9, s.pending.pos[2] = 1;
  s.rot[2] = 30, s.localRot[2] = 15, s.frame.motionRot[2] = 1;
  // A newly allocated slot has a base scale of 1. The pending scale is a single number added to
  // both axes: x is 1 + 0.5 + 0.125 = 1.625, y is 1 - 0.25 + 0.125 = 0.875.
  s.localScale[0] = 0.5f, s.frame.actionScale[1] = -0.25f, s.pending.scale = 0.125f;
  s.rect[0] = 5, s.rect[2] = 99;  // rectOn 0: never sent
  AdvGraphicSlotSyncAll(*ctx);

  QelSpriteInfo info = Info(s.sprite);
  EXPECT_EQ(info.x, 120.0f);
  EXPECT_EQ(info.y, 43.0f) << "shake moves the sprite";
  EXPECT_EQ(info.z, 10.0f);
  EXPECT_EQ(info.rotZ, 46.0f);
  EXPECT_EQ(info.scaleX, 1.625f);
  EXPECT_EQ(info.scaleY, 0.875f);
  EXPECT_EQ(info.colour, 0xFFFFFFFFu);
  EXPECT_EQ(info.rectL, 0);
  EXPECT_EQ(info.shownW, 8u) << "no rectangle while rectOn is 0";
  // The sprite stands at 50 - 7 = 43 while the getter still answers 50, so code that reads a
  // slot's position does not pick up the shake.
  EXPECT_EQ(AdvGraphicSlotGetY(s), 50) << "the getters leave the shake out";
  EXPECT_EQ(AdvGraphicSlotGetX(s), 120);

  s.rectOn = 1;
  s.rect[1] = 2, s.rect[3] = 6;            // base {5, 2, 99, 6}
  // Frame deltas apply to each edge on its own: left 5 - 4 = 1 and right 99 - 95 = 4, which leaves
  // 4 - 1 = 3 columns shown.
  s.frame.rect[0] = -4, s.frame.rect[2] = -95;  // composed {1, 2, 4, 6}
  AdvGraphicSlotSyncAll(*ctx);
  info = Info(s.sprite);
  EXPECT_EQ(info.rectL, 1);
  EXPECT_EQ(info.rectT, 2);
  EXPECT_EQ(info.rectR, 4);
  EXPECT_EQ(info.rectB, 6);
  EXPECT_EQ(info.shownW, 3u);
}

TEST_F(GraphicSlotTest, FloatRotationIsSentOnlyIn3DAndAspectOnlyWhenTheSettingIsOn) {
  GraphicSlot& s = Layer(6);
  // Integer and float rotation are set to different sums, 12 and 2.75, so the value found in the
  // sprite tells which of the two was sent.
  s.rot[2] = 10, s.localRot[2] = 2;
  s.frot[2] = 2.5f, s.frame.motionFrot[2] = 0.25f;
  s.aspectType = 3;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(s.sprite).rotZ, 12.0f);
  EXPECT_EQ(Info(s.sprite).aspectType, 0u) << "aspect setting off";

  Adv3DFlagSet(1);
  auto task = std::make_unique<GameTaskData>();
  task->settings.word[kSettingAspect] = 1;
  // The second sync runs with the task's context, which here uses the fixture's call list;
  // TearDown still releases that list through ctx.
  task->ctx.callList = ctx->callList;
  AdvGameTaskDataSet(task.get());
  AdvGraphicSlotSyncAll(task->ctx);
  // The task data pointer and the 3D flag are global. Both are put back before the task is
  // destroyed at the end of the test, so that neither reaches the next one.
  AdvGameTaskDataSet(nullptr);
  Adv3DFlagSet(0);
  EXPECT_EQ(Info(s.sprite).rotZ, 2.75f);
  EXPECT_EQ(Info(s.sprite).aspectType, 3u);
}

struct ColourCase {
  const char* what;
  u32 base;
  // Each delta fits 16 bits but their sum need not: 1 + 3 * 30000 = 90001 has to be added in a
  // wider type and clamped only at the end.
  i16 local[4], action[4], motion[4];  // a, r, g, b
  u32 composed;
};
const ColourCase kColours[] = {
    {"no deltas", 0x80402010, {}, {}, {}, 0x80402010},
    {"250 + 10 clamps to 255", 0xFAFAFAFA, {}, {10, 10, 10, 10}, {}, 0xFFFFFFFF},
    {"20 - 300 clamps to 0", 0x14141414, {-300, 0, -300, 0}, {}, {}, 0x00140014},
    {"terms add up per channel", 0x10203040, {1, 2, 3, 4}, {0x10, 0x20, 0x30, 0x40}, {-1, -2, -3, -4},
     0x20406080},
    {"large positive deltas stay at 255, never wrap", 0x01010101, {30000, 0, 0, 0}, {30000, 0, 0, 0},
     {30000, 0, 0, 0}, 0xFF010101},
};

TEST_F(GraphicSlotTest, ColourChannelsAreSummedAndClampedToAByte) {
  GraphicSlot& s = Layer(1);
  for (const ColourCase& c : kColours) {
    s.colour = c.base;
    // Writes all twelve deltas for each case, zeros included, because the slot is reused and
    // values from the case before would otherwise be added in.
    for (int i = 0; i < 4; ++i) {
      s.localColour[i] = c.local[i];
      s.frame.actionColour[i] = c.action[i];
      s.frame.motionColour[i] = c.motion[i];
    }
    AdvGraphicSlotSyncAll(*ctx);
    EXPECT_EQ(Info(s.sprite).colour, c.composed) << c.what;
    EXPECT_EQ(AdvGraphicSlotGetColor(s), c.composed) << c.what;
  }
}

TEST_F(GraphicSlotTest, FrameOffsetsLastOneFrame) {
  GraphicSlot& s = Layer(2);
  s.pos[0] = 10;
  // If these survived the clear, x would be 10 + 5 + 3 + 1 = 19 and alpha 255 - 255 = 0.
  s.frame.actionPos[0] = 5, s.frame.shake[0] = 3, s.frame.actionColour[0] = -255;
  s.pending.pos[0] = 1;
  AdvGraphicSlotFrameOffsetClear(*ctx);
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(s.sprite).x, 11.0f) << "pending deltas outlive the frame";
  EXPECT_EQ(Info(s.sprite).colour, 0xFFFFFFFFu);
}

TEST_F(GraphicSlotTest, CommitFoldsPendingIntoBaseButDropsZ) {
  GraphicSlot& s = Layer(3);
  s.pos[0] = 10, s.pos[1] = 20, s.pos[2] = 30;
  s.colour = 0xFF803010;
  s.rectOn = 1;
  s.rect[2] = 8, s.rect[3] = 8;
  s.pending = DeltaBlock{.pos = {5, -5, 7},
                         .rot = {0, 0, 90},
                         .rect = {1, 2, -1, -2},
                         .scale = 0.25f,
                         .colour = {-50, -50, 300, 0},
                         .fpos = {1.5f, 2.5f, 3.5f},
                         .frot = {}};
  AdvGraphicSlotCommitAll();
  EXPECT_EQ(s.pos[0], 15);
  EXPECT_EQ(s.pos[1], 15);
  EXPECT_EQ(s.pos[2], 30) << "pending z is discarded";
  EXPECT_EQ(s.rot[2], 90);
  EXPECT_EQ(s.scale[0], 1.25f);
  EXPECT_EQ(s.scale[1], 1.25f);
  // Per channel, clamped: alpha 255 - 50 = 205 (CD), red 128 - 50 = 78 (4E), green 48 + 300 stops
  // at 255 (FF), blue stays 16 (10).
  EXPECT_EQ(s.colour, 0xCD4EFF10u);
  EXPECT_EQ(s.rect[0], 1);
  EXPECT_EQ(s.rect[3], 6);
  EXPECT_EQ(s.fpos[0], 1.5f);
  EXPECT_EQ(s.fpos[2], 0.0f) << "pending float z is discarded too";
  // The whole pending block must be zero after a commit, z and the rectangle included; whatever
  // stayed behind would be added again by the next sync or commit.
  const DeltaBlock zero{};
  EXPECT_EQ(std::memcmp(&s.pending, &zero, sizeof zero), 0);

  // Without rectOn the rectangle is left alone.
  s.rectOn = 0;
  s.pending.rect[0] = 4;
  AdvGraphicSlotCommitAll();
  EXPECT_EQ(s.rect[0], 1);
}

TEST_F(GraphicSlotTest, ChildDistanceFromTheParentCentreScalesWithTheParent) {
  GraphicSlot& parent = Layer(4, 200, 200);
  GraphicSlot& child = Layer(5, 50, 50);
  parent.pos[0] = 100, parent.pos[1] = 100;
  parent.fpos[0] = 100.0f, parent.fpos[1] = 100.0f;
  parent.scale[0] = parent.scale[1] = 0.5f;
  parent.colour = 0x80FF0000;
  parent.rot[2] = 45;
  // If the shake were followed, the child's centre would move 33 to the right of the value
  // expected below.
  parent.frame.shake[0] = 33;  // not followed
  child.localPos[0] = 150;
  child.localFpos[0] = 150.0f;
  child.colour = 0xFF00FF00;

  AdvGraphicSlotFollow(child, parent);
  // Parent centre (200, 200); the child's centre would be at (275, 125): 75
  // away on each axis, now 37 (37.5 truncated; exact in float).
  const GraphicSlotComposed c = AdvGraphicSlotCompose(child, false);
  // Adding 25, half the child's size, turns its top-left corner back into its centre: 200 + 37 =
  // 237.
  EXPECT_EQ(c.pos[0] + 25, 237);
  // The offset here is -37.5 and is cut towards zero to -37, giving 163; rounding down would give
  // 162.
  EXPECT_EQ(c.pos[1] + 25, 163);
  EXPECT_EQ(c.fpos[0] + 25.0f, 237.5f);
  EXPECT_EQ(c.fpos[1] + 25.0f, 162.5f);
  EXPECT_EQ(child.scale[0], 0.5f);
  EXPECT_EQ(child.rot[2], 45);
  EXPECT_EQ(child.colour, 0x80FF0000u);
  // Follow has to fit the child's base position around this offset: composed x is 212, so the base
  // becomes 212 - 150 = 62. Adding the parent to the offset itself would make the child drift with
  // each call.
  EXPECT_EQ(child.localPos[0], 150) << "the child's own offset is kept";
}

// ---- the live list: free and release ------------------------------------------

TEST_F(GraphicSlotTest, FreeWaitsForTheDrawQueueAndReleaseDoesNot) {
  GraphicSlot& a = Layer(10);
  GraphicSlot& b = Layer(11);
  GraphicSlot& c = Layer(12);
  // The sprite numbers are copied first because freeing zeroes the slot, and the pictures must
  // still be checked afterwards.
  const u32 sa = a.sprite, sb = b.sprite, sc = c.sprite;
  AdvGraphicSlotFree(*ctx, &b);

  // The list runs newest first through the two that are left.
  std::vector<u32> live;
  for (GraphicSlot* s = AdvGraphicSlotPool().anchor.next; s != nullptr; s = s->next) live.push_back(s->index);
  // Pool positions, not layer numbers: layers 12 and 10 stand at 16 + 12 and 16 + 10.
  EXPECT_EQ(live, (std::vector<u32>{28, 26}));
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(b.sprite, 0u) << "a free slot is all zero";

  a.pos[0] = 7, c.pos[0] = 9;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(sa).x, 7.0f);
  EXPECT_EQ(Info(sc).x, 9.0f);
  EXPECT_TRUE(qel::SpriteAlive(sb)) << "the old picture stays up until the queue runs";
  EXPECT_EQ(Info(sb).x, 0.0f) << "a freed slot is no longer synced";
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(sb));

  AdvGraphicSlotRelease(&c);
  // No flush comes before this check: release destroys the sprite at once, whereas free leaves it
  // to the queue.
  EXPECT_FALSE(qel::SpriteAlive(sc));
  EXPECT_EQ(AdvGraphicSlotPool().anchor.next, &a);
  // The first slot points back at the anchor, so unlinking needs no special case for the head of
  // the list.
  EXPECT_EQ(a.prev, &AdvGraphicSlotPool().anchor);
  // Both calls have to accept null and do nothing.
  AdvGraphicSlotFree(*ctx, nullptr);
  AdvGraphicSlotRelease(nullptr);
}

TEST_F(GraphicSlotTest, AllocOfALiveSlotFreesItFirstInsteadOfLinkingItTwice) {
  GraphicSlot& a = Layer(20);
  const u32 old = a.sprite;
  Layer(21);
  GraphicSlot* again = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 20);
  ASSERT_EQ(again, &a);
  EXPECT_EQ(a.sprite, 0u);
  int n = 0;
  // A slot linked twice can turn the list into a ring; the limit of 10 makes that a failed count
  // instead of an endless loop.
  for (GraphicSlot* s = AdvGraphicSlotPool().anchor.next; s != nullptr && n < 10; s = s->next) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(qel::LogLines(0).size(), 1u);
  AdvDrawQueueFlush(*ctx);
  EXPECT_FALSE(qel::SpriteAlive(old)) << "the old sprite is released with the next run";
}

TEST_F(GraphicSlotTest, FrameOffsetClearZeroesAnyByteOfTheOffsets) {
  GraphicSlot& s = Layer(22);
  auto* bytes = reinterpret_cast<unsigned char*>(&s.frame);
  for (std::size_t at = 0; at < sizeof s.frame; ++at) {
    // One byte is set at a time, so a clear that skips slots whose offsets look empty has to
    // notice a change at any position. Comparing the floats with 0 would miss the lone sign bit.
    bytes[at] = 0x80;  // alone at the top of a float: -0, which compares equal to 0
    AdvGraphicSlotFrameOffsetClear(*ctx);
    std::size_t left = 0;
    for (std::size_t k = 0; k < sizeof s.frame; ++k) left += bytes[k] != 0;
    EXPECT_EQ(left, 0u) << "byte " << at;
  }
}

// ---- the sprite a slot remembers between frames ------------------------------
//
// The sync remembers where it found each slot's sprite; sprites come and go
// between frames, and a remembered place taken by another sprite must never
// place that one.

TEST_F(GraphicSlotTest, ASpriteReleasedBetweenFramesIsNotReachedThroughItsOldPlace) {
  GraphicSlot& s = Layer(30);
  s.pos[0] = 5;
  AdvGraphicSlotSyncAll(*ctx);
  ASSERT_EQ(Info(s.sprite).x, 5.0f);

  QelSpriteRelease(render, s.sprite);                  // the slot still names it
  const u32 other = QelSpriteCreate(render, 8, 8, 0);  // and may take its place
  s.pos[0] = 77;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(other).x, 0.0f) << "a sprite the slot does not name is left alone";

  // Once the slot names the new sprite, the position still held in the slot reaches it on the next
  // sync, with no field written again.
  s.sprite = other;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(other).x, 77.0f);
}

TEST_F(GraphicSlotTest, SlotsThatSwapOrRemakeTheirSpritesPlaceTheNewOnes) {
  GraphicSlot& a = Layer(31);
  GraphicSlot& b = Layer(32);
  a.pos[0] = 1, b.pos[0] = 2;
  AdvGraphicSlotSyncAll(*ctx);
  // After the swap both remembered places still hold living sprites, only the wrong ones, so
  // checking that a sprite is alive is not enough; it must also be the one the slot names.
  std::swap(a.sprite, b.sprite);
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(a.sprite).x, 1.0f);
  EXPECT_EQ(Info(b.sprite).x, 2.0f);

  // Made again: released, and a new sprite in the same slot.
  QelSpriteRelease(render, a.sprite);
  a.sprite = QelSpriteCreate(render, 8, 8, 0);
  a.pos[0] = 3;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(a.sprite).x, 3.0f);
  EXPECT_EQ(Info(b.sprite).x, 2.0f);
}

TEST_F(GraphicSlotTest, ARenderReleasedWithItsSpritesLeavesNoPlaceBehind) {
  const u32 second = QelRenderInit();
  GraphicSlot& s = Layer(33);
  // The slot's first sprite belongs to the fixture's render and outlives the second one, so it can
  // be handed back at the end.
  const u32 mine = s.sprite;
  s.sprite = QelSpriteCreate(second, 8, 8, 0);
  s.pos[0] = 4;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(s.sprite).x, 4.0f);

  QelRenderUninit(second);  // its sprites go without a release each
  // Made right after the second render goes, so that it may land in the freed memory, where a
  // stale place would show up as a moved sprite.
  const u32 fresh = QelSpriteCreate(render, 8, 8, 0);
  s.pos[0] = 9;
  AdvGraphicSlotSyncAll(*ctx);  // a sanitizer build sees any read of the freed sprite
  EXPECT_EQ(Info(fresh).x, 0.0f);
  s.sprite = mine;
  AdvGraphicSlotSyncAll(*ctx);
  EXPECT_EQ(Info(mine).x, 9.0f);
}

// ---- the saved block -------------------------------------------------------

TEST_F(GraphicSlotTest, SavedBlockIs148BytesInFieldOrder) {
  GraphicSlot s{};
  s.pos[0] = 1, s.localPos[2] = -2, s.rot[1] = 3, s.localRot[0] = 4, s.rectOn = 1;
  s.rect[3] = 480, s.scale[0] = 1.5f, s.scale[1] = 2.0f, s.localScale[1] = -0.5f;
  s.colour = 0x80FF4020, s.localColour[1] = -300, s.aspectType = 3;
  s.fpos[0] = 0.25f, s.localFpos[2] = 7.0f, s.frot[1] = 90.0f, s.localFrot[2] = -1.0f;
  s.sprite = 99;  // not part of the block
  std::vector<u8> b(kGraphicSlotBlockSize);
  adv::SpanWriter w(b);
  AdvGraphicSlotBlockWrite(s, w);
  ASSERT_TRUE(w.full());
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[48], 1) << "rectOn after the four xyz triples";
  EXPECT_EQ(b[64], 0xE0);  // rect bottom 480 = 0x1E0
  EXPECT_EQ((std::vector<u8>(b.begin() + 84, b.begin() + 88)), (std::vector<u8>{0x20, 0x40, 0xFF, 0x80}))
      << "colour bytes B, G, R, A";
  EXPECT_EQ(b[96], 3) << "aspect type";

  GraphicSlot back{};
  adv::ByteReader r(b);
  ASSERT_TRUE(AdvGraphicSlotBlockRead(r, back));
  EXPECT_EQ(r.pos(), kGraphicSlotBlockSize);
  std::vector<u8> again(kGraphicSlotBlockSize);
  adv::SpanWriter againWriter(again);
  AdvGraphicSlotBlockWrite(back, againWriter);
  // Comparing the two written blocks checks all saved fields at once, including those that have no
  // byte check above.
  EXPECT_EQ(again, b);
  EXPECT_EQ(back.sprite, 0u);

  GraphicSlot untouched{};
  untouched.pos[0] = 55;
  // One byte short is the hardest case: a reader that fills fields as it goes would have changed
  // nearly the whole slot before noticing.
  adv::ByteReader shortReader(std::span<const u8>(b.data(), b.size() - 1));
  EXPECT_FALSE(AdvGraphicSlotBlockRead(shortReader, untouched));
  EXPECT_EQ(untouched.pos[0], 55) << "a short block changes nothing";
}

}  // namespace
