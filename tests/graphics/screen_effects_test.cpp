// The screen effects on a headless 640 x 480 screen: shake, flash, snow and
// sakura, the screen raster, their poll, the reset and the save block.
#include "graphics/screen_effects.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "core/interpreter.h"
#include "core/save_buffer.h"
#include "layer_command_fixture.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_fx.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"

namespace {

using layertest::kH;
using layertest::kW;

// A time of -1 in a script arrives as this value once it is stored unsigned.
constexpr u32 kEndless = 0xFFFFFFFFu;

// Each test sends script commands through Run, moves the headless clock with Advance and lets the
// effects act on the new time with Poll. An effect changes offsets and sprites only in a poll, so
// a check made after Advance alone would still see the old frame.
class ScreenEffectsTest : public layertest::LayerCommandFixture {
 protected:
  // A fatal failure inside the base set-up only leaves that function, so it is asked for here
  // before ctx is used.
  void SetUp() override {
    LayerCommandFixture::SetUp();
    if (HasFatalFailure()) return;
    // Clearing the bytes releases no sprites, so this belongs here, before the test has started an
    // effect; a running one has to go through AdvEffectReset.
    std::memset(&ctx->effects, 0, sizeof ctx->effects);
    ctx->run.pointCount = 0;
  }
  // The normal loader comes back first, then the effects are reset while the context and the
  // platform are still up; the base tear-down runs last.
  void TearDown() override {
    AdvEffectSpriteLoaderSet(nullptr);
    AdvEffectReset(*ctx);
    ctx->flags.skipMode = 0;
    LayerCommandFixture::TearDown();
  }

