// Sound effects in a running game: the channel choice of se_play_ex, loaded
// channels, the wait, the skip rules, named and per-channel volumes, and
// sixteen channels at once.
#include <string>

#include "platform/qel/qel_input.h"
#include "sound/sound_effects.h"
#include "sound/voices.h"
#include "support/script_builder.h"
#include "se_fixture.h"

namespace {

using setest::Hook;
using setest::SeGameTest;

// Repeating the yield call is how the scripts below let frames pass: eight copies move the lines
// after them eight frames on.
std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// Counts one sound kind, the one used by plays whose type argument is 0. Sounds played with type 1
// or 2 are not in this number.
u32 LiveSe() { return static_cast<u32>(qel::SoundLiveHandles(kQelSoundSe0).size()); }

// ------------------------------------------------------------ channel choice

TEST_F(SeGameTest, FirstFreeChannelIsTakenForMinusOne) {
  // All four plays run in frame 2, so none of the loops can have ended. Channels 0 to 2 are taken
  // and the search from the bottom gives 3.
  Run("se_play_ex 0, @\"LOOP\", 1, 0, 0\n"
      "se_play_ex 1, @\"LOOP\", 1, 0, 0\n"
      "se_play_ex 2, @\"LOOP\", 1, 0, 0\n"
      "r1 = se_play_ex -1, @\"SE02\", 0, 0, 0\n",
      2);
  // Index 0 is an empty filler, frame 1 loads the game and frame 2 runs the script, so a run of
  // two frames leaves three entries.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(At(2).r[1], 3);
  EXPECT_NE(At(2).sound.se[3].handle, 0u);
  EXPECT_EQ(LoadsOf("SE02.wav"), 1);
  EXPECT_EQ(advtest::LogCount(10, "se_play_ex [3]ch  SE02, 0, 0, 0"), 1);
}

TEST_F(SeGameTest, AllSixteenBusyGivesChannelZeroAway) {
  u32 liveBefore = 0, liveAfter = 0, oldHandle = 0;
  // The hook runs between the sixteenth and the seventeenth play. It is the one moment when all
  // channels are busy and channel 0 still holds the sound about to be given away.
  Hook() = [&](GameContext& ctx) {
    liveBefore = LiveSe();
    oldHandle = ctx.sound.se[0].handle;
  };
  after = [&](GameContext&, u32 frame) {
    if (frame == 2) liveAfter = LiveSe();
  };
  Run(Repeat("se_play_ex -1, @\"LOOP\", 1, 0, 0\n", 16) +
          "call 0x00070001\n"
          "r1 = se_play_ex -1, @\"SE01\", 0, 0, 0\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(At(2).r[1], 0);
  EXPECT_EQ(liveBefore, 16u);
  EXPECT_EQ(liveAfter, 16u) << "channel 0's sound is released, not orphaned";
  ASSERT_NE(oldHandle, 0u);
  EXPECT_EQ(CallsOf("Release", oldHandle).size(), 1u);
  EXPECT_NE(At(2).sound.se[0].handle, oldHandle);
  // The old sound was a loop and the new one has flags 0. The record must take the new flags
  // whole, or the one-shot would be treated as a loop.
  EXPECT_EQ(At(2).sound.se[0].flags, 0u);
}

struct BusyCase {
  const char* command;  // se_play_ex or se_play_ch_ex, on loaded channel 4
  u32 logChannel;
};

// Both commands treat a loaded channel alike: they log it, release the old sound and play on the
// same channel. They differ in the log channel, 0 for se_play_ex and 10 for se_play_ch_ex, while
// the message names se_play_ex in both cases.
TEST_F(SeGameTest, LoadedChannelIsLoggedReleasedAndReused) {
  for (const BusyCase& c : {BusyCase{"se_play_ex 4, @\"SE02\", 0, 0, 0", 0},
                            BusyCase{"se_play_ch_ex 4, @\"SE02\", 0, 0, 0, 100, 0", 10}}) {
    SCOPED_TRACE(c.command);
    // Each case counts its log lines from zero, since both cases produce the same text.
    qel::LogClear();
    u32 loaded = 0, liveBefore = 0, liveAfter = 0;
    // The second log line is built from the name, voice and text on display, so these are filled
    // in before the play that reports them. The loaded handle is noted here as well, before it is
    // replaced.
    Hook() = [&](GameContext& ctx) {
      std::strcpy(ctx.text.name, "Who");
      std::strcpy(ctx.text.voiceName, "V001");
      std::strcpy(ctx.text.body, "Said this");
      loaded = ctx.sound.se[4].handle;
      liveBefore = LiveSe();
    };
    after = [&](GameContext&, u32 frame) {
      if (frame == 2) liveAfter = LiveSe();
    };
    Run(std::string("se_load @\"SE01\", 4, 0\ncall 0x00070001\nr1 = ") + c.command + "\n", 2);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(At(2).r[1], 4);
    EXPECT_EQ(advtest::LogCount(c.logChannel, "[4]ch 指定したチャンネルは現在使用不可です [se_play_ex]"), 1);
    EXPECT_EQ(advtest::LogCount(c.logChannel, "name=Who / voice=V001 / Said this"), 1);
    ASSERT_NE(loaded, 0u);
    EXPECT_EQ(CallsOf("Release", loaded).size(), 1u) << "the loaded sound is released before reuse";
    EXPECT_EQ(liveBefore, 1u);
    EXPECT_EQ(liveAfter, 1u);
    const SeChannel& ch = At(2).sound.se[4];
    EXPECT_NE(ch.handle, loaded);
    // A set bit would mark the channel as kept by se_load, and its sound would then stay after its
    // end instead of being released.
    EXPECT_EQ(ch.flags & kSoundFlagLoadedNotStarted, 0u);
  }
}

// The difference from a loaded channel is the message alone. A channel that is merely playing is
// released and reused without any line in the log.
TEST_F(SeGameTest, GivenChannelWithAnotherSoundIsReleasedSilently) {
  u32 old = 0;
  Hook() = [&](GameContext& ctx) { old = ctx.sound.se[6].handle; };
  Run("se_play_ex 6, @\"LOOP\", 1, 0, 0\ncall 0x00070001\nse_play_ex 6, @\"SE02\", 0, 0, 0\n", 2);
  ASSERT_NE(old, 0u);
  EXPECT_EQ(CallsOf("Release", old).size(), 1u);
  EXPECT_EQ(advtest::LogCount(0, "使用不可"), 0);
  EXPECT_EQ(At(2).sound.se[6].flags, 0u);
}

// ------------------------------------------------------------ loaded channels

TEST_F(SeGameTest, LoadedSoundPlaysTwiceAndSurvivesItsEnd) {
  // SE02 lasts 6 frames: played in frame 2 and again in frame 10.
  Run("se_load @\"SE02\", 3, 1\n"
      "se_play 3, 0, 0\n" +
          Repeat("call 0x00070000\n", 8) +
          "se_play 3, 0, 0\n" + Repeat("call 0x00070000\n", 10) +
          "mov r5, 1\n"
          "se_unload 3\n",
      24);
  ASSERT_GE(frames.size(), 23u);
  const u32 h = At(2).sound.se[3].handle;
  ASSERT_NE(h, 0u);
  // The script plays in frames 2 and 10 and unloads in frame 20. The sound lasts 6 frames, so
  // frames 9 and 19 both lie after an end, where a channel that was not loaded would already have
  // been cleared.
  EXPECT_EQ(CallsOf("Play", h).size(), 2u);
  EXPECT_EQ(At(9).sound.se[3].handle, h) << "kept after the first play ended";
  EXPECT_EQ(At(19).sound.se[3].handle, h) << "kept after the second play ended";
  EXPECT_EQ(At(19).sound.se[3].flags, kSoundFlagLoadedNotStarted);
  const u32 unloadFrame = FrameOf("Release", h);
  ASSERT_NE(unloadFrame, 0u);
  // The script sets r5 in the line before se_unload. Finding 1 in the frame of the Release ties
  // that release to the command and not to the housekeeping at the end of a play.
  EXPECT_EQ(At(unloadFrame).r[5], 1) << "released by se_unload only";
  EXPECT_EQ(At(unloadFrame).sound.se[3].handle, 0u);
  EXPECT_EQ(At(unloadFrame).sound.se[3].fileValue, 0u);
}

// The handle of the first load is read by the hook between the two loads, since the record holds
// the second one by the end of the frame. One live sound at the end shows that the first did not
// stay behind.
TEST_F(SeGameTest, LoadOverALoadedChannelReleasesTheOldSound) {
  u32 first = 0, live = 0;
  Hook() = [&](GameContext& ctx) { first = ctx.sound.se[2].handle; };
  after = [&](GameContext&, u32 frame) {
    if (frame == 2) live = LiveSe();
  };
  Run("se_load @\"SE01\", 2, 0\ncall 0x00070001\nse_load @\"SE02\", 2, 0\n", 2);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(CallsOf("Release", first).size(), 1u);
  EXPECT_EQ(live, 1u);
  EXPECT_EQ(advtest::LogCount(10, "se_load  SE02, 2, 0"), 1);
}

TEST_F(SeGameTest, StopKeepsLoadedChannelsAndReleasesOthers) {
  // Channel 3 is loaded and then played as a loop, channel 5 is a plain looping play with its own
  // volume. After the yield, se_stop -1 reaches both in frame 3: the first is stopped and kept,
  // the second released.
  Run("se_load @\"SE01\", 3, 0\n"
      "se_play 3, 1, 0\n"
      "se_play_ex 5, @\"LOOP\", 1, 0, 0\n"
      "se_set_ch_volume 5, 40, 0\n"
      "call 0x00070000\n"
      "se_stop -1, 0\n",
      4);
  const u32 loaded = At(2).sound.se[3].handle;
  const u32 other = At(2).sound.se[5].handle;
  ASSERT_NE(loaded, 0u);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(CallsOf("Stop", loaded).size(), 1u);
  EXPECT_EQ(At(3).sound.se[3].handle, loaded);
  EXPECT_EQ(At(3).sound.se[3].flags, kSoundFlagLoadedNotStarted) << "loop bit cleared, loaded bit kept";
  EXPECT_EQ(CallsOf("Release", other).size(), 1u);
  EXPECT_EQ(At(3).sound.se[5].handle, 0u);
  // The channel volume set by the script goes with the sound. If it stayed, the next sound on
  // channel 5 would start at 40 percent.
  EXPECT_EQ(At(3).sound.seSetting[5].flags, 0u);
}

TEST_F(SeGameTest, StopWithTimeFadesAndTheHousekeepingReleases) {
  // The stop comes in frame 3 and 100 ms are 6 frames, so the fade ends near frame 9 and frame 13
  // is past it. The sound loops, so it would not have ended without the stop.
  Run("se_play_ex 5, @\"LOOP\", 1, 0, 0\ncall 0x00070000\nse_stop 5, 100\n", 14);
  const u32 h = At(2).sound.se[5].handle;
  ASSERT_NE(h, 0u);
  const auto fades = CallsOf("StopFade", h);
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].a, 100);
  EXPECT_EQ(At(3).sound.se[5].handle, h) << "kept while it fades";
  EXPECT_EQ(At(13).sound.se[5].handle, 0u) << "released once the fade is over";
  EXPECT_EQ(CallsOf("Release", h).size(), 1u);
}

