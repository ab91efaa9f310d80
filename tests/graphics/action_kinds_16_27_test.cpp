// Action kinds 16..27 driven through the game's kind table, one function at a
// time, on the headless virtual clock: per-frame offsets while a step runs,
// pending deltas at its end (stop 0 and 1) and by apply, the mask wipes'
// alpha bytes and a golden frame of a reveal half done, show and hide, the
// pinned alpha, the log lines of missing and lost pictures, and the state
// objects given back.
//
// Tests marked "curve" take eased values (AdvEase, AdvEaseQuadOut,
// SineTable512) as literals and are skipped until the easing curves are in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "game_screen_fixture.h"
#include "graphics/action_kinds.h"
#include "graphics/action_mask_wipe.h"
#include "graphics/easing.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_texture.h"
#include "support/golden.h"
#include "support/script_builder.h"

namespace {

using advtest::LogCount;
using advtest::LogShow;

constexpr u32 kD = 1000;  // the duration of most steps here
constexpr u32 kNone = 0xFFFFFFFFu;

bool CurvesIn() { return SineTable512[128] == 1.0f && AdvEase(0, 500, 1000) == 0.5f; }
#define REQUIRE_CURVES() \
  if (!CurvesIn()) GTEST_SKIP() << "the easing curves are not in yet"

ActionStep Step(u32 kind, u32 target, std::initializer_list<u32> params, u32 duration = kD) {
  ActionStep s{};
  s.word[0] = target;
  u32 n = 1;
  for (u32 p : params) s.word[n++] = p;
  s.word[kActionStepKind] = kind;
  s.word[kActionStepDuration] = duration;
  return s;
}
u32 W(i32 v) { return static_cast<u32>(v); }

class ActionKinds16To27Test : public graphicstest::GameScreenFixture {
 protected:
  explicit ActionKinds16To27Test(i32 w = 32, i32 h = 32) : GameScreenFixture(w, h) {}

  void SetUp() override {
    GameScreenFixture::SetUp();
    allocBase = QelGetAllocCount();
  }

  const ActionKindTable& K() const { return AdvActionKindTable(); }

  // Layer n with a w x h picture; its pool index is 16 + n, its ImageNo n.
  GraphicSlot& Layer(u32 n, i32 w = 4, i32 h = 4) {
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    EXPECT_NE(slot, nullptr);
    slot->sprite = QelSpriteCreate(render, w, h, 0);
    ctx->layers[n].slot = slot;
    return *slot;
  }
  static u32 Index(u32 layer) { return kSystemSlotCount + layer; }

  void* Start(const ActionStep& step) { return K().start[step.word[kActionStepKind]](*ctx, step); }
  void Update(const ActionStep& step, void* state) { K().update[step.word[kActionStepKind]](*ctx, state); }
  void End(const ActionStep& step, void* state, u32 stop) { K().end[step.word[kActionStepKind]](*ctx, state, stop); }
  void Apply(const ActionStep& step) { K().apply[step.word[kActionStepKind]](*ctx, step); }

  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // The per-frame offsets of one update at t ms after the step's start
  // (t counted from the start, rising through a table).
  FrameOffsets UpdateAt(GraphicSlot& slot, const ActionStep& step, void* state, u32& clock, u32 t) {
    Advance(t - clock);
    clock = t;
    slot.frame = FrameOffsets{};
    Update(step, state);
    return slot.frame;
  }

  // A fresh run of the step ended by a stopped slot t ms in: the pending
  // deltas then hold what it had reached.
  void EndStoppedAt(GraphicSlot& slot, const ActionStep& step, u32 t) {
    slot.pending = DeltaBlock{};
    void* state = Start(step);
    ASSERT_NE(state, nullptr);
    Advance(t);
    End(step, state, 1);
  }

  static int NameLines() { return LogCount(0, "name="); }