  // Both steps are needed: the backend clock moves first, then the frame time is sampled from it,
  // so the next poll works with the new time.
  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  u32 Run(const char* name, std::initializer_list<i64> args) { return Call(advtest::CommandFor(name), args); }
  // A picture on each of the layers, from one PNG.
  void Pictures(std::initializer_list<u32> layers) {
    // An ASSERT in this helper leaves only the helper; the calling test goes on with the layers
    // made so far.
    Png("pic", 16, 16, 0xFF808080u);
    for (u32 layer : layers) ASSERT_EQ(Run("sp_set", {Str(0, "pic"), layer, 0, 0}), 1u) << Lines(0);
  }
  // A poll as the frame driver runs it: the frame offsets cleared first.
  u32 Poll() {
    // Offsets from the previous poll would otherwise still stand in the slots, and a layer the
    // effect no longer touches would seem to shake.
    AdvGraphicSlotFrameOffsetClear(*ctx);
    return AdvEffectPoll(*ctx);
  }
  i32 ShakeX(u32 layer) { return SlotOf(layer)->frame.shake[0]; }
  i32 ShakeY(u32 layer) { return SlotOf(layer)->frame.shake[1]; }
  // Reads the yield request and clears it, so the next call reports only what was asked for after
  // this one.
  u32 Yielded() {
    const u32 y = ctx->run.yield.load(std::memory_order_relaxed);
    ctx->run.yield.store(0, std::memory_order_relaxed);
    return y;
  }
  ScreenEffectState& E() { return ctx->effects; }
};

// ---- shake -------------------------------------------------------------------

TEST_F(ScreenEffectsTest, AFiniteShakeHoldsTheScriptForItsTimeWithinItsRange) {
  // Layers 63 and 64 lie on the two sides of the limit: 63 is the last that shakes, 64 the first
  // that does not.
  Pictures({0, 5, 63, 64});
  // A known script position, so that the point pushed by the command can be recognised in
  // points[0].
  ctx->run.pc = kScriptBase + 40;
  // The arguments are direction, amplitude, time in milliseconds and flags. Direction 0 moves y, 1
  // moves x and 2 moves both.
  ASSERT_EQ(Run("shake", {2, 8, 500, 0}), 1u);
  EXPECT_TRUE(HasLine(10, "shake 2, 8, 500, 0")) << Lines(10);
  EXPECT_EQ(ctx->run.pointCount, 1u);
  EXPECT_EQ(ctx->run.points[0], kScriptBase + 40);
  EXPECT_EQ(Yielded(), 1u);
  bool moved = false;
  // Polls at 0, 20 and so on up to 480 ms. The last Advance brings the clock to 500, so the poll
  // after the loop is the first to see the full time passed.
  for (u32 t = 0; t < 500; t += 20) {
    ASSERT_EQ(Poll(), 0u);
    for (u32 layer : {0u, 5u, 63u}) {
      // The range decays from 16: offsets stay in -8 .. 7.
      EXPECT_GE(ShakeX(layer), -8);
      EXPECT_LE(ShakeX(layer), 7);
      EXPECT_GE(ShakeY(layer), -8);
      EXPECT_LE(ShakeY(layer), 7);
      // A single offset may well be 0, so movement is gathered over all the polls and layers
      // instead of being expected in each.
      moved |= ShakeX(layer) != 0 || ShakeY(layer) != 0;
    }
    EXPECT_EQ(ShakeX(64), 0) << "layer 64 is beyond the shaken ones";
    EXPECT_EQ(ctx->run.pointCount, 1u) << "still held at " << t;
    Advance(20);
  }
  EXPECT_TRUE(moved);
  // The end of a shake returns 0, so the script may go on in this very frame; the end of a flash
  // returns 1.
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(ctx->run.pointCount, 0u) << "released once 500 ms have passed";
  EXPECT_EQ(E().running & kEffectShake, 0u);
  EXPECT_EQ(E().pointBits, 0u);
  EXPECT_EQ(ShakeX(0), 0);
  EXPECT_EQ(ShakeY(0), 0);
}

TEST_F(ScreenEffectsTest, SkippingEndsAFiniteShakeAndRefusesANewOne) {
  Pictures({1});
  ASSERT_EQ(Run("shake", {0, 10, 1000, 0}), 1u);
  ASSERT_EQ(Poll(), 0u);
  ctx->flags.skipMode = 1;
  // The clock has not moved since the shake began, so only the skip flag can have ended it.
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(ctx->run.pointCount, 0u) << "the skip ended it early";
  EXPECT_EQ(E().running, 0u);
  EXPECT_EQ(ShakeY(1), 0);
  // The refused command still returns 1. It must push no point, since with no shake running
  // nothing would come to release it.
  ASSERT_EQ(Run("shake", {0, 10, 1000, 0}), 1u);
  EXPECT_TRUE(HasLine(10, "shake off")) << Lines(10);
  EXPECT_EQ(E().running, 0u);
  EXPECT_EQ(ctx->run.pointCount, 0u);
}

TEST_F(ScreenEffectsTest, AnEndlessShakeStartsAnywayHoldsNothingAndDecaysOnStop) {
  Pictures({2});
  // With effects switched off a flash is refused, but an endless shake has to start all the same.
  QelEffectEnable(0);
  ASSERT_EQ(Run("shake", {1, 6, -1, 0}), 1u);
  EXPECT_EQ(E().shake.duration, kEndless);
  EXPECT_EQ(ctx->run.pointCount, 0u);
  EXPECT_EQ(Yielded(), 0u);
  Advance(60'000);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(E().running & kEffectShake, kEffectShake) << "an endless shake does not end by time";
  EXPECT_EQ(ShakeY(2), 0) << "direction 1 moves x only";
  // The first argument is a mask of effects: 1 shake, 4 snow, 8 sakura, 16 raster. The second is
  // the time in milliseconds over which they die away.
  ASSERT_EQ(Run("effect_stop", {1, 100}), 1u);
  EXPECT_EQ(E().shake.state, kEffectStopping);
  // 99 ms and then 1 more test both sides of the limit: still running just before 100, gone at
  // exactly 100.
  Advance(99);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_NE(E().running & kEffectShake, 0u);
  Advance(1);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(E().running & kEffectShake, 0u) << "decayed over the stop's time";
}

TEST_F(ScreenEffectsTest, FlagsGiveOneCommonOffsetAndLockedLayersKeepStill) {
  Pictures({0, 1, 2, 3});
  L(3).flags |= kLayerFlagShakeLocked;
  // Flag 2 makes all shaken layers share one offset. The wide amplitude of 50 makes it unlikely
  // that separately drawn offsets agree by chance.
  ASSERT_EQ(Run("shake", {2, 50, -1, 2}), 1u);
  bool differs = false;
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_EQ(Poll(), 0u);
    for (u32 layer : {1u, 2u}) {
      EXPECT_EQ(ShakeX(layer), ShakeX(0));
      EXPECT_EQ(ShakeY(layer), ShakeY(0));
    }
    EXPECT_EQ(ShakeX(3), 0);
    EXPECT_EQ(ShakeY(3), 0);
    // Without this the equal offsets above would also hold if nothing moved at all.
    differs |= ShakeX(0) != 0;
  }
  EXPECT_TRUE(differs);
  // Without the flag the layers draw their own offsets.
  ASSERT_EQ(Run("shake", {2, 50, -1, 0}), 1u);
  // Two layers may draw the same offset in one frame, so one differing frame out of 20 is enough.
  bool apart = false;
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_EQ(Poll(), 0u);
    apart |= ShakeX(1) != ShakeX(0) || ShakeY(1) != ShakeY(0);
  }
  EXPECT_TRUE(apart);
  // The end zeroes the locked layer too.
  SlotOf(3)->frame.shake[0] = 9;
  ASSERT_EQ(Run("effect_stop", {1, 0}), 1u);
  // Calls the poll directly, because the helper would clear the 9 set above and hide whether the
  // end of the shake zeroes a locked layer.
  ASSERT_EQ(AdvEffectPoll(*ctx), 0u);
  EXPECT_EQ(ShakeX(3), 0);
}

