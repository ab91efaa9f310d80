// The draw queue and the run commands: what a flush applies and in which
// order, the cleared-layer errors, the transition-time flag, run's range
// check, effect and yield, run_stack's collecting, the reset's discard and the
// forced run at the end of a history skip.
//
// QEL runs headless without a frame loop: the fixture moves the virtual clock
// itself and composes frames on demand.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/startup_values.h"
#include "game/script_reset.h"
#include "game_screen_fixture.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/backend/backend.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_effect.h"
#include "support/script_builder.h"

namespace {

using advtest::LogCount;
using advtest::LogUtf8;

// Pushes draw-queue entries and runs them through a plain flush, the run commands, the reset or
// the forced run, then reads the outcome back. Most tests put pictures on layers, push entries
// that name a layer only by number, and check sprite visibility, a composed pixel, the yield flag,
// the effect state and the log. Queue, layer records and flags live in one context per test, so
// loops over rows must empty the layer and the queue before the next row. In the fixture's tests
// time stands still until Advance moves it, which makes the timing checks exact to the
// millisecond. The last two tests run the same command from a small script.
constexpr i32 kW = 32, kH = 24;
// Opaque ARGB. RgbAt leaves the alpha out, so kRed reads back as 0xFF0000 and kBlue as 0x0000FF.
constexpr u32 kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

class DrawQueueTest : public graphicstest::GameScreenFixture {
 protected:
  DrawQueueTest() : GameScreenFixture(kW, kH) {}

  // A hidden full-screen picture of one colour on the layer, as a picture
  // command leaves it before `run`.
  u32 Layer(u32 n, u32 argb) {
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, n);
    EXPECT_NE(slot, nullptr);
    // The name is a colour, so kRed loads as "#FFFF0000" and no picture file is needed. The
    // priority comes from the layer number, which puts the sprite at that layer's depth.
    slot->sprite = AdvSpriteLoad(ColourName(argb).c_str(), kW, kH, AdvLayerPriority(*ctx, static_cast<i32>(n)));
    EXPECT_NE(slot->sprite, 0u);
    // A queue entry carries the layer number alone, so the flush needs this link to find the
    // sprite. The pointer is overwritten without a release: a caller that reuses a layer must free
    // its old slot first.
    ctx->layers[n].slot = slot;
    return slot->sprite;
  }
  // The same, shown at once.
  u32 ShownLayer(u32 n, u32 argb) {
    u32 sprite = Layer(n, argb);
    // Shown directly, not through the queue, so no entry is left pending.
    QelSpriteViewCtrl(sprite, 1);
    return sprite;
  }
  static std::string ColourName(u32 argb) {
    char name[16];
    // The hash sign, eight digits and the terminator take 10 of the 16 bytes.
    std::snprintf(name, sizeof name, "#%08X", argb);
    return name;
  }

  // A clear transition prepared as sp_cls_transition leaves it.
  void PrepareClear(u32 n, u32 time) {
    // The layer must already have a slot with a sprite. The sprite moves from the slot to
    // oldSprite, and holder = 1 marks the record as its keeper until a flush hands it to the
    // transition handle; the slot itself stays allocated with sprite 0.
    LayerRecord& r = ctx->layers[n];
    r.oldSprite = r.slot->sprite;
    r.slot->sprite = 0;
    r.newSprite = 0;
    r.holder = 1;
    r.transitionState = kLayerTransitionClear;
    r.transitionKind = 0;
    r.transitionTime = time;
    // Creating the handle starts nothing; the flush does that. The flush does not release the
    // handle either, so each test that prepares a transition has to.
    r.transitionHandle = QelSpriteCreateTransitionHandle();
    AdvDrawQueuePush(*ctx, kDrawQueueClearTransition, n);
  }

  // A command with its arguments in pop order; its result.
  u32 Call(u32 (*command)(GameContext&), std::initializer_list<i32> args = {}) {
    // Pushed back to front so that the first argument listed ends up on top: {1, 500, 3} pushes 3,
    // 500, 1, and run pops 1 as the effect number.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*ctx, *it);
    // Cleared before the command so that Yielded() tells about this call alone.
    ctx->run.yield.store(0);
    u32 result = command(*ctx);
    EXPECT_EQ(ctx->memory.stackCount, 0u) << "every argument is popped";
    return result;
  }

