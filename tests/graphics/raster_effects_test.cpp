// The layer raster effects: start, stop, wait and removal on the platform's
// wave, the pool of 8, the save block's bytes and its load, and layers out
// of range.
#include "graphics/raster_effects.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/save_buffer.h"
#include "layer_command_fixture.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_fx.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"

namespace {

// Runs the effect commands on layers with a small picture and watches the node pool, the sprite's
// effect state and the count of allocated blocks. Each test must end with as many blocks as it
// began with.
class RasterEffectsTest : public layertest::LayerCommandFixture {
 protected:
  void SetUp() override {
    LayerCommandFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be looked
    // for here.
    if (HasFatalFailure()) return;
    // The pool is emptied before the blocks are counted, so that leftover nodes do not get into
    // the starting number.
    AdvRasterEffectReset(*ctx);
    blocks = QelGetAllocCount();
    Png("pic", 16, 16, 0xFF808080u);
  }
  void TearDown() override {
    ctx->flags.skipMode = 0;
    for (LayerRecord& r : ctx->layers) {
      // The layers give up their nodes before the pool is reset, and each pointer is cleared so
      // that the layer reset does not meet a node already released.
      AdvFxRelease(r.fx);
      r.fx = nullptr;
    }
    AdvRasterEffectReset(*ctx);
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);  // the layers' sprites queued for release
    EXPECT_EQ(QelGetAllocCount(), blocks) << "every parameter block is freed";
    LayerCommandFixture::TearDown();
  }
  static void Advance(u32 ms) {
    // The clock is moved first and then sampled, so the code under test sees the new time as it
    // would in a new frame.
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  u32 Run(const char* name, std::initializer_list<i64> args) { return Call(advtest::CommandFor(name), args); }
  void Picture(u32 layer) { ASSERT_EQ(Run("sp_set", {Str(0, "pic"), layer, 0, 0}), 1u) << Lines(0); }
  // 1 while the sprite has a running effect, 0 when it has none.
  u32 Fx(u32 layer) { return QelSpriteGetFxEffectState(SpriteOf(layer)); }
  // One run of fx_effect_wait as the interpreter makes it: after its op_call.
  bool WaitHolds(std::initializer_list<i64> args) {
    const u32 at = kScriptBase + 100;
    ctx->run.pc = at;
    Run("fx_effect_wait", args);
    // A wait that holds sets the program counter back by the 12 bytes of its call, so that the
    // interpreter runs it again. Otherwise the counter stays where it was.
    return ctx->run.pc == at - 12;
  }
  u32 blocks = 0;
};

TEST_F(RasterEffectsTest, StartStopWaitLifecycle) {
  Picture(4);
  ASSERT_EQ(Run("fx_raster_start", {4, 250, 1000, 200}), 1u);
  EXPECT_TRUE(HasLine(10, "fx_raster_start 4, 250, 1000, 200")) << Lines(10);
  ASSERT_NE(L(4).fx, nullptr);
  EXPECT_EQ(L(4).fx->state, kEffectRunning);
  EXPECT_EQ(L(4).fx->params[2], 200);
  EXPECT_EQ(Fx(4), 1u);
  EXPECT_EQ(AdvFxNodesInUse(), 1u);

  // The stop fades over 300 ms. The two steps of 150 below therefore land once in the middle of
  // the fade and once at its end.
  ASSERT_EQ(Run("fx_raster_stop", {4, 300}), 1u);
  EXPECT_EQ(L(4).fx->state, kEffectStopping);
  EXPECT_TRUE(WaitHolds({4}));
  EXPECT_TRUE(HasLine(10, "fx_effect_wait 4"));
  EXPECT_EQ(AdvFxWaiting(), 1u);
  Advance(150);
  // The first run popped the layer and the wait remembers it, so a re-run is given no arguments.
  EXPECT_TRUE(WaitHolds({})) << "the re-run pops nothing and waits on";
  Advance(150);
  EXPECT_FALSE(WaitHolds({})) << "done when the fade has ended";
  EXPECT_EQ(AdvFxWaiting(), 0u);
  EXPECT_EQ(ctx->memory.stackCount, 0u);
  EXPECT_EQ(AdvFxNodesInUse(), 1u) << "the finished node stays until a sweep";

  ASSERT_EQ(Run("fx_effect_cls", {4}), 1u);
  EXPECT_EQ(L(4).fx, nullptr);
  EXPECT_EQ(AdvFxNodesInUse(), 0u);
}

TEST_F(RasterEffectsTest, TheWaitEndsAtOnceWhileSkippingOrWithoutAPicture) {
  Picture(2);
  ASSERT_EQ(Run("fx_raster_start", {2, 100, 100, 0}), 1u);
  ctx->flags.skipMode = 1;
  EXPECT_FALSE(WaitHolds({2})) << "a running effect, but the system skips";
  ctx->flags.skipMode = 0;
  EXPECT_FALSE(WaitHolds({9})) << "layer 9 has no picture";
  EXPECT_TRUE(WaitHolds({2})) << "a running effect holds";
  ASSERT_EQ(Run("fx_effect_cls", {2}), 1u);
  EXPECT_EQ(Fx(2), 0u) << "removed at once";
  // Still the wait on layer 2 from above: with the effect removed, its re-run has nothing left to
  // wait for.
  EXPECT_FALSE(WaitHolds({}));
}

TEST_F(RasterEffectsTest, ThePoolHoldsEightAndNeverOrphansANode) {
  for (u32 layer = 0; layer < 9; ++layer) Picture(layer);
  // Counted after the pictures are made, so that the eight starts account for exactly one block
  // each.
  const u32 base = QelGetAllocCount();
  for (u32 layer = 0; layer < 8; ++layer) ASSERT_EQ(Run("fx_raster_start", {layer, 1, 1, 0}), 1u);
  EXPECT_EQ(AdvFxNodesInUse(), 8u);
  ASSERT_EQ(Run("fx_raster_start", {8, 1, 1, 0}), 1u) << "refused, not an error";
  EXPECT_EQ(L(8).fx, nullptr);
  EXPECT_EQ(Fx(8), 0u);
  EXPECT_TRUE(HasLine(0, "fx_raster_start: no free effect [8]")) << Lines(0);
  EXPECT_EQ(QelGetAllocCount(), base + 8) << "the refused start's parameters are freed";

  // A second start on a layer replaces its node.
  ASSERT_EQ(Run("fx_raster_start", {3, 7, 7, 0}), 1u);
  EXPECT_EQ(AdvFxNodesInUse(), 8u);
  EXPECT_EQ(L(3).fx->params[0], 7);

  // A finished stopping node is swept by the next start.
  ASSERT_EQ(Run("fx_raster_stop", {5, 0}), 1u);
  ASSERT_EQ(Run("fx_raster_start", {8, 1, 1, 0}), 1u);
  EXPECT_EQ(L(5).fx, nullptr);
  ASSERT_NE(L(8).fx, nullptr);
  EXPECT_EQ(AdvFxNodesInUse(), 8u);
  // Clearing a layer releases its node.
  AdvLayerClear(L(8));
  EXPECT_EQ(AdvFxNodesInUse(), 7u);
}

// Lends the context a buffer owned by the test, so that the saved bytes can be read and loaded
// directly.
class RasterEffectsSaveTest : public RasterEffectsTest {
 protected:
  void SetUp() override {
    RasterEffectsTest::SetUp();
    buffer.assign(kSaveBufferSize, 0);
    ctx->save.saveBuffer = buffer.data();
  }
  void TearDown() override {
    // The vector keeps the memory, so the context must let go of the pointer before the base class
    // cleans up.
    ctx->save.saveBuffer = nullptr;
    RasterEffectsTest::TearDown();
  }
  std::vector<u32> Block() {
    // Saving starts at the front of the buffer, and the position it ends at gives the length of
    // the block.
    ctx->save.position = 0;
    AdvFxSave(*ctx);
    std::vector<u32> words(ctx->save.position / 4);
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
  }
  static std::vector<u8> Bytes(const std::vector<u32>& words) {
    std::vector<u8> out(words.size() * 4);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!words.empty()) std::memcpy(out.data(), words.data(), out.size());
    return out;
  }
  std::vector<u8> buffer;
};

