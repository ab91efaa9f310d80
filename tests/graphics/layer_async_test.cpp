// The asynchronous picture load of a layer and the waits for it, on the
// headless (lockstep) and the real-time work process.
#include <atomic>

#include "layer_fixture.h"

namespace {

using layertest::LayerSession;
using layertest::LinesWith;

class LayerAsyncTest : public LayerSession, public ::testing::WithParamInterface<QelBackendKind> {
 protected:
  LayerAsyncTest() { backend = GetParam(); }

  // What sp_load does before the worker: a released layer with a bound slot
  // whose picture is still to come, the picture named by string register 0.
  u32 Start(i32 layer, const char* name, u32 wait = 0) {
    LayerRecord& r = ctx->layers[layer];
    if (r.slot != nullptr) AdvLayerRelease(*ctx, r);
    std::snprintf(ctx->memory.strings[0], kStringRegisterSize, "%s", name);
    r.slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
    return AdvLayerLoadAsync(*ctx, layer, 0x10000000u, wait);
  }

  // Lets the work process finish whatever it has, without a layer wait.
  static void DrainWork() {
    for (int i = 0; i < 100000 && qel::WorkBusy(); ++i) Sleep(1);
    ASSERT_FALSE(qel::WorkBusy());
  }
};

TEST_P(LayerAsyncTest, TheWorkerFillsTheBoundSlotAndTheWaitSeesIt) {
  ASSERT_EQ(Start(3, "#FF00FF00"), 1u);
  LayerRecord& r = ctx->layers[3];
  ASSERT_NE(r.slot, nullptr) << "the slot is there in the same frame";
  EXPECT_EQ(r.flags, kLayerFlagAsync);
  const u32 waited = AdvLayerLoadWait(*ctx, 3);
  EXPECT_LT(waited, 3000u);
  ASSERT_NE(r.slot, nullptr);
  ASSERT_NE(r.slot->sprite, 0u);
  EXPECT_EQ(r.slot->picture, 0x10000000u);
  EXPECT_EQ(r.pictureSet, 1u);
  EXPECT_STREQ(std::string(r.slot->name, 9).c_str(), "#FF00FF00");
  EXPECT_EQ(QelSpriteGetWidth(r.slot->sprite), 1280);
  QelSpriteInfo info{};
  QelSpriteGetInfo(r.slot->sprite, &info);
  EXPECT_EQ(info.priority, AdvLayerPriority(*ctx, 3));
  EXPECT_EQ(LinesWith(10, "sp_load  #FF00FF00, 3, 0"), 1);
  EXPECT_EQ(AdvLayerLoadWait(*ctx, 3), 0u) << "nothing left to wait for";
}

TEST_P(LayerAsyncTest, WithTheWaitFlagTheLoadEndsBeforeTheCallReturns) {
  ASSERT_EQ(Start(4, "#FFFF0000", 1), 1u);
  LayerRecord& r = ctx->layers[4];
  ASSERT_NE(r.slot, nullptr);
  EXPECT_NE(r.slot->sprite, 0u);
  EXPECT_EQ(LinesWith(10, "sp_load  #FFFF0000, 4, 1"), 1);
}

TEST_P(LayerAsyncTest, AFailedLoadLeavesTheLayerEmptyAndTheNextReleaseDoesNotWait) {
  ASSERT_EQ(Start(5, "NO_SUCH_PICTURE"), 1u);
  AdvLayerLoadWait(*ctx, 5);
  LayerRecord& r = ctx->layers[5];
  EXPECT_EQ(r.slot, nullptr);
  EXPECT_EQ(r.flags, 0u);
  const u32 before = timeGetTime();
  AdvLayerRelease(*ctx, r);
  EXPECT_LT(timeGetTime() - before, 100u);
  EXPECT_EQ(AdvLayerLoadWait(*ctx, 5), 0u) << "no slot: at once";
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
}

TEST_P(LayerAsyncTest, ReleaseWhileLoadingWaitsForTheWorkerAndLeaksNothing) {
  ASSERT_EQ(Start(6, "#FF0000FF"), 1u);
  LayerRecord& r = ctx->layers[6];
  EXPECT_EQ(AdvLayerRelease(*ctx, r), 1u);
  EXPECT_EQ(r.slot, nullptr);
  DrainWork();
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
}

TEST_P(LayerAsyncTest, AWaitHoldingTheRenderLockStillLetsTheWorkerStore) {
  ASSERT_EQ(Start(7, "#FF00FFFF"), 1u);
  QelRenderLockEnter();
  AdvLayerLoadWait(*ctx, 7);
  EXPECT_TRUE(qel::RenderLockHeld()) << "given back after the wait";
  QelRenderLockLeave();
  ASSERT_NE(ctx->layers[7].slot, nullptr);
  EXPECT_NE(ctx->layers[7].slot->sprite, 0u);
}

TEST_P(LayerAsyncTest, ALoadOverTakenByAClearNeverWritesIntoTheLayer) {
  ASSERT_EQ(Start(8, "#FF123456"), 1u);
  LayerRecord& r = ctx->layers[8];
  AdvLayerClear(r);
  // The layer gets a picture of its own before the stale worker ends.
  r.slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 8);
  const u32 own = QelSpriteCreate(render, 4, 4, 0);
  r.slot->sprite = own;
  r.slot->picture = 77;
  DrainWork();
  EXPECT_EQ(r.slot->sprite, own);
  EXPECT_EQ(r.slot->picture, 77u);
  EXPECT_EQ(r.pictureSet, 0u);
  AdvLayerClear(r);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart) << "the stale sprite was released";
}