  static void Advance(u32 ms) {
    // The clock moves first and is sampled afterwards; in the other order the sampled frame time
    // would miss this step.
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // What the frame shows at (x, y), as 0xRRGGBB.
  static u32 RgbAt(int x = kW / 2, int y = kH / 2) {
    qel::Frame f = qel::CaptureFrame();
    EXPECT_EQ(f.width, kW);
    // With another width the index below would point at the wrong pixel. 0xDEAD matches none of
    // the colours the tests expect.
    if (f.width != kW) return 0xDEAD;
    // Four bytes a pixel, rows from the top: the default point (16, 12) starts at byte (12 * 32 +
    // 16) * 4 = 1600.
    const std::size_t at = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return static_cast<u32>(f.rgba[at]) << 16 | static_cast<u32>(f.rgba[at + 1]) << 8 | f.rgba[at + 2];
  }
  static bool Shown(u32 sprite) {
    QelSpriteInfo info{};
    // A sprite whose info cannot be read counts as not shown.
    return QelSpriteGetInfo(sprite, &info) && info.shown != 0;
  }
  // Counts the draw-queue kind alone; data entries in the same call list are not included.
  u32 QueuedEntries() { return QelListGetDataCount(ctx->callList, kCallListDrawQueue); }
  bool Yielded() { return ctx->run.yield.load() != 0; }
};

// ---- deferral and order ----------------------------------------------------

TEST_F(DrawQueueTest, APictureAppearsOnlyAtRunAndTheReplacedOneStaysUntilThen) {
  const u32 red = Layer(0, kRed);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  EXPECT_EQ(RgbAt(), 0x000000u) << "prepared hidden";
  EXPECT_EQ(Call(advtest::CommandFor("run"), {0, 0, 0}), 1u);
  EXPECT_EQ(RgbAt(), 0xFF0000u);

  // A new picture for the layer: the old slot is freed (its release queued),
  // the new one prepared hidden.
  AdvGraphicSlotFree(*ctx, ctx->layers[0].slot);
  ctx->layers[0].slot = nullptr;
  const u32 blue = Layer(0, kBlue);
  // The queue now holds red's release followed by blue's show. One run applies both, so no frame
  // is composed with neither picture.
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  EXPECT_EQ(RgbAt(), 0xFF0000u) << "the old picture stays up until run";
  EXPECT_TRUE(qel::SpriteAlive(red));
  EXPECT_EQ(Call(advtest::CommandFor("run"), {0, 0, 0}), 1u);
  EXPECT_EQ(RgbAt(), 0x0000FFu);
  EXPECT_FALSE(qel::SpriteAlive(red));
  EXPECT_TRUE(Shown(blue));
  EXPECT_EQ(QueuedEntries(), 0u);
}

// Mixes entries that work with entries whose target is empty, unknown or out of range, so that a
// skipped entry is seen neither to stop the flush nor to leave its block allocated.
TEST_F(DrawQueueTest, TheFlushAppliesEveryCodeAndFreesEveryEntry) {
  const u32 layerSet = Layer(1, kRed), layerEx = Layer(2, kRed), layerText = Layer(3, kRed);
  const u32 layerDraw = Layer(4, kRed), layerSave = Layer(5, kRed), face = Layer(6, kRed);
  const u32 hideMe = QelSpriteCreate(render, 4, 4, 0), showMe = QelSpriteCreate(render, 4, 4, 0);
  const u32 released = QelSpriteCreate(render, 4, 4, 0);
  // Shown beforehand so that the hide entry has something to change; b01 is shown below for the
  // same reason.
  QelSpriteViewCtrl(hideMe, 1);
  // Buttons: group 2 item 5 and group 0 item 1 hold sprites; group 3 item 0 none.
  GraphicSlot* b25 = AdvGraphicSlotFromIndex(144 + 2 * 128 + 5);
  // Button slots begin at index 144 with 128 items to a group: group 2 item 5 is 144 + 256 + 5 =
  // 405, group 0 item 1 is 145.
  GraphicSlot* b01 = AdvGraphicSlotFromIndex(144 + 1);
  b25->sprite = QelSpriteCreate(render, 4, 4, 0);
  b01->sprite = QelSpriteCreate(render, 4, 4, 0);
  QelSpriteViewCtrl(b01->sprite, 1);
  // Taken after the sprites exist and before the first push, so a later difference can come only
  // from entry blocks.
  const u32 blocksBefore = QelGetAllocCount();

  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 1);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSetEx, 2);
  AdvDrawQueuePush(*ctx, kDrawQueueShowText, 3);
  AdvDrawQueuePush(*ctx, kDrawQueueShowDraw, 4);
  AdvDrawQueuePush(*ctx, 0xA000E, 5);
  AdvDrawQueuePush(*ctx, kDrawQueueShowFace, 6);  // the text window is not shown
  AdvDrawQueuePush(*ctx, kDrawQueueViewHide, hideMe, 0);
  AdvDrawQueuePush(*ctx, kDrawQueueViewShow, showMe, 1);
  AdvDrawQueuePush(*ctx, kDrawQueueSpriteRelease, released);
  AdvDrawQueuePush(*ctx, kDrawQueueButtonShow, 2, 5);
  // Group, item, then visibility: this hides b01.
  AdvDrawQueuePush(*ctx, kDrawQueueButtonView, 0, 1, 0);
  AdvDrawQueuePush(*ctx, kDrawQueueButtonView2, 3, 0, 1);   // no sprite: skipped
  AdvDrawQueuePush(*ctx, kDrawQueueButtonShow, 16, 0);      // no such group
  AdvDrawQueuePush(*ctx, kDrawQueueButtonView, 0, 128, 1);  // no such item
  AdvDrawQueuePush(*ctx, kDrawQueueButtonMove, 2, 5, 10);
  AdvDrawQueuePush(*ctx, kDrawQueueAnimeStart, 0);
  AdvDrawQueuePush(*ctx, 0x30099, 1);                       // unknown: dropped
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 200);           // beyond the layers: skipped
  // All bits set is -1 when read as signed and far past the last layer when unsigned; the entry
  // must be skipped before it is used as an index.
  AdvDrawQueuePush(*ctx, kDrawQueueClearTransition, 0xFFFFFFFF);
  // Shares the call list but has another kind, to show that the flush takes out only draw-queue
  // entries.
  AdvDataEntryPush(*ctx, kCallListDataEntry, 0x40, kDataEntryPlain);

  // The result is 1 although several entries were skipped.
  EXPECT_EQ(AdvDrawQueueFlush(*ctx), 1u);
  for (u32 s : {layerSet, layerEx, layerText, layerDraw, layerSave, showMe, b25->sprite}) EXPECT_TRUE(Shown(s));
  for (u32 s : {face, hideMe, b01->sprite}) EXPECT_FALSE(Shown(s));
  EXPECT_FALSE(qel::SpriteAlive(released));
  EXPECT_EQ(LogUtf8(0).size(), 0u) << "nothing named a cleared layer";
  EXPECT_EQ(QueuedEntries(), 0u);
  EXPECT_EQ(QelListGetDataCount(ctx->callList, kCallListDataEntry), 1u) << "call entries are left alone";
  // The data entry that survived the flush still owns a block, so it has to go before the blocks
  // are counted.
  AdvCallListClear(*ctx);
  EXPECT_EQ(QelGetAllocCount(), blocksBefore) << "every entry block freed";
}