// ------------------------------------------------------------ the wait

TEST_F(SeGameTest, WaitHoldsTheScriptUntilAClickFadesTheSound) {
  // The flag chooses whether the press or the release of the button ends the wait. The same click
  // therefore acts in frame 5 in one case and in frame 6 in the other.
  struct Case {
    u32 clickOnRelease;
    u32 stopFrame;  // the click goes down in frame 5, up in frame 6
  };
  for (const Case& c : {Case{0, 5}, Case{1, 6}}) {
    SCOPED_TRACE(c.clickOnRelease);
    before = [&](GameContext& ctx, u32 frame) {
      if (frame == 2) ctx.buttons.clickOnRelease = c.clickOnRelease;
    };
    // Flags 2 is the wait bit. The line after it sets r9, so r9 shows whether the script got past
    // the play. The sound lasts 30 frames, longer than the run, so the click and not the sound's
    // end must be what frees the script.
    Run("r1 = se_play_ex -1, @\"SE01\", 2, 0, 0\nmov r9, 1\n", 10, "4 click\n");
    ASSERT_GE(frames.size(), 10u);
    const u32 h = At(2).sound.se[0].handle;
    ASSERT_NE(h, 0u);
    for (u32 f = 2; f < c.stopFrame; ++f) {
      SCOPED_TRACE(f);
      EXPECT_EQ(At(f).r[9], 0) << "held";
      EXPECT_EQ(At(f).invalidTime, 0xFFFFFFFFu);
      // The field holds the channel number plus 1, because 0 stands for no wait. Channel 0
      // therefore reads as 1.
      EXPECT_EQ(At(f).sound.seWaitChannel, 1);
    }
    EXPECT_EQ(FrameOf("StopFade", h), c.stopFrame);
    const auto fades = CallsOf("StopFade", h);
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].a, 1000);
    EXPECT_EQ(At(c.stopFrame).invalidTime, 0u);
    EXPECT_EQ(At(c.stopFrame).sound.seWaitChannel, 0);
    // The wait is cleared in the frame of the click, but the script goes on in the frame after it.
    // The held command is entered again each frame, so it must neither pop its arguments again nor
    // load the sound again.
    EXPECT_EQ(At(c.stopFrame + 1).r[9], 1) << "the command completed";
    EXPECT_EQ(At(c.stopFrame + 1).r[1], 0);
    EXPECT_EQ(At(c.stopFrame + 1).stackCount, 0u) << "no argument popped twice or left behind";
    EXPECT_EQ(Loads().size(), 1u) << "the re-run loads nothing";
  }
}