TEST_F(ScreenEffectsTest, AmplitudesTooSmallOrNegativeShakeByNothing) {
  Pictures({4});
  // The last value is the lowest i32, written as a difference because 2147483648 does not fit an
  // int literal. Negating or doubling it would overflow, so it tests the edge of the range
  // arithmetic.
  for (i32 amplitude : {0, -5, -2147483647 - 1}) {
    ASSERT_EQ(Run("shake", {2, amplitude, -1, 0}), 1u);
    for (int frame = 0; frame < 5; ++frame) {
      ASSERT_EQ(Poll(), 0u);
      EXPECT_EQ(ShakeX(4), 0) << amplitude;
      EXPECT_EQ(ShakeY(4), 0) << amplitude;
    }
  }
}

// ---- flash -------------------------------------------------------------------

TEST_F(ScreenEffectsTest, AFlashCoversTheScreenAndItsEndSkipsThatFrame) {
  const u32 before = LiveSprites();
  // Each colour part is cut to its low byte: 0x112 becomes 0x12, and with full alpha the colour is
  // 0xFF123456.
  ASSERT_EQ(Run("flush", {0x112, 0x34, 0x56, 300}), 1u);
  EXPECT_TRUE(HasLine(10, "flush 0xFF123456")) << Lines(10);
  EXPECT_EQ(Yielded(), 1u);
  EXPECT_EQ(ctx->run.pointCount, 1u);
  const u32 sprite = E().flash.sprite;
  ASSERT_NE(sprite, 0u);
  const QelSpriteInfo info = Info(sprite);
  EXPECT_EQ(info.textureW, static_cast<u32>(kW));
  EXPECT_EQ(info.textureH, static_cast<u32>(kH));
  // Lower priorities are drawn nearer the front, so 0 puts the flash over the layers.
  EXPECT_EQ(info.priority, 0);
  EXPECT_EQ(QelGetPixel(sprite, 5, 5), 0xFF123456u);
  EXPECT_EQ(LiveSprites(), before + 1);
  Advance(299);
  EXPECT_EQ(Poll(), 0u);
  EXPECT_EQ(ctx->run.pointCount, 1u);
  Advance(1);
  // The poll that ends the flash releases the sprite and the script point and returns 1. The point
  // is already gone here, so the return value alone holds the script back for this frame.
  EXPECT_EQ(Poll(), 1u) << "the frame's script work is skipped";
  EXPECT_EQ(ctx->run.pointCount, 0u);
  EXPECT_EQ(LiveSprites(), before);
  EXPECT_EQ(Poll(), 0u) << "the script goes on in the next frame";
}