// One entry aimed at layer 7 while its slot is null. transitionState goes into the layer record
// before the flush and also decides whether the held old picture is checked afterwards.
struct ClearedLayerCase {
  const char* what;
  u32 code;
  u32 transitionState;
  const char* line;  // null: no line
};
// Show codes report "drawlayer" and transition codes "tran layer". The last row pushes the same
// code as the row before it, but with no transition pending in the record the entry is passed over
// silently.
const ClearedLayerCase kClearedLayer[] = {
    {"show", kDrawQueueShowSet, 0, "run error : 既に消されたレイヤーを表示しようとしています。drawlayer = 7"},
    {"face", kDrawQueueShowFace, 0, "run error : 既に消されたレイヤーを表示しようとしています。drawlayer = 7"},
    {"clear transition", kDrawQueueClearTransition, kLayerTransitionClear,
     "run error : 既に消されたレイヤーを表示しようとしています。tran layer = 7"},
    {"picture transition", kDrawQueuePictureTransition, kLayerTransitionPicture,
     "run error : 既に消されたレイヤーを表示しようとしています。tran layer = 7"},
    {"transition no longer pending", kDrawQueuePictureTransition, kLayerTransitionNone, nullptr},
};

TEST_F(DrawQueueTest, AnEntryForAClearedLayerIsLoggedAndTheRestIsApplied) {
  for (const ClearedLayerCase& c : kClearedLayer) {
    SCOPED_TRACE(c.what);
    qel::LogClear();
    // A fresh record has no slot, which is what makes the layer count as cleared; it also wipes
    // what the previous row left.
    ctx->layers[7] = LayerRecord{};
    ctx->layers[7].transitionState = c.transitionState;
    ctx->layers[7].holder = 1;
    const u32 held = QelSpriteCreate(render, 4, 4, 0);
    ctx->layers[7].oldSprite = held;
    const u32 later = Layer(8, kRed);
    AdvDrawQueuePush(*ctx, c.code, 7);
    // Queued behind the bad entry: layer 8 appears only if the flush carries on after logging.
    AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 8);
    AdvDrawQueueFlush(*ctx);
    const std::vector<std::string> lines = LogUtf8(0);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // An assertion, because the next two checks index into the vector.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], c.line);
      EXPECT_EQ(lines[1], "name= / voice= / ") << "the current message line";
    }
    // With a transition pending the record was the old picture's keeper. The flush cannot start
    // the transition without a slot, so it has to release the picture and clear the record itself.
    if (c.transitionState != kLayerTransitionNone) {
      EXPECT_EQ(ctx->layers[7].holder, 0u);
      EXPECT_EQ(ctx->layers[7].oldSprite, 0u);
      EXPECT_FALSE(qel::SpriteAlive(held)) << "no one would release the held old picture later";
    }
    QelSpriteRelease(render, held);
    EXPECT_TRUE(Shown(later));
    // Released at once rather than with AdvGraphicSlotFree, which would leave a release entry in
    // the queue for the next row.
    AdvGraphicSlotRelease(ctx->layers[8].slot);
    ctx->layers[8].slot = nullptr;
  }
}

