// The movie commands in a headless game: which file movie_play plays and
// when the script goes on, the frame freeze while a movie plays, the
// movie-sprite wait, and the volume commands.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "core/startup_values.h"
#include "game/script_reset.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_video.h"
#include "support/headless_game.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"
#include "support/sound_files.h"

namespace {

// Runs small assembled scripts in a headless game and checks, frame by frame, how the movie
// commands affect the script. Run writes the game, plays it for a number of frames and stores a
// MovieFrame for each, so a test can say in which frame a register was set or a movie was playing.
// The scripts mark their progress in registers and give up a frame by calling the test's own yield
// command. Tests can change or watch the context through the before and after hooks. Traces are
// read from log channel 10 and errors from channel 0.
std::string Fixture(const std::string& name) {
  return advtest::Sandbox::readReal(std::string(ADV_TEST_MOVIES) + "/" + name);
}

// Ends the script's work for the current frame; the script goes on after the call in the next one.
// The fixture registers it as category 7, index 0, which scripts reach as "call 0x00070000".
u32 MovieYield(GameContext& ctx) {
  ctx.run.yield.store(1);
  return 1;
}

// Run appends this to each script body, so a finished script keeps yielding and its registers hold
// their last values.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// What a frame left, taken after the main task.
struct MovieFrame {
  i32 r[8] = {};
  bool movie = false;
  // The state bits of the movie sprite on layer 5, or 0xFF when the layer holds no picture.
  u32 layer5State = 0;
};

class MovieCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    // The log and the click latch outlive a single game, so a click or line left by an earlier
    // test would disturb this one.
    AdvClickLatchReset(g_advClickLatch, true);
  }
  void TearDown() override {
    // MovieSkip is a global too; left set, it would make later tests skip their movies.
    MovieSkip = 0;
    AdvClickLatchReset(g_advClickLatch, true);
  }

  // frames[n] is game frame n (frame 1 loads the game, the script starts in frame 2).
  void Run(const std::string& body, int frames, const std::string& input = "") {
    advtest::WriteGame(box, advtest::GameFiles::Assemble(body + kIdle));
    advtest::HeadlessGame game(box);
    game.inputScript = input;
    // Slot 0 is a placeholder that keeps frames[n] equal to frame n. The parameter named frames
    // hides the member, hence this->. Starting afresh here lets one test call Run several times.
    this->frames.assign(1, MovieFrame{});
    game.before = [&](GameTaskData& t, u32 frame) {
      if (before) before(t.ctx, frame);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      MovieFrame f;
      std::copy_n(t.ctx.memory.registers, 8, f.r);
      f.movie = IsMovie() != 0;
      const GraphicSlot* slot = t.ctx.layers[5].slot;
      f.layer5State = slot != nullptr ? QelMSpriteGetState(slot->sprite) : 0xFFu;
      this->frames.resize(frame + 1);
      // Stored before the test's own hook runs, so whatever the hook changes shows up in the next
      // frame's record at the earliest.
      this->frames[frame] = f;
      if (after) after(t.ctx, frame);
    };
    game.Run(frames);
  }
  // The first frame whose register r holds v; 0 when none.
  u32 FirstWith(int r, i32 v) const {
    // Starts at 1 because slot 0 is no real frame, which leaves 0 free to mean "not found". Tests
    // check for 0 before they compare the result with an upper limit.
    for (u32 f = 1; f < frames.size(); ++f)
      if (frames[f].r[r] == v) return f;
    return 0;
  }

  advtest::Sandbox box;
  // Keeps the yield command registered for as long as the fixture lives; the scripts can't give up
  // a frame without it.
  advtest::ScopedCommand yield{7, 0, MovieYield};
  std::function<void(GameContext&, u32)> before;
  std::function<void(GameContext&, u32)> after;
  std::vector<MovieFrame> frames;
};

struct PlayCase {
  const char* label;
  bool wmv, mpg;
  const char* name;    // as the script gives it
  const char* played;  // the trace line, or null
  bool error;          // "error movie_play [OP]"
};