TEST_F(SeGameTest, WaitEndsTheFrameAfterTheSoundEnds) {
  Run("se_play_ex 2, @\"SE02\", 2, 0, 0\nmov r9, 1\n", 14);
  const u32 h = At(2).sound.se[2].handle;
  ASSERT_NE(h, 0u);
  // SE02 lasts 6 frames: the wait ends in the first frame that finds it
  // over, and the script goes on in the next.
  u32 done = 0;
  // Finds the first frame in which the script got past the play. The exact frame depends on when
  // the end is noticed, so the checks below count back from it.
  for (u32 f = 2; f < frames.size() && done == 0; ++f) {
    if (At(f).r[9] == 1) done = f;
  }
  // The sound starts in frame 2 and lasts 6 frames, so it is over by frame 8 at the earliest; two
  // more frames are allowed for noticing the end and for the script to resume.
  ASSERT_GE(done, 8u);
  EXPECT_LE(done, 10u);
  EXPECT_EQ(At(done - 2).invalidTime, 0xFFFFFFFFu);
  EXPECT_EQ(At(done - 1).invalidTime, 0u);
  EXPECT_EQ(At(done - 1).sound.seWaitChannel, 0);
  EXPECT_EQ(At(done - 1).sound.se[2].handle, 0u) << "released";
  // The fade belongs to a wait that is cut short by input. Here the sound ran out, so there is
  // nothing to fade.
  EXPECT_TRUE(CallsOf("StopFade", h).empty());
}