TEST_F(ScreenEffectsTest, StoppingTheShakeReleasesTheFlashPointButKeepsTheFlash) {
  ASSERT_EQ(Run("flush", {255, 255, 255, 200}), 1u);
  ASSERT_EQ(ctx->run.pointCount, 1u);
  // No shake is running, yet stopping it pops the point that the flash pushed. The flash must then
  // remember that it holds none, or its own end would pop an empty stack and log the line checked
  // below.
  ASSERT_EQ(Run("effect_stop", {1, 0}), 1u);
  EXPECT_EQ(ctx->run.pointCount, 0u);
  EXPECT_NE(E().flash.sprite, 0u) << "the flash stays until its time";
  Advance(200);
  EXPECT_EQ(Poll(), 1u);
  EXPECT_EQ(ctx->run.pointCount, 0u);
  EXPECT_FALSE(HasLine(0, "script point pop stack none")) << "no second pop";
}

// Both grounds for refusal are tried, effects switched off and skipping. Each gives up one frame
// but makes no sprite and pushes no point.
TEST_F(ScreenEffectsTest, ARefusedFlashStillYieldsOneFrame) {
  const u32 before = LiveSprites();
  for (int way = 0; way < 2; ++way) {
    if (way == 0) QelEffectEnable(0);
    if (way == 1) ctx->flags.skipMode = 1;
    ASSERT_EQ(Run("flush", {1, 2, 3, 100}), 1u);
    EXPECT_TRUE(HasLine(10, "flush off"));
    EXPECT_EQ(Yielded(), 1u);
    EXPECT_EQ(ctx->run.pointCount, 0u);
    EXPECT_EQ(LiveSprites(), before);
    // Both switches go back before the next pass, so that each pass tests one ground alone.
    QelEffectEnable(1);
    ctx->flags.skipMode = 0;
  }
}

// ---- snow and sakura -----------------------------------------------------------

TEST_F(ScreenEffectsTest, SnowMakesAllParticlesAndMovesOnlyTheCounted) {
  Png("flake", 8, 8, 0xFFFFFFFFu);
  const u32 before = LiveSprites();
  struct Case {
    i64 count, wind;
    i32 wantCount, wantWind;
  };
  // Counts are held to 1 to 255, so 300 becomes 255 and 0 becomes 1. Winds are held to -512 to
  // 512, and a wind of 0 becomes 1.
  for (const Case c : {Case{300, 0, 255, 1}, Case{0, 900, 1, 512}, Case{40, -700, 40, -512}}) {
    // The command takes the wind before the count; the save block writes them the other way round.
    ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, c.wind, c.count}), 1u) << Lines(0);
    EXPECT_EQ(E().snow.args.count, c.wantCount);
    EXPECT_EQ(E().snow.args.wind, c.wantWind);
    // The snow of the previous pass is still running when the next one starts, so a total of 255
    // also shows that the old particles were released.
    EXPECT_EQ(LiveSprites(), before + 255) << "every particle is made, and the old ones released";
    std::vector<QelSpriteInfo> start;
    for (const SnowParticle& p : E().snow.particles) start.push_back(Info(p.sprite));
    Advance(100);
    ASSERT_EQ(Poll(), 0u);
    for (u32 i = 0; i < 255; ++i) {
      const QelSpriteInfo now = Info(E().snow.particles[i].sprite);
      const bool moved = now.offsetX != start[i].offsetX || now.offsetY != start[i].offsetY;
      // Particles from wantCount on are made but must stay still. Of the counted ones only the
      // first three are required to have moved. With a count of 1, particles 1 and 2 already fall
      // under the still ones.
      if (static_cast<i32>(i) >= c.wantCount) {
        EXPECT_FALSE(moved) << i;
      } else if (i < 3) {
        EXPECT_TRUE(moved) << i;
      }
      // Three depths take turns: particles 0, 1 and 2 get 4990, 4980 and 4970, and particle 3 is
      // at 4990 again.
      EXPECT_EQ(now.priority, (499 - static_cast<i32>(i % 3)) * 10);
    }
  }
  ASSERT_EQ(Run("effect_stop", {4, 100}), 1u);
  Advance(50);
  ASSERT_EQ(Poll(), 0u);
  // Half of the full alpha 255 is 127.5, cut to 127.
  EXPECT_EQ(Info(E().snow.particles[0].sprite).colour >> 24, 127u) << "half way through the fade";
  Advance(50);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(E().running, 0u);
  EXPECT_EQ(LiveSprites(), before) << "back to the sprites of the start";
}