// A command run on the work process (an async script block) that waits for
// a load queued behind itself must not wait: the load cannot run meanwhile.
struct OnWorker {
  GameContext* ctx;
  u32 started = 0;
  u32 waited = 12345;
  std::atomic<bool> done{false};
};

TEST_P(LayerAsyncTest, AWaitOnTheWorkProcessReturnsAtOnceAndTheLateLoadIsDropped) {
  OnWorker job{ctx.get()};
  std::snprintf(ctx->memory.strings[0], kStringRegisterSize, "#FF0000FF");
  ASSERT_TRUE(QelAttachWorkProcess(
      [](void* p) {
        OnWorker& j = *static_cast<OnWorker*>(p);
        LayerRecord& r = j.ctx->layers[12];
        r.slot = AdvGraphicSlotAlloc(*j.ctx, GraphicSlotKind::Layer, 12);
        j.started = AdvLayerLoadAsync(*j.ctx, 12, 0x10000000u, 0);
        j.waited = AdvLayerLoadWait(*j.ctx, 12);
        AdvLayerRelease(*j.ctx, r);
        j.done = true;
      },
      &job));
  DrainWork();
  ASSERT_TRUE(job.done);
  EXPECT_EQ(job.started, 1u);
  EXPECT_EQ(job.waited, 0u);
  EXPECT_EQ(ctx->layers[12].slot, nullptr);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart) << "the load that came too late let its sprite go";
}

TEST_P(LayerAsyncTest, AReleaseGivesUpAfter3000MsAndTheLateLoadWritesNothing) {
  if (GetParam() != QelBackendKind::Headless) GTEST_SKIP() << "3 s of real time";
  // A job ahead of the load keeps the work process busy for 10 s.
  ASSERT_TRUE(QelAttachWorkProcess([](void*) { Sleep(10000); }, nullptr));
  ASSERT_EQ(Start(13, "#FF00FF00"), 1u);
  LayerRecord& r = ctx->layers[13];
  EXPECT_EQ(AdvLayerLoadWait(*ctx, 13), 3000u);
  ASSERT_NE(r.slot, nullptr);
  EXPECT_EQ(r.slot->sprite, 0u) << "still loading";
  const u32 before = timeGetTime();
  AdvLayerRelease(*ctx, r);
  EXPECT_EQ(timeGetTime() - before, 3000u);
  // The layer gets another picture before the load comes in.
  r.slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 13);
  const u32 own = QelSpriteCreate(render, 4, 4, 0);
  r.slot->sprite = own;
  DrainWork();
  EXPECT_EQ(r.slot->sprite, own);
  EXPECT_EQ(r.slot->picture, 0u);
  AdvLayerClear(r);
  AdvDrawQueueFlush(*ctx);
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
}

TEST_P(LayerAsyncTest, RequestsForEmptyLayersAreRefused) {
  EXPECT_EQ(AdvLayerLoadAsync(*ctx, 9, 0x10000000u, 0), 0u) << "no slot bound";
  EXPECT_EQ(AdvLayerLoadAsync(*ctx, 200, 0x10000000u, 0), 0u);
  EXPECT_EQ(AdvLayerLoadWait(*ctx, 200), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, LayerAsyncTest,
                         ::testing::Values(QelBackendKind::Headless, QelBackendKind::Realtime),
                         [](const ::testing::TestParamInfo<QelBackendKind>& p) {
                           return p.param == QelBackendKind::Headless ? "Headless" : "Realtime";
                         });

}  // namespace
