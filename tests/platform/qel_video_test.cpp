// Movies on the headless frame loop: frame-exact timing of the full-screen
// movie, the pictures a movie sprite shows, its loop, lock and end, its
// sound in the mix, and bad files.
#include "platform/qel/qel_video.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/qel/qel.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_texture.h"
#include "qel_test_tasks.h"
#include "support/sandbox.h"

namespace {

// Plays short clips on a frame loop of fixed length and compares what a task sees in each frame
// with what the clip should show then. Tests put their files into a sandbox, start playback in the
// start callback of RunFrames, record states, pixels or frame indices from the spawned task, and
// check the records after the run. At 60 frames per second, frame n of the 60-picture clip should
// show picture n. Decoded pictures are compared by mean colour difference, because lossy coding
// rules out exact equality with the source.
std::string Fixture(const std::string& name) {
  return advtest::Sandbox::readReal(std::string(ADV_TEST_MOVIES) + "/" + name);
}

// Mean absolute difference over the colour channels of two same-sized pictures.
double MeanDiff(const std::vector<u32>& a, const std::vector<u32>& b) {
  // Mismatched or empty pictures return a huge difference, so an upper-bound check fails instead
  // of passing on nothing. SpritePixels returns an empty vector when its lock gives null, and that
  // case ends here.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
  // Three channels per pixel: a single pixel that is off by 3 in one channel only scores 3 / 3 =
  // 1.
  return sum / (static_cast<double>(a.size()) * 3);
}

std::vector<u32> SpritePixels(u32 sprite) {
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(sprite, &pitch, &rows);
  std::vector<u32> out;
  // The copy must be made before the unlock below. Pitch counts u32 pixels here, not bytes, so
  // pitch times rows is the element count; padding in a row would make the size differ from the
  // source picture's.
  if (px != nullptr) out.assign(px, px + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows));
  QelSpriteUnlock(sprite);
  return out;
}

// MPEG-1 at high quality keeps a picture within a level or two of its
// source on average (per colour channel, 0..255).
constexpr double kFrameTolerance = 2.0;

class QelVideoTest : public qeltest::QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    box.writeGameFile("movie60.mpg", Fixture("movie60.mpg"));
  }
  // Returns the source picture of movie frame n, numbered from 0 with three digits, so 0 becomes
  // movie60-000.png. The file is copied into the sandbox first because LoadPicture gets only the
  // bare name. A failed load is recorded without stopping the test.
  std::vector<u32> SourceFrame(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "movie60-%03d.png", n);
    box.writeGameFile(name, Fixture(name));
    qel::LoadedPicture pic;
    EXPECT_TRUE(qel::LoadPicture(name, pic, false)) << name;
    return pic.image.pixels;
  }
  // Runs `frames` frames; `each` runs in every frame's task.
  void RunFrames(
      int frames, std::function<void(int)> each, std::function<void()> start = [] {}) {
    params.maxFrames = frames;
    // The counter is shared because the start callback has returned by the time the tasks run; the
    // task's own copy of the pointer keeps it alive. The task passes the value before the
    // increment, so `each` sees 0 to frames - 1.
    auto frame = std::make_shared<int>(0);
    Run([&, frame] {
      // Runs before the task is spawned, so a movie started here is already there when `each` gets
      // frame 0. A failed ASSERT inside `start` leaves only that callback; the frames still run.
      start();
      qeltest::Spawn({.exec = [&, frame] { each((*frame)++); }});
      return 1u;
    });
  }
  advtest::Sandbox box;
  std::string inputPath;
};

TEST_F(QelVideoTest, FullScreenMovieLastsExactlySixtyFramesAtSixtyFps) {
  std::vector<int> movieFrames;
  RunFrames(
      80,
      [&](int f) {
        if (IsMovie()) movieFrames.push_back(f);
      },
      [] { ASSERT_TRUE(QelVideoPlay("movie60.mpg", 0)); });
  // The run is 20 frames longer than the movie, so an overrun would show. With rising indices, 60
  // entries from 0 to 59 also rule out a gap.
  ASSERT_EQ(movieFrames.size(), 60u);
  EXPECT_EQ(movieFrames.front(), 0);
  EXPECT_EQ(movieFrames.back(), 59);
  EXPECT_EQ(qel::VideoLiveCount(), 0u);
}