  u32 allocBase = 0;
};

// ---- the rows -------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, EveryKindHasTheFunctionsItsRowNames) {
  struct Row {
    u32 kind;
    bool update, end, apply;
  };
  const Row rows[] = {
      {16, true, true, true},  {17, true, true, true},  {18, true, true, true},    {19, true, true, true},
      {20, true, true, false}, {21, true, true, false}, {22, false, false, false}, {23, false, false, false},
      {24, true, true, false}, {25, true, true, true},  {26, true, true, true},    {27, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_NE(K().start[r.kind], nullptr);
    EXPECT_EQ(K().update[r.kind] != nullptr, r.update);
    EXPECT_EQ(K().end[r.kind] != nullptr, r.end);
    EXPECT_EQ(K().apply[r.kind] != nullptr, r.apply);
  }
  EXPECT_EQ(K().update[18], K().update[19]) << "the circles share their functions";
}

// ---- MoveRect (16) ----------------------------------------------------------------

// Type 5 selects no curve: the change is whole from the first frame, and
// the bias and truncation show.
TEST_F(ActionKinds16To27Test, MoveRectAddsTheBiasedChangeToTheFrameRectangle) {
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(16, Index(0), {0x70005, 10, W(-10), 7, 0});
  void* state = Start(step);
  ASSERT_NE(state, nullptr);
  u32 clock = 0;
  const FrameOffsets f = UpdateAt(slot, step, state, clock, 0);
  EXPECT_EQ(f.rect[0], 10);  // trunc(10.5)
  EXPECT_EQ(f.rect[1], -10);
  EXPECT_EQ(f.rect[2], 7);
  EXPECT_EQ(f.rect[3], 0);
  End(step, state, 0);
  EXPECT_EQ(slot.pending.rect[0], 10);
  EXPECT_EQ(slot.pending.rect[1], -10);
  EXPECT_EQ(slot.pending.rect[2], 7);
  Apply(step);
  EXPECT_EQ(slot.pending.rect[0], 20);
  EXPECT_EQ(slot.pending.rect[1], -20);
}

TEST_F(ActionKinds16To27Test, MoveRectLinearTakesTheTimeOneMillisecondAhead_curve) {
  REQUIRE_CURVES();
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(16, Index(0), {0, 100, W(-100), 9, 0});
  struct Case {
    u32 t;
    i32 left, top, right;
  };
  // e = (t + 1) / d, capped at d.
  const Case cases[] = {{0, 0, 0, 0}, {499, 50, -50, 4}, {999, 100, -100, 9}, {1500, 100, -100, 9}};
  void* state = Start(step);
  u32 clock = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const FrameOffsets f = UpdateAt(slot, step, state, clock, c.t);
    EXPECT_EQ(f.rect[0], c.left);
    EXPECT_EQ(f.rect[1], c.top);
    EXPECT_EQ(f.rect[2], c.right);
  }
  End(step, state, 0);
  EXPECT_EQ(slot.pending.rect[0], 100);

  EndStoppedAt(slot, step, 499);
  EXPECT_EQ(slot.pending.rect[0], 50);
  EXPECT_EQ(slot.pending.rect[1], -50);
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

// The rectangle counts only while rectOn is set: the composed rectangle
// and the commit ignore it otherwise.
TEST_F(ActionKinds16To27Test, MoveRectChangesNothingWhileTheRectangleIsOff) {
  GraphicSlot& slot = Layer(0);
  slot.rect[2] = slot.rect[3] = 4;
  const ActionStep step = Step(16, Index(0), {5, 3, 3, 3, 3});
  for (u32 on : {0u, 1u}) {
    SCOPED_TRACE(on);
    slot.rectOn = on;
    slot.rect[0] = 0;
    Apply(step);
    AdvGraphicSlotCommitAll();
    EXPECT_EQ(slot.rect[0], on != 0 ? 3 : 0);
  }
}

// ---- Color (17) -------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, ColorFollowsTheLinearProgressInSixteenBits) {
  GraphicSlot& slot = Layer(0);
  // Only the low 16 bits of each change count: 0x10064 is 100, 0x1FFFF is -1.
  const ActionStep step = Step(17, Index(0), {0x10064, W(-100), 0x1FFFF});
  struct Case {
    u32 t;
    i16 r, g, b;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {250, 25, -25, 0}, {500, 50, -50, 0}, {1000, 100, -100, -1}, {1700, 100, -100, -1}};
  void* state = Start(step);
  u32 clock = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const FrameOffsets f = UpdateAt(slot, step, state, clock, c.t);
    EXPECT_EQ(f.actionColour[0], 0) << "alpha is not touched";
    EXPECT_EQ(f.actionColour[1], c.r);
    EXPECT_EQ(f.actionColour[2], c.g);
    EXPECT_EQ(f.actionColour[3], c.b);
  }
  End(step, state, 0);
  EXPECT_EQ(slot.pending.colour[1], 100);
  EXPECT_EQ(slot.pending.colour[2], -100);
  EXPECT_EQ(slot.pending.colour[3], -1);

  EndStoppedAt(slot, step, 250);
  EXPECT_EQ(slot.pending.colour[1], 25);
  EXPECT_EQ(slot.pending.colour[2], -25);
  EXPECT_EQ(slot.pending.colour[3], 0);
  Apply(step);
  EXPECT_EQ(slot.pending.colour[1], 125);
  EXPECT_EQ(slot.pending.colour[0], 0);
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

// ---- Circle (18, 19) ----------------------------------------------------------------

TEST_F(ActionKinds16To27Test, CircleAtAngleZeroSitsARadiusBelow_curve) {
  REQUIRE_CURVES();
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(19, Index(0), {0, 0, 100, 100, 0, 0, 0, 0, 0, 0});
  void* state = Start(step);
  u32 clock = 0;
  for (u32 t : {0u, 500u, 1000u}) {
    const FrameOffsets f = UpdateAt(slot, step, state, clock, t);
    EXPECT_EQ(f.motionPos[0], 0);    // 100 sin 0
    EXPECT_EQ(f.motionPos[1], 100);  // 100 cos 0
    EXPECT_EQ(f.motionPos[2], 0);
    EXPECT_EQ(f.actionPos[0], 0);
    EXPECT_EQ(f.motionFpos[0], 0.0f) << "no float position";
  }
  End(step, state, 1);
}

