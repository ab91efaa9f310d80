// Animation programs on the headless virtual clock: the motion offsets while
// an operation runs and the animation offsets once it is done, what stays at
// the end, the initial section and parking, scene and history skip, bad
// programs, sub-programs and the colour fold.
#include "graphics/animation.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "game_screen_fixture.h"
#include "graphics/graphic_slots.h"
#include "graphics/layer_record.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_memory.h"
#include "support/ani_builder.h"
#include "support/sandbox.h"

namespace {

using advtest::AniBuilder;
constexpr u32 kForever = 0xFFFFFFFFu;

class AnimeTest : public graphicstest::GameScreenFixture {
 protected:
  AnimeTest() : GameScreenFixture(32, 32) {}

  void SetUp() override {
    GameScreenFixture::SetUp();
    allocBase = QelGetAllocCount();
    owner = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 1);
    ASSERT_NE(owner, nullptr);
    owner->sprite = QelSpriteCreate(render, 4, 4, 0);
    ctx->layers[1].slot = owner;
  }
  void TearDown() override {
    AdvAnimeFreeAll(*ctx);
    EXPECT_EQ(QelGetAllocCount(), allocBase) << "every code copy, node and sub-program is given back";
    GameScreenFixture::TearDown();
  }

  // Writes NAME.ani and loads it onto the owner: the program's number.
  u32 Load(const AniBuilder& program, const char* name = "PROG") {
    box.writeGameFile(std::string(name) + ".ani", program.bytes());
    return AdvAnimeLoad(*ctx, *owner, name);
  }
  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // One frame's share: offsets cleared, every program stepped.
  void Frame(u32 ms = 0) {
    Advance(ms);
    AdvGraphicSlotFrameOffsetClear(*ctx);
    AdvAnimeUpdate(*ctx);
  }
  static bool Logged(const std::string& part) {
    for (const std::string& line : qel::LogLines(0))
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  advtest::Sandbox box;
  GraphicSlot* owner = nullptr;
  u32 allocBase = 0;
};

// ---------------------------------------------------------------- timeline

TEST_F(AnimeTest, MoveShowsAsMotionWhileRunningAndAsAnimationOnceDone) {
  struct Case {
    bool keep;
    i32 localAfter;
  };
  for (const Case c : {Case{true, 100}, Case{false, 0}}) {
    SCOPED_TRACE(c.keep);
    owner->localPos[0] = 0;
    AniBuilder p;
    if (c.keep) p.op(19);
    p.op(0, {100, 0, 0, 1000}).op(1, {1000}).op(255);
    const u32 n = Load(p);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(owner->anime, n);
    EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateParked);
    AdvAnimeResume(n);
    EXPECT_EQ(AdvAnimeStateGet(n), 3u) << "waiting";
    Frame(500);
    EXPECT_EQ(owner->frame.motionPos[0], 50);
    EXPECT_EQ(owner->frame.motionFpos[0], 50.0f);
    EXPECT_EQ(owner->animeOffsets.pos[0], 0);
    EXPECT_EQ(AdvGraphicSlotCompose(*owner).pos[0], 50);
    Frame(500);
    EXPECT_EQ(owner->frame.motionPos[0], 0);
    EXPECT_EQ(owner->animeOffsets.pos[0], 100);
    EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateRunning) << "the wait is over; the program goes on next frame";
    Frame(16);
    EXPECT_EQ(AdvAnimeStateGet(n), 0u) << "ended and freed";
    EXPECT_EQ(owner->anime, 0u);
    EXPECT_EQ(owner->localPos[0], c.localAfter);
    EXPECT_EQ(owner->animeOffsets.pos[0], 0);
  }
}