TEST_F(QelVideoTest, DecodedFramesMatchTheirSourcePictures) {
  qel::VideoDecoderPtr d = qel::VideoOpenFile("movie60.mpg");
  ASSERT_TRUE(d);
  EXPECT_TRUE(qel::VideoHasAudio(*d));
  std::vector<qel::VideoPicture> pics;
  qel::VideoPicture p;
  while (qel::VideoDecodeNext(*d, p)) pics.push_back(p);
  ASSERT_EQ(pics.size(), 60u);
  for (std::size_t i = 0; i < pics.size(); ++i) {
    // Picture 1 is due at 1e6 / 60 = 16666.67 microseconds; the tolerance of 1 absorbs rounding to
    // whole microseconds.
    EXPECT_NEAR(static_cast<double>(pics[i].ptsMicros), static_cast<double>(i) * 1e6 / 60, 1.0) << i;
    EXPECT_EQ(pics[i].width, 160);
    EXPECT_EQ(pics[i].height, 120);
  }
  EXPECT_NEAR(static_cast<double>(pics.back().endMicros), 1e6, 2.0);
  for (int n : {0, 30, 59}) {
    const std::vector<u32> src = SourceFrame(n);
    const double own = MeanDiff(pics[n].pixels, src);
    EXPECT_LE(own, kFrameTolerance) << "frame " << n;
    // The right frame, not a neighbour: its source is nearer than theirs.
    const std::vector<u32> neighbour = SourceFrame(n == 59 ? 58 : n + 1);
    // Own difference must be under half the neighbour's: a score of 1.5 needs more than 3 from the
    // other picture. Frame 59 is compared with 58, as there is no picture 60.
    EXPECT_LT(own * 2, MeanDiff(pics[n].pixels, neighbour)) << "frame " << n;
    // Opaque, straight alpha.
    for (u32 px : pics[n].pixels) ASSERT_EQ(px >> 24, 0xFFu);
  }
}

// MPEG-1 codes whole 16 by 16 blocks, so a 34 by 30 picture is stored as 48 by 32 and has to be
// cropped on the way out.
TEST_F(QelVideoTest, PictureOfANarrowOddSizeComesOutWhole) {
  box.writeGameFile("narrow.mpg", Fixture("narrow.mpg"));
  box.writeGameFile("narrow-000.png", Fixture("narrow-000.png"));
  qel::LoadedPicture src;
  ASSERT_TRUE(qel::LoadPicture("narrow-000.png", src, false));
  qel::VideoDecoderPtr d = qel::VideoOpenFile("narrow.mpg");
  ASSERT_TRUE(d);
  qel::VideoPicture p;
  ASSERT_TRUE(qel::VideoDecodeNext(*d, p));
  EXPECT_EQ(p.width, 34);
  EXPECT_EQ(p.height, 30);
  // A row copied at the wrong stride shears the picture far beyond this.
  EXPECT_LE(MeanDiff(p.pixels, src.image.pixels), 3 * kFrameTolerance);
}