TEST_F(ScreenEffectsTest, AParticleKeepsFallingAndStartsAgainFromTheTop) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, 0, 1}), 1u);
  // A copy, because the poll overwrites fallStart; the checks below need the values of the first
  // fall.
  const SnowParticle p = E().snow.particles[0];
  ASSERT_GT(p.fallTime, 0u);
  // The fall ends at the screen height plus the picture's 4 pixels, so the flake is wholly out of
  // sight before it starts again.
  EXPECT_EQ(p.bottom, kH + 4);
  Advance(p.fallTime);
  ASSERT_EQ(Poll(), 0u);
  // The offset counts from the particle's own startY, so at the bottom it equals the whole length
  // of the fall.
  EXPECT_EQ(Info(p.sprite).offsetY, p.bottom - p.startY) << "at the bottom";
  EXPECT_EQ(E().snow.particles[0].fallStart, QeltimeGetTime()) << "and the fall starts again";
  Advance(1);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_LT(Info(p.sprite).offsetY, 5);
}

TEST_F(ScreenEffectsTest, StoppingWhileSkippingReleasesTheParticlesNextFrame) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  Png("petals", 16, 32, 0xFFFF80C0u);
  const u32 before = LiveSprites();
  ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, 10, 20}), 1u);
  ASSERT_EQ(Run("sakura", {Str(2, "petals"), 0, 10, 20}), 1u);
  EXPECT_EQ(LiveSprites(), before + 255 + 127);
  ctx->flags.skipMode = 1;
  // 12 is 4 for snow plus 8 for sakura. While skipping, the 5000 ms fade is passed over, but the
  // command itself releases nothing: the sprites go in the next poll.
  ASSERT_EQ(Run("effect_stop", {12, 5000}), 1u);
  EXPECT_TRUE(HasLine(10, "effect_stop skip"));
  EXPECT_EQ(LiveSprites(), before + 255 + 127);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(E().running, 0u);
  EXPECT_EQ(LiveSprites(), before);
}

// A loader that fails at its nth call.
int g_loadsLeft = 0;
// Stands in for the real loader and counts down: with g_loadsLeft at 99, 99 calls load a sprite
// and the 100th returns 0, which means no sprite.
u32 FailingLoader(const char* name, i32 w, i32 h, i32 z) {
  if (--g_loadsLeft < 0) return 0;
  return AdvSpriteLoadThreadSafe(name, w, h, z);
}

TEST_F(ScreenEffectsTest, ASnowThatCannotLoadLeavesNothingBehind) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  const u32 before = LiveSprites();
  const u32 blocks = QelGetAllocCount();
  // Fails at the first, the 100th and the last of the 255 loads, so the clean-up meets none, some
  // and nearly all of the new sprites.
  for (int failAt : {0, 99, 254}) {
    // A running snow first: the failed start must not leave it on dead sprites.
    ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, 0, 255}), 1u);
    // Set after the good start above, so the countdown covers only the loads of the start that is
    // to fail.
    g_loadsLeft = failAt;
    AdvEffectSpriteLoaderSet(FailingLoader);
    EXPECT_EQ(Run("snow", {Str(1, "flake"), 0, 0, 255}), 0u) << failAt;
    AdvEffectSpriteLoaderSet(nullptr);
    EXPECT_TRUE(HasLine(0, "[" + std::to_string(ctx->run.pc) +
                               "]\xE3\x82\xB9\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x88\xE3\x81\xAE\xE8\xAA\xAD"
                               "\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82"
                               "[FLAKE]"))
        << Lines(0);
    EXPECT_EQ(E().running & kEffectSnow, 0u);
    EXPECT_EQ(E().snow.state, 0u);
    // Both sets must be gone: the 255 particles of the earlier snow and those loaded before the
    // failure.
    EXPECT_EQ(LiveSprites(), before) << failAt;
    // A poll after the failure must cope with a snow that has no sprites left.
    ASSERT_EQ(Poll(), 0u);
  }
  EXPECT_EQ(QelGetAllocCount(), blocks);
}

