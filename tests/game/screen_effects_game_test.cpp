// Screen and layer raster effects in whole games on the headless frame loop:
// how long each holds the script, what a click does, and how the sprites
// come and go.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;

// The script's marks: user[1] is set right after the effect command, and the
// frame time when the command ran is kept in user[2] by the `before` hook.
struct EffectSeen {
  // Number the frame loop passes to the `after` hook, so each record shows the state once that
  // frame is over.
  u32 frame;
  u32 now;
  i32 mark;
  // user[2], which the layer wave script sets to 1 just before its stop command; in the other
  // tests nothing in the script writes it.
  i32 mark2;
  // Bit mask of the effects in progress: these tests look at bit 1 for the shake, 2 for the flash
  // and 4 for the snow.
  u32 running;
  u32 sprites;
};

class EffectsGameTest : public ::testing::Test {
 protected:
  // Plays `body` between a fixed opening and an idle loop, and returns one record per frame. The
  // mark comes straight after the body, so it stays 0 for as long as a command in the body holds
  // the script. The idle loop keeps frames coming until `frames` is reached, and wait5 stands
  // behind its jump so that the script enters it by gosub alone.
  std::vector<EffectSeen> Run(const std::string& body, int frames, const std::string& input = "") {
    advtest::WriteGame(box, GameFiles::Assemble("    text_init 24, 40, 560, 1000, 120, 40, 520, 0\n"
                                                "    sp_set @\"#FF336699\", 0, 0, 0\n"
                                                "    run 0, 0, 0\n" +
                                                body +
                                                "    mov r2, 1\n"
                                                "    mov user[r2], 1\n"
                                                "idle:\n"
                                                "    run 0, 0, 0\n"
                                                "    jmp idle\n" +
                                                advtest::WaitFramesRoutine("wait5", 5)));
    HeadlessGame game(box);
    game.inputScript = input;
    std::vector<EffectSeen> seen;
    game.after = [&](GameTaskData& t, u32 frame) {
      seen.push_back({frame, QeltimeGetTime(), t.ctx.memory.UserMemory[1], t.ctx.memory.UserMemory[2],
                      t.ctx.effects.running, qel::SpriteLiveCount()});
    };
    game.Run(frames);
    return seen;
  }
  // The first frame after which the mark is set, or null.
  static const EffectSeen* Marked(const std::vector<EffectSeen>& seen) {
    // The pointer goes into the caller's vector, so the vector must be a named one that outlives
    // it; passing the result of Run directly would leave it dangling.
    for (const EffectSeen& s : seen)
      if (s.mark == 1) return &s;
    return nullptr;
  }
  // The first frame after which `bit` runs.
  static const EffectSeen* Started(const std::vector<EffectSeen>& seen, u32 bit) {
    for (const EffectSeen& s : seen)
      if ((s.running & bit) != 0) return &s;
    return nullptr;
  }
  advtest::Sandbox box;
};

TEST_F(EffectsGameTest, AShakeHoldsTheScriptForItsTimeAndAClickEndsIt) {
  const std::vector<EffectSeen> held = Run("    shake 2, 8, 500, 0\n", 60);
  const EffectSeen* start = Started(held, 1);
  const EffectSeen* done = Marked(held);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(done, nullptr);
  EXPECT_GE(done->now - start->now, 500u) << "held for the shake's time";
  EXPECT_LE(done->now - start->now, 540u) << "and not much longer";
  EXPECT_EQ(done->running & 1, 0u);

  // The second Run writes its game into the same sandbox. The script is the same as before, so the
  // click is the one difference between the two timings.
  const std::vector<EffectSeen> clicked = Run("    shake 2, 8, 500, 0\n", 60, "8 click\n");
  const EffectSeen* early = Marked(clicked);
  ASSERT_NE(early, nullptr);
  EXPECT_LE(early->frame, 12u) << "a click ends the shake at once";
  EXPECT_LT(early->now - Started(clicked, 1)->now, 300u);
}

TEST_F(EffectsGameTest, TheScriptGoesOnTheFrameAfterAFlashEnds) {
  const std::vector<EffectSeen> seen = Run("    flush 255, 255, 255, 100\n", 40);
  const EffectSeen* start = Started(seen, 2);
  ASSERT_NE(start, nullptr);
  // The flash must not be running in the first record already, because the next line reads the
  // record before it.
  ASSERT_GT(start, seen.data());
  const u32 baseline = (start - 1)->sprites;  // the background layer's
  EXPECT_EQ(start->sprites, baseline + 1) << "the flash sprite";
  const EffectSeen* ended = nullptr;
  // The bit is also clear before the flash begins, so the search takes later frames only.
  for (const EffectSeen& s : seen)
    if (s.frame > start->frame && (s.running & 2) == 0) {
      ended = &s;
      break;
    }
  ASSERT_NE(ended, nullptr);
  EXPECT_GE(ended->now - start->now, 100u);
  EXPECT_EQ(ended->mark, 0) << "the frame the flash ends runs no script";
  EXPECT_EQ(ended->sprites, baseline);
  const EffectSeen* done = Marked(seen);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->frame, ended->frame + 1) << "the script goes on one frame later";
}

TEST_F(EffectsGameTest, SnowSpritesComeAndGoWithTheEffect) {
  box.writeGameFile("FLAKE.png", advtest::PngBytes(std::vector<u32>(64, 0xFFFFFFFFu), 8, 8));
  // The 4 given to effect_stop is the same bit that Started looks for. Two waits follow the stop,
  // so its 100 ms fade is over well before the last record is read.
  const std::vector<EffectSeen> seen =
      Run("    snow @\"FLAKE\", 0, 100, 50\n"
          "    gosub wait5\n"
          "    effect_stop 4, 100\n"
          "    gosub wait5\n"
          "    gosub wait5\n",
          40);
  const EffectSeen* start = Started(seen, 4);
  ASSERT_NE(start, nullptr);
  ASSERT_GT(start, seen.data());
  const u32 baseline = (start - 1)->sprites;
  // The whole set of 255 sprites is there in the first frame the snow runs; they are not added one
  // by one.
  EXPECT_EQ(start->sprites, baseline + 255);
  EXPECT_EQ(seen.back().running, 0u);
  EXPECT_EQ(seen.back().sprites, baseline) << "back to the baseline after effect_stop";
}

TEST_F(EffectsGameTest, ALayerWaveIsWaitedForUntilItsFadeEnds) {
  // fx_raster_start does not hold the script, so user[2] is set and the stop given in one go. The
  // first frame with mark2 set is therefore the moment the 300 ms fade begins, and the wait is
  // timed from there.
  const std::vector<EffectSeen> seen =
      Run("    fx_raster_start 0, 500, 1000, 0\n"
          "    mov r2, 2\n"
          "    mov user[r2], 1\n"
          "    fx_raster_stop 0, 300\n"
          "    fx_effect_wait 0\n",
          60);
  const EffectSeen* stop = nullptr;
  for (const EffectSeen& s : seen)
    if (stop == nullptr && s.mark2 == 1) stop = &s;
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->mark, 0) << "held at the wait";
  const EffectSeen* done = Marked(seen);
  ASSERT_NE(done, nullptr);
  EXPECT_GE(done->now - stop->now, 300u) << "the wait lasts the fade";
  EXPECT_LE(done->now - stop->now, 340u);
}

}  // namespace