TEST_F(QelVideoTest, MovieSpriteShowsTheFrameDueAndEndsWithTheEndedBit) {
  const std::vector<u32> f0 = SourceFrame(0), f30 = SourceFrame(30), f59 = SourceFrame(59);
  u32 sprite = 0;
  std::vector<u32> states;
  // One slot more than the movie has pictures: index 60 holds the first frame after the end. The
  // task runs on to frame 69, hence its bound on f.
  std::vector<std::vector<u32>> seen(61);
  RunFrames(
      70,
      [&](int f) {
        states.push_back(QelMSpriteGetState(sprite));
        if (f <= 60) seen[f] = SpritePixels(sprite);
      },
      [&] {
        sprite = QelMSpriteLoad(0, "movie60.mpg", 0);
        ASSERT_NE(sprite, 0u);
        EXPECT_TRUE(QelMSpriteCheck(sprite));
        EXPECT_EQ(QelMSpriteGetState(sprite), 0u);  // loaded, not playing
        // Loading alone already puts the first picture into the sprite, before any play call.
        EXPECT_LE(MeanDiff(SpritePixels(sprite), SourceFrame(0)), kFrameTolerance);
        ASSERT_TRUE(QelMSpritePlay(sprite, 0));
      });
  ASSERT_EQ(states.size(), 70u);
  for (int f = 0; f < 60; ++f) EXPECT_EQ(states[f], kQelMSpritePlaying) << f;
  for (int f = 60; f < 70; ++f) EXPECT_EQ(states[f], kQelMSpriteEnded) << f;
  EXPECT_LE(MeanDiff(seen[0], f0), kFrameTolerance);
  EXPECT_LE(MeanDiff(seen[30], f30), kFrameTolerance);
  EXPECT_LE(MeanDiff(seen[59], f59), kFrameTolerance);
  EXPECT_LE(MeanDiff(seen[60], f59), kFrameTolerance);  // the last picture stays
}

TEST_F(QelVideoTest, LoopingSpriteRestartsUntilLoopingIsSwitchedOff) {
  u32 sprite = 0;
  std::vector<u32> states;
  RunFrames(
      200,
      [&](int f) {
        // Switched off before the state is read, so states[130] already lacks the looping bit.
        if (f == 130) QelMSpriteSetLoop(sprite, 0);
        states.push_back(QelMSpriteGetState(sprite));
      },
      [&] {
        sprite = QelMSpriteLoad(0, "movie60.mpg", 0);
        ASSERT_TRUE(QelMSpritePlay(sprite, 1));
      });
  for (int f = 0; f < 130; ++f) EXPECT_EQ(states[f], kQelMSpritePlaying | kQelMSpriteLooping) << f;
  // Switched off in its third round (frames 120..179): that round is the last.
  for (int f = 130; f < 180; ++f) EXPECT_EQ(states[f], kQelMSpritePlaying) << f;
  for (int f = 180; f < 200; ++f) EXPECT_EQ(states[f], kQelMSpriteEnded) << f;
}

TEST_F(QelVideoTest, LoopPointsBoundEachRound) {
  u32 sprite = 0;
  std::vector<u32> states;
  RunFrames(
      40, [&](int) { states.push_back(QelMSpriteGetState(sprite)); },
      [&] {
        sprite = QelMSpriteLoad(0, "movie60.mpg", 0);
        // 500 ms * 60 / 1000 = frame 30 and 750 ms gives frame 45, which is excluded: 15 frames.
        // Without looping the range plays once, so the sprite is ended at run frame 15.
        QelMSpriteSetLoopPoint(sprite, 500, 750);  // frames 30..44
        ASSERT_TRUE(QelMSpritePlay(sprite, 0));
      });
  for (int f = 0; f < 15; ++f) EXPECT_EQ(states[f], kQelMSpritePlaying) << f;
  EXPECT_EQ(states[15], kQelMSpriteEnded);
}

TEST_F(QelVideoTest, LockedSpriteKeepsItsPictureAndUnlockCatchesUp) {
  const std::vector<u32> f10 = SourceFrame(0);
  u32 sprite = 0;
  std::vector<u32> atLock, whileLocked, afterUnlock;
  RunFrames(
      40,
      [&](int f) {
        if (f == 5) {
          QelMSpriteLock(sprite);
          atLock = SpritePixels(sprite);
        }
        // Fifteen frames after the lock; an unlocked sprite would have moved on to picture 20 by
        // now.
        if (f == 20) whileLocked = SpritePixels(sprite);
        if (f == 30) {
          // The movie clock kept running under the lock, so the unlock itself must bring in
          // picture 30. The pixels are read in the same frame, with no later update to help.
          QelMSpriteUnlock(sprite);
          afterUnlock = SpritePixels(sprite);
        }
      },
      [&] {
        sprite = QelMSpriteLoad(0, "movie60.mpg", 0);
        ASSERT_TRUE(QelMSpritePlay(sprite, 0));
      });
  // Exact equality is right here: both copies come from the sprite itself, with no comparison
  // against a source picture.
  EXPECT_EQ(whileLocked, atLock);
  EXPECT_LE(MeanDiff(afterUnlock, SourceFrame(30)), kFrameTolerance);
}