// ---- layer transitions and the transition-time flag -----------------------

TEST_F(DrawQueueTest, AClearTransitionGetsItsOwnTimeOnlyWithoutTheScreenEffect) {
  // ownTime true means that the record keeps the 200 ms from PrepareClear and the transition runs;
  // false means that the flush sets the time to 0 and it finishes at once.
  struct Row {
    const char* what;
    int flush;  // 0 run 0,0,0; 1 run_no_wait; 2 run_stack collecting run_no_wait; 3 a plain flush
    bool ownTime;
  };
  const Row rows[] = {{"run", 0, false}, {"run_no_wait", 1, true}, {"run_stack 2", 2, true}, {"flush", 3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ShownLayer(0, kRed);
    PrepareClear(0, 200);
    // Both are read before the flush, since it clears oldSprite and the later checks need the
    // sprite and its handle.
    const u32 handle = ctx->layers[0].transitionHandle;
    const u32 old = ctx->layers[0].oldSprite;
    switch (row.flush) {
      case 0: Call(advtest::CommandFor("run"), {0, 0, 0}); break;
      case 1: Call(advtest::CommandFor("run_no_wait")); break;
      case 2:
        Call(advtest::CommandFor("run_stack"), {1});
        Call(advtest::CommandFor("run_no_wait"));
        EXPECT_EQ(QueuedEntries(), 1u) << "collected, not applied";
        // Ending the collection performs the run_no_wait that was noted, so the flush here keeps
        // the layer's time just as a direct call does.
        Call(advtest::CommandFor("run_stack"), {0});
        break;
      default: AdvDrawQueueFlush(*ctx); break;
    }
    const LayerRecord& r = ctx->layers[0];
    EXPECT_EQ(r.holder, 0u);
    EXPECT_EQ(r.oldSprite, 0u);
    EXPECT_EQ(r.newSprite, 0u);
    EXPECT_EQ(r.transitionState, kLayerTransitionClear) << "until the layer update sees the end";
    if (row.ownTime) {
      EXPECT_EQ(r.transitionTime, 200u);
      EXPECT_EQ(QelSpriteGetTransitionState(handle), kQelTransitionRunning);
      Advance(100);
      const u32 red = RgbAt() >> 16;
      // After 100 of 200 ms red should be near 255 / 2 = 127.5; the range leaves room for
      // rounding.
      EXPECT_GE(red, 126u) << "half visible at half its time";
      EXPECT_LE(red, 129u);
      Advance(100);
    } else {
      EXPECT_EQ(r.transitionTime, 0u);
    }
    // Reached after 200 ms in the rows with their own time, and with no time passed in the others.
    EXPECT_EQ(QelSpriteGetTransitionState(handle), kQelTransitionFinished);
    EXPECT_EQ(RgbAt(), 0x000000u);
    // The flush moved the old picture from the record to the handle, so cancelling is what removes
    // it. The handle outlives the cancel and needs its own release.
    QelSpriteCancelTransition(handle);
    EXPECT_FALSE(qel::SpriteAlive(old)) << "the handle owned the old picture";
    QelSpriteReleaseTransitionHandle(handle);
    AdvGraphicSlotRelease(ctx->layers[0].slot);
    // Clears the finished transition's state and handle too, which would otherwise carry over into
    // the next row.
    ctx->layers[0] = LayerRecord{};
  }
}

// The first flush has to take the flag down even though its queue is empty. If the flag stayed up,
// the plain flush would start the 200 ms transition and the state would be running instead of
// finished.
TEST_F(DrawQueueTest, TheTransitionTimeFlagLastsOneFlush) {
  ShownLayer(0, kRed);
  Call(advtest::CommandFor("run_no_wait"));  // sets the flag; this flush has no transition
  PrepareClear(0, 200);
  AdvDrawQueueFlush(*ctx);  // op_run_reset's flush, for one
  EXPECT_EQ(QelSpriteGetTransitionState(ctx->layers[0].transitionHandle), kQelTransitionFinished);
  QelSpriteReleaseTransitionHandle(ctx->layers[0].transitionHandle);
}

TEST_F(DrawQueueTest, APictureTransitionLeadsToThePictureTheSlotShowsNow) {
  // Prepared: red old, green new; then another picture (blue) was set on the
  // layer, which released green.
  const u32 red = ShownLayer(0, kRed);
  // A reference, so the checks after run_no_wait see what the flush changed in the record.
  LayerRecord& r = ctx->layers[0];
  const u32 green = AdvSpriteLoad("#FF00FF00", kW, kH, AdvLayerPriority(*ctx, 0));
  r.oldSprite = red;
  r.newSprite = green;
  r.holder = 1;
  r.transitionState = kLayerTransitionPicture;
  r.transitionTime = 100;
  r.transitionHandle = QelSpriteCreateTransitionHandle();
  // newSprite still names green, which is now gone. A flush that trusted newSprite would lead to a
  // dead sprite, so it has to take the slot's present one.
  QelSpriteRelease(render, green);
  const u32 blue = AdvSpriteLoad("#FF0000FF", kW, kH, AdvLayerPriority(*ctx, 0));
  r.slot->sprite = blue;
  AdvDrawQueuePush(*ctx, kDrawQueuePictureTransition, 0);
  // run_no_wait rather than run, so that the transition keeps its 100 ms and can be seen running.
  Call(advtest::CommandFor("run_no_wait"));
  EXPECT_TRUE(Shown(blue));
  EXPECT_EQ(QelSpriteGetTransitionState(r.transitionHandle), kQelTransitionRunning);
  Advance(100);
  EXPECT_EQ(RgbAt(), 0x0000FFu);
  QelSpriteReleaseTransitionHandle(r.transitionHandle);
  // Red went to the handle when the transition started, so it disappears with the handle.
  EXPECT_FALSE(qel::SpriteAlive(red));
}

// ---- run -------------------------------------------------------------------

TEST_F(DrawQueueTest, RunAcceptsEffectsUpTo100AndRefusesTheRestWithTheQueueUnapplied) {
  struct Row {
    i32 no;
    u32 result;
  };
  // Both sides of each limit: 100 is the last number accepted, 101 and -1 are refused, and 0 is an
  // ordinary effect.
  for (const Row& row : {Row{100, 1}, Row{101, 0}, Row{-1, 0}, Row{0, 1}}) {
    SCOPED_TRACE(row.no);
    qel::LogClear();
    const u32 sprite = Layer(0, kRed);
    AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
    EXPECT_EQ(Call(advtest::CommandFor("run"), {row.no, 50, 0}), row.result);
    if (row.result == 0) {
      EXPECT_EQ(LogUtf8(0), std::vector<std::string>{"run error : 範囲外の値を指定しています。no = " +
                                                     std::to_string(row.no)});
      EXPECT_FALSE(Shown(sprite));
      EXPECT_EQ(QueuedEntries(), 1u);
      EXPECT_FALSE(Yielded());
      EXPECT_EQ(QelEffectIs(), FALSE);
      // A refused run leaves its show entry behind. It is applied here while the slot still
      // exists; otherwise the next row would count two entries.
      AdvDrawQueueFlush(*ctx);
    } else {
      EXPECT_TRUE(Shown(sprite));
      EXPECT_TRUE(Yielded());
      EXPECT_NE(QelEffectIs(), FALSE);
      // Ends the 50 ms effect so that the next row starts with none running.
      Advance(50);
    }
    AdvGraphicSlotRelease(ctx->layers[0].slot);
    ctx->layers[0].slot = nullptr;
  }
}

TEST_F(DrawQueueTest, RunStartsTheEffectIgnoresInputForATenthOfASecondAndYields) {
  // The clock does not move during the call, so the recorded start times can be compared for
  // equality.
  const u32 start = QeltimeGetTime();
  EXPECT_EQ(Call(advtest::CommandFor("run"), {1, 500, 3}), 1u);
  EXPECT_TRUE(Yielded());
  EXPECT_EQ(ctx->buttons.invalidStart, start);
  EXPECT_EQ(ctx->buttons.invalidTime, 100u);
  EXPECT_EQ(ctx->runStartTime, start);
  EXPECT_EQ(ctx->runDuration, 500u);
  // The trace names the effect number and the time; the third argument does not appear in it.
  EXPECT_EQ(LogUtf8(10), std::vector<std::string>{"run  1, 500"});
  // One millisecond short of the 500, so the effect must still be running; the next step ends it.
  Advance(499);
  EXPECT_NE(QelEffectIs(), FALSE);
  Advance(1);
  EXPECT_EQ(QelEffectIs(), FALSE);
}

TEST_F(DrawQueueTest, RunCrossFadesFromThePresentedFrameToTheFlushedScene) {
  ShownLayer(0, kRed);
  // Makes the red frame the one the effect fades from. It has to come before the run, whose flush
  // releases the red sprite.
  qel::effect::FramePresented();
  AdvGraphicSlotFree(*ctx, ctx->layers[0].slot);
  ctx->layers[0].slot = nullptr;
  Layer(0, kBlue);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  Call(advtest::CommandFor("run"), {0, 1000, 0});
  EXPECT_EQ(RgbAt(), 0xFF0000u) << "from: the released picture, as it was presented";
  Advance(500);
  // At 500 of 1000 ms red has fallen to 127 (0x7F) and blue has risen to 128 (0x80); the two
  // shares add up to 255.
  EXPECT_EQ(RgbAt(), 0x7F0080u) << "a half mix";
  Advance(500);
  EXPECT_EQ(RgbAt(), 0x0000FFu);
}

TEST_F(DrawQueueTest, WhileSkippingRunAppliesTheQueueWithoutAnEffectAndStillYields) {
  // With skipping on, the 500 ms passed to run are ignored: the flush happens, but no effect
  // starts and input stays valid.
  ctx->flags.skipMode = 1;
  const u32 sprite = Layer(0, kRed);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  EXPECT_EQ(Call(advtest::CommandFor("run"), {0, 500, 0}), 1u);
  EXPECT_TRUE(Shown(sprite));
  EXPECT_EQ(QelEffectIs(), FALSE);
  EXPECT_TRUE(Yielded());
  EXPECT_EQ(ctx->buttons.invalidTime, 0u) << "no input-invalid time without an effect";
  EXPECT_EQ(LogUtf8(10), std::vector<std::string>{"run  skip"});
}

// Unlike run, this leaves the yield flag down, so a script is not made to give up its frame.
TEST_F(DrawQueueTest, RunNoWaitAppliesTheQueueWithoutEffectOrYield) {
  const u32 sprite = Layer(0, kRed);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  EXPECT_EQ(Call(advtest::CommandFor("run_no_wait")), 1u);
  EXPECT_TRUE(Shown(sprite));
  EXPECT_FALSE(Yielded());
  EXPECT_EQ(QelEffectIs(), FALSE);
  EXPECT_EQ(LogUtf8(10), std::vector<std::string>{"run_no_wait"});
}

// ---- run_stack ---------------------------------------------------------------

TEST_F(DrawQueueTest, RunStackCollectsAndTheLastRunWins) {
  const u32 sprite = Layer(0, kRed);
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
  Call(advtest::CommandFor("run_stack"), {1});
  EXPECT_EQ(Call(advtest::CommandFor("run"), {5, 500, 0}), 1u);
  // Each collected run overwrites the pending request: 7 and 300 replace 5 and 500, and only these
  // reach the effect.
  EXPECT_EQ(Call(advtest::CommandFor("run"), {7, 300, 0}), 1u);
  EXPECT_FALSE(Yielded());
  EXPECT_FALSE(Shown(sprite));
  EXPECT_EQ(QelEffectIs(), FALSE);
  EXPECT_EQ(QueuedEntries(), 1u) << "nothing applied while collecting";
  const u32 start = QeltimeGetTime();
  EXPECT_EQ(Call(advtest::CommandFor("run_stack"), {0}), 1u);
  EXPECT_EQ(QueuedEntries(), 0u);
  EXPECT_TRUE(Shown(sprite));
  EXPECT_TRUE(Yielded());
  EXPECT_EQ(ctx->runDuration, 300u);
  EXPECT_EQ(ctx->runStartTime, start);
  EXPECT_EQ(ctx->buttons.invalidTime, 100u);
  // The platform notes an unknown effect number once per process, so only
  // the engine's own lines are compared.
  std::vector<std::string> runLines;
  for (const std::string& line : LogUtf8(10))
    if (line.rfind("run", 0) == 0) runLines.push_back(line);
  // The first number is the kind of the request, 1 for run; the collected run's three arguments
  // follow.
  EXPECT_EQ(runLines, std::vector<std::string>{"run_stack[1][7][300][0]"});
  Advance(299);
  EXPECT_NE(QelEffectIs(), FALSE) << "the effect of the last run: 300 ms";
  Advance(1);
  EXPECT_EQ(QelEffectIs(), FALSE);
  // Both fields must be back at 0, or the next run would be collected instead of carried out.
  EXPECT_EQ(ctx->flags.runRequest.mode, 0u);
  EXPECT_EQ(ctx->flags.runRequest.collecting, 0u);
}

// The request collected last decides, whichever kind came before it. With none collected,
// run_stack 0 leaves the queue as it is, so the picture stays hidden.
TEST_F(DrawQueueTest, RunStackEndsWithWhatWasCollectedLast) {
  struct Row {
    const char* what;
    std::vector<int> calls;  // 0 run 3,200,0; 1 run_no_wait
    bool effect;
    const char* line;  // the trace of run_stack 0; null: no line
  };
  // In the trace 1 stands for run with its three arguments and 2 for run_no_wait, which has none.
  const Row rows[] = {
      {"nothing", {}, false, nullptr},
      {"run", {0}, true, "run_stack[1][3][200][0]"},
      {"run_no_wait", {1}, false, "run_stack[2]"},
      {"run then run_no_wait", {0, 1}, false, "run_stack[2]"},
      {"run_no_wait then run", {1, 0}, true, "run_stack[1][3][200][0]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qel::LogClear();
    const u32 sprite = Layer(0, kRed);
    AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);
    Call(advtest::CommandFor("run_stack"), {1});
    for (int c : row.calls) c == 0 ? Call(advtest::CommandFor("run"), {3, 200, 0}) : Call(advtest::CommandFor("run_no_wait"));
    EXPECT_TRUE(LogUtf8(10).empty()) << "collected runs trace nothing";
    Call(advtest::CommandFor("run_stack"), {0});
    EXPECT_EQ(QelEffectIs() != FALSE, row.effect);
    EXPECT_EQ(Yielded(), row.effect);
    EXPECT_EQ(Shown(sprite), row.line != nullptr);
    EXPECT_EQ(QueuedEntries(), row.line != nullptr ? 0u : 1u) << "run_stack 0 with nothing collected does not flush";
    EXPECT_EQ(LogUtf8(10), row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
    Advance(200);
    // In the "nothing" row the show entry is still queued. Applying it here, before the slot goes,
    // gives the next row an empty queue.
    AdvDrawQueueFlush(*ctx);
    AdvGraphicSlotRelease(ctx->layers[0].slot);
    ctx->layers[0].slot = nullptr;
  }
}

// The collected effect, 2 for 400 ms, is dropped when the collection ends: the trace shows [skip]
// in place of its numbers, and the yield is kept.
TEST_F(DrawQueueTest, RunStackWhileSkippingFlushesAndYieldsWithoutEffect) {
  ctx->flags.skipMode = 1;
  Call(advtest::CommandFor("run_stack"), {1});
  Call(advtest::CommandFor("run"), {2, 400, 0});
  Call(advtest::CommandFor("run_stack"), {0});
  EXPECT_EQ(QelEffectIs(), FALSE);
  EXPECT_TRUE(Yielded());
  EXPECT_EQ(LogUtf8(10), std::vector<std::string>{"run_stack[1][skip]"});
}

// ---- reset and the forced run ---------------------------------------------

TEST_F(DrawQueueTest, TheResetReleasesQueuedOldPicturesAndDropsTheRest) {
  // Both counts are taken before the picture exists, so equality at the end means that the sprite
  // and the entry blocks are gone.
  const u32 live = qel::SpriteLiveCount();
  const u32 blocks = QelGetAllocCount();
  ShownLayer(0, kRed);
  GraphicSlot* slot = ctx->layers[0].slot;
  AdvGraphicSlotFree(*ctx, slot);  // a picture replaced: its release is queued
  ctx->layers[0].slot = nullptr;
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 0);  // would log: the layer is empty
  AdvDrawQueuePush(*ctx, kDrawQueueShowSet, 9);
  EXPECT_EQ(RgbAt(), 0xFF0000u);
  // The reset treats queued entries by code. A queued release must still be carried out, because
  // the layer has already let go of the sprite and nothing else would remove it.
  AdvScriptReset(*ctx);
  EXPECT_EQ(QueuedEntries(), 0u);
  EXPECT_EQ(qel::SpriteLiveCount(), live) << "no old picture left on screen";
  EXPECT_EQ(RgbAt(), 0x000000u);
  // Layers 0 and 9 have no slot, so applying either show would have logged a line with this word.
  EXPECT_EQ(LogCount(0, "drawlayer"), 0) << "shows are dropped, not applied";
  EXPECT_EQ(QelGetAllocCount(), blocks);
}

// Without the cover both pictures would still be visible: red is not hidden at all, and blue has
// only just begun its 200 ms clear. The black pixel therefore has to come from layer 65.
TEST_F(DrawQueueTest, TheForcedRunCoversTheScreenWithBlackOnLayer65AndKeepsTransitionTimes) {
  ShownLayer(10, kRed);  // behind layer 65
  ShownLayer(0, kBlue);
  PrepareClear(0, 200);
  const u32 handle = ctx->layers[0].transitionHandle;
  AdvForceRunNoWait(*ctx);
  GraphicSlot* black = ctx->layers[65].slot;
  ASSERT_NE(black, nullptr);
  QelSpriteInfo info{};
  ASSERT_TRUE(QelSpriteGetInfo(black->sprite, &info));
  EXPECT_EQ(info.textureW, static_cast<u32>(kW));
  EXPECT_EQ(info.textureH, static_cast<u32>(kH));
  EXPECT_EQ(info.priority, AdvLayerPriority(*ctx, 65));
  EXPECT_NE(info.shown, 0u);
  EXPECT_EQ(ctx->forceNoWait, 1u);
  EXPECT_EQ(LogUtf8(10), std::vector<std::string>{"force run_no_wait"});
  EXPECT_EQ(QueuedEntries(), 0u);
  // With the time cut to 0 the state would already be finished, so the forced flush must raise the
  // same flag as run_no_wait.
  EXPECT_EQ(QelSpriteGetTransitionState(handle), kQelTransitionRunning) << "the layer's own time";
  EXPECT_EQ(RgbAt(), 0x000000u) << "the lower layers are covered";

  // Again: the first black picture is replaced, not left behind.
  const u32 live = qel::SpriteLiveCount();
  // An equal sprite count means that the second call released the first black picture before or
  // after loading its own.
  AdvForceRunNoWait(*ctx);
  EXPECT_EQ(qel::SpriteLiveCount(), live);
  QelSpriteReleaseTransitionHandle(handle);
}

// ---- through the interpreter -------------------------------------------------

TEST(RunScriptTest, ARefusedRunIsTheInterpretersInternalError) {
  qel::LogClear();
  advtest::ScriptBuilder b;
  // The last value pushed is popped first, so run gets 101 as its effect number. The addition
  // after the call shows whether the script gets past it.
  b.Push(advtest::Imm(0)).Push(advtest::Imm(0)).Push(advtest::Imm(101)).Call(22, 0).Add(advtest::Reg(1), advtest::Imm(1));
  advtest::LoadedScript s(b.Build());
  s.Run(5);
  EXPECT_EQ(LogCount(0, "run error : 範囲外の値を指定しています。no = 101"), 1);
  // Logged by the interpreter for the command's result of 0, after the command's own line. The
  // upper half of the code, 0x16, is 22, the number of the command called.
  EXPECT_EQ(LogCount(0, "内部エラー code = [0x00160000]"), 1);
  EXPECT_EQ(s.reg(1), 1) << "the script goes on";
  qel::LogClear();
}

// The first frame stops at run's yield, before the addition, so the register is still 0; the
// second resumes after the call and makes it 1. No yield would give 1 too early, and a wait for
// the 500 ms would give it too late.
TEST(RunScriptTest, WhileSkippingRunYieldsExactlyOneFrame) {
  qel::LogClear();
  advtest::ScriptBuilder b;
  b.Push(advtest::Imm(0)).Push(advtest::Imm(500)).Push(advtest::Imm(0)).Call(22, 0).Add(advtest::Reg(1), advtest::Imm(1));
  advtest::LoadedScript s(b.Build());
  s.ctx().flags.skipMode = 1;
  s.Frame();
  EXPECT_EQ(s.reg(1), 0);
  EXPECT_EQ(LogCount(10, "run  skip"), 1);
  s.Frame();
  EXPECT_EQ(s.reg(1), 1);
  EXPECT_EQ(QelEffectIs(), FALSE);
  qel::LogClear();
}

}  // namespace