TEST_F(AnimeTest, CurvesAndKindsReachTheirEndValues) {
  // Each kind half way and at its end, into motion then animation offsets.
  AniBuilder p;
  p.op(19).op(2, {100, 1000}).op(3, {static_cast<u32>(-100), 1000}).op(4, {0, 0, 90, 1000});
  p.op(15, {0, 200, 0, 1000}).op(1, {1000}).op(255);
  const u32 n = Load(p);
  AdvAnimeResume(n);
  Frame(500);
  EXPECT_EQ(owner->frame.motionScale[0], 0.5f);
  EXPECT_EQ(owner->frame.motionColour[0], -50);
  EXPECT_EQ(owner->frame.motionRot[2], 45);
  EXPECT_GT(owner->frame.motionPos[1], 100) << "decelerating: past half way at half time";
  EXPECT_LT(owner->frame.motionPos[1], 200);
  Frame(500);
  EXPECT_EQ(owner->animeOffsets.scale, 1.0f);
  EXPECT_EQ(owner->animeOffsets.colour[0], -100);
  EXPECT_EQ(owner->animeOffsets.rot[2], 90);
  EXPECT_EQ(owner->animeOffsets.pos[1], 200);
  Frame(16);
  EXPECT_EQ(owner->localScale[0], 1.0f);
  EXPECT_EQ(owner->localRot[2], 90);
  EXPECT_EQ(owner->localPos[1], 200);
  EXPECT_EQ(owner->colour >> 24, 0x9Bu) << "alpha 255 - 100";
}

TEST_F(AnimeTest, StopDropsTheResultEvenAfterKeep) {
  const u32 n = Load(AniBuilder().op(19).op(7, {30, 0, 0}).op(1, {kForever}));
  AdvAnimeResume(n);
  Frame(5000);
  EXPECT_EQ(AdvAnimeStateGet(n), 3u) << "0xFFFFFFFF waits until freed";
  EXPECT_EQ(owner->animeOffsets.pos[0], 30);
  AdvAnimeStop(n);
  EXPECT_EQ(AdvAnimeStateGet(n), 0u);
  EXPECT_EQ(owner->localPos[0], 0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 0);
}

TEST_F(AnimeTest, SeekArrivesAlsoWhereRoundingNeverMeetsTheTarget) {
  struct Case {
    i32 tx, ty;
  };
  for (const Case c : {Case{3, 4}, Case{-3, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.tx);
    const u32 n = Load(AniBuilder().op(19).op(20, {static_cast<u32>(c.tx), static_cast<u32>(c.ty), 1}).op(255));
    AdvAnimeResume(n);
    for (u32 f = 0; f < 20 && AdvAnimeStateGet(n) != 0; ++f) Frame(1);
    EXPECT_EQ(AdvAnimeStateGet(n), 0u) << "arrived and ended";
    EXPECT_EQ(owner->localPos[0], c.tx);
    EXPECT_EQ(owner->localPos[1], c.ty);
    owner->localPos[0] = owner->localPos[1] = 0;
  }
}

// ---------------------------------------------------------------- initial section and parking

TEST_F(AnimeTest, InitialSectionRunsAtLoadAndALater253DoesNothing) {
  AniBuilder p;
  p.start().op(252).op(19).op(7, {5, 0, 0}).op(253).op(7, {10, 0, 0}).op(1, {10}).op(253).op(7, {100, 0, 0}).op(255);
  const u32 n = Load(p);
  EXPECT_EQ(owner->animeOffsets.pos[0], 5) << "only the initial section ran";
  EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateParked);
  AdvAnimeResume(n);
  EXPECT_EQ(owner->animeOffsets.pos[0], 15);
  Frame(10);
  Frame(16);
  EXPECT_EQ(AdvAnimeStateGet(n), 0u);
  EXPECT_EQ(owner->localPos[0], 115) << "the second 253 passed";
}

