// Layers: position codes, the per-frame update (shake, the end of
// transitions, child layers), and clear, release, reset and cancel with the
// sprites they must not leak.
#include "layer_fixture.h"

namespace {

using layertest::LayerSession;
using layertest::LinesWith;
using layertest::Text;

class LayerTest : public LayerSession {};

// ---- position codes ---------------------------------------------------------

struct PosCase {
  // Selects how the x code is read: with 1 the codes 0 to 20 put the picture's centre on the
  // screen, with 0 the codes 1 to 9 do, so the same code means different places.
  u32 grid;
  i32 w, h;
  // Codes outside the grid are valid input: below it the picture sits just off the left edge at x
  // = -w, above it just off the right edge at x = 1280.
  i32 xCode, yCode;
  i32 x, y;
};
// With grid 1, x is code * 64 - w / 2: code 10 and width 400 give 640 - 200 = 440. Grid 0 counts
// from one, so code 9 gives 8 * 160 - 200 = 1080. For y, code 0 is the top and code 2 the bottom:
// 720 - 300 = 420. Halves are cut to whole pixels: width 101 gives -50 and height 301 gives 720 -
// 150 = 570.
const PosCase kPosCases[] = {
    // 21 positions, 1280 / 20 = 64 per step.
    {1, 400, 300, -1, 0, -400, 0},
    {1, 400, 300, 0, 0, -200, 0},
    {1, 400, 300, 10, 0, 440, 0},
    {1, 400, 300, 20, 2, 1080, 420},
    {1, 400, 300, 21, 0, 1280, 0},
    // 9 positions, 1280 / 8 = 160 per step.
    {0, 400, 300, 0, 0, -400, 0},
    {0, 400, 300, 1, 0, -200, 0},
    {0, 400, 300, 9, 0, 1080, 0},
    {0, 400, 300, 10, 0, 1280, 0},
    {0, 400, 300, -3, 0, -400, 0},
    // y: 1 is H - h / 2, not a centring.
    {1, 100, 720, 0, 1, -50, 360},
    {1, 100, 1440, 0, 1, -50, 0},
    {1, 100, 720, 0, 2, -50, 0},
    {1, 101, 301, 0, 1, -50, 570},
    // An undefined y code gives the x result.
    {1, 400, 300, 10, 3, 440, 440},
    {1, 400, 300, 10, -1, 440, 440},
};

TEST_F(LayerTest, PositionCodesFollowTheGridAndThePictureSize) {
  for (const PosCase& c : kPosCases) {
    GridPositions = c.grid;
    const u32 sprite = QelSpriteCreate(render, c.w, c.h, 0);
    // No row expects 7, so a coordinate the function leaves unwritten fails the comparison.
    i32 x = 7, y = 7;
    AdvPosCodeToPixel(sprite, c.xCode, c.yCode, x, y);
    float fx = 0, fy = 0;
    // The float form must agree with the integer one exactly, including the cut halves, so it may
    // not keep a .5 for odd sizes.
    AdvPosCodeToPixelF(sprite, c.xCode, c.yCode, fx, fy);
    EXPECT_EQ(x, c.x) << "grid " << c.grid << " w " << c.w << " code " << c.xCode;
    EXPECT_EQ(y, c.y) << "grid " << c.grid << " h " << c.h << " code " << c.yCode;
    EXPECT_EQ(fx, static_cast<float>(c.x));
    EXPECT_EQ(fy, static_cast<float>(c.y));
    QelSpriteRelease(render, sprite);
  }
}

TEST_F(LayerTest, PriorityRuleCountsTheBaseTheLayerAndTheRecordPriority) {
  EXPECT_EQ(AdvLayerPriority(*ctx, 0), 4999);
  // A record priority step weighs 134, so 2 adds 268 and layer 10 comes to 5257. A higher layer
  // number lowers the value by one each.
  EXPECT_EQ(AdvLayerPriority(*ctx, 10, 2), 4999 - 10 + 268);
  ctx->layerPriorityBase = -134;
  EXPECT_EQ(AdvLayerPriority(*ctx, 3), 4999 - 134 - 3);
}

// ---- shake ------------------------------------------------------------------

void StartShake(LayerRecord& r, u32 type, u32 amplitude, u32 duration) {
  r.flags |= kLayerFlagShaking;
  r.shakeType = type;
  r.shakeAmplitude = amplitude;
  r.shakeDuration = duration;
  // The duration is measured from this stamp, so a test has to move the clock after this call to
  // make the shake run out.
  r.shakeStart = QeltimeGetTime();
}

// Makes one op entry of the owner name a child layer. The owner's flag and the entry's kind bit
// are both set, and or-ing them in leaves other bits alone. The child number is stored unchecked,
// which lets tests plant bad ones.
void ChildLink(LayerRecord& owner, u32 entry, u32 child) {
  owner.flags |= kLayerFlagOpLog;
  owner.ops[entry].kind |= kImageOpChildLink;
  owner.ops[entry].source = child;
}

TEST_F(LayerTest, ShakeStaysInRangeTheChildCopiesItAndItEndsOnTime) {
  LayerRecord& owner = Layer(0);
  LayerRecord& child = Layer(5);
  ChildLink(owner, 2, 5);
  StartShake(owner, 2, 10, 100);
  bool moved = false;
  // Six frames of 16 ms put the last check at 80 ms, inside the 100 ms duration. The loop leaves
  // the clock at 96 and the later step takes it to 196, past the end.
  for (int frame = 0; frame < 6; ++frame) {
    AdvGraphicSlotFrameOffsetClear(*ctx);
    // Starting each frame from zero means the value read below was written by this update and is
    // not left from the frame before.
    owner.slot->frame.shake[0] = owner.slot->frame.shake[1] = 0;
    AdvLayerUpdateFrame(*ctx);
    ASSERT_NE(owner.flags & kLayerFlagShaking, 0u) << frame;
    for (int axis = 0; axis < 2; ++axis) {
      const i32 v = owner.slot->frame.shake[axis];
      // Amplitude 10 spans ten values placed around zero, -5 to 4, so the upper end is one short
      // of the lower.
      EXPECT_GE(v, -5);
      EXPECT_LE(v, 4);
      moved = moved || v != 0;
      EXPECT_EQ(child.slot->frame.shake[axis], v) << "the child copies the owner";
    }
    Advance(16);
  }
  // An offset stuck at zero would pass the range checks, so at least one frame has to differ from
  // it.
  EXPECT_TRUE(moved);
  // The child never shook by itself. These values are planted so that the zeroing at the end of
  // the owner's shake can be seen.
  child.shakeType = 1;
  child.shakeAmplitude = 3;
  Advance(100);
  AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(owner.flags & kLayerFlagShaking, 0u);
  EXPECT_EQ(owner.shakeAmplitude, 0u);
  EXPECT_EQ(owner.shakeDuration, 0u);
  EXPECT_EQ(owner.shakeStart, 0u);
  EXPECT_EQ(child.shakeType, 0u) << "the child's shake words are zeroed with the owner's";
  EXPECT_EQ(child.shakeAmplitude, 0u);
}

TEST_F(LayerTest, ShakeTypeChoosesTheAxisAndTheChildTakesOnlyThatAxis) {
  LayerRecord& owner = Layer(0);
  LayerRecord& child = Layer(1);
  ChildLink(owner, 0, 1);
  StartShake(owner, 0, 1000, 0xFFFFFFFFu);
  // The owner's horizontal offset is 0, so a copy of both axes would overwrite this 77.
  child.slot->frame.shake[0] = 77;
  for (int i = 0; i < 4; ++i) AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(owner.slot->frame.shake[0], 0) << "vertical only";
  EXPECT_EQ(child.slot->frame.shake[0], 77) << "the other axis of the child is left alone";
  EXPECT_EQ(child.slot->frame.shake[1], owner.slot->frame.shake[1]);
  EXPECT_NE(owner.flags & kLayerFlagShaking, 0u) << "endless";
}

TEST_F(LayerTest, AZeroOrNegativeAmplitudeFromASaveDoesNotFault) {
  // Read as signed numbers these are 0, the lowest 32-bit value and -1. None gives a usable range,
  // so the offset has to stay zero.
  for (u32 amplitude : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    LayerRecord& r = Layer(3);
    StartShake(r, 2, amplitude, 0xFFFFFFFFu);
    AdvLayerUpdateFrame(*ctx);
    EXPECT_EQ(r.slot->frame.shake[0], 0) << amplitude;
    EXPECT_EQ(r.slot->frame.shake[1], 0) << amplitude;
    // Drops the slot and the shake state, so that the next amplitude starts on a fresh layer.
    AdvLayerClear(r);
  }
}

// ---- child layers ---------------------------------------------------------

TEST_F(LayerTest, ChildrenFollowTheirOwnerButNotThemselvesNorNumbersOutOfRange) {
  LayerRecord& owner = Layer(0);
  LayerRecord& child = Layer(7);
  owner.slot->pos[0] = 100;
  owner.slot->pos[1] = 50;
  ChildLink(owner, 0, 7);
  ChildLink(owner, 1, 0);    // itself
  ChildLink(owner, 2, 300);  // beyond the layers
  // As a signed number this is -1, so the range check has to hold at the lower end as well as for
  // 300.
  ChildLink(owner, 3, 0xFFFFFFFFu);
  AdvLayerUpdateFrame(*ctx);
  // The second update shows that following sets the child's position and does not add to it:
  // adding would give 200 and 100.
  AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(child.slot->pos[0], 100);
  EXPECT_EQ(child.slot->pos[1], 50);
  EXPECT_EQ(owner.slot->pos[0], 100) << "a self-link does not move the owner";
  EXPECT_EQ(owner.slot->pos[1], 50);
}

TEST_F(LayerTest, OnlyOwnersBelow64AreFollowed) {
  // 64 is the first number past the limit for owners. The link itself is well formed, so only the
  // owner's number can stop the child from moving.
  LayerRecord& owner = Layer(64);
  LayerRecord& child = Layer(8);
  owner.slot->pos[0] = 100;
  ChildLink(owner, 0, 8);
  AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(child.slot->pos[0], 0);
}

// ---- transitions ----------------------------------------------------------

// A clear transition as sp_cls_transition and the flush leave it: the
// slot's sprite is owned by the transition, fading out over time ms.
void StartClearTransition(LayerRecord& r, u32 render, u32 time) {
  // The handle has to exist before the transition is set, because it is what ties the running fade
  // to this record.
  const u32 handle = AdvLayerTransitionHandle(r);
  ASSERT_NE(handle, 0u);
  const u32 old = r.slot->sprite;
  // Ownership moves to the transition here. Were the slot to keep the number too, both would
  // release the same sprite.
  r.slot->sprite = 0;
  r.transitionState = kLayerTransitionClear;
  ASSERT_TRUE(QelSpriteSetTransition(render, 0, old, 0, QeltimeGetTime(), time, handle));
}

TEST_F(LayerTest, AFinishedClearTransitionClearsTheLayerAndFreesItsSprites) {
  LayerRecord& r = Layer(4);
  StartClearTransition(r, render, 100);
  // No time has passed since the start, so this update must leave the slot in place. Only the one
  // after the full 100 ms may clear it.
  AdvLayerUpdateFrame(*ctx);
  ASSERT_NE(r.slot, nullptr) << "still fading";
  Advance(100);
  AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(r.slot, nullptr);
  EXPECT_EQ(r.transitionState, 0u);
  EXPECT_EQ(r.transitionHandle, 0u);
  ASSERT_NE(r.texts, nullptr) << "rebound to its text list";
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
}

TEST_F(LayerTest, AFinishedPictureTransitionKeepsTheNewPicture) {
  LayerRecord& r = Layer(4);
  const u32 old = QelSpriteCreate(render, 8, 8, 0);
  const u32 handle = AdvLayerTransitionHandle(r);
  r.transitionState = kLayerTransitionPicture;
  // A duration of 0 makes the transition finished at the first update, without moving the clock.
  // The new picture stays owned by the slot, the old one by the transition.
  ASSERT_TRUE(QelSpriteSetTransition(render, r.slot->sprite, old, 0, QeltimeGetTime(), 0, handle));
  AdvLayerUpdateFrame(*ctx);
  EXPECT_EQ(r.transitionState, 0u);
  ASSERT_NE(r.slot, nullptr);
  EXPECT_TRUE(qel::SpriteAlive(r.slot->sprite));
  EXPECT_FALSE(qel::SpriteAlive(old)) << "the finished transition let its old sprite go";
  EXPECT_EQ(r.transitionHandle, handle) << "the handle is kept until the layer is cleared";
}

TEST_F(LayerTest, CancellingAPendingPictureTransitionReleasesTheHeldOldSprite) {
  LayerRecord& r = Layer(2);
  const u32 old = QelSpriteCreate(render, 8, 8, 0);
  // This is the prepared state, before any transition owns the old sprite: only the record knows
  // it, so cancelling has to release it or it leaks.
  r.holder = 1;
  r.oldSprite = old;
  // The same sprite as the slot's, not a second one. Cancelling may forget this number but must
  // not release the sprite.
  r.newSprite = r.slot->sprite;
  r.transitionState = kLayerTransitionPicture;
  EXPECT_EQ(AdvLayerCancelTransition(r), 1u);
  EXPECT_EQ(r.transitionState, 0u);
  EXPECT_EQ(r.holder, 0u);
  EXPECT_EQ(r.oldSprite, 0u);
  EXPECT_FALSE(qel::SpriteAlive(old));
  ASSERT_NE(r.slot, nullptr);
  EXPECT_TRUE(qel::SpriteAlive(r.slot->sprite));
}

TEST_F(LayerTest, CancellingAClearTransitionClearsTheLayer) {
  LayerRecord& r = Layer(2);
  StartClearTransition(r, render, 1000);
  // Far less than 1000 ms has passed. Cancelling jumps to the end result, an empty layer, and does
  // not bring the picture back.
  EXPECT_EQ(AdvLayerCancelTransition(r), 1u);
  EXPECT_EQ(r.slot, nullptr);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
  EXPECT_EQ(AdvLayerCancelTransition(r), 1u) << "nothing to cancel";
}

// ---- clear, release, reset --------------------------------------------------

// The held old sprite of a prepared transition, in the states a record can
// be in when it is zeroed.
struct HeldCase {
  const char* what;
  u32 state;
  bool slotSpriteMoved;  // the slot's own sprite moved to oldSprite (a clear transition)
};
// Both ways of holding an old sprite occur: moved out of the slot, which leaves the slot without
// one, or held beside the slot's new picture, which makes two sprites to release.
const HeldCase kHeld[] = {
    {"sp_copy_image kept the old picture", kLayerTransitionNone, true},
    {"prepared picture transition", kLayerTransitionPicture, false},
    {"prepared clear transition", kLayerTransitionClear, true},
};

TEST_F(LayerTest, ClearReleasesEverythingAtOnceIncludingAHeldOldSprite) {
  for (const HeldCase& c : kHeld) {
    LayerRecord& r = Layer(9);
    LayerTextList* texts = r.texts;
    r.holder = 1;
    if (c.slotSpriteMoved) {
      r.oldSprite = r.slot->sprite;
      r.slot->sprite = 0;
    } else {
      r.oldSprite = QelSpriteCreate(render, 8, 8, 0);
    }
    r.transitionState = c.state;
    // Gives the record a transition handle as well, so that clearing is tried with one present.
    AdvLayerTransitionHandle(r);
    r.value = 5;
    r.texts->push_back(Text("hello"));
    // Clearing releases sprites at once, so the live count is right without a queue flush, unlike
    // AdvLayerRelease.
    AdvLayerClear(r);
    EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart) << c.what;
    EXPECT_EQ(r.slot, nullptr);
    EXPECT_EQ(r.value, 0u);
    EXPECT_EQ(r.holder, 0u);
    ASSERT_NE(r.texts, nullptr);
    EXPECT_TRUE(r.texts->empty());
    EXPECT_EQ(r.texts, texts) << "the same list, rebound";
  }
}

