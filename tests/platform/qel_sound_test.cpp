// Sound: handles and their state machine, the mix on the headless clock
// (sample-exact ends, loops, fades, volumes, pan and rate), reserved handles,
// BGM labels, clamps, bad files and the call log.
#include <atomic>
#include <thread>

#include "platform/backend/backend.h"
#include "qel_sound_fixture.h"

namespace {

using namespace qelsoundtest;

// --- State machine ---

TEST_F(QelSoundTest, PlayPauseStopSequencesGiveTheirStates) {
  // Each case below is a short script of these steps. Mix1000 renders 1000 frames, which outlasts
  // the 10 ms ramps used by Pause, Resume and StopFade (480 frames at 48 kHz).
  enum Op { Play, PlayFade, Pause, Resume, StopFade, Stop, Mix1000 };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    // The expected results are kept apart because they answer different questions: playIs is 0
    // only in the stopped state, so a paused sound and one fading towards its stop still count as
    // playing.
    u32 state;
    u32 playIs;
  };
  const Case cases[] = {
      {"loaded", {}, kQelSoundStopped, 0},
      {"played", {Play}, kQelSoundPlaying, 1},
      {"fading in", {PlayFade}, kQelSoundPlaying, 1},
      {"paused", {Play, Pause}, kQelSoundPaused, 1},
      {"paused, ramp over", {Play, Pause, Mix1000}, kQelSoundPaused, 1},
      {"resumed", {Play, Pause, Mix1000, Resume}, kQelSoundPlaying, 1},
      {"stop fading", {Play, StopFade}, kQelSoundStopping, 1},
      {"stop fade over", {Play, StopFade, Mix1000}, kQelSoundStopped, 0},
      {"stopped", {Play, Stop}, kQelSoundStopped, 0},
      {"paused then stopped", {Play, Pause, Stop}, kQelSoundStopped, 0},
      {"played again after a stop", {Play, Stop, Play}, kQelSoundPlaying, 1},
      {"pause of a stopped sound", {Pause}, kQelSoundStopped, 0},
      {"resume of a playing sound", {Play, Resume}, kQelSoundPlaying, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh handle, so no state leaks from one script to the next. One second of
    // looped sound cannot run out during the single Mix1000 a script may hold.
    u32 h = Load("se/loop.wav", advtest::WavBytes({.ms = 1000}));
    ASSERT_NE(h, 0u);
    for (Op op : c.ops) {
      switch (op) {
        case Play: QelSoundPlay(h, 1); break;
        // A 500 ms fade-in is 24000 frames and this script mixes none of them, so the state has to
        // be playing from the call itself, not from the end of the fade.
        case PlayFade: QelSoundPlayFade(h, 1, 500); break;
        case Pause: QelSoundPause(h, 1, 10); break;
        case Resume: QelSoundPause(h, 0, 10); break;
        // The sound stays in the stopping state until the mix has rendered the ramp; without a
        // Mix1000 after it, the script ends with the fade still pending.
        case StopFade: QelSoundStopFade(h, 10); break;
        case Stop: QelSoundStop(h); break;
        case Mix1000: Mix(1000); break;
      }
    }
    EXPECT_EQ(QelSoundGetState(h), c.state);
    EXPECT_EQ(QelSoundPlayIs(h), c.playIs);
    QelSoundRelease(h);
  }
}

TEST_F(QelSoundTest, PausedSoundHoldsItsPositionAndResumesThere) {
  // Each sample of the ramp holds its own frame number, so FrameOf turns an output sample back
  // into the source position it came from.
  u32 h = Load("se/ramp.wav", RampWav(20000));
  QelSoundPlay(h, 0);
  Mix(1000);
  // A ramp of 0 ms takes effect at once, so even the first of the next 3000 frames must be silent
  // and the position must stay at exactly 1000.
  QelSoundPause(h, 1, 0);
  auto silent = Mix(3000);
  EXPECT_EQ(Peak(silent, 0), 0.0f);
  EXPECT_EQ(Probe(h).position, 1000u);
  QelSoundPause(h, 0, 0);
  auto out = Mix(2);
  // The output is interleaved stereo: out[0] and out[2] are the left samples of two successive
  // frames. Frame 1000 was not yet played before the pause, so it comes first after it.
  EXPECT_EQ(FrameOf(out[0]), 1000);
  EXPECT_EQ(FrameOf(out[2]), 1001);
}

// --- Timing of the mix ---

TEST_F(QelSoundTest, HundredMsWavEndsAfterExactly4800Frames) {
  u32 h = Load("se/short.wav", advtest::WavBytes({.ms = 100}));
  QelSoundPlay(h, 0);
  // 100 ms is 4800 frames. Stopping one short and then mixing a single frame pins the end to the
  // call that renders the last sample, neither a frame early nor on the next mix call.
  Mix(4799);
  EXPECT_EQ(QelSoundPlayIs(h), 1u);
  Mix(1);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
  EXPECT_EQ(QelSoundGetState(h), kQelSoundStopped);
  EXPECT_EQ(Probe(h).position, 4800u);
  EXPECT_EQ(QelSoundGetChannelCount(kQelSoundSe1), 0u) << "an ended sound is no longer in use";
}

TEST_F(QelSoundTest, NativeRateSamplesComeOutUnchanged) {
  u32 h = Load("se/ramp.wav", RampWav(600));
  QelSoundPlay(h, 0);
  // The call asks for 100 frames more than the file has, which checks that a sound ending inside a
  // mix call leaves the rest of the buffer at zero.
  auto out = Mix(700);
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(FrameOf(out[2 * i]), i) << "frame " << i;
    ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "mono goes to both sides";
  }
  EXPECT_EQ(out[2 * 600], 0.0f) << "silence after the end";
}