TEST_F(AnimeTest, AParkedProgramWaitsForResumeAndItsWaitsDoNotRun) {
  const u32 n = Load(AniBuilder().op(1, {10}).op(7, {1, 0, 0}).op(1, {kForever}));
  for (int f = 0; f < 5; ++f) Frame(100);
  EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateParked);
  EXPECT_EQ(owner->animeOffsets.pos[0], 0);
  AdvAnimeResume(n);
  Frame(5);
  Frame(0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 0) << "the wait counts from the resume";
  Frame(5);
  Frame(0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 1);
  AdvAnimeResume(n);
  EXPECT_EQ(AdvAnimeStateGet(n), 3u) << "resume leaves a running program alone";
}

TEST_F(AnimeTest, AProgramThatEndsOnResumeIsFreedByTheNextFrame) {
  const u32 n = Load(AniBuilder().op(19).op(7, {4, 0, 0}).op(255));
  AdvAnimeResume(n);
  AdvAnimeResume(n);
  EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateRunning);
  Frame(16);
  EXPECT_EQ(AdvAnimeStateGet(n), 0u);
  EXPECT_EQ(owner->localPos[0], 4) << "ran once, not past its end";
}

// ---------------------------------------------------------------- skip

TEST_F(AnimeTest, SceneSkipEndsWaitsAtOnceAndLoopsOncePerFrame) {
  ctx->flags.sceneSkip = 1;
  AniBuilder p;
  p.op(0, {100, 0, 0, 1000}).op(1, {1000}).label(0).op(7, {1, 0, 0}).op(1, {500}).op(10, {0});
  const u32 n = Load(p);
  EXPECT_EQ(AdvAnimeStateGet(n), kAnimeStateRunning) << "not parked while fast-forwarding";
  EXPECT_EQ(owner->animeOffsets.pos[0], 101) << "the move ended with the wait, then one pass";
  for (int f = 0; f < 3; ++f) Frame(0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 104) << "one pass per frame";
}

TEST_F(AnimeTest, HistorySkipKeepsWaitTimesButDoesNotPark) {
  ctx->flags.historySkip = 1;
  const u32 n = Load(AniBuilder().op(0, {100, 0, 0, 1000}).op(1, {1000}).op(255));
  EXPECT_EQ(AdvAnimeStateGet(n), 3u) << "running its wait at once";
  Frame(500);
  EXPECT_EQ(owner->frame.motionPos[0], 50);
  EXPECT_EQ(owner->animeOffsets.pos[0], 0);
}

TEST_F(AnimeTest, AProgramEndingAtALoadWhileSkippingIsFreedAtOnce) {
  ctx->flags.sceneSkip = 1;
  const u32 n = Load(AniBuilder().op(19).op(0, {7, 0, 0, 1000}).op(1, {1000}).op(255));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(owner->anime, 0u);
  EXPECT_EQ(owner->localPos[0], 7);
}

// ---------------------------------------------------------------- bad programs

TEST_F(AnimeTest, MalformedProgramsAreRefusedOrEndedAndLogged) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"size 0", "", "Read Error [BAD.ani]"},
      {"size 8", std::string(8, '\0'), "Read Error [BAD.ani]"},
      {"size 11", std::string(11, '\0'), "Read Error [BAD.ani]"},
      {"start beyond the code", std::string(8, '\0') + std::string("\x04\0\0\0", 4), "Read Error [BAD.ani]"},
      {"start at size", std::string(12, '\0').replace(8, 1, "\x0C"), "Read Error [BAD.ani]"},
      {"jump to label 1000", AniBuilder().op(10, {1000}).bytes(), "Read Error [BAD.ani]"},
      {"jump to a label outside", AniBuilder().label(0).op(10, {0}).bytes().replace(5, 4, "\xFF\0\0\0", 4),
       "Read Error [BAD.ani]"},
      {"sub 8", AniBuilder().label(0).op(11, {8, 0}).op(255).bytes(), "sub animation 8 refused"},
      {"cut-off operand", AniBuilder().raw({0, 1, 2}).bytes(), "Read Error [BAD.ani]"},
      {"no end", AniBuilder().op(19).bytes(), "Read Error [BAD.ani]"},
      {"loop without wait", AniBuilder().label(0).op(7, {1, 0, 0}).op(10, {0}).bytes(), "without a wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    box.writeGameFile("BAD.ani", c.bytes);
    const u32 n = AdvAnimeLoad(*ctx, *owner, "BAD");
    AdvAnimeResume(n);
    for (int f = 0; f < 3; ++f) Frame(16);
    EXPECT_TRUE(Logged(c.log));
    AdvAnimeFreeAll(*ctx);
    EXPECT_EQ(QelGetAllocCount(), allocBase);
  }
}