TEST_F(LayerTest, ReleaseKeepsTheOldPictureUpUntilTheQueueIsApplied) {
  for (const HeldCase& c : kHeld) {
    LayerRecord& r = Layer(9);
    r.holder = 1;
    if (c.slotSpriteMoved) {
      r.oldSprite = r.slot->sprite;
      r.slot->sprite = 0;
    } else {
      r.oldSprite = QelSpriteCreate(render, 8, 8, 0);
    }
    const u32 old = r.oldSprite;
    r.transitionState = c.state;
    r.texts->push_back(Text("hello"));
    // Release empties the record now but leaves the sprite to the draw queue, so the old picture
    // outlives the record until the flush below.
    EXPECT_EQ(AdvLayerRelease(*ctx, r), 1u);
    EXPECT_EQ(r.slot, nullptr) << c.what;
    EXPECT_TRUE(r.texts->empty());
    EXPECT_TRUE(qel::SpriteAlive(old)) << c.what << ": released by the next run";
    AdvDrawQueueFlush(*ctx);
    EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart) << c.what;
  }
}

TEST_F(LayerTest, ReleaseOfAnEmptyLayerDoesNothingAndNeverWaits) {
  // Taken straight from the context, because the fixture's Layer would give it a slot.
  LayerRecord& r = ctx->layers[11];
  const u32 before = timeGetTime();
  EXPECT_EQ(AdvLayerRelease(*ctx, r), 1u);
  EXPECT_EQ(timeGetTime(), before);
  EXPECT_EQ(r.slot, nullptr);
}