TEST_F(RasterEffectsSaveTest, EightRunningNodesGiveEightRecordsAndTheEnd) {
  EXPECT_EQ(Block(), std::vector<u32>({kFxBlockEnd}));
  std::vector<u32> want;
  for (u32 layer = 0; layer < 8; ++layer) {
    Picture(10 + layer);
    ASSERT_EQ(Run("fx_raster_start", {10 + layer, layer, 2 * layer, 100 + layer}), 1u);
  }
  // Counts from 7 down to 0: the test is made before the decrement, which keeps the unsigned
  // number from wrapping inside the loop.
  for (u32 layer = 8; layer-- > 0;) {
    // For layer 17, the newest, the record is 1, 17, 0, 7, 14, 107.
    for (u32 w : {1u, 10 + layer, 0u, layer, 2 * layer, 100 + layer}) want.push_back(w);
  }
  want.push_back(kFxBlockEnd);
  EXPECT_EQ(Block(), want) << "newest first";
  // A stopping node writes its state word only.
  ASSERT_EQ(Run("fx_raster_stop", {17, 50}), 1u);
  std::vector<u32> stopped = {2};
  // The stopped layer 17 is first in the block, so its six words shrink to the single 2 and the
  // rest follows unchanged.
  stopped.insert(stopped.end(), want.begin() + 6, want.end());
  EXPECT_EQ(Block(), stopped);

  // The load starts the running ones again, the stopping one not.
  const std::vector<u8> bytes = Bytes(stopped);
  for (LayerRecord& r : ctx->layers) {
    AdvFxRelease(r.fx);
    r.fx = nullptr;
  }
  AdvRasterEffectReset(*ctx);
  // Reading moves a reader forward, so the check and the load each get their own.
  adv::ByteReader check(bytes);
  EXPECT_TRUE(AdvFxBlockValidate(check));
  adv::ByteReader in(bytes);
  AdvFxLoad(*ctx, in);
  EXPECT_EQ(AdvFxNodesInUse(), 7u);
  EXPECT_EQ(L(17).fx, nullptr);
  for (u32 layer = 10; layer < 17; ++layer) {
    ASSERT_NE(L(layer).fx, nullptr) << layer;
    EXPECT_EQ(Fx(layer), 1u);
    EXPECT_EQ(L(layer).fx->params[2], static_cast<i32>(100 + layer - 10));
  }
}