// Against the sine table itself: x = trunc(RX sin i), y = trunc(RY cos j) at
// the eased angle and radius.
TEST_F(ActionKinds16To27Test, CircleReadsTheSineTableAtTheEasedAngleAndRadius) {
  GraphicSlot& slot = Layer(0);
  const i32 ax = 10, ay = 500, rx = 40, ry = -30, dax = 300, day = -100, drx = 20, dry = 60;
  const ActionStep step = Step(19, Index(0), {W(ax), W(ay), W(rx), W(ry), W(dax), W(day), W(drx), W(dry), 0, 0});
  void* state = Start(step);
  u32 clock = 0;
  for (u32 t : {0u, 300u, 500u, 1000u}) {
    SCOPED_TRACE(t);
    const float e = AdvEase(0, t, kD);
    const u32 i = static_cast<u32>(static_cast<i32>(std::trunc(dax * e)) + ax) & 511;
    const u32 j = static_cast<u32>(static_cast<i32>(std::trunc(day * e)) + ay + 128) & 511;
    const float radiusX = std::trunc(static_cast<float>(drx) * e) + rx;
    const float radiusY = std::trunc(static_cast<float>(dry) * e) + ry;
    const FrameOffsets f = UpdateAt(slot, step, state, clock, t);
    EXPECT_EQ(f.motionPos[0], static_cast<i32>(radiusX * SineTable512[i]));
    EXPECT_EQ(f.motionPos[1], static_cast<i32>(radiusY * SineTable512[j]));
  }
  End(step, state, 0);
}

// A full turn: the kept circle (18) leaves its final offset in the pending
// position; the other (19) writes it to this frame's motion only, so the
// target is back in its place next frame; apply only for the kept one.
TEST_F(ActionKinds16To27Test, CircleKeepsItsFinalOffsetOnlyWhenToldTo_curve) {
  REQUIRE_CURVES();
  struct Case {
    u32 kind, keep;
  };
  for (const Case c : {Case{18, 1}, Case{19, 0}}) {
    SCOPED_TRACE(c.kind);
    GraphicSlot& slot = Layer(0);
    // x angle a quarter turn on, plus one full turn; radius 100 both ways.
    const ActionStep step = Step(c.kind, Index(0), {128, 0, 100, 100, 512, 0, 0, 0, 0, c.keep});
    const u32 before = QelGetAllocCount();
    void* state = Start(step);
    Advance(kD);
    End(step, state, 0);
    const i32 pendingX = c.keep != 0 ? 100 : 0, motionX = c.keep != 0 ? 0 : 100;
    EXPECT_EQ(slot.pending.pos[0], pendingX);
    EXPECT_EQ(slot.pending.pos[1], c.keep != 0 ? 100 : 0);
    EXPECT_EQ(slot.frame.motionPos[0], motionX);
    EXPECT_EQ(slot.pending.pos[2], 0);
    AdvGraphicSlotCommitAll();
    slot.frame = FrameOffsets{};  // the next frame
    EXPECT_EQ(AdvGraphicSlotGetX(slot), pendingX);
    Apply(step);
    EXPECT_EQ(slot.pending.pos[0], pendingX);
    EXPECT_EQ(slot.pending.pos[1], c.keep != 0 ? 100 : 0);
    EXPECT_EQ(QelGetAllocCount(), before);
  }
}

// ---- SetMask (20), SetMaskOut (21) ---------------------------------------------------

class MaskWipeTest : public ActionKinds16To27Test {
 protected:
  // from: alpha 200 with its own colours; mask: low bytes 200, 100, 50
  // (v = 55, 155, 205); to: other colours, opaque.
  void Pictures(i32 fromW = 3, i32 fromH = 1, i32 maskW = 3, i32 toW = 3) {
    from = Layer(1, fromW, fromH).sprite;
    mask = Layer(2, maskW, 1).sprite;
    to = Layer(3, toW, 1).sprite;
    for (i32 y = 0; y < fromH; ++y)
      for (i32 x = 0; x < fromW; ++x) QelSetPixel(from, x, y, 0xC8000000u | (0x102030u + static_cast<u32>(x)));
    const u32 maskBytes[] = {200, 100, 50};
    for (i32 x = 0; x < maskW; ++x) QelSetPixel(mask, x, 0, 0xFF123400u | maskBytes[x % 3]);
    for (i32 x = 0; x < toW; ++x) QelSetPixel(to, x, 0, 0xFFAABBCCu);
  }
  static std::vector<u32> Pixels(u32 sprite, i32 w) {
    std::vector<u32> out;
    for (i32 x = 0; x < w; ++x) out.push_back(QelGetPixel(sprite, x, 0));
    return out;
  }
  static std::vector<u32> Alphas(u32 sprite, i32 w) {
    std::vector<u32> out;
    for (u32 p : Pixels(sprite, w)) out.push_back(p >> 24);
    return out;
  }
  u32 from = 0, mask = 0, to = 0;
};