TEST_F(QelSoundTest, LoopWrapsAtItsPointsSampleExactly) {
  // Loop 10 ms .. 20 ms of a 48 kHz ramp: frames 480 .. 959.
  const u32 params[4] = {1, 10, 20, 0};
  // The loop points are milliseconds: 10 x 48 = 480 and 20 x 48 = 960. The end is exclusive, so
  // frame 959 is the last one heard before the jump back to 480.
  u32 h = Load("bgm/loop.wav", RampWav(4800), kQelSoundBgm, params);
  QelSoundPlay(h, 1);
  // This covers the first pass from frame 0 (960 frames), one whole repeat of the loop (480) and
  // the start of a second repeat, so both the first wrap and a later one are seen.
  auto out = Mix(960 + 480 + 10);
  EXPECT_EQ(FrameOf(out[2 * 959]), 959);
  EXPECT_EQ(FrameOf(out[2 * 960]), 480) << "wraps to the loop start";
  EXPECT_EQ(FrameOf(out[2 * (960 + 479)]), 959);
  EXPECT_EQ(FrameOf(out[2 * (960 + 480)]), 480);
  EXPECT_EQ(QelSoundPlayIs(h), 1u);
}

TEST_F(QelSoundTest, LoopWithoutPointsWrapsTheWholeFile) {
  u32 h = Load("se/ramp.wav", RampWav(300));
  QelSoundPlay(h, 1);
  // 700 frames over a 300-frame file make two full passes and part of a third: output frame 650 is
  // 650 - 2 x 300 = source frame 50.
  auto out = Mix(700);
  EXPECT_EQ(FrameOf(out[2 * 299]), 299);
  EXPECT_EQ(FrameOf(out[2 * 300]), 0);
  EXPECT_EQ(FrameOf(out[2 * 650]), 50);
}