TEST_F(AnimeTest, UnknownOpcodesEndTheProgramAndEqualRandomBoundsWaitTheMinimum) {
  const u32 ended = Load(AniBuilder().op(19).op(7, {1, 0, 0}).op(77).op(7, {1, 0, 0}).op(255));
  AdvAnimeResume(ended);
  Frame(16);
  EXPECT_EQ(AdvAnimeStateGet(ended), 0u);
  EXPECT_EQ(owner->localPos[0], 1);
  const u32 n = Load(AniBuilder().op(8, {50, 50}).op(7, {1, 0, 0}).op(1, {kForever}));
  AdvAnimeResume(n);
  Frame(49);
  EXPECT_EQ(AdvAnimeStateGet(n), 3u);
  Frame(1);
  Frame(0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 1);
}

TEST_F(AnimeTest, AllSlotsInUseLeaveTheObjectWithoutAProgram) {
  box.writeGameFile("P.ani", AniBuilder().op(1, {kForever}).bytes());
  std::vector<GraphicSlot*> slots;
  for (u32 i = 0; i < 128; ++i) {
    GraphicSlot* s = AdvGraphicSlotFromIndex(static_cast<i32>(kSystemSlotCount + kLayerSlotCount + i));
    ASSERT_EQ(AdvAnimeLoad(*ctx, *s, "P"), i + 1);
  }
  qel::LogClear();
  EXPECT_EQ(AdvAnimeLoad(*ctx, *owner, "P"), 0u);
  EXPECT_EQ(owner->anime, 0u);
  EXPECT_TRUE(Logged("[P.ani] の読み込みに失敗"));
  AdvAnimeFree(128);
  EXPECT_EQ(AdvAnimeLoad(*ctx, *owner, "P"), 128u) << "a freed number is taken again";
}

TEST_F(AnimeTest, ALoadReplacesTheOwnersProgramButNotAnotherObjectsOne) {
  GraphicSlot* other = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 2);
  box.writeGameFile("P.ani", AniBuilder().op(19).op(7, {3, 0, 0}).op(1, {kForever}).bytes());
  const u32 theirs = AdvAnimeLoad(*ctx, *other, "P");
  const u32 first = AdvAnimeLoad(*ctx, *owner, "P");
  AdvAnimeResume(first);
  EXPECT_EQ(AdvAnimeLoad(*ctx, *owner, "P"), first) << "the old one freed, its number taken again";
  EXPECT_EQ(owner->localPos[0], 3) << "and what it kept folded in";
  owner->anime = theirs;  // a stale number
  EXPECT_NE(AdvAnimeLoad(*ctx, *owner, "P"), theirs);
  EXPECT_EQ(AdvAnimeStateGet(theirs), kAnimeStateParked);
  EXPECT_EQ(other->anime, theirs);
}

TEST_F(AnimeTest, AMissingFileIsLogged) {
  EXPECT_EQ(AdvAnimeLoad(*ctx, *owner, "NONE"), 0u);
  EXPECT_TRUE(Logged("[NONE.ani] の読み込みに失敗"));
}

// ---------------------------------------------------------------- sub-programs and freeing