TEST_F(MaskWipeTest, TheAlphaBytesFollowTheMaskAndItsSoftEdge) {
  struct Case {
    u32 kind, t;
    std::vector<u32> alpha;
  };
  // p = 0.5: L = 127, L2 = 158; v = 55 below the level, 155 on the edge
  // ((158 - 155) * 200) >> 5 = 18, 205 beyond it.
  const Case cases[] = {
      {20, 0, {0, 0, 0}},       {20, 500, {200, 18, 0}},  {20, 1000, {200, 200, 200}},
      {21, 0, {200, 200, 200}}, {21, 500, {0, 182, 200}}, {21, 1000, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " t " << c.t);
    Pictures();
    const u32 before = QelGetAllocCount();
    const ActionStep step = Step(c.kind, 1, {2, 3});
    void* state = Start(step);
    ASSERT_NE(state, nullptr);
    Advance(c.t);
    Update(step, state);
    EXPECT_EQ(Alphas(to, 3), c.alpha);
    for (i32 x = 0; x < 3; ++x)
      EXPECT_EQ(QelGetPixel(to, x, 0) & 0xFFFFFF, 0x102030u + static_cast<u32>(x)) << "to took from's colours";
    End(step, state, 1);  // stopped: one more wipe at the same time
    EXPECT_EQ(Alphas(to, 3), c.alpha);
    EXPECT_EQ(QelGetAllocCount(), before);
  }
}

TEST_F(MaskWipeTest, StartPreparesAndEndCompletesTheWipe) {
  struct Case {
    u32 kind;
    u32 startAlpha, endAlpha;
  };
  for (const Case c : {Case{20, 0, 200}, Case{21, 200, 0}}) {
    SCOPED_TRACE(c.kind);
    Pictures();
    const ActionStep step = Step(c.kind, 1, {2, 3});
    void* state = Start(step);
    EXPECT_EQ(Alphas(to, 3), std::vector<u32>(3, c.startAlpha));
    Advance(300);
    Update(step, state);
    End(step, state, 0);
    EXPECT_EQ(Alphas(to, 3), std::vector<u32>(3, c.endAlpha));
    for (i32 x = 0; x < 3; ++x) EXPECT_EQ(QelGetPixel(to, x, 0) & 0xFFFFFF, QelGetPixel(from, x, 0) & 0xFFFFFF);
  }
}

// A reveal of a picture through itself: from, mask and to the same picture.
TEST_F(MaskWipeTest, ThePicturesMayBeOneAndTheSame) {
  Pictures();
  const ActionStep step = Step(20, 1, {1, 1});
  void* state = Start(step);
  ASSERT_NE(state, nullptr);
  Advance(500);
  Update(step, state);
  End(step, state, 0);
  EXPECT_EQ(Alphas(from, 3), std::vector<u32>(3, 0)) << "the reveal started by clearing from's own alpha";
}

// Pictures of different sizes: the size line is logged and the wipe keeps
// within the pixels every picture has (the sanitizer build checks the rest).
TEST_F(MaskWipeTest, PicturesOfDifferentSizesAreNeverReadOrWrittenBeyondTheirPixels) {
  Pictures(/*fromW=*/4, /*fromH=*/2, /*maskW=*/2, /*toW=*/3);
  const ActionStep step = Step(20, 1, {2, 3});
  void* state = Start(step);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(LogCount(0, "action_set_mask size error w=[2]!=[3] h=[1]!=[1]"), 1) << LogShow(0);
  EXPECT_EQ(NameLines(), 1) << "followed by the text line";
  EXPECT_EQ(Alphas(to, 3), (std::vector<u32>{0, 0, 0})) << "the copy covers what from and to share";
  Advance(500);
  Update(step, state);
  EXPECT_EQ(Alphas(to, 3), (std::vector<u32>{200, 18, 0})) << "the wipe, what all three share";
  End(step, state, 0);
  EXPECT_EQ(Alphas(to, 3), (std::vector<u32>{200, 200, 200}));
}