TEST_F(ScreenEffectsTest, SakuraCutsCellsAndSurvivesOddSheets) {
  const u32 before = LiveSprites();
  // An 8 x 24 sheet of three rows of 8-pixel cells.
  Png("petals", 8, 24, 0xFFFFC0E0u);
  // The count of 500 is cut to 127, the number of petals.
  ASSERT_EQ(Run("sakura", {Str(2, "petals"), 0, 300, 500}), 1u) << Lines(0);
  EXPECT_EQ(E().sakura.args.count, 127);
  EXPECT_EQ(LiveSprites(), before + 127) << "the sheet is released";
  for (u32 i = 0; i < 3; ++i) {
    const QelSpriteInfo info = Info(E().sakura.particles[i].fall.sprite);
    EXPECT_EQ(info.priority, (500 - static_cast<i32>(i)) * 10);
    // The three sizes are 0.5, 0.75 and 1 times the 8-pixel cell: 4, 6 and 8 pixels for petals 0,
    // 1 and 2, the largest having the lowest priority and so lying in front.
    const u32 side = static_cast<u32>(8 * (1.0f - static_cast<float>(2 - i) * 0.25f));
    EXPECT_EQ(info.textureW, side) << "scaled " << i;
  }
  Advance(120);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_NE(E().sakura.particles[0].frame, 0u) << "the frames turn";
  // Sheets whose cell height is 0 or taller than the sheet.
  for (const auto& [w, h] : {std::pair{8, 1}, std::pair{1, 1}}) {
    Png("odd", w, h, 0xFFFFFFFFu);
    ASSERT_EQ(Run("sakura", {Str(3, "odd"), 1, 0, 3}), 1u) << w << "x" << h;
    ASSERT_EQ(Poll(), 0u);
  }
  // The petals of the last odd sheet are still running here. A failed load must end them too,
  // which the sprite count below confirms.
  EXPECT_EQ(Run("sakura", {Str(3, "missing"), 0, 0, 3}), 0u);
  EXPECT_TRUE(HasLine(0, "sakura graphic load error [MISSING]")) << Lines(0);
  EXPECT_EQ(E().running & kEffectSakura, 0u);
  EXPECT_EQ(LiveSprites(), before);
}

TEST_F(ScreenEffectsTest, ParticlesOfOtherModesStayPutAndTinyScreensDoNotBreak) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  // Mode 3 gives the particles a fall time of 0, so the poll must not work out a fall from it.
  ASSERT_EQ(Run("snow", {Str(1, "flake"), 3, 0, 5}), 1u);
  Advance(500);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(Info(E().snow.particles[0].sprite).offsetY, 0) << "fall time 0: no fall";
  // The screen size is global, so it is kept here and put back at the end for the tests that
  // follow.
  const i32 w = ScreenWidth, h = ScreenHeight;
  ScreenWidth = 1;
  ScreenHeight = 0;
  // On a screen 1 wide and 0 high, ranges taken from the screen size shrink to almost nothing; the
  // start and the poll must still work.
  ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, 512, 5}), 1u);
  ASSERT_EQ(Poll(), 0u);
  ScreenWidth = w;
  ScreenHeight = h;
}

// ---- raster ------------------------------------------------------------------------