// The script's extension doesn't decide the file: "OP.MPG" plays OP.wmv when that exists, and
// OP.mpg is used only when there is no wmv.
TEST_F(MovieCommandsTest, MoviePlayTriesWmvThenMpg) {
  const PlayCase cases[] = {
      {"both: the wmv", true, true, "OP.MPG", "movie_play  OP.wmv", false},
      {"only the mpg", false, true, "OP.MPG", "movie_play  OP.mpg", false},
      {"only the wmv, no extension given", true, false, "OP", "movie_play  OP.wmv", false},
      {"neither", false, false, "OP", nullptr, true},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.label);
    qel::LogClear();
    // All cases share one game folder, so files from the case before must go. A file that isn't
    // there is no problem, as the result is ignored.
    std::remove((box.game() + "/OP.wmv").c_str());
    std::remove((box.game() + "/OP.mpg").c_str());
    if (c.wmv) box.writeGameFile("OP.wmv", Fixture("clip.wmv"));
    if (c.mpg) box.writeGameFile("OP.mpg", Fixture("movie60.mpg"));
    Run(std::string("movie_play @\"") + c.name + "\", 0\nmov r1, 1\n", 4);
    // Counting the common prefix as well shows that just one file was started, not both in turn.
    EXPECT_EQ(advtest::LogCount(10, "movie_play  OP"), c.played != nullptr ? 1 : 0);
    if (c.played != nullptr) {
      EXPECT_EQ(advtest::LogCount(10, c.played), 1);
    }
    EXPECT_EQ(advtest::LogCount(0, "error movie_play [OP]"), c.error ? 1 : 0);
    // Either way the command yields: r1 is set in a later frame than the play.
    EXPECT_EQ(frames[2].r[1], 0);
    if (c.error) {
      // Checked for the error case only, because a movie that does play holds the script for
      // longer.
      EXPECT_EQ(FirstWith(1, 1), 3u);
    }
  }
}