TEST_F(QelVideoTest, MovieSoundStartsWithTheMovieClock) {
  qel::SoundCaptureEnable(10);
  RunFrames(
      30, [](int) {}, [] { ASSERT_TRUE(QelVideoPlay("movie60.mpg", 0)); });
  u64 first = 0;
  std::vector<float> mix = qel::SoundCaptureTake(&first);
  ASSERT_EQ(first, 0u);
  // Silence for the start frame, then the tone: the movie's clock starts at frame 0's tick,
  // the mix of frame 0 covers sample frames 0..799.
  std::size_t firstSound = mix.size();
  // The mix holds interleaved stereo samples, so index / 2 is the sample frame. If nothing passes
  // the threshold, firstSound keeps the mix size and the bound below fails.
  for (std::size_t i = 0; i < mix.size(); ++i)
    if (std::fabs(mix[i]) > 0.01f) {
      firstSound = i / 2;
      break;
    }
  EXPECT_LT(firstSound, 800u + 64u);
  float peak = 0;
  // Sample frames 4800 to 9599 are video frames 6 to 11 at 800 each, well after the start. The
  // size check guards against a short capture.
  for (std::size_t i = 2 * 4800; i < 2 * 9600 && i < mix.size(); ++i) peak = std::max(peak, std::fabs(mix[i]));
  EXPECT_GT(peak, 0.05f);  // the tone's 1/8 amplitude, mono shared by both sides
  // Thirty frames are half of the movie, so its one sound must still be live.
  const std::vector<u32> movieSounds = qel::SoundLiveHandles(kQelSoundMovie);
  EXPECT_EQ(movieSounds.size(), 1u);
}

TEST_F(QelVideoTest, SkippableMovieEndsOnAClickAndTheClickIsConsumed) {
  // Pressed in frame 10.
  inputPath = box.writeGameFile("input.txt", "10 click 10 10\n");
  params.inputScript = inputPath.c_str();
  std::vector<int> movieFrames;
  u32 clickSeen = 0;
  RunFrames(
      40,
      [&](int f) {
        // Clicks are read only in frames without a movie and gathered with OR, so a press that
        // leaked through in frame 10 or later would stay visible.
        if (IsMovie())
          movieFrames.push_back(f);
        else
          clickSeen |= QelInputGetKeyPush() & kQelKeyClick;
      },
      [] { ASSERT_TRUE(QelVideoPlay("movie60.mpg", kQelVideoSkippable)); });
  // The click in frame 10 ends the movie before that frame's task looks, leaving frames 0 to 9.
  ASSERT_EQ(movieFrames.size(), 10u);
  EXPECT_EQ(movieFrames.back(), 9);
  EXPECT_EQ(clickSeen, 0u);
}

struct BadMovie {
  const char* label;
  std::string bytes;
};

TEST_F(QelVideoTest, BadFilesGiveNoMovieAndLeakNothing) {
  const std::string good = Fixture("movie60.mpg");
  std::string garbage(4096, '\0');
  // Bytes are computed from the index, so every run feeds the same garbage.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<BadMovie> cases = {
      {"empty", ""},
      {"garbage", garbage},
      {"truncated header", good.substr(0, 40)},
      {"sound only", Fixture("tone.mpg")},
      {"text", "this is not a movie at all, only words"},
  };
  RunFrames(
      2, [](int) {},
      [&] {
        for (const BadMovie& c : cases) {
          // Each case overwrites the same file, and all three ways to open a movie must refuse it.
          // The sound-only clip is a real stream but has no picture to show.
          box.writeGameFile("bad.mpg", c.bytes);
          EXPECT_FALSE(QelVideoPlay("bad.mpg", 0)) << c.label;
          EXPECT_EQ(QelMSpriteLoad(0, "bad.mpg", 0), 0u) << c.label;
          EXPECT_EQ(QelMSpriteInfoCreate("bad.mpg", 0, 0, 0), 0u) << c.label;
        }
        EXPECT_FALSE(QelVideoPlay("missing.mpg", 0));
        // Checked inside the start callback, before any frame runs: a refused file must give up
        // its decoder at once, not at some later cleanup.
        EXPECT_EQ(qel::VideoLiveCount(), 0u);
      });
  EXPECT_EQ(qel::VideoLiveCount(), 0u);
}