TEST_F(ScreenEffectsTest, TheScreenRasterStartsStopsAndIsReleasedByThePoll) {
  ctx->layerPriorityBase = 10;
  ASSERT_EQ(Run("raster", {3, 250, 1000, 200}), 1u);
  EXPECT_TRUE(HasLine(10, "raster 3, 250, 1000, 200"));
  EXPECT_EQ(Yielded(), 1u);
  // The platform's own state is asked as well, since the raster runs there and the effect state
  // only follows it.
  EXPECT_EQ(QelGetFxEffectState(nullptr, kQelFxSelectScreen), 1u);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_NE(E().running & kEffectRaster, 0u) << "runs until stopped";
  ASSERT_EQ(Run("effect_stop", {16, 100}), 1u);
  EXPECT_EQ(E().raster.state, kEffectStopping);
  // Half of the 100 ms stop: the raster is still winding down and its bit must stay set.
  Advance(50);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_NE(E().running & kEffectRaster, 0u);
  Advance(50);
  ASSERT_EQ(Poll(), 0u);
  EXPECT_EQ(E().running & kEffectRaster, 0u) << "released once the platform reports it done";
  EXPECT_EQ(E().raster.state, kEffectStopping) << "the state stays until the next raster";
}

// ---- reset and save ---------------------------------------------------------------------

TEST_F(ScreenEffectsTest, TheResetReleasesEverything) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  const u32 before = LiveSprites();
  ASSERT_EQ(Run("snow", {Str(1, "flake"), 0, 0, 9}), 1u);
  ASSERT_EQ(Run("sakura", {Str(1, "flake"), 0, 0, 9}), 1u);
  ASSERT_EQ(Run("flush", {1, 1, 1, 1000}), 1u);
  ASSERT_EQ(Run("raster", {0, 100, 100, 0}), 1u);
  // No poll comes between the starts and the reset, so the reset itself must free the particles,
  // the flash sprite, its script point and the platform raster.
  AdvEffectReset(*ctx);
  EXPECT_EQ(LiveSprites(), before);
  EXPECT_EQ(ctx->run.pointCount, 0u);
  EXPECT_EQ(QelGetFxEffectState(nullptr, kQelFxSelectScreen), 0u);
  EXPECT_EQ(E().running, 0u);
}

class ScreenEffectsSaveTest : public ScreenEffectsTest {
 protected:
  void SetUp() override {
    ScreenEffectsTest::SetUp();
    buffer.assign(kSaveBufferSize, 0);
    ctx->save.saveBuffer = buffer.data();
    ctx->save.position = 0;
  }
  void TearDown() override {
    // The context points into this fixture's vector, so the pointer is taken away before the base
    // tear-down runs.
    ctx->save.saveBuffer = nullptr;
    ScreenEffectsTest::TearDown();
  }
  // Saves from the start of the buffer and returns just the words written. The position left by
  // the save gives the length, and a test can call this repeatedly because it rewinds first.
  std::vector<u32> Block() {
    ctx->save.position = 0;
    AdvEffectSave(*ctx);
    std::vector<u32> words(ctx->save.position / 4);
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
  }
  std::vector<u8> buffer;
};

TEST_F(ScreenEffectsSaveTest, TheBlockHoldsRunningEffectsInOrder) {
  Png("flake", 4, 4, 0xFFFFFFFFu);
  // With no effect running the block is a single mask word of 0.
  EXPECT_EQ(Block(), std::vector<u32>({0})) << "nothing running";
  const u32 flake = Str(1, "flake");
  ASSERT_EQ(Run("raster", {2, 30, 40, 50}), 1u);
  ASSERT_EQ(Run("sakura", {flake, 0, -20, 7}), 1u);
  ASSERT_EQ(Run("snow", {flake, 0, 600, 300}), 1u);
  ASSERT_EQ(Run("shake", {1, 4, 900, 3}), 1u);
  ASSERT_EQ(Run("flush", {9, 9, 9, 100}), 1u);
  // The mask is 29 and the records follow in the order of its bits: shake, snow, sakura, raster,
  // although they were started in another order. The snow's count of 300 is saved as 255 and its
  // wind of 600 as 512.
  EXPECT_EQ(Block(), std::vector<u32>({1 | 4 | 8 | 16, 1, 4, 900, 3, flake, 0, 255, 512, flake, 0, 7,
                                       static_cast<u32>(-20), 2, 30, 40, 50}))
      << "the flash is left out; counts and winds as clamped";
  ASSERT_EQ(Run("effect_stop", {4 | 16, 100}), 1u);
  // Removing 4 and 16 from 29 leaves 9, so only the shake and sakura records remain.
  EXPECT_EQ(Block(), std::vector<u32>({1 | 8, 1, 4, 900, 3, flake, 0, 7, static_cast<u32>(-20)}))
      << "stopping effects are not saved";
}