TEST_F(MovieCommandsTest, MoviePlayIsSkippedWithoutAYield) {
  box.writeGameFile("OP.mpg", Fixture("movie60.mpg"));
  struct Case {
    const char* label;
    std::function<void(GameContext&)> set;
  };
  const Case cases[] = {
      {"MOVIESKIP", [](GameContext&) { MovieSkip = 1; }},
      {"scene skip", [](GameContext& ctx) { ctx.flags.sceneSkip = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qel::LogClear();
    before = [&](GameContext& ctx, u32 frame) {
      // The script starts in frame 2, so the skip is set just before movie_play runs. The scene
      // skip belongs to the game's context and goes with it, while MovieSkip must be reset by hand
      // below.
      if (frame == 2) c.set(ctx);
    };
    Run("movie_play @\"OP\", 0\nmov r1, 1\n", 3);
    MovieSkip = 0;
    EXPECT_EQ(frames[2].r[1], 1) << "the next command runs in the same frame";
    EXPECT_FALSE(frames[2].movie);
    EXPECT_EQ(advtest::LogCount(10, "movie_play"), 0);
    EXPECT_EQ(advtest::LogCount(0, "error movie_play"), 0);
  }
}

// Cutting the name at its last dot without regard to folders would leave "MV" and look for the
// wrong file. The four backslashes are two in the script's text and one in the path.
TEST_F(MovieCommandsTest, FolderDotIsNotTakenForTheExtension) {
  box.writeGameFile("MV.V1/OP.mpg", Fixture("movie60.mpg"));
  Run("movie_play @\"MV.V1\\\\OP\", 0\n", 3);
  EXPECT_EQ(advtest::LogCount(10, "movie_play  MV.V1\\OP.mpg"), 1);
}

TEST_F(MovieCommandsTest, ScriptFreezesWhileTheMovieRuns) {
  box.writeGameFile("OP.mpg", Fixture("movie60.mpg"));
  advtest::ToneSpec tone;
  // 100 ms is about six frames, so the sound is over long before frame 62. Its handle can then
  // show whether the housekeeping ran during the movie.
  tone.ms = 100;  // ends long before the movie
  box.writeGameFile("SE02.wav", advtest::WavBytes(tone));
  std::vector<u32> seHandle(1);
  after = [&](GameContext& ctx, u32 frame) {
    seHandle.resize(frame + 1);
    seHandle[frame] = ctx.sound.se[0].handle;
  };
  // r2 counts the script's frames; r3 is set right after the movie.  The
  // sound housekeeping releases an ended sound effect, but not while the
  // movie holds the frame.
  Run("se_play_ex 0, @\"SE02\", 0, 0, 0\n"
      "movie_play @\"OP\", 0\n"
      "mov r3, 1\n"
      "count:\n"
      "    add r2, 1\n"
      "    call 0x00070000\n"
      "    jmp count\n",
      70);
  const u32 resumed = FirstWith(3, 1);
  // The play yields in frame 2; the movie holds frames 3..62 (60 frames of 1/60 s).
  EXPECT_EQ(resumed, 63u);
  // The counter r2 must stay 0 for the whole movie, which shows that no script command ran, not
  // just that r3 was late.
  for (u32 f = 3; f < 63; ++f) {
    EXPECT_TRUE(frames[f].movie) << f;
    EXPECT_EQ(frames[f].r[2], 0) << f;
  }
  EXPECT_FALSE(frames[63].movie);
  // Frame 63 sets r3, adds 1 and yields; frame 64 adds the second 1. The script therefore runs
  // once per frame again straight away.
  EXPECT_EQ(frames[64].r[2], 2);
  ASSERT_GE(seHandle.size(), 64u);
  EXPECT_NE(seHandle[2], 0u);
  EXPECT_NE(seHandle[62], 0u) << "the housekeeping ran during the movie";
  EXPECT_EQ(seHandle[63], 0u) << "released in the first frame after it";
}

// A looping movie sprite on layer 5 and a wait for it; r3 is set once the wait ends.
constexpr char kWaitScript[] =
    "r1 = msp_set @\"LOOP\", 5, 0, 0, 0, 1, 0, 0\n"
    "r2 = msp_get_state 5\n"
    "msp_wait 5\n"
    "mov r3, 1\n";

// The sprite is set to loop, so a wait for its end would never finish unless msp_wait turned
// looping off. The state read before the wait still has the looping bit, and in frame 62 only the
// playing bit is left.
TEST_F(MovieCommandsTest, WaitTurnsLoopingOffAndEndsWithTheMovie) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  Run(kWaitScript, 80);
  EXPECT_EQ(frames[2].r[1], 1);
  EXPECT_EQ(frames[2].r[2], static_cast<i32>(kQelMSpritePlaying | kQelMSpriteLooping));
  // The wait lasts about sixty frames but is traced once, not at each poll.
  EXPECT_EQ(advtest::LogCount(10, "msp_wait 5"), 1);
  const u32 done = FirstWith(3, 1);
  ASSERT_NE(done, 0u);
  // The sprite plays from frame 3 (60 frames): the ended bit shows in frame 63,
  // whose msp_wait ends the wait and still yields.
  EXPECT_EQ(frames[62].layer5State, kQelMSpritePlaying);
  EXPECT_EQ(frames[63].layer5State, kQelMSpriteEnded);
  EXPECT_EQ(done, 64u);
}

TEST_F(MovieCommandsTest, AnySkipBitEndsTheWaitAtOnce) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  // The input script counts from the first frame; a click in its frame 10.
  Run(kWaitScript, 30, "10 click 10 10\n");
  const u32 done = FirstWith(3, 1);
  // Without this check, a wait that never ended would give 0 and pass the limit below.
  ASSERT_NE(done, 0u);
  // The movie would run until frame 63, so ending by frame 13 must come from the click. The next
  // check confirms that the sprite had not finished by itself.
  EXPECT_LE(done, 13u);
  EXPECT_NE(frames[done].layer5State, kQelMSpriteEnded);
}

TEST_F(MovieCommandsTest, ClearingTheLayerDuringTheWaitEndsIt) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  before = [](GameContext& ctx, u32 frame) {
    // The layer is emptied before the script's work of frame 10, so that frame's poll already
    // finds no sprite.
    if (frame == 10) AdvLayerRelease(ctx, ctx.layers[5]);
  };
  Run(kWaitScript + std::string("r4 = msp_get_state 5\nmsp_wait 6\nmov r5, 1\n"), 20);
  // The poll of frame 10 ends the wait (and yields).
  EXPECT_EQ(FirstWith(3, 1), 11u);
  EXPECT_EQ(frames[11].r[4], -1);  // the layer is empty
  // The wait is over: the next msp_wait pops its own layer (6, empty) and ends at once.
  EXPECT_EQ(frames[12].r[5], 1);
}