TEST_F(SeGameTest, WaitCommandHoldsOnAPlayingChannel) {
  // The play has no wait bit; se_wait adds the wait to a sound that is already playing. Input
  // frame 3 is frame 4 here, so frame 3 is still held and r9 is set in frame 5.
  Run("se_play_ex 7, @\"SE01\", 0, 0, 0\nse_wait 7\nmov r9, 1\n", 8, "3 press enter\n");
  ASSERT_GE(frames.size(), 6u);
  const u32 h = At(2).sound.se[7].handle;
  ASSERT_NE(h, 0u);
  EXPECT_EQ(At(3).r[9], 0);
  // Channel 7 plus 1, as 0 means that no wait is on.
  EXPECT_EQ(At(3).sound.seWaitChannel, 8);
  EXPECT_EQ(FrameOf("StopFade", h), 4u) << "Return ends the wait";
  EXPECT_EQ(At(5).r[9], 1);
  EXPECT_EQ(At(5).stackCount, 0u);
}

// ------------------------------------------------------------ skipping

TEST_F(SeGameTest, SkippingLoadsNoOneShotButLoopsAndForcedSounds) {
  struct Case {
    const char* what;
    std::function<void(GameContext&)> set;
    const char* input;
  };
  // The first case sets the game's own flag just before the script runs. The second holds the key
  // down from the first frame and leaves the flag alone, so both ways of skipping are tried.
  const Case cases[] = {
      {"skip mode", [](GameContext& ctx) { ctx.flags.skipMode = 1; }, ""},
      {"skip key", [](GameContext&) {}, "0 down ctrl\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qel::LogClear();
    before = [&](GameContext& ctx, u32 frame) {
      if (frame == 2) c.set(ctx);
    };
    // The flags decide: 0 is a plain one-shot and is dropped, 1 loops and must be there when
    // skipping ends, and 8 forces the play in spite of the skip.
    Run("r1 = se_play_ex -1, @\"SE02\", 0, 0, 0\n"
        "r2 = se_play_ex -1, @\"LOOP\", 1, 0, 0\n"
        "r3 = se_play_ex -1, @\"SE01\", 8, 0, 0\n",
        2, c.input);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(LoadsOf("SE02.wav"), 0) << "a one-shot is never opened";
    EXPECT_EQ(advtest::LogCount(10, "SE02"), 0) << "no trace line";
    EXPECT_EQ(At(2).r[1], 0);
    EXPECT_EQ(LoadsOf("LOOP.wav"), 1);
    EXPECT_EQ(LoadsOf("SE01.wav"), 1);
    EXPECT_EQ(At(2).r[2], 0) << "the skipped one-shot left channel 0 free";
    // The loop took channel 0 and is still there, so the forced sound gets the next one.
    EXPECT_EQ(At(2).r[3], 1);
  }
}

TEST_F(SeGameTest, PlayDuringAFastForwardArmsNoWait) {
  // One hook serves both calls: the first finds 0 and switches the scene skip on, the second
  // switches it off, all inside frame 2.
  Hook() = [](GameContext& ctx) { ctx.flags.sceneSkip = ctx.flags.sceneSkip == 0 ? 1 : 0; };
  Run("se_load @\"LOOP\", 3, 0\n"
      "call 0x00070001\n"  // scene skip on
      "se_play 3, 3, 0\n"  // loop and wait
      "call 0x00070001\n"  // scene skip off
      "r1 = se_play_ex 5, @\"SE02\", 0, 0, 0\n"
      "mov r9, 1\n",
      3);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(At(2).sound.seWaitChannel, 0);
  EXPECT_NE(At(2).invalidTime, 0xFFFFFFFFu);
  // Flags 3 asks for a loop and a wait. Had the wait been armed, the script would have been held
  // at a sound with no end of its own, and r9 would still be 0 in this frame.
  EXPECT_EQ(At(2).r[9], 1) << "the next SE command ran";
  EXPECT_EQ(At(2).r[1], 5);
  EXPECT_EQ(LoadsOf("SE02.wav"), 1);
  EXPECT_EQ(At(2).stackCount, 0u);
}

// ------------------------------------------------------------ volumes

TEST_F(SeGameTest, NamedVolumesLastMatchWinsElseChannelSetting) {
  // The fixture writes SE01, SE02 and LOOP; these three names are needed for the matching and must
  // exist before the run begins.
  Sound("SE_AB1", 100);
  Sound("SE_A01", 100);
  Sound("SE_B01", 100);
  i32 caseFolded = 0, caseExact = 0;
  after = [&](GameContext& ctx, u32 frame) {
    if (frame != 2) return;
    // Names are compared as given: a lower-case name is not SE_A's.
    const u32 h = ctx.sound.se[3].handle;
    // Channel 3 has no setting and no matching entry, so its sound starts at the full 10000. The
    // lower-case name must leave that value alone, and the exact name then brings it to 80 x 100 =
    // 8000.
    AdvSeApplyVolume(ctx.sound, h, "se_a01");
    caseFolded = QelSoundGetVolumeChannel(h);
    AdvSeApplyVolume(ctx.sound, h, "SE_A01");
    caseExact = QelSoundGetVolumeChannel(h);
  };
  Run("set_se_info 0, @\"SE_A\", 80, 0\n"
      "set_se_info 1, @\"SE_AB\", 30, 1\n"
      "se_set_ch_volume 2, 55, 0\n"
      "se_play_ex 0, @\"SE_AB1\", 1, 0, 0\n"
      "se_play_ex 1, @\"SE_A01\", 1, 0, 0\n"
      "se_play_ex 2, @\"SE_B01\", 1, 0, 0\n"
      "se_play_ex 3, @\"SE_B01\", 1, 0, 0\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  const SoundState& s = At(2).sound;
  // Takes the last volume sent to a channel's sound, since later calls override earlier ones. The
  // value -1 means that no call was made, which differs from a volume of 0.
  const auto volumeOf = [&](u32 ch) {
    const auto sets = CallsOf("SetVolumeChannel", s.se[ch].handle);
    return sets.empty() ? -1 : sets.back().a;
  };
  EXPECT_EQ(volumeOf(0), 3000) << "SE_AB is the last match";
  // SE_A and SE_AB both match SE_AB1, and each match is applied as it is found: first 8000, then
  // 3000. The entry with the higher index wins because it comes last.
  EXPECT_EQ(CallsOf("SetVolumeChannel", s.se[0].handle).size(), 2u) << "both entries match, in order";
  EXPECT_EQ(volumeOf(1), 8000) << "an entry's enable does not take part";
  EXPECT_EQ(volumeOf(2), 5500) << "no match: the channel's own volume";
  EXPECT_EQ(volumeOf(3), -1) << "no match and no setting: untouched";
  EXPECT_EQ(caseFolded, 10000);
  EXPECT_EQ(caseExact, 8000);
}

TEST_F(SeGameTest, PlayChExSetsTheChannelsVolumeAndRate) {
  Run("r1 = se_play_ch_ex 9, @\"SE01\", 1, 0, 2, 40, 22050\n"
      "r2 = se_get_ch_freq 9\n"
      "se_set_ch_volume 9, 70, 1\n"
      "se_set_freq 9, -5, 1\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  const SoundState& s = At(2).sound;
  const u32 h = s.se[9].handle;
  ASSERT_NE(h, 0u);
  const auto volumes = CallsOf("SetVolumeChannel", h);
  // The play and se_set_ch_volume each send the volume, while se_set_freq sends the rate alone.
  // That is why there are two volume calls and three rate calls.
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].a, 4000);
  EXPECT_EQ(volumes[1].a, 7000);
  const auto rates = CallsOf("SetFreq", h);
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[0].a, 22050);
  EXPECT_EQ(rates[1].a, 22050) << "se_set_ch_volume applies the whole setting";
  EXPECT_EQ(rates[2].a, 0) << "a negative rate is the file's own";
  EXPECT_EQ(At(2).r[2], 22050);
  EXPECT_EQ(s.seSetting[9].flags, 1u);
  // The -5 is stored as 0 too and not just passed on as 0, so applying the setting again later
  // still means the file's own rate.
  EXPECT_EQ(s.seSetting[9].frequency, 0);
  ASSERT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Loads()[0].a, kQelSoundSe2) << "type 2";
  EXPECT_EQ(advtest::LogCount(10, "se_play_ch_ex [9]ch  SE01, 1, 0, 2, 40, 22050"), 1);
}