TEST_F(MaskWipeTest, AMissingPictureLogsAndTheStartIsTriedAgain) {
  struct Case {
    u32 missing;  // ImageNo of the picture not there
    const char* line;
  };
  const Case cases[] = {
      {1, "action_set_mask not [from] Image"},
      {2, "action_set_mask not [msak] Image"},
      {3, "action_set_mask not [to] Image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qel::LogClear();
    Pictures();
    AdvGraphicSlotRelease(AdvGraphicSlotFromIndex(static_cast<i32>(Index(c.missing))));
    ctx->layers[c.missing].slot = nullptr;
    const u32 before = QelGetAllocCount();
    const ActionStep step = Step(21, 1, {2, 3});
    EXPECT_EQ(Start(step), nullptr);
    EXPECT_EQ(Start(step), nullptr);
    EXPECT_EQ(LogCount(0, c.line), 2) << LogShow(0);
    EXPECT_EQ(NameLines(), 2);
    EXPECT_EQ(QelGetAllocCount(), before);
    Pictures();
    void* state = Start(step);
    EXPECT_NE(state, nullptr) << "started once the picture is there";
    End(step, state, 0);
  }
  qel::LogClear();
  EXPECT_EQ(Start(Step(20, 0x0F000001, {2, 3})), nullptr);
  EXPECT_EQ(LogCount(0, "fail original image no : 0x0F000001"), 1) << LogShow(0);
  EXPECT_EQ(LogCount(0, "action_set_mask not [from] Image"), 1);
}

// A picture that goes in mid-wipe: nothing is written any more, and the end
// only gives the state back.
TEST_F(MaskWipeTest, APictureLostInMidWipeStopsTheWipeSilently) {
  Pictures();
  const u32 before = QelGetAllocCount();
  const ActionStep step = Step(20, 1, {2, 3});
  void* state = Start(step);
  GraphicSlot* maskSlot = AdvGraphicSlotFromIndex(static_cast<i32>(Index(2)));
  const u32 held = maskSlot->sprite;
  maskSlot->sprite = 0;
  qel::LogClear();
  Advance(500);
  Update(step, state);
  End(step, state, 0);
  EXPECT_EQ(Alphas(to, 3), std::vector<u32>(3, 0));
  EXPECT_TRUE(qel::LogLines(0).empty()) << LogShow(0);
  maskSlot->sprite = held;
  EXPECT_EQ(QelGetAllocCount(), before);
}

// A reveal of a 64 x 32 picture half done, as the screen composes it: from
// is yellow above and cyan below, the mask a left-to-right ramp (low byte
// 4x), and only to is shown, at (16, 8) on black.  At p = 0.5 the mask
// bytes above 128 show from's colours in full (x 33.. of the picture), the
// bytes 100..128 the soft edge (x 25..32, fading to the left), the rest
// nothing.
class MaskWipeGoldenTest : public ActionKinds16To27Test {
 protected:
  MaskWipeGoldenTest() : ActionKinds16To27Test(96, 48) {}
};

TEST_F(MaskWipeGoldenTest, ARevealHalfDoneMatchesTheGoldenFrame) {
  const std::filesystem::path golden =
      std::filesystem::path(__FILE__).parent_path() / "golden" / "action_mask_middle.png";
  constexpr i32 kPw = 64, kPh = 32;
  const u32 from = Layer(1, kPw, kPh).sprite, mask = Layer(2, kPw, kPh).sprite;
  GraphicSlot& toSlot = Layer(3, kPw, kPh);
  for (i32 y = 0; y < kPh; ++y)
    for (i32 x = 0; x < kPw; ++x) {
      QelSetPixel(from, x, y, y < kPh / 2 ? 0xFFFFFF00u : 0xFF00FFFFu);
      QelSetPixel(mask, x, y, 0xFF000000u | static_cast<u32>(4 * x));
      QelSetPixel(toSlot.sprite, x, y, 0xFFFF00FFu);
    }
  QelSpriteViewCtrl(toSlot.sprite, 1);
  toSlot.pos[0] = 16;
  toSlot.pos[1] = 8;
  const ActionStep step = Step(20, 1, {2, 3});
  void* state = Start(step);
  ASSERT_NE(state, nullptr);
  Advance(kD / 2);
  AdvGraphicSlotFrameOffsetClear(*ctx);
  Update(step, state);
  AdvGraphicSlotSyncAll(*ctx);
  const qel::Frame frame = qel::CaptureFrame();
  End(step, state, 0);
  ASSERT_EQ(frame.width, 96);
  const auto at = [&frame](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 96 + static_cast<std::size_t>(x)) * 4;
    return (u32{frame.rgba[i]} << 16) | (u32{frame.rgba[i + 1]} << 8) | u32{frame.rgba[i + 2]};
  };
  EXPECT_EQ(at(16 + 24, 12), 0x000000u) << "mask byte 96: hidden";
  EXPECT_EQ(at(16 + 33, 12), 0xFFFF00u) << "mask byte 132: from's yellow in full";
  EXPECT_EQ(at(16 + 63, 36), 0x00FFFFu) << "from's cyan below";
  EXPECT_EQ(at(16 + 64, 12), 0x000000u) << "nothing right of the picture";
  const u32 edge = at(16 + 30, 12) >> 16;
  EXPECT_GT(edge, 0u) << "the soft edge";
  EXPECT_LT(edge, 255u);
  if (advtest::GoldenRewrite(frame, golden)) GTEST_SKIP() << "golden picture rewritten: " << golden;
  EXPECT_TRUE(advtest::FrameMatchesGolden(frame, golden, "action_mask_middle_actual.png"));
}

// The row kernel over every mask byte and level against the table of cases
// written out plainly.
// The row kernel over every mask byte and level against the rule written
// out plainly; 259 pixels, so that a row's end that is not a whole group of
// pixels is covered too.
TEST(MaskWipeRow, MatchesThePlainRuleForEveryMaskByteAndLevel) {
  constexpr u32 kCount = 259;
  std::vector<u32> from(kCount), mask(kCount), to(kCount);
  for (u32 level : {0u, 1u, 127u, 200u, 224u, 225u, 254u, 255u}) {
    for (bool reveal : {true, false}) {
      for (u32 i = 0; i < kCount; ++i) {
        from[i] = ((i * 37 + 11) & 0xFF) << 24 | 0x00ABCDEFu;
        mask[i] = 0x55AA3300u | ((i * 7) & 0xFF);
        to[i] = 0x7F010203u;
      }
      AdvMaskWipeRow(from.data(), mask.data(), to.data(), kCount, level, reveal);
      const i32 l = static_cast<i32>(level), l2 = std::min(l + 31, 255);
      for (u32 i = 0; i < kCount; ++i) {
        const i32 a = static_cast<i32>(from[i] >> 24), v = 255 - static_cast<i32>(mask[i] & 0xFF);
        i32 want = 0;
        if (reveal)
          want = v < l ? a : v < l2 ? ((l2 - v) * a) >> 5 : 0;
        else
          want = v < l ? 0 : v < l2 ? a - (((l2 - v) * a) >> 5) : a;
        ASSERT_EQ(to[i], static_cast<u32>(want) << 24 | 0x010203u) << "level " << level << " pixel " << i;
      }
    }
  }
}