TEST_F(MovieCommandsTest, ScriptResetClearsAPendingWait) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  // The starting values are the failing ones: if either hook missed its frame, the test would fail
  // instead of passing unnoticed.
  u32 waitSeen = 0, afterReset = 1;
  after = [&](GameContext& ctx, u32 frame) {
    if (frame == 5) waitSeen = ctx.movieSpriteWait;
  };
  before = [&](GameContext& ctx, u32 frame) {
    if (frame == 6) {
      AdvScriptReset(ctx);
      // Read straight after the reset, before the script can run and begin another wait.
      afterReset = ctx.movieSpriteWait;
    }
  };
  Run(kWaitScript, 7);
  EXPECT_NE(waitSeen, 0u);
  EXPECT_EQ(afterReset, 0u);
}

// Volumes outside the range are clamped and still return 1, whereas a bad layer returns -1.
// Compared as unsigned, -1 becomes a huge number, so one upper limit refuses both 128 and -1.
// Layer 3 is in range but empty, which has its own "no image" message.
TEST_F(MovieCommandsTest, SpriteVolumeIsClampedAndLayersCheckedUnsigned) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  std::vector<i32> volumes;
  after = [&](GameContext&, u32 frame) {
    if (frame < 3) return;
    for (u32 h : qel::SoundLiveHandles(kQelSoundMovie)) {
      qel::SoundProbe p;
      if (qel::SoundProbeGet(h, p)) volumes.push_back(p.volume);
    }
  };
  Run("msp_set @\"LOOP\", 5, 0, 0, 0, 1, 0, 0\n"
      "call 0x00070000\n"
      "r1 = msp_set_volume 5, 150\n"
      "call 0x00070000\n"
      "r2 = msp_set_volume 5, -5\n"
      "call 0x00070000\n"
      "r3 = msp_set_volume 128, 50\n"
      "r4 = msp_set_volume -1, 50\n"
      "r5 = msp_set_volume 3, 50\n"
      "r6 = msp_get_state -1\n"
      "r7 = msp_get_state 3\n",
      8);
  const MovieFrame& last = frames.back();
  EXPECT_EQ(last.r[1], 1);
  EXPECT_EQ(last.r[2], 1);
  EXPECT_EQ(last.r[3], -1);
  EXPECT_EQ(last.r[4], -1);
  EXPECT_EQ(last.r[5], -1);
  EXPECT_EQ(last.r[6], -1);
  EXPECT_EQ(last.r[7], -1);
  EXPECT_EQ(advtest::LogCount(0, "error: msp_set_volume 128"), 1);
  EXPECT_EQ(advtest::LogCount(0, "error: msp_set_volume -1"), 1);
  EXPECT_EQ(advtest::LogCount(0, "error: msp_set_volume 3 / no image"), 1);
  EXPECT_EQ(advtest::LogCount(0, "error: msp_get_state -1"), 1);
  EXPECT_EQ(advtest::LogCount(0, "error: msp_get_state 3 / no image"), 1);
  ASSERT_GE(volumes.size(), 3u);
  // The sound layer counts in hundredths, so a volume of 100 appears as 10000.
  EXPECT_EQ(volumes[0], 10000);                                            // the default: 100
  EXPECT_NE(std::find(volumes.begin(), volumes.end(), 0), volumes.end());  // after -5
}

TEST_F(MovieCommandsTest, MovieVolumeAndMuteGoToKindZeroAndSystemMemory) {
  struct Step {
    const char* line;
    // Expected after the step: the volume in force for movie sounds, the stored volume and the
    // mute flag. The volumes are in hundredths.
    i32 kind0, word507, word508;
  };
  // Muting sets the volume in force to 0 but keeps the stored one. Setting 40 while muted
  // therefore changes only word 507 to 4000, and it takes effect when the mute is lifted. 150 is
  // clamped to 10000 and -3 to 0.
  const Step steps[] = {
      {"movie_set_volume 70", 7000, 7000, 0},    {"movie_mute 1", 0, 7000, 1},
      {"movie_set_volume 40", 0, 4000, 1},       {"movie_mute 0", 4000, 4000, 0},
      {"movie_set_volume 150", 10000, 10000, 0}, {"movie_set_volume -3", 0, 0, 0},
  };
  std::string script;
  for (const Step& s : steps) script += std::string(s.line) + "\ncall 0x00070000\n";
  script += "movie_set_volume 70\nr1 = movie_get_volume\n";
  std::vector<i32> kind0, w507, w508;
  after = [&](GameContext& ctx, u32 frame) {
    // The first step runs in frame 2 and each step takes one frame, so entry i of the three lists
    // belongs to step i.
    if (frame < 2) return;
    kind0.push_back(qel::SoundKindVolume(kQelSoundMovie));
    w507.push_back(ctx.memory.SystemMemory[507]);
    w508.push_back(ctx.memory.SystemMemory[508]);
  };
  Run(script, 2 + static_cast<int>(std::size(steps)) + 1);
  ASSERT_GE(kind0.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].line);
    EXPECT_EQ(kind0[i], steps[i].kind0);
    EXPECT_EQ(w507[i], steps[i].word507);
    EXPECT_EQ(w508[i], steps[i].word508);
  }
  EXPECT_EQ(frames.back().r[1], 70);
  // The first step and the line after the table both set 70. movie_get_volume then turns the
  // stored 7000 back into 70.
  EXPECT_EQ(advtest::LogCount(10, "movie_set_volume  7000"), 2);
  EXPECT_EQ(advtest::LogCount(10, "[70] movie_get_volume"), 1);
}