TEST_F(ScreenEffectsSaveTest, TheLoadStartsTheEffectsAgain) {
  Pictures({0});
  const u32 flake = Str(1, "flake");
  Png("flake", 4, 4, 0xFFFFFFFFu);
  ASSERT_EQ(Run("shake", {0, 6, 400, 0}), 1u);
  ASSERT_EQ(Run("snow", {flake, 0, 5, 30}), 1u);
  ASSERT_EQ(Run("raster", {1, 100, 200, 0}), 1u);
  ASSERT_EQ(Run("flush", {0, 0, 0, 100}), 1u);
  const std::vector<u32> words = Block();
  // Counted while the flash is still up, which is why the total after the load is one lower.
  const u32 base = LiveSprites();
  AdvEffectReset(*ctx);
  // Starts the stack from empty, so the point found after the load can only be the one the load
  // pushed.
  ctx->run.pointCount = 0;
  ASSERT_EQ(E().running, 0u);
  // A script position unlike the saved one, to show that the new point is taken from where the
  // script stands at the load.
  ctx->run.pc = kScriptBase + 8;
  // The reader is given only the words written, not the whole buffer, so reading past the block
  // would fail instead of finding zeros.
  adv::ByteReader in({buffer.data(), words.size() * 4});
  AdvEffectLoad(*ctx, in);
  EXPECT_EQ(E().running, kEffectShake | kEffectSnow | kEffectRaster) << "no flash";
  EXPECT_EQ(E().snow.args.count, 30);
  EXPECT_EQ(E().shake.duration, 400u) << "a finite shake starts anew with its full time";
  EXPECT_EQ(ctx->run.pointCount, 1u) << "and holds the loaded script again";
  EXPECT_EQ(ctx->run.points[0], kScriptBase + 8);
  EXPECT_EQ(QelGetFxEffectState(nullptr, kQelFxSelectScreen), 1u);
  EXPECT_EQ(LiveSprites(), base - 1) << "the particles again, without the flash";
}

TEST_F(ScreenEffectsSaveTest, CorruptBlocksAreRefused) {
  // The last entry names snow and sakura in its mask but has the four words of one record only.
  const std::vector<std::vector<u32>> bad = {
      {},               // no mask
      {2, 0, 0, 0, 0},  // the flash is never saved
      {0x20},           // an unknown bit
      {1, 0, 0, 0},     // a record cut short
      {4 | 8, 1, 2, 3, 4},
  };
  for (const std::vector<u32>& words : bad) {
    std::vector<u8> bytes(words.size() * 4);
    // An empty vector may give a null data pointer, which memcpy must not be passed even for 0
    // bytes.
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    adv::ByteReader check(bytes);
    EXPECT_FALSE(AdvEffectBlockValidate(check)) << words.size();
    // Cleared in each pass, so that the load error found below comes from this block and not an
    // earlier one.
    qel::LogClear();
    // A second reader, because the check has already moved the first one forward.
    adv::ByteReader in(bytes);
    AdvEffectLoad(*ctx, in);
    EXPECT_TRUE(HasLine(0, "load error"));
    EXPECT_EQ(E().running, 0u) << "nothing started";
  }
  // The mask 1 and the four words of a shake make 5 words, or 20 bytes. The 9 after them belongs
  // to whatever follows the block and must be left unread.
  const std::vector<u32> good = {1, 0, 2, 100, 0, 9};
  std::vector<u8> bytes(good.size() * 4);
  std::memcpy(bytes.data(), good.data(), bytes.size());
  adv::ByteReader check(bytes);
  EXPECT_TRUE(AdvEffectBlockValidate(check));
  EXPECT_EQ(check.pos(), 20u) << "the walk stops at the block's end";
}

}  // namespace