// ---- GraphShow (22), GraphHide (23) --------------------------------------------------

TEST_F(ActionKinds16To27Test, ShowAndHideSetTheLayersSpriteAndKeepNoState) {
  struct Case {
    u32 kind, shownAfter;
  };
  for (const Case c : {Case{22, 1}, Case{23, 0}}) {
    SCOPED_TRACE(c.kind);
    const u32 sprite = Layer(5).sprite;
    QelSpriteViewCtrl(sprite, 1 - c.shownAfter);
    const u32 before = QelGetAllocCount();
    EXPECT_EQ(Start(Step(c.kind, 5, {})), kActionMarker);
    EXPECT_EQ(QelGetAllocCount(), before);
    QelSpriteInfo info{};
    ASSERT_TRUE(QelSpriteGetInfo(sprite, &info));
    EXPECT_EQ(info.shown, c.shownAfter);
  }
}

TEST_F(ActionKinds16To27Test, ShowAndHideWaitOnAnEmptyLayerAndRefuseOnesOutOfRange) {
  struct Case {
    u32 kind, layer;
    int rangeLines;  // per try
  };
  const Case cases[] = {{22, 7, 0}, {23, 7, 0}, {22, 128, 1}, {23, 0xFFFFFFFF, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " layer " << static_cast<i32>(c.layer));
    qel::LogClear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Start(Step(c.kind, c.layer, {})), nullptr);
    EXPECT_EQ(
        LogCount(0, "graph error : 範囲外の値を指定しています。no = " + std::to_string(static_cast<i32>(c.layer))),
        3 * c.rangeLines)
        << LogShow(0);
    EXPECT_EQ(qel::LogLines(0).size(), static_cast<std::size_t>(3 * c.rangeLines)) << "an empty layer waits silently";
  }
  Layer(7);
  EXPECT_EQ(Start(Step(22, 7, {})), kActionMarker) << "started once the layer has a picture";
}

// ---- SetAlpha (24) -----------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, SetAlphaPinsTheAlphaWhileItRunsAndLeavesTheBaseAlpha) {
  GraphicSlot& slot = Layer(2);
  slot.colour = 0xFF336699u;
  slot.localColour[0] = -20;
  slot.pending.colour[0] = -30;
  slot.animeOffsets.colour[0] = 15;
  slot.pending.colour[1] = 7;
  const ActionStep step = Step(24, 2, {0x180});  // low 8 bits: 128
  void* state = Start(step);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(slot.colour, 0x80336699u);
  EXPECT_EQ(slot.localColour[0], 0);
  EXPECT_EQ(slot.pending.colour[0], 0);
  EXPECT_EQ(slot.animeOffsets.colour[0], 0);
  EXPECT_EQ(slot.pending.colour[1], 7) << "the colours are kept";

  // A fade on the same target, in an earlier line of the frame.
  const ActionStep fade = Step(27, Index(2), {W(-100), 5});
  void* fading = Start(fade);
  for (u32 frame = 0; frame < 3; ++frame) {
    Advance(100);
    slot.frame = FrameOffsets{};
    Update(fade, fading);
    Update(step, state);
    EXPECT_EQ(AdvGraphicSlotGetColor(slot) >> 24, 128u);
  }
  End(fade, fading, 0);
  End(step, state, 0);
  AdvGraphicSlotCommitAll();
  EXPECT_EQ(AdvGraphicSlotGetColor(slot) >> 24, 28u) << "afterwards the fade's end counts on the pinned base";
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

TEST_F(ActionKinds16To27Test, SetAlphaOnAMissingPictureLogsAndIsTriedAgain) {
  const ActionStep step = Step(24, 9, {128});
  EXPECT_EQ(Start(step), nullptr);
  EXPECT_EQ(Start(step), nullptr);
  EXPECT_EQ(LogCount(0, "action_set_alpha not Image"), 2) << LogShow(0);
  EXPECT_EQ(NameLines(), 2);
  EXPECT_EQ(Start(Step(24, 0x0F000009, {128})), nullptr);
  EXPECT_EQ(LogCount(0, "fail original image no : 0x0F000009"), 1) << LogShow(0);
  EXPECT_EQ(QelGetAllocCount(), allocBase);
  Layer(9);
  void* state = Start(step);
  EXPECT_NE(state, nullptr);
  End(step, state, 1);
}