TEST_F(AnimeTest, SubProgramsRunTheirOwnCodeAndAreFreedWithTheirEndOrTheProgram) {
  AniBuilder p;
  p.op(19).op(11, {0, 1}).op(11, {1, 2}).op(1, {kForever});
  p.label(1).op(7, {1, 0, 0}).op(1, {10}).op(7, {1, 0, 0}).op(255);
  p.label(2).op(11, {3, 1}).op(0, {0, 50, 0, 1000}).op(1, {kForever});
  const u32 n = Load(p);
  AdvAnimeResume(n);
  qel::LogClear();
  Frame(0);
  const u32 running = QelGetAllocCount();
  EXPECT_TRUE(Logged("sub animation 3 refused")) << "a sub-program starts none";
  EXPECT_EQ(owner->animeOffsets.pos[0], 1);
  Frame(10);
  Frame(0);
  EXPECT_EQ(owner->animeOffsets.pos[0], 2);
  EXPECT_EQ(QelGetAllocCount(), running - 3) << "sub 0 ended: its record, code copy and wait node are freed";
  Frame(500);
  EXPECT_EQ(owner->frame.motionPos[1], 25) << "sub 1 moves";
  AdvAnimeFree(n);
  EXPECT_EQ(owner->localPos[0], 2);
  EXPECT_EQ(owner->localPos[1], 50) << "sub 1's move completed when freed";
  EXPECT_EQ(QelGetAllocCount(), allocBase);
}

TEST_F(AnimeTest, ReplacingASubProgramGivesBackWhatItHeld) {
  AniBuilder p;
  p.op(11, {0, 1}).op(1, {5}).op(11, {0, 1}).op(1, {kForever});
  p.label(1).op(0, {10, 0, 0, 1000}).op(1, {kForever});
  const u32 n = Load(p);
  AdvAnimeResume(n);
  Frame(0);
  const u32 held = QelGetAllocCount();
  Frame(5);
  Frame(0);
  Frame(0);
  EXPECT_EQ(QelGetAllocCount(), held) << "the new sub holds what the old one did, no more";
  EXPECT_EQ(owner->animeOffsets.pos[0], 0) << "the old sub's move was dropped, not completed";
  AdvAnimeFree(n);
}

TEST_F(AnimeTest, FreeingTheGraphicSlotFreesItsProgram) {
  const u32 n = Load(AniBuilder().op(1, {kForever}));
  AdvAnimeResume(n);
  AdvGraphicSlotRelease(owner);
  ctx->layers[1].slot = nullptr;
  EXPECT_EQ(AdvAnimeStateGet(n), 0u);
  owner = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 1);
}

// ---------------------------------------------------------------- colour fold

TEST_F(AnimeTest, ColourFoldsIntoTheBaseWithClampUnlessAnImageOperationReadsTheOwner) {
  struct Case {
    const char* name;
    i32 delta;
    bool imageOpSource;
    u32 colour;
    i16 localAlpha;
  };
  for (const Case c :
       {Case{"clamped high", 100, false, 0xFFFFFFFFu, 0}, Case{"clamped low", -300, false, 0x00FFFFFFu, 0},
        Case{"image-op source", 100, true, 0xC8FFFFFFu, 107}}) {
    SCOPED_TRACE(c.name);
    owner->colour = 0xC8FFFFFFu;
    owner->localColour[0] = 7;
    LayerRecord& dest = ctx->layers[0];
    dest = LayerRecord{};
    if (c.imageOpSource) {
      dest.slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 0);
      dest.flags = kLayerFlagOpLog;
      dest.ops[2].kind = 0x10000001u;
      dest.ops[2].source = 1;
    }
    const u32 n = Load(AniBuilder().op(19).op(3, {static_cast<u32>(c.delta), 1}).op(1, {1}).op(255));
    AdvAnimeResume(n);
    Frame(1);
    Frame(16);
    EXPECT_EQ(AdvAnimeStateGet(n), 0u);
    EXPECT_EQ(owner->colour, c.colour);
    EXPECT_EQ(owner->localColour[0], c.localAlpha);
    if (dest.slot != nullptr) AdvGraphicSlotRelease(dest.slot);
    dest = LayerRecord{};
  }
}

}  // namespace