TEST_F(QelSoundTest, RateSetsHowLongTheSoundLasts) {
  struct Case {
    const char* name;
    u32 fileRate;
    i32 kind;
    // Zero keeps the file's own rate; another value is the rate at which the source frames are
    // consumed. The 4800 frames of a 48 kHz file read at 96 kHz last 4800 x 48 / 96 = 2400 output
    // frames.
    i32 freq;
    // The offset is a percentage added to normal speed and applies to voices only: 100 gives a
    // factor of 2, so 4800 / 2 = 2400 frames, and -50 gives 0.5, so 9600 frames.
    f32 voiceOffset;
    u64 frames;  // output frames a 100 ms file lasts
  };
  const Case cases[] = {
      {"24 kHz file keeps its length in time", 24000, kQelSoundSe1, 0, 0, 4800},
      {"48 kHz file played at 96 kHz", 48000, kQelSoundSe1, 96000, 0, 2400},
      {"48 kHz file played at 24 kHz", 48000, kQelSoundSe1, 24000, 0, 9600},
      {"voice at double speed", 48000, kQelSoundVoice, 0, 100, 2400},
      {"voice at half speed", 48000, kQelSoundVoice, 0, -50, 9600},
      {"voice speed does not touch SE", 48000, kQelSoundSe1, 0, 100, 4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u32 h = Load("se/rate.wav", advtest::WavBytes({.ms = 100, .rate = c.fileRate}), c.kind);
    ASSERT_NE(h, 0u);
    QelSoundSetFreq(h, c.freq);
    QelSetVoiceSpeed(c.voiceOffset);
    QelSoundPlay(h, 0);
    // The same check as for the native rate: the sound must still play one frame before its
    // computed end and be over on it, so a rounding drift in the resampler's position would show
    // up here.
    Mix(c.frames - 1);
    EXPECT_EQ(QelSoundPlayIs(h), 1u);
    Mix(1);
    EXPECT_EQ(QelSoundPlayIs(h), 0u);
    QelSoundRelease(h);
    // The speed is set without a handle, so it is put back separately from the release of the
    // sound.
    QelSetVoiceSpeed(0);
  }
}

TEST_F(QelSoundTest, HalfRateKeepsTheSourceFramesAndFillsBetweenThem) {
  // At 24 kHz each source frame spans two output frames, so 200 source frames fill exactly the 400
  // mixed below.
  u32 h = Load("se/ramp.wav", RampWav(200, 24000));
  QelSoundPlay(h, 0);
  auto out = Mix(400);
  // Frame i of the 24 kHz ramp holds i + 1: it comes out unchanged as output
  // frame 2i, and the frame between two is their midpoint wherever the
  // filter sees only the ramp (not its ends).
  for (int i = 0; i < 200; ++i) ASSERT_FLOAT_EQ(out[2 * (2 * i)] * 32768, static_cast<float>(i + 1)) << i;
  // Twenty source frames are left out at each end, where the filter reaches past the ramp.
  // Elsewhere the neighbours i + 1 and i + 2 have the midpoint i + 1.5, and a small tolerance
  // allows for the filter's arithmetic.
  for (int i = 20; i < 180; ++i) ASSERT_NEAR(out[2 * (2 * i + 1)] * 32768, i + 1.5, 1e-3) << i;
}

// --- Fades and gain ---

TEST_F(QelSoundTest, FadeInRisesLinearlyOverMsTimes48Frames) {
  // A constant signal makes each output sample a direct reading of the gain at that frame: sample
  // = 0.5 x gain, as 16384 / 32768 = 0.5.
  u32 h = Load("se/dc.wav", DcWav(96000, 16384));  // 0.5
  QelSoundPlayFade(h, 0, 1000);
  EXPECT_FLOAT_EQ(Probe(h).gain, 0.0f);
  auto out = Mix(12000);
  // The probe gives the gain reached after the frames mixed so far: 12000 of the fade's 48000
  // frames is 0.25. Inside the block the gain moves on with each frame, so frame 6000 is at 6000 /
  // 48000 = 0.125.
  EXPECT_FLOAT_EQ(Probe(h).gain, 0.25f);
  EXPECT_NEAR(out[2 * 6000], 0.5f * 6000 / 48000, 1e-6);
  Mix(36000);
  EXPECT_FLOAT_EQ(Probe(h).gain, 1.0f);
  // The fade length is still reported once the fade is over; it records what was asked for, not
  // what remains.
  EXPECT_EQ(Probe(h).fadeInMs, 1000u);
}

TEST_F(QelSoundTest, StopFadeFallsFromThePresentLevelThenStops) {
  u32 h = Load("se/dc.wav", DcWav(96000, 16384));
  QelSoundPlay(h, 0);
  Mix(100);
  QelSoundStopFade(h, 100);  // 4800 frames
  EXPECT_EQ(Probe(h).fadeOutMs, 100u);
  auto out = Mix(2400);
  // At frame 1200 of the 4800-frame fade the gain is 1 - 1200 / 4800 = 0.75. The sound was at full
  // level when the fade began, so the ramp starts from 1.
  EXPECT_NEAR(out[2 * 1200], 0.5f * 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(Probe(h).gain, 0.5f);
  // 2400 + 2399 leaves one frame of the fade to render. The state must stay at stopping until that
  // frame is mixed and then become stopped, with most of the file still unplayed.
  Mix(2399);
  EXPECT_EQ(QelSoundGetState(h), kQelSoundStopping);
  Mix(1);
  EXPECT_EQ(QelSoundGetState(h), kQelSoundStopped);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
}

TEST_F(QelSoundTest, PauseAndResumeRampThenHoldThePosition) {
  u32 h = Load("se/dc.wav", DcWav(96000, 16384));
  QelSoundPlay(h, 0);
  Mix(1000);
  QelSoundPause(h, 1, 100);  // 4800 frames down
  EXPECT_EQ(Probe(h).fadeOutMs, 100u);
  // The block covers the ramp exactly. Halfway down, at frame 2400, the gain is 0.5 and the sample
  // 0.5 x 0.5 = 0.25.
  auto down = Mix(4800);
  EXPECT_NEAR(down[2 * 2400], 0.25f, 1e-6);
  EXPECT_EQ(Probe(h).position, 1000u + 4800) << "it moves on while it fades";
  // Twice the ramp's length is mixed here so that a position creeping on while paused could not go
  // unnoticed.
  Mix(9600);
  EXPECT_EQ(Probe(h).position, 1000u + 4800) << "then holds";
  EXPECT_EQ(Probe(h).gain, 0.0f);
  QelSoundPause(h, 0, 50);  // 2400 frames up
  auto up = Mix(2400);
  EXPECT_NEAR(up[2 * 1200], 0.25f, 1e-6);
  EXPECT_FLOAT_EQ(Probe(h).gain, 1.0f);
  // The sound is read on during the upward ramp too, so the 2400 frames of the resume are added to
  // the place where it was held.
  EXPECT_EQ(Probe(h).position, 1000u + 4800 + 2400);
}

// Volumes run from 0 to 10000, where 10000 is a factor of 1, and the three are multiplied. For
// 5000, 5000 and 8000 that is 0.5 x 0.5 x 0.8 = 0.2, and the half-scale tone then peaks at 0.1.
TEST_F(QelSoundTest, GainIsPrimaryTimesKindTimesChannel) {
  struct Case {
    i32 primary, kind, channel;
    float peak;  // of a tone at half scale
  };
  const Case cases[] = {
      {10000, 10000, 10000, 0.5f},
      {5000, 10000, 10000, 0.25f},
      {10000, 2500, 10000, 0.125f},
      {5000, 5000, 8000, 0.1f},
      {10000, 10000, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.primary) + " x " + std::to_string(c.kind) + " x " + std::to_string(c.channel));
    // At 1000 Hz a cycle takes 48 output frames, a multiple of four, so a sine that starts at zero
    // has a sample right on its crest and the measured peak can be compared closely with the
    // amplitude.
    u32 h = Load("se/tone.wav", advtest::WavBytes({.ms = 100, .hz = 1000, .amplitude = 0.5f}), kQelSoundSe0);
    QelSoundSetPrimaryVolume(c.primary);
    QelSoundSetVolume(c.kind, kQelSoundSe0);
    QelSoundSetVolume(1234, kQelSoundSe1);  // another kind's volume changes nothing
    QelSoundSetVolumeChannel(h, c.channel);
    QelSoundPlay(h, 0);
    // The block is as long as the file, so the sound has ended by the time it is probed, and an
    // ended sound reports a gain of 0 whatever its volumes are.
    auto out = Mix(4800);
    EXPECT_NEAR(Peak(out, 0), c.peak, 1e-4);
    EXPECT_NEAR(Peak(out, 1), c.peak, 1e-4);
    EXPECT_EQ(Probe(h).gain, 0.0f) << "ended";
    QelSoundRelease(h);
  }
}

// Panning lowers only the side it moves away from and leaves the other whole: -2500 gives the
// right side 1 - 0.25 = 0.75 and the left 1. Values past 10000 either way act like the limit.
TEST_F(QelSoundTest, PanIsALinearBalance) {
  struct Case {
    i32 pan;
    float left, right;
  };
  const Case cases[] = {
      {0, 1, 1}, {5000, 0.5f, 1}, {-2500, 1, 0.75f}, {10000, 0, 1}, {-10000, 1, 0}, {20000, 0, 1}, {-20000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    u32 h = Load("se/dc.wav", DcWav(4800, 16384));
    QelSoundSetPanChannel(h, c.pan);
    QelSoundPlay(h, 0);
    auto out = Mix(10);
    EXPECT_FLOAT_EQ(out[0], 0.5f * c.left);
    EXPECT_FLOAT_EQ(out[1], 0.5f * c.right);
    QelSoundRelease(h);
  }
}

TEST_F(QelSoundTest, MixIsClippedToFullScale) {
  // Each sound alone stays below full scale at 30000 / 32768, about 0.92. Their sum, about 1.83,
  // does not, so the limit has to be applied to the finished mix and not to each sound.
  u32 a = Load("se/a.wav", DcWav(4800, 30000));
  u32 b = Load("se/b.wav", DcWav(4800, 30000));
  QelSoundPlay(a, 0);
  QelSoundPlay(b, 0);
  auto out = Mix(4);
  EXPECT_EQ(out[0], 1.0f);
}

TEST_F(QelSoundTest, OutOfRangeValuesAreClamped) {
  u32 h = Load("se/tone.wav", advtest::WavBytes());
  struct VolumeCase {
    i32 in, out;
  };
  // Only the first element names its type: the element type of the list is deduced from it and the
  // plain braces after it convert to that. The same holds for the loops below.
  for (VolumeCase c : {VolumeCase{0x7FFFFFFF, 10000}, {-5, 0}, {10001, 10000}, {4321, 4321}}) {
    QelSoundSetVolumeChannel(h, c.in);
    EXPECT_EQ(QelSoundGetVolumeChannel(h), c.out) << c.in;
    QelSoundSetVolume(c.in, kQelSoundBgv);
    // No sound of this kind is loaded here. A kind's volume is kept on its own, apart from the
    // handles, and has the same 0 to 10000 range.
    EXPECT_EQ(qel::SoundKindVolume(kQelSoundBgv), c.out) << c.in;
    QelSoundSetPrimaryVolume(c.in);
    EXPECT_EQ(qel::SoundPrimaryVolume(), c.out) << c.in;
  }
  for (VolumeCase c : {VolumeCase{20000, 10000}, {-20000, -10000}, {-3, -3}}) {
    QelSoundSetPanChannel(h, c.in);
    EXPECT_EQ(Probe(h).pan, c.out) << c.in;
    // The same clamped pan must be seen by kind and label: item 3 is the pan, and the sound loaded
    // above is label 0 of its kind.
    EXPECT_EQ(QelSoundGetParamByType(kQelSoundSe1, 0, 3), c.out);
  }
  // Only 0 selects the file's own rate, 48000 here. A negative value counts as too small and goes
  // to the lower limit of 100, and 1000000 is brought down to 192000.
  for (VolumeCase c : {VolumeCase{0, 48000}, {1, 100}, {-7, 100}, {1000000, 192000}, {22050, 22050}}) {
    QelSoundSetFreq(h, c.in);
    EXPECT_EQ(QelSoundGetFreq(h), c.out) << c.in;
  }
  struct SpeedCase {
    f32 in, out;
  };
  // The call returns the offset now in force. NaN needs its own handling, since it compares false
  // with both limits and could slip through a plain clamp; it gives normal speed.
  for (SpeedCase c : {SpeedCase{500, 100}, {-90, -50}, {25, 25}, {NAN, 0}, {0, 0}}) {
    EXPECT_FLOAT_EQ(QelSetVoiceSpeed(c.in), c.out) << c.in;
    EXPECT_FLOAT_EQ(QelGetVoiceSpeed(), c.out);
  }
  QelSoundSetVolume(5000, 99);  // unknown kind: nothing
  EXPECT_EQ(qel::SoundKindVolume(99), 0);
}

// --- Handles and labels ---

TEST_F(QelSoundTest, HandlesCarryTagSerialAndLabel) {
  std::string wav = advtest::WavBytes();
  u32 a = Load("se/a.wav", wav, kQelSoundSe2);
  u32 b = Load("se/b.wav", wav, kQelSoundSe2);
  u32 v = Load("se/c.wav", wav, kQelSoundVoice);
  // A handle has three parts: the top four bits hold the tag 1, the lowest four the label, and the
  // bits between them a serial. The label is reused after a release, so the serial is what tells
  // an old handle from a new one.
  EXPECT_EQ(a >> 28, 1u);
  EXPECT_EQ(a & 15, 0u);
  EXPECT_EQ(b & 15, 1u);
  EXPECT_EQ(v & 15, 0u) << "labels count per kind";
  EXPECT_NE(a >> 4, b >> 4);
  QelSoundRelease(a);
  u32 c = Load("se/c.wav", wav, kQelSoundSe2);
  EXPECT_EQ(c & 15, 0u) << "the lowest free label";
  EXPECT_NE(c, a) << "a new serial";
  // The label has room for only 16 values while more sounds than that can be alive, so sounds of
  // one kind are not limited by their labels.
  for (int i = 0; i < 20; ++i) EXPECT_NE(Load("se/c.wav", wav, kQelSoundSe2), 0u) << "more than 16 load fine";
  // The 22 are b, c and the 20 of the loop; a was released.
  EXPECT_EQ(qel::SoundLiveHandles(kQelSoundSe2).size(), 22u);
  EXPECT_EQ(QelSoundGetChannelCount(kQelSoundSe2), 22u);
  // Releasing by kind must leave the other kinds alone, which is why the voice is expected to be
  // the one survivor of its own list.
  QelSoundReleaseEx(kQelSoundSe2);
  EXPECT_TRUE(qel::SoundLiveHandles(kQelSoundSe2).empty());
  EXPECT_EQ(qel::SoundLiveHandles(kQelSoundVoice), std::vector<u32>{v});
}

// BGM has only labels 0 and 1. A third load therefore releases a live BGM and takes over its
// label. The order of the Play calls decides which one goes, not the order of loading.
TEST_F(QelSoundTest, ThirdBgmTakesTheLabelOfTheMostRecentlyStarted) {
  std::string wav = advtest::WavBytes({.ms = 1000});
  u32 a = Load("bgm/a.wav", wav, kQelSoundBgm);
  u32 b = Load("bgm/b.wav", wav, kQelSoundBgm);
  EXPECT_EQ(a & 15, 0u);
  EXPECT_EQ(b & 15, 1u);
  // Being loaded is not enough: with nothing started yet there is no current label, and the answer
  // is -1.
  EXPECT_EQ(QelSoundGetNowChannel(), -1);
  // b is started before a, the reverse of the load order, so that the two orders give different
  // answers below.
  QelSoundPlay(b, 1);
  QelSoundPlay(a, 1);
  EXPECT_EQ(QelSoundGetNowChannel(), 0);
  QelSoundStopFade(a, 500);  // crossfade: a goes, b stays
  EXPECT_EQ(QelSoundGetStatus(0), static_cast<i32>(kQelSoundStopping));
  // The load cuts a off in the middle of its 500 ms fade. Its handle is dead afterwards, although
  // label 0 is in use again, by c.
  u32 c = Load("bgm/c.wav", wav, kQelSoundBgm);
  EXPECT_EQ(c & 15, 0u) << "a started last";
  EXPECT_EQ(QelSoundPlayIs(a), 0u) << "a was released";
  EXPECT_FALSE(qel::SoundProbeGet(a, scratch));
  EXPECT_EQ(QelSoundPlayIs(b), 1u);
  EXPECT_EQ(QelSoundGetNowChannel(), 1) << "b is the most recently started live BGM";
  QelSoundPlay(c, 1);
  EXPECT_EQ(QelSoundGetNowChannel(), 0);
  // Item 18 follows the play state (it drops to 0 after the stop below), item 1 is the length in
  // ms and item 4 the rate. An item number that is not known gives 0.
  EXPECT_EQ(QelSoundGetParam(0, 18), 1);
  EXPECT_EQ(QelSoundGetParam(0, 5), 1);
  EXPECT_EQ(QelSoundGetParam(0, 1), 1000);
  EXPECT_EQ(QelSoundGetParam(0, 4), 48000);
  EXPECT_EQ(QelSoundGetParam(0, 99), 0);
  QelSoundStop(c);
  EXPECT_EQ(QelSoundGetParam(0, 18), 0);
  EXPECT_EQ(QelSoundGetStatus(0), 0);
}

TEST_F(QelSoundTest, ParamsReportPositionAndLength) {
  u32 h = Load("voice/v.wav", advtest::WavBytes({.ms = 500, .rate = 24000}), kQelSoundVoice);
  QelSoundSetVolumeChannel(h, 7000);
  QelSoundPlay(h, 0);
  // 9600 output frames are 200 ms, in which a 24 kHz file advances by only 4800 source frames. The
  // numbered items report ms, while the probe's position and length count source frames: 500 ms is
  // 12000.
  Mix(9600);  // 200 ms
  EXPECT_EQ(QelSoundGetParamByType(kQelSoundVoice, 0, 0), 200);
  EXPECT_EQ(QelSoundGetParamByType(kQelSoundVoice, 0, 1), 500);
  EXPECT_EQ(QelSoundGetParamByType(kQelSoundVoice, 0, 2), 7000);
  EXPECT_EQ(QelSoundGetParamByType(kQelSoundVoice, 0, 6), static_cast<i32>(kQelSoundPlaying));
  EXPECT_EQ(QelSoundGetParamByType(kQelSoundVoice, 1, 0), 0) << "no sound with that label";
  EXPECT_EQ(Probe(h).position, 4800u);
  EXPECT_EQ(Probe(h).length, 12000u);
  EXPECT_EQ(Probe(h).sourceRate, 24000u);
}

TEST_F(QelSoundTest, ZeroStaleAndMadeUpHandlesAreHarmless) {
  u32 h = Load("se/a.wav", advtest::WavBytes());
  QelSoundRelease(h);
  // The values cover the null handle, one that was released, one with the proper tag but a made-up
  // serial, and two with other tags. Each call must do nothing and each query must answer 0.
  for (u32 bad : {0u, h, 0x10000010u, 0xDEADBEEFu, 0x20000001u}) {
    SCOPED_TRACE(bad);
    QelSoundPlay(bad, 1);
    QelSoundPlayFade(bad, 1, 100);
    QelSoundPause(bad, 1, 100);
    QelSoundStopFade(bad, 100);
    QelSoundStop(bad);
    QelSoundSetVolumeChannel(bad, 100);
    QelSoundSetPanChannel(bad, 100);
    QelSoundSetFreq(bad, 100);
    QelSoundSetReserved(kQelSoundBgm, bad, 0);
    QelSoundRelease(bad);
    EXPECT_EQ(QelSoundPlayIs(bad), 0u);
    EXPECT_EQ(QelSoundGetState(bad), 0u);
    EXPECT_EQ(QelSoundGetVolumeChannel(bad), 0);
    EXPECT_EQ(QelSoundGetFreq(bad), 0);
  }
  // None of the calls above may have brought a sound to life under a made-up handle.
  EXPECT_TRUE(qel::SoundLiveHandles().empty());
  EXPECT_EQ(QelSoundGetStatus(5), 0);
  EXPECT_EQ(QelSoundGetParamByType(-1, 0, 0), 0);
  EXPECT_EQ(QelSoundLoad(nullptr, kQelSoundSe1, nullptr), 0u);
  EXPECT_EQ(QelSoundLoad("se/x.wav", 7, nullptr), 0u);
}

// --- Reserved handles ---

TEST_F(QelSoundTest, ReservedBgmPlayedWhileSkippingBecomesAudibleAtEndUpdate) {
  box.writeGameFile("bgm/track.wav", DcWav(48000, 16384));
  // A reserved load takes the path without an extension and hands out a handle before any file is
  // opened. The handle already occupies a label and counts as in use, but it is not playing until
  // Play is called.
  u32 h = QelSoundLoadSetReserved("bgm/track", kQelSoundBgm, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(Probe(h).reserved);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
  EXPECT_EQ(QelSoundGetChannelCount(kQelSoundBgm), 1u);
  QelSoundPlayFade(h, 1, 100);
  EXPECT_EQ(QelSoundPlayIs(h), 1u);
  EXPECT_EQ(QelSoundGetNowChannel(), 0);
  // The mix runs for the whole length of the requested fade. None of this time may count for the
  // sound: it still has to start at position 0 with its fade ahead of it.
  EXPECT_EQ(Peak(Mix(4800), 0), 0.0f) << "nothing opened, nothing heard";

  // The end of an update opens the files of the reserved handles that were played and applies the
  // stored loop and fade. The handle value stays the same, so callers notice nothing.
  QelEndUpdate(0);
  qel::SoundProbe p = Probe(h);
  EXPECT_FALSE(p.reserved);
  EXPECT_EQ(p.path, "bgm/track.wav");
  EXPECT_TRUE(p.loop);
  EXPECT_EQ(p.position, 0u) << "from the beginning";
  EXPECT_EQ(p.fadeInMs, 100u);
  auto out = Mix(4800);
  EXPECT_NEAR(out[2 * 2400], 0.25f, 1e-6) << "halfway through its fade-in";
  EXPECT_NEAR(out[2 * 4799], 0.5f * 4799 / 4800, 1e-6);
  EXPECT_EQ(QelSoundGetState(h), kQelSoundPlaying);
}

TEST_F(QelSoundTest, ReservedHandleResolvesWhenTheFrameRateReturns) {
  box.writeGameFile("bgm/track.ogg", "not an ogg");  // tried first, refused
  box.writeGameFile("bgm/track.wav", DcWav(4800, 1000));
  // A rate of -1 means skipping. Setting it again below must not open anything; only the return to
  // a real rate does.
  QelFrameRateSet(-1);
  u32 h = QelSoundLoadSetReserved("bgm/track", kQelSoundBgm, nullptr);
  QelSoundPlay(h, 0);
  QelFrameRateSet(-1);
  EXPECT_TRUE(Probe(h).reserved) << "still skipping";
  QelFrameRateSet(60);
  EXPECT_FALSE(Probe(h).reserved);
  EXPECT_EQ(Probe(h).path, "bgm/track.wav");
}

TEST_F(QelSoundTest, ReservedHandleCancelStopAndMissingFile) {
  box.writeGameFile("bgm/track.wav", DcWav(4800, 1000));
  u32 cancelled = QelSoundLoadSetReserved("bgm/track", kQelSoundBgm, nullptr);
  QelSoundPlay(cancelled, 1);
  // Cancelling a reserved handle releases it for good, unlike Stop, which leaves it alive and
  // still reserved.
  QelSoundSetReserved(kQelSoundBgm, cancelled, 0);
  EXPECT_FALSE(qel::SoundProbeGet(cancelled, scratch));

  u32 stopped = QelSoundLoadSetReserved("bgm/track", kQelSoundBgm, nullptr);
  QelSoundPlay(stopped, 1);
  QelSoundStop(stopped);
  EXPECT_EQ(QelSoundPlayIs(stopped), 0u);
  // With the first handle gone, this is only the second live BGM, so it finds a free label and
  // does not push out the stopped one. The load gives a handle even for a missing file, as nothing
  // is opened before the update ends.
  u32 missing = QelSoundLoadSetReserved("bgm/none", kQelSoundBgm, nullptr);
  QelSoundPlay(missing, 1);
  QelEndUpdate(0);
  EXPECT_TRUE(Probe(stopped).reserved) << "not played: left for later";
  EXPECT_EQ(QelSoundPlayIs(missing), 0u);
  EXPECT_TRUE(LogHas("bgm/none"));

  u32 normal = Load("se/a.wav", advtest::WavBytes());
  QelSoundSetReserved(kQelSoundSe1, normal, 0);
  // A dead handle would answer 0 here, so a rate other than 0 shows that the sound survived the
  // cancel.
  EXPECT_NE(QelSoundGetFreq(normal), 0) << "a normal handle is left alone";
}

// --- Files ---

TEST_F(QelSoundTest, WavFormatsDecodeToTheSameLevel) {
  struct Case {
    const char* name;
    u32 tag, bits;
    std::string frame;  // one sample of +0.5
  };
  // Integer samples are little-endian: 00 40 is 0x4000 = 16384, and 16384 / 32768 = 0.5. Eight-bit
  // samples are unsigned around 128, so 192 gives 64 / 128 = 0.5. The explicit lengths are needed
  // because the strings hold zero bytes, at which a plain C string would end.
  const Case cases[] = {
      {"8-bit", 1, 8, std::string(1, static_cast<char>(192))},
      {"16-bit", 1, 16, std::string("\x00\x40", 2)},
      {"24-bit", 1, 24, std::string("\x00\x00\x40", 3)},
      {"32-bit", 1, 32, std::string("\x00\x00\x00\x40", 4)},
      {"float", 3, 32, std::string("\x00\x00\x00\x3F", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    // The sample is appended twice, once for each side of the stereo frame.
    for (int i = 0; i < 100; ++i) data += c.frame + c.frame;
    u32 h = Load("se/f.wav", advtest::WavWithData(c.tag, 2, 48000, c.bits, data));
    ASSERT_NE(h, 0u);
    QelSoundPlay(h, 0);
    auto out = Mix(2);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    QelSoundRelease(h);
  }
}

// Float samples near the float limits, alternating sign, at a rate that
// interpolates: the difference of two neighbours would be infinite.
TEST_F(QelSoundTest, FloatSamplesBeyondFullScaleAreClipped) {
  const std::string huge("\xFF\xFF\x7F\x7F", 4);     // +3.4e38
  const std::string negHuge("\xFF\xFF\x7F\xFF", 4);  // -3.4e38
  std::string data;
  // The sign differs between left and right and flips with each frame, so every pair of neighbours
  // on one side lies as far apart as floats allow.
  for (int i = 0; i < 200; ++i) data += (i % 2 == 0 ? huge : negHuge) + (i % 2 == 0 ? negHuge : huge);
  // 11025 Hz does not divide 48000 evenly, so most output frames fall between two source frames
  // and have to be interpolated.
  u32 h = Load("se/f.wav", advtest::WavWithData(3, 2, 11025, 32, data));
  ASSERT_NE(h, 0u);
  QelSoundPlay(h, 0);
  for (float v : Mix(200)) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LE(std::fabs(v), 1.0f);
  }
}

TEST_F(QelSoundTest, UnplayableFilesGiveZeroWithAReason) {
  std::string good = advtest::WavBytes();
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The cuts aim at particular parsing steps. 12 bytes is the bare RIFF header, and 30 bytes is
  // that, the 8-byte chunk header and 10 of the 16 bytes of the format chunk. The other WAV cases
  // have a whole structure and one property the loader refuses.
  const Case cases[] = {
      {"garbage", "hello, this is not a sound file at all", "neither a WAV nor an Ogg"},
      {"empty", "", "too short"},
      {"RIFF header only", good.substr(0, 12), "without a format chunk"},
      {"cut inside fmt", good.substr(0, 30), "format chunk"},
      {"ADPCM", advtest::WavWithData(2, 1, 48000, 4, "abcd"), "compressed"},
      {"six channels", advtest::WavWithData(1, 6, 48000, 16, std::string(120, '\0')), "mono and stereo"},
      {"12-bit", advtest::WavWithData(1, 1, 48000, 12, std::string(120, '\0')), "sample size"},
      {"rate 0", advtest::WavWithData(1, 1, 0, 16, std::string(120, '\0')), "rate"},
      {"no samples", advtest::WavWithData(1, 1, 48000, 16, ""), "no samples"},
      {"ogg garbage", "OggS" + std::string(200, 'x'), "Ogg Vorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied before each case so that a reason left by an earlier one cannot satisfy
    // the check.
    qel::LogClear();
    EXPECT_EQ(Load("se/bad.wav", c.bytes), 0u);
    EXPECT_TRUE(LogHas(c.reason)) << (qel::LogLines(0).empty() ? "" : qel::LogLines(0).back());
  }
  EXPECT_EQ(QelSoundLoad("se/missing.wav", kQelSoundSe1, nullptr), 0u);
  EXPECT_TRUE(qel::SoundLiveHandles().empty());
}

TEST_F(QelSoundTest, WavCutShortPlaysWhatIsThere) {
  std::string wav = RampWav(1000);
  // The cut keeps the 44-byte header, 300 two-byte samples and one stray byte. The half sample is
  // dropped, so the length is 300 although the header announces 1000.
  u32 h = Load("se/cut.wav", wav.substr(0, 44 + 2 * 300 + 1));
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(LogHas("cut short"));
  EXPECT_EQ(Probe(h).length, 300u);
  QelSoundPlay(h, 0);
  Mix(300);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
}

TEST_F(QelSoundTest, ChunksBeforeAndAfterDataAreWalkedOver) {
  std::string wav = RampWav(10);
  // A LIST chunk of odd size (padded) between fmt and data.
  std::string list = std::string("LIST") + std::string("\x03\x00\x00\x00", 4) + "abc" + std::string(1, '\0');
  // Offset 36 is the end of the format chunk: 12 bytes of RIFF header, 8 of chunk header and 16 of
  // format. The chunk's stated size of 3 leaves out the padding byte, which the reader must skip
  // by itself to find the data chunk.
  wav.insert(36, list);
  u32 h = Load("se/list.wav", wav);
  ASSERT_NE(h, 0u);
  QelSoundPlay(h, 0);
  auto out = Mix(2);
  EXPECT_EQ(FrameOf(out[2]), 1);
}

// --- Threads ---

TEST_F(QelSoundTest, CallsFromSeveralThreadsAtOnce) {
  box.writeGameFile("se/a.wav", advtest::WavBytes({.ms = 20}));
  box.writeGameFile("bgm/r.wav", advtest::WavBytes({.ms = 20}));
  std::atomic<bool> done{false};
  // This thread loads, changes and releases sounds while the others mix and query them. The test
  // has no fixed expectation about what is heard; it checks that the calls can overlap and that no
  // handle is left behind.
  std::thread engine([&] {
    for (int i = 0; i < 300; ++i) {
      u32 h = QelSoundLoad("se/a.wav", kQelSoundSe1 + i % 3, nullptr);
      QelSoundPlayFade(h, i % 2, 5);
      QelSoundSetVolumeChannel(h, i * 30);
      QelSoundSetPanChannel(h, i * 50 - 7000);
      if (i % 3 == 0) QelSoundPause(h, 1, 2);
      if (i % 5 == 0) QelSoundStopFade(h, 3);
      // A new BGM is loaded on each pass, so from the third on a label has to be taken from a live
      // one, possibly while another thread is resolving or mixing it.
      u32 r = QelSoundLoadSetReserved("bgm/r", kQelSoundBgm, nullptr);
      QelSoundPlay(r, 1);
      if (i % 7 == 0) QelSoundReleaseEx(kQelSoundSe1 + i % 3);
    }
    done = true;
  });
  std::thread device([&] {
    std::vector<float> buf(2 * 256);
    while (!done) qel::SoundMix(buf.data(), 256);
  });
  std::thread frames([&] {
    while (!done) {
      QelSoundGetChannelCount(kQelSoundSe1);
      QelSoundGetParam(0, 18);
      QelSoundGetNowChannel();
      // A handle from this list may be released by the engine thread before its state is asked
      // for. It then counts as stale and the answer is 0.
      for (u32 h : qel::SoundLiveHandles()) QelSoundGetState(h);
      qel::SoundReservedResolve();
    }
  });
  engine.join();
  device.join();
  frames.join();
  // The threads may have stopped with a reserved handle still waiting. It is resolved first, and
  // then every kind is emptied, so nothing may be alive afterwards.
  qel::SoundReservedResolve();
  for (i32 kind = 0; kind < kQelSoundKinds; ++kind) QelSoundReleaseEx(kind);
  EXPECT_TRUE(qel::SoundLiveHandles().empty());
}

// --- Call log and clock ---

TEST_F(QelSoundTest, CallLogKeepsTheCallsInOrder) {
  // Logging is switched on before the load so that the load itself is the first entry. The entries
  // are copied out before it is switched off again.
  qel::SoundCallLogEnable(true);
  u32 h = Load("se/a.wav", advtest::WavBytes(), kQelSoundSe0);
  QelSoundPlayFade(h, 1, 250);
  QelSoundSetVolume(700, kQelSoundSe0);
  QelSoundPause(h, 1, 30);
  QelSoundPlayIs(h);  // queries are not logged
  auto log = qel::SoundCallLog();
  qel::SoundCallLogEnable(false);
  // Four entries for five calls: PlayIs is left out. Apart from the handle and the path, a and b
  // hold the numeric arguments in the order they were passed, such as loop and ms for PlayFade.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].fn, "Load");
  EXPECT_EQ(log[0].handle, h);
  EXPECT_EQ(log[0].a, kQelSoundSe0);
  EXPECT_EQ(log[0].path, "se/a.wav");
  EXPECT_EQ(log[1].fn, "PlayFade");
  EXPECT_EQ(log[1].a, 1);
  EXPECT_EQ(log[1].b, 250);
  EXPECT_EQ(log[2].fn, "SetVolume");
  EXPECT_EQ(log[2].a, 700);
  EXPECT_EQ(log[2].b, kQelSoundSe0);
  EXPECT_EQ(log[3].fn, "Pause");
  EXPECT_EQ(log[3].b, 30);
  qel::SoundCallLogClear();
  EXPECT_TRUE(qel::SoundCallLog().empty());
}

TEST_F(QelSoundTest, HeadlessClockMixes800AFrameAnd48ASleptMs) {
  qel::Backend* backend = qel::ActiveBackend();
  ASSERT_NE(backend, nullptr);
  // All counts below are relative to this one, so frames mixed during set-up do not matter.
  u64 start = qel::SoundFramesMixed();
  backend->advance(10);
  EXPECT_EQ(qel::SoundFramesMixed(), start + 480);
  // One frame at 60 per second is 48000 / 60 = 800 sound frames, though 16.67 ms is no whole
  // number of ms. Fast-forward uses the same step, so sound time does not depend on how fast
  // frames are shown.
  backend->pace(60);
  EXPECT_EQ(qel::SoundFramesMixed(), start + 480 + 800);
  backend->pace(-1);  // fast-forward: the same sound time per frame
  EXPECT_EQ(qel::SoundFramesMixed(), start + 480 + 1600);
  // The sound clock never lags the ms clock and leads it by less than 1 ms.
  u64 msClock = backend->nowMicros() * 48 / 1000;
  EXPECT_GE(qel::SoundFramesMixed(), msClock);
  EXPECT_LT(qel::SoundFramesMixed(), msClock + 48);
}

// The task and start callbacks are plain functions and cannot capture anything, so the test shares
// its handle and results with them through globals.
u32 g_frameSound = 0;
u32 g_playIsAt[8];
void FrameProbe(void*) {
  u64 n = qel::FrameNumber();
  // The sound is started before the first query, so frame 0 already reads 1. The bound on the next
  // line keeps writes inside the eight slots.
  if (n == 0) QelSoundPlay(g_frameSound, 0);
  if (n < 8) g_playIsAt[n] = QelSoundPlayIs(g_frameSound);
}
u32 StartFrameProbe() {
  void* data = nullptr;
  return QelTaskCreate(FrameProbe, nullptr, 4, &data, 1, 0, "sound") != 0 ? 1 : 0;
}

TEST_F(QelSoundTest, HeadlessFramesMix800SampleFramesEach) {
  // The system is started again because the frame limit and the start function are given only at
  // initialisation.
  QelUninit();
  QelStartParams params;
  QelDefaultCreate(&params);
  params.maxFrames = 8;
  params.start = StartFrameProbe;
  ASSERT_TRUE(QelInit(&params));
  // The load must come after QelInit and before QelRun, because the probe uses the handle on its
  // very first frame.
  g_frameSound = Load("se/six.wav", advtest::WavBytes({.ms = 100}));  // 6 frames long
  QelRun();
  EXPECT_EQ(qel::SoundFramesMixed(), 8u * 800);
  // The probe runs before its frame is mixed. On frame 5, 5 x 800 = 4000 of the 4800 frames are
  // done and the sound still plays; on frame 6 all 4800 are.
  for (int n = 0; n < 6; ++n) EXPECT_EQ(g_playIsAt[n], 1u) << "frame " << n;
  EXPECT_EQ(g_playIsAt[6], 0u) << "ended with the sixth frame";
}

}  // namespace