// ---- StraightDecele (25) -------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, StraightDeceleMovesLinearlyThenSlowsDownOnTopOfTheFirstMove) {
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(25, Index(0), {10, W(-10), 4, 1000, 20, W(-3), 0, 1000}, 2000);
  void* state = Start(step);
  u32 clock = 0;
  struct Case {
    u32 t;
    i32 x, y, z;
    float fx;
  };
  const Case linear[] = {{0, 0, 0, 0, 0.0f}, {500, 5, -5, 2, 5.25f}, {1000, 10, -10, 4, 10.5f}};
  for (const Case& c : linear) {
    SCOPED_TRACE(c.t);
    const FrameOffsets f = UpdateAt(slot, step, state, clock, c.t);
    EXPECT_EQ(f.actionPos[0], c.x);
    EXPECT_EQ(f.actionPos[1], c.y);
    EXPECT_EQ(f.actionPos[2], c.z);
    EXPECT_EQ(f.actionFpos[0], c.fx);
  }
  // Phase 2 against the quad-out curve: trunc((m2 + r) e2 + m1).
  for (u32 t : {1001u, 1500u, 2000u, 2600u}) {
    SCOPED_TRACE(t);
    const float e2 = AdvEaseQuadOut(std::min(t, 2000u) - 1000, 1000);
    const FrameOffsets f = UpdateAt(slot, step, state, clock, t);
    EXPECT_EQ(f.actionPos[0], static_cast<i32>(20.5f * e2 + 10.0f));
    EXPECT_EQ(f.actionPos[1], static_cast<i32>(-3.5f * e2 - 10.0f));
    EXPECT_EQ(f.actionPos[2], 4);
    EXPECT_EQ(f.actionFpos[0], 20.5f * e2 + 10.0f);
  }
  End(step, state, 0);
  EXPECT_EQ(slot.pending.pos[0], 30);
  EXPECT_EQ(slot.pending.pos[1], -13);
  EXPECT_EQ(slot.pending.pos[2], 4);
  EXPECT_EQ(slot.pending.fpos[0], 30.0f);

  EndStoppedAt(slot, step, 500);
  EXPECT_EQ(slot.pending.pos[0], 5);
  EXPECT_EQ(slot.pending.fpos[1], -5.25f);
  Apply(step);
  EXPECT_EQ(slot.pending.pos[0], 35);
  EXPECT_EQ(slot.pending.fpos[1], -18.25f);
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

TEST_F(ActionKinds16To27Test, StraightDeceleWithoutAFirstPhaseStartsOnTheWholeFirstMove) {
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(25, Index(0), {10, 0, 0, 0, 20, 0, 0, 1000});
  void* state = Start(step);
  u32 clock = 0;
  EXPECT_EQ(UpdateAt(slot, step, state, clock, 0).actionPos[0], 10) << "p(0, 0) = 1";
  const float e2 = AdvEaseQuadOut(250, 1000);
  EXPECT_EQ(UpdateAt(slot, step, state, clock, 250).actionPos[0], static_cast<i32>(20.5f * e2 + 10.0f));
  End(step, state, 1);
}

TEST_F(ActionKinds16To27Test, StraightDeceleSecondPhaseSlowsDown_curve) {
  REQUIRE_CURVES();
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(25, Index(0), {10, 0, 0, 1000, 20, 0, 0, 1000}, 2000);
  void* state = Start(step);
  u32 clock = 0;
  // e2 = (2 - x) x: 0.75 at x = 0.5, so trunc(20.5 * 0.75 + 10) = 25.
  EXPECT_EQ(UpdateAt(slot, step, state, clock, 1500).actionPos[0], 25);
  EXPECT_EQ(UpdateAt(slot, step, state, clock, 2000).actionPos[0], 30);
  End(step, state, 0);
}

// ---- EaseMove (26) --------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, EaseMoveAddsTheBiasedEasedMove) {
  GraphicSlot& slot = Layer(0);
  // Type 9 selects no curve: whole at once.
  const ActionStep step = Step(26, Index(0), {7, W(-7), 3, 9, kD});
  void* state = Start(step);
  u32 clock = 0;
  const FrameOffsets f = UpdateAt(slot, step, state, clock, 0);
  EXPECT_EQ(f.actionPos[0], 7);
  EXPECT_EQ(f.actionPos[1], -7);
  EXPECT_EQ(f.actionPos[2], 3);
  EXPECT_EQ(f.actionFpos[0], 7.5f);
  EXPECT_EQ(f.actionFpos[1], -7.5f);
  End(step, state, 0);
  EXPECT_EQ(slot.pending.pos[0], 7);
  EXPECT_EQ(slot.pending.fpos[1], -7.0f);
  Apply(step);
  EXPECT_EQ(slot.pending.pos[1], -14);
  EXPECT_EQ(slot.pending.fpos[2], 6.0f);
}

TEST_F(ActionKinds16To27Test, EaseMoveLinear_curve) {
  REQUIRE_CURVES();
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(26, Index(0), {10, W(-10), 0, 0, kD});
  void* state = Start(step);
  u32 clock = 0;
  const FrameOffsets f = UpdateAt(slot, step, state, clock, 500);
  EXPECT_EQ(f.actionPos[0], 5);  // trunc(10.5 * 0.5)
  EXPECT_EQ(f.actionPos[1], -5);
  EXPECT_EQ(f.actionFpos[0], 5.25f);
  End(step, state, 1);
  EXPECT_EQ(slot.pending.pos[0], 5);
  EXPECT_EQ(slot.pending.fpos[1], -5.25f);
}

// ---- EaseFade (27) --------------------------------------------------------------------