TEST_F(RasterEffectsSaveTest, CorruptStreamsAreRefusedOrBounded) {
  Picture(1);
  std::vector<u32> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(2);
  nine.push_back(kFxBlockEnd);
  // In order: no end mark, two records cut short, nine records for a pool of eight, and a state
  // word that does not exist.
  const std::vector<std::vector<u32>> bad = {{}, {1, 1}, {1, 1, 0, 5}, nine, {7}};
  for (const auto& words : bad) {
    const std::vector<u8> bytes = Bytes(words);
    adv::ByteReader check(bytes);
    EXPECT_FALSE(AdvFxBlockValidate(check)) << words.size();
    adv::ByteReader in(bytes);
    // The load is run on the refused bytes too, since it must stay within them and start nothing
    // even without the check before it.
    AdvFxLoad(*ctx, in);
    EXPECT_EQ(AdvFxNodesInUse(), 0u);
  }
  // Layers out of range or without pictures start nothing.
  const std::vector<u8> odd = Bytes({1, 500, 0, 1, 1, 1, 1, 0xFFFFFFFFu, 1, 2, 3, 1, 3, 0, 1, 1, 1, kFxBlockEnd});
  adv::ByteReader check(odd);
  // The check looks at the form of the block only. Whether a layer can be used is decided by the
  // load, which passes over those that cannot.
  EXPECT_TRUE(AdvFxBlockValidate(check));
  adv::ByteReader in(odd);
  AdvFxLoad(*ctx, in);
  EXPECT_EQ(AdvFxNodesInUse(), 0u);
  EXPECT_TRUE(HasLine(0, layertest::RangeLine(500))) << Lines(0);
}

TEST_F(RasterEffectsTest, LayersOutOfRangeAreRefusedByEveryCommand) {
  // 0x10000 would turn into layer 0 if the number were cut to 16 bits.
  for (i64 layer : {-1ll, 128ll, 0x10000ll}) {
    qel::LogClear();
    // These commands return 1 even when the layer is refused; only the log line tells.
    EXPECT_EQ(Run("fx_raster_start", {layer, 1, 1, 1}), 1u);
    EXPECT_EQ(Run("fx_raster_stop", {layer, 1}), 1u);
    EXPECT_EQ(Run("fx_effect_cls", {layer}), 1u);
    // Holding here would stop the script for good, as no effect could ever end.
    EXPECT_FALSE(WaitHolds({layer}));
    EXPECT_EQ(AdvFxWaiting(), 0u);
    // One line from each of the four commands.
    EXPECT_EQ(advtest::LogCount(0, layertest::RangeLine(static_cast<i32>(layer))), 4) << Lines(0);
    EXPECT_EQ(AdvFxNodesInUse(), 0u);
  }
}

}  // namespace