TEST_F(QelVideoTest, TruncatedMovieEndsEarlyAndSpriteReportsEnded) {
  const std::string good = Fixture("movie60.mpg");
  // The first third keeps the start of the file, so loading succeeds and the data runs out during
  // playback.
  box.writeGameFile("cut.mpg", good.substr(0, good.size() / 3));
  u32 sprite = 0;
  std::vector<u32> states;
  RunFrames(
      70, [&](int) { states.push_back(QelMSpriteGetState(sprite)); },
      [&] {
        sprite = QelMSpriteLoad(0, "cut.mpg", 0);
        ASSERT_NE(sprite, 0u);
        ASSERT_TRUE(QelMSpritePlay(sprite, 1));
        // Looping is cleared before the first frame, so the cut movie gets a single round and can
        // reach its end.
        QelMSpriteSetLoop(sprite, 0);
      });
  // Only the last state is checked, since the frame where the movie ends depends on how many
  // pictures survive the cut.
  EXPECT_EQ(states.back(), kQelMSpriteEnded);
}

TEST_F(QelVideoTest, ReleasedSpriteTakesItsMovieAlong) {
  u32 sprite = 0;
  RunFrames(
      5,
      [&](int f) {
        // The movie is looping and only two frames in, so its disappearance by frame 3 can come
        // only from this release.
        if (f == 2) QelSpriteRelease(0, sprite);
        if (f == 3) {
          EXPECT_FALSE(QelMSpriteCheck(sprite));
          EXPECT_EQ(QelMSpriteGetState(sprite), 0u);
          EXPECT_EQ(qel::VideoLiveCount(), 0u);
          EXPECT_TRUE(qel::SoundLiveHandles(kQelSoundMovie).empty());
        }
      },
      [&] {
        sprite = QelMSpriteLoad(0, "movie60.mpg", 0);
        ASSERT_TRUE(QelMSpritePlay(sprite, 1));
      });
}

TEST_F(QelVideoTest, InfoSpriteHasTheMovieSizeAndReportsEnded) {
  RunFrames(
      1, [](int) {},
      [] {
        const u32 s = QelMSpriteInfoCreate("movie60.mpg", 0, 0, 0);
        ASSERT_NE(s, 0u);
        EXPECT_EQ(QelSpriteGetWidth(s), 160);
        EXPECT_EQ(QelSpriteGetHeight(s), 120);
        EXPECT_TRUE(QelMSpriteCheck(s));
        // An info sprite reports ended from its creation and refuses to play, although it passes
        // the movie sprite check.
        EXPECT_EQ(QelMSpriteGetState(s), kQelMSpriteEnded);
        EXPECT_FALSE(QelMSpritePlay(s, 0));
      });
}

TEST_F(QelVideoTest, WmvPlaysToo) {
  box.writeGameFile("clip.wmv", Fixture("clip.wmv"));
  std::vector<int> movieFrames;
  RunFrames(
      40,
      [&](int f) {
        if (IsMovie()) movieFrames.push_back(f);
      },
      [] { ASSERT_TRUE(QelVideoPlay("clip.wmv", 0)); });
  // 0.5 s * 60 = 30 frames; the ten spare frames would reveal a clip that runs on.
  EXPECT_EQ(movieFrames.size(), 30u);  // 0.5 s
}

}  // namespace