TEST_F(LayerTest, ResetAllClearsEveryLayerAndUnbindsTheFaces) {
  // Both ends of the range and both sides of 64, so a reset that stopped at the owner limit would
  // leave sprites alive.
  for (i32 n : {0, 63, 64, 127}) Layer(n).texts->push_back(Text("x"));
  // None of the four values is -1, so finding -1 everywhere afterwards proves that this face was
  // rewritten.
  ctx->faces[3] = FaceSlot{5, -134, 10, 20};
  AdvLayerResetAll(*ctx);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
  for (u32 n = 0; n < kLayerCount; ++n) {
    EXPECT_EQ(ctx->layers[n].slot, nullptr) << n;
    ASSERT_NE(ctx->layers[n].texts, nullptr) << n;
    EXPECT_TRUE(ctx->layers[n].texts->empty()) << n;
  }
  for (const FaceSlot& f : ctx->faces) {
    EXPECT_EQ(f.layer, -1);
    EXPECT_EQ(f.priorityOffset, -1);
    EXPECT_EQ(f.anchorX, -1);
    EXPECT_EQ(f.anchorY, -1);
  }
  // A shared list would pass the emptiness checks above, yet text added to one layer would then
  // show up in another.
  EXPECT_NE(ctx->layers[0].texts, ctx->layers[1].texts) << "one list per layer";
}