TEST_F(ActionKinds16To27Test, EaseFadeNeverGoesPastItsChange) {
  GraphicSlot& slot = Layer(0);
  // Low 16 bits: -200.  Type 41, back out, overshoots 1 on its way.
  const ActionStep step = Step(27, Index(0), {0x1FF38, 41});
  void* state = Start(step);
  u32 clock = 0;
  for (u32 t : {0u, 300u, 500u, 700u, 900u, 1000u}) {
    SCOPED_TRACE(t);
    const float e = std::clamp(AdvEase(41, t, kD), 0.0f, 1.0f);
    const i16 alpha = UpdateAt(slot, step, state, clock, t).actionColour[0];
    EXPECT_EQ(alpha, static_cast<i16>(-200.0f * e));
    EXPECT_GE(alpha, -200);
  }
  End(step, state, 0);
  EXPECT_EQ(slot.pending.colour[0], -200);
  Apply(step);
  EXPECT_EQ(slot.pending.colour[0], -400);
  EXPECT_EQ(slot.pending.colour[1], 0);
}

TEST_F(ActionKinds16To27Test, EaseFadeBackOutIsClampedAtItsPeak_curve) {
  REQUIRE_CURVES();
  GraphicSlot& slot = Layer(0);
  const ActionStep step = Step(27, Index(0), {100, 41});
  void* state = Start(step);
  u32 clock = 0;
  ASSERT_GT(AdvEase(41, 700, kD), 1.0f);
  EXPECT_EQ(UpdateAt(slot, step, state, clock, 700).actionColour[0], 100);
  Advance(0);
  End(step, state, 1);
  EXPECT_EQ(slot.pending.colour[0], 100);
}

// ---- lost pictures, no target, no leaks ------------------------------------------------------

TEST_F(ActionKinds16To27Test, ALostSpriteLogsForTheKindsThatTellOfIt) {
  struct Case {
    u32 kind;
    const char* line;  // null: silent
  };
  const Case cases[] = {
      {16, "ActionMoveRectのレイヤーがない"},
      {17, "ActionColorのレイヤーがない"},
      {18, "ActionCircleのレイヤーがない"},
      {19, "ActionCircleのレイヤーがない"},
      {25, "ActionStraightDeceleのレイヤーがない"},
      {26, "ActionEaseMoveのレイヤーがない"},
      {24, nullptr},
      {27, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    GraphicSlot& slot = Layer(0);
    const ActionStep step = Step(c.kind, c.kind == 24 ? 0 : Index(0), {5, 5, 5, 5, 5, 5, 5, 5, 5, 1});
    const u32 before = QelGetAllocCount();
    void* state = Start(step);
    ASSERT_NE(state, nullptr);
    const u32 sprite = slot.sprite;
    slot.sprite = 0;
    slot.frame = FrameOffsets{};
    qel::LogClear();
    Update(step, state);
    if (c.line != nullptr) {
      EXPECT_EQ(LogCount(0, c.line), 1) << LogShow(0);
      EXPECT_EQ(NameLines(), 1) << "followed by the text line";
    } else {
      EXPECT_TRUE(qel::LogLines(0).empty()) << LogShow(0);
    }
    const FrameOffsets none{};
    EXPECT_EQ(std::memcmp(&slot.frame, &none, sizeof none), 0) << "nothing written this frame";
    slot.sprite = sprite;
    End(step, state, 0);
    EXPECT_EQ(QelGetAllocCount(), before);
  }
}

TEST_F(ActionKinds16To27Test, AStepWithoutATargetDoesNothingAndGivesItsStateBack) {
  GraphicSlot& other = Layer(0);
  for (u32 kind : {16u, 17u, 18u, 19u, 25u, 26u, 27u}) {
    SCOPED_TRACE(kind);
    const ActionStep step = Step(kind, kNone, {5, 5, 5, 5, 5, 5, 5, 5, 5, 1});
    void* state = Start(step);
    ASSERT_NE(state, nullptr);
    Advance(100);
    Update(step, state);
    End(step, state, 1);
    Apply(step);
  }
  EXPECT_TRUE(qel::LogLines(0).empty()) << LogShow(0);
  const DeltaBlock none{};
  EXPECT_EQ(std::memcmp(&other.pending, &none, sizeof none), 0);
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

// Every kind with a state object gives it back at its end, whichever stop.
TEST_F(ActionKinds16To27Test, EveryStartedStepGivesItsStateBackAtItsEnd) {
  Layer(0);
  Layer(1);
  Layer(2);
  for (u32 kind = 16; kind < kActionKinds; ++kind) {
    if (kind == 22 || kind == 23) continue;  // markers, checked above
    for (u32 stop : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << kind << " stop " << stop);
      const bool imageNo = kind == 20 || kind == 21 || kind == 24;
      ActionStep step = Step(kind, imageNo ? 0 : Index(0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
      if (imageNo) step.word[1] = kind == 24 ? 128 : 1;
      const u32 before = QelGetAllocCount();
      void* state = Start(step);
      ASSERT_NE(state, nullptr);
      Advance(10);
      Update(step, state);
      End(step, state, stop);
      EXPECT_EQ(QelGetAllocCount(), before);
    }
  }
}

}  // namespace