// A still picture gives 0 for its state and volume calls, not the -1 of an empty layer. msp_wait
// must not wait for something that never ends, and the commands for layers 200 and -1 must not
// stop the script; r3 shows that it got through them all.
TEST_F(MovieCommandsTest, SpriteCommandsOnAPictureThatIsNoMovie) {
  box.writeGameFile("STILL.png", advtest::PngBytes(std::vector<u32>(16 * 16, 0xFF00FF00u), 16, 16));
  Run("sp_set_ex @\"STILL\", 4, 0, 0, 0\n"
      "msp_play 4, 0\n"
      "msp_wait 4\n"
      "r1 = msp_get_state 4\n"
      "r2 = msp_set_volume 4, 50\n"
      "msp_play 200, 0\n"
      "msp_lock 200\n"
      "msp_wait -1\n"
      "mov r3, 1\n",
      4);
  EXPECT_EQ(advtest::LogCount(0, "msp_play : "), 1);
  EXPECT_EQ(advtest::LogCount(10, "not msp 4"), 1);
  EXPECT_EQ(frames.back().r[1], 0);
  EXPECT_EQ(frames.back().r[2], 0);
  EXPECT_EQ(frames.back().r[3], 1);
}

TEST_F(MovieCommandsTest, StoppedSpritePlaysAgain) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  Run("msp_set @\"LOOP\", 5, 0, 0, 0, 1, 0, 0\n"
      "call 0x00070000\n"
      "msp_stop 5\n"
      "call 0x00070000\n"
      "r1 = msp_get_state 5\n"
      "msp_play 5, 1\n"
      "r2 = msp_get_state 5\n",
      6);
  // A stopped sprite keeps its layer: the state is 0, not -1, so msp_play can start it again. Its
  // second argument, 1, brings looping back, and the new state can be read in the same frame.
  EXPECT_EQ(frames.back().r[1], 0);
  EXPECT_EQ(frames.back().r[2], static_cast<i32>(kQelMSpritePlaying | kQelMSpriteLooping));
  EXPECT_EQ(advtest::LogCount(10, "msp_play 5, 1"), 1);
  EXPECT_EQ(advtest::LogCount(10, "msp_stop 5"), 1);
}

}  // namespace

namespace {

TEST_F(MovieCommandsTest, ClsClearsTheLayerAndItsMovie) {
  box.writeGameFile("LOOP.mpg", Fixture("movie60.mpg"));
  Run("msp_set @\"LOOP\", 5, 0, 0, 0, 1, 0, 0\n"
      "call 0x00070000\n"
      "msp_cls 5\n"
      "r1 = msp_get_state 5\n"
      "run 0, 0, 0\n"
      "call 0x00070000\n",
      6);
  // The state is read right after msp_cls with no yield between, so the layer must be emptied at
  // once and not at the end of the frame.
  EXPECT_EQ(frames.back().r[1], -1);
  EXPECT_EQ(advtest::LogCount(10, "msp_cls"), 1);
  // Clearing a movie sprite also leaves the trace line of the ordinary sprite clear, next to its
  // own.
  EXPECT_EQ(advtest::LogCount(10, "sp_cls  5"), 1);
  EXPECT_EQ(qel::VideoLiveCount(), 0u);
}

}  // namespace