TEST_F(LayerTest, FaceShowAllShowsAndHidesBoundFacesOnly) {
  LayerRecord& face = Layer(20);
  LayerRecord& other = Layer(21);
  ctx->faces[0].layer = 20;
  ctx->faces[1].layer = 200;  // corrupt: ignored
  AdvFaceShowAll(*ctx, 0);
  QelSpriteInfo info{};
  QelSpriteGetInfo(face.slot->sprite, &info);
  EXPECT_EQ(info.shown, 0u);
  // The unbound layer is looked at while the bound one is hidden, which is when hiding too much
  // would show.
  QelSpriteGetInfo(other.slot->sprite, &info);
  EXPECT_EQ(info.shown, 1u);
  AdvFaceShowAll(*ctx, 1);
  QelSpriteGetInfo(face.slot->sprite, &info);
  EXPECT_EQ(info.shown, 1u);
}

TEST_F(LayerTest, ImageNameIsTheRegisterNameOrNothing) {
  LayerRecord& r = Layer(6, 8, 8, 0xFF000000u, 0x10000003u);
  std::memcpy(r.slot->name, "CHARA_A", 8);
  // 32 characters and a closing NUL. A failed lookup writes an empty string here, so the name from
  // the call before does not survive.
  char name[33];
  EXPECT_EQ(AdvLayerImageName(*ctx, 6, name), 1u);
  EXPECT_STREQ(name, "CHARA_A");
  EXPECT_EQ(AdvLayerImageName(*ctx, 7, name), 0u) << "no slot";
  EXPECT_STREQ(name, "");
  EXPECT_EQ(AdvLayerImageName(*ctx, 0x01000000, name), 0u) << "system slot not in use";
}

TEST_F(LayerTest, TheRangeCheckNamesTheNumber) {
  EXPECT_TRUE(AdvLayerCheck(0));
  EXPECT_TRUE(AdvLayerCheck(127));
  EXPECT_FALSE(AdvLayerCheck(128));
  EXPECT_FALSE(AdvLayerCheck(-1));
  // Each refused number leaves exactly one log line, printed as signed, so -1 does not appear as a
  // large unsigned value.
  EXPECT_EQ(LinesWith(0, "no = 128"), 1);
  EXPECT_EQ(LinesWith(0, "no = -1"), 1);
}

}  // namespace