TEST_F(SeGameTest, KindVolumesAndMute) {
  Run("se_set_volume 30, 1\n"
      "r1 = se_get_volume 1\n"
      "se_mute 1, 1\n"
      "se_mute 0, 2\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  const SoundState& s = At(2).sound;
  EXPECT_EQ(s.volumes.volume[kSoundSe1], 3000);
  EXPECT_EQ(At(2).r[1], 30);
  // The stored field is the opposite of the command's argument: se_mute 1 stores 0 and se_mute 0
  // stores 1. The volume itself stays at 3000 during a mute, so it can come back unchanged.
  EXPECT_EQ(s.volumes.enable[kSoundSe1], 0);
  EXPECT_EQ(s.volumes.enable[kSoundSe2], 1);
  const auto sets = CallsOf("SetVolume");
  ASSERT_GE(sets.size(), 3u);
  // The script makes three calls, and they are found by counting back from the end because volume
  // calls made at start-up may stand before them in the log.
  const qel::SoundCall& set = sets[sets.size() - 3];
  EXPECT_EQ(set.a, 3000);
  EXPECT_EQ(set.b, kQelSoundSe1);
  EXPECT_EQ(sets[sets.size() - 2].a, 0) << "muted: volume x 0";
  EXPECT_EQ(sets.back().b, kQelSoundSe2);
  EXPECT_EQ(advtest::LogCount(10, "se_set_volume 3000"), 1);
}

TEST_F(SeGameTest, NamedEntryCommands) {
  // Entry 2 goes through its whole life: unused, which reads as -1; given a volume of 45;
  // disabled; then released by the file value 0x0FFFFFFF. The 77 in r4 shows that the last read
  // writes nothing at all, not even an error value.
  Run("r1 = is_se_enable 2\n"
      "set_se_ex_volume 2, 45\n"
      "r2 = get_se_ex_volume 2\n"
      "se_enable 2, 0\n"
      "r3 = is_se_enable 2\n"
      "set_se_info 2, 0x0FFFFFFF, 0, 0\n"
      "mov r4, 77\n"
      "r4 = get_se_ex_volume 2\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(At(2).r[1], -1);
  EXPECT_EQ(At(2).r[2], 45);
  EXPECT_EQ(At(2).r[3], 0);
  EXPECT_EQ(At(2).r[4], 77) << "an unused entry gives no result";
  EXPECT_EQ(advtest::LogCount(0, "initialize error : se_enable [2]"), 1);
  EXPECT_EQ(advtest::LogCount(0, "initialize error : _se_enable [2]"), 1);
  EXPECT_EQ(advtest::LogCount(10, "[0] is_se_enable  2, 0"), 1);
  EXPECT_EQ(advtest::LogCount(10, "set_se_info  relase"), 1);
  EXPECT_EQ(At(2).sound.seNamed[2].used, 0u);
}

// ------------------------------------------------------------ pan

TEST_F(SeGameTest, PendingPanIsTakenByTheNextPlayThatAsksForIt) {
  i32 right = 0;
  Hook() = [&](GameContext& ctx) {
    ctx.sound.autoPanRange = 6000;
    // The expected pan is worked out with the game's own function after the range is set, so the
    // test does not depend on the formula. The hook has to run before se_set_pan, which uses the
    // same range.
    right = AdvPanFromStep(ctx.sound, 20);
  };
  Run("call 0x00070001\n"
      "se_set_pan 20\n"
      "se_play_ex 1, @\"LOOP\", 1, 0, 0\n"     // no pan bit: the pan waits
      "se_play_ex 2, @\"LOOP\", 0x21, 0, 0\n"  // takes it
      "se_play_ex 3, @\"LOOP\", 0x21, 0, 0\n"  // nothing left: 0
      "se_load @\"SE01\", 4, 0\n"
      "se_set_pan 20\n"
      "se_play 4, 0x20, 0\n",
      2);
  ASSERT_EQ(frames.size(), 3u);
  // With a pan of 0 the test could not tell a pan that was taken from one that was already used
  // up.
  ASSERT_NE(right, 0);
  const SoundState& s = At(2).sound;
  EXPECT_TRUE(CallsOf("SetPanChannel", s.se[1].handle).empty());
  const auto pans = CallsOf("SetPanChannel", s.se[2].handle);
  ASSERT_EQ(pans.size(), 1u);
  EXPECT_EQ(pans[0].a, right);
  EXPECT_EQ(s.se[2].pan, right);
  // Flag 0x20 makes a play set the pan even when none is pending, so the third sound gets an
  // explicit 0. The second play took the value and cleared it.
  EXPECT_EQ(CallsOf("SetPanChannel", s.se[3].handle).at(0).a, 0);
  EXPECT_EQ(s.se[4].pan, right);
  EXPECT_EQ(CallsOf("SetPanChannel", s.se[4].handle).at(0).a, right);
  // The second se_set_pan was taken by se_play on the loaded channel 4, so nothing is pending at
  // the end and the next play with the bit would get 0.
  EXPECT_EQ(s.sePendingPan, 0);
  EXPECT_EQ(advtest::LogCount(10, "se_set_pan  " + std::to_string(right)), 2);
}

// ------------------------------------------------------------ action kind 9

TEST_F(SeGameTest, ActionKind9PlaysAPreparedChannel) {
  struct Result {
    u32 flags;
    std::vector<qel::SoundCall> plays;
  };
  Result fade{}, plain{}, skipped{}, skippedLoop{};
  Hook() = [&](GameContext& ctx) {
    // Clearing the log before the call makes each result hold that call's plays alone. Other calls
    // are left out, and the flags are read from the record right after it.
    const auto play = [&](i32 ch, u32 loop, u32 ms, Result& out) {
      qel::SoundCallLogClear();
      AdvSeActionPlay(ctx, ch, loop, ms);
      for (const qel::SoundCall& c : qel::SoundCallLog()) {
        if (c.fn == "Play" || c.fn == "PlayFade") out.plays.push_back(c);
      }
      // The channel is checked before it is used as an index, so the helper may also be given a
      // number outside the sixteen records.
      out.flags = ch >= 0 && ch < 16 ? ctx.sound.se[ch].flags : 0;
    };
    play(1, 1, 500, fade);
    play(2, 0, 0, plain);
    AdvSeActionPlay(ctx, 16, 1, 0);  // outside the channels: nothing
    AdvSeActionPlay(ctx, -1, 1, 0);
    ctx.flags.skipMode = 1;
    play(3, 0, 0, skipped);
    play(4, 1, 0, skippedLoop);
    ctx.flags.skipMode = 0;
  };
  Run("se_load @\"SE01\", 1, 0\n"
      "se_load @\"SE01\", 2, 0\n"
      "se_load @\"SE01\", 3, 0\n"
      "se_load @\"SE01\", 4, 0\n"
      "call 0x00070001\n",
      2);
  ASSERT_EQ(fade.plays.size(), 1u);
  EXPECT_EQ(fade.plays[0].fn, "PlayFade");
  EXPECT_EQ(fade.plays[0].a, 1);
  EXPECT_EQ(fade.plays[0].b, 500);
  // The loaded bit stays through the play, so the channel can be played again. To it come 1 for
  // the loop and 4 for the fade-in, which is 5.
  EXPECT_EQ(fade.flags, kSoundFlagLoadedNotStarted | 0x5u);
  ASSERT_EQ(plain.plays.size(), 1u);
  EXPECT_EQ(plain.plays[0].fn, "Play");
  EXPECT_EQ(plain.flags, kSoundFlagLoadedNotStarted);
  EXPECT_TRUE(skipped.plays.empty()) << "a one-shot is not played while skipping";
  EXPECT_EQ(skipped.flags, kSoundFlagLoadedNotStarted);
  ASSERT_EQ(skippedLoop.plays.size(), 1u);
  EXPECT_EQ(skippedLoop.flags, kSoundFlagLoadedNotStarted | kSoundFlagLoop);
}

// ------------------------------------------------------------ sixteen channels

TEST_F(SeGameTest, SixteenChannelsPlayAndStop) {
  std::vector<u32> live;
  std::vector<bool> playing;
  after = [&](GameContext&, u32 frame) {
    if (frame != 2) return;
    live = qel::SoundLiveHandles(kQelSoundSe1);
    // Whether a sound plays has to be asked during the frame: se_stop releases all of them in
    // frame 3, and the handles are of no use after that.
    for (u32 h : live) playing.push_back(QelSoundPlayIs(h) != 0);
  };
  Run(Repeat("se_play_ex -1, @\"LOOP\", 1, 0, 1\n", 16) + "call 0x00070000\nse_stop -1, 0\n", 4);
  ASSERT_GE(frames.size(), 4u);
  // Guards the loop below, which reads live and playing by channel number and would run past their
  // ends if a sound were missing.
  ASSERT_EQ(live.size(), 16u);
  for (u32 i = 0; i < kSeChannels; ++i) {
    SCOPED_TRACE(i);
    const u32 h = At(2).sound.se[i].handle;
    // The handles come in the order in which the sounds were made, and each play on -1 took the
    // next free channel, so entry i belongs to channel i.
    EXPECT_EQ(h, live[i]);
    EXPECT_TRUE(playing[i]);
    EXPECT_EQ(CallsOf("Play", h).size(), 1u);
    EXPECT_EQ(CallsOf("Release", h).size(), 1u);
    EXPECT_EQ(At(3).sound.se[i].handle, 0u);
  }
  EXPECT_EQ(At(2).sound.se[15].flags, kSoundFlagLoop);
}

}  // namespace
