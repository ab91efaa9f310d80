// Background music in a running game: plays and cross-fades, the stray
// tracks a replaced record must not leave, volume ramps, fast-forwarded
// times, the save block and its restore, ducking, channel errors and the
// queries of category 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "sound/music.h"
#include "sound/music_fixture.h"
#include "sound/sound_state.h"

namespace {

using musictest::CallsNamed;
using musictest::Frames;
using musictest::kYield;
using musictest::Live;
using musictest::LogHas;
using musictest::MusicTest;
using musictest::Probe;

// File.dat sorts its names: "" is 0, then these.
constexpr u32 kFileA = 1, kFileB = 2, kFileC = 3;

// The channel is passed as text so that "-1", which leaves the choice of channel to the command,
// goes in as written. The last three arguments are fixed at 0: Play("0", "A", 5, 1500) gives
// bgm_play 0, @"A", 5, 1500, 0, 0, 0.
std::string Play(const char* ch, const char* file, u32 flags = 1, u32 time = 0) {
  return std::string("    bgm_play ") + ch + ", @\"" + file + "\", " + std::to_string(flags) + ", " +
         std::to_string(time) + ", 0, 0, 0\n";
}

class BgmTest : public MusicTest {
 protected:
  // Must stand being called more than once in one test: the tests that loop over command lines or
  // damaged blocks call it at the top of each row, before that row's Run.
  void SetUp() override {
    MusicTest::SetUp();
    Track("A");
    Track("B");
    Track("C");
  }
};

// ---------------------------------------------------------------- plays and cross-fades

TEST_F(BgmTest, PlayOnMinusOneCrossFadesAndAStoppedTrackIsReleasedWhenItsFadeEnds) {
  std::vector<SoundState> at(80);
  std::vector<bool> aLive(80);
  after = [&](GameTaskData& t, u32 frame) {
    if (frame >= at.size()) return;
    at[frame] = t.ctx.sound;
    // Frame 2 is where A first has a handle. In frame 2 and later this follows that one sound by
    // its handle, even after its record has moved to channel 1; before that at[2] is still empty
    // and the handle asked about is 0.
    aLive[frame] = Live(at[2].bgm[0].handle);
  };
  // The yields put A in frame 2, B in frame 3 and the stop in frame 4. A fade of 1000 ms takes 60
  // frames, so it ends near frame 64: frame 40 lies inside it and frame 79 well after it.
  Run(Play("-1", "A") + kYield + Play("-1", "B") + kYield + "    bgm_stop 1, 1000\n", 80);

  const BgmChannel& first = at[2].bgm[0];
  EXPECT_EQ(first.fileValue, kFileA);
  EXPECT_EQ(first.volume, 100);
  const u32 a = first.handle;
  ASSERT_GE(a, kSoundHandleMin);

  // The old track goes on in channel 1, the new one starts in channel 0.
  EXPECT_EQ(at[3].bgm[1].handle, a);
  EXPECT_EQ(at[3].bgm[1].fileValue, kFileA);
  EXPECT_EQ(at[3].bgm[0].fileValue, kFileB);
  const u32 b = at[3].bgm[0].handle;
  ASSERT_GE(b, kSoundHandleMin);
  EXPECT_NE(b, a);

  // bgm_stop clears the file value and keeps the handle until the fade ends.
  EXPECT_EQ(at[4].bgm[1].fileValue, 0u);
  EXPECT_EQ(at[4].bgm[1].handle, a);
  EXPECT_EQ(at[40].bgm[1].handle, a) << "still fading";
  EXPECT_EQ(at[79].bgm[1].handle, 0u) << "released once the 1000 ms fade is over";
  EXPECT_EQ(at[79].bgm[0].handle, b);
  EXPECT_TRUE(aLive[40]);
  EXPECT_FALSE(aLive[79]);
}

struct StrayCase {
  const char* name;
  std::string script;
  // A 0 here means that the channel names no file. Its handle may still be set, as with a track
  // that is fading out after bgm_stop.
  std::vector<u32> files;  // file values expected on channels 0 and 1
};

TEST_F(BgmTest, ReplacedTracksNeverPlayOnWithoutARecord) {
  // With both channels in use, a further play on -1 replaces channel 0 and leaves channel 1 alone.
  // In the first case A moves to channel 1 when B starts, then C takes the place of B, which gives
  // C and A rather than C and B.
  const StrayCase cases[] = {
      {"three plays on -1", Play("-1", "A") + kYield + Play("-1", "B") + kYield + Play("-1", "C"), {kFileC, kFileA}},
      {"two plays on channel 0", Play("0", "A") + kYield + Play("0", "B"), {kFileB, 0}},
      {"a play on -1 during a stop fade",
       Play("-1", "A") + kYield + Play("-1", "B") + kYield + "    bgm_stop 1, 1000\n" + kYield + Play("-1", "C"),
       {kFileC, 0}},
      {"a play on channel 1 over a cross-faded track", Play("-1", "A") + kYield + Play("-1", "B") + kYield + Play("1", "C"),
       {kFileB, kFileC}},
  };
  for (const StrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    SoundState end{};
    std::vector<u32> live;
    after = [&](GameTaskData& t, u32 frame) {
      // The longest script needs frames 2 to 5, so by frame 8 every play is done. A 1000 ms stop
      // fade begun in frame 4 is still running then, and its handle must still be in channel 1.
      if (frame == 8) {
        end = t.ctx.sound;
        live = qel::SoundLiveHandles(kQelSoundBgm);
      }
    };
    Run(c.script, 8);
    EXPECT_LE(live.size(), 2u);
    // The count alone would miss one stray sound beside one recorded sound, so each live handle is
    // also looked up in the two records. A sound that neither record holds could no longer be
    // stopped by a channel command.
    for (u32 h : live) {
      EXPECT_TRUE(h == end.bgm[0].handle || h == end.bgm[1].handle) << "live BGM " << h << " has no record";
    }
    EXPECT_EQ(end.bgm[0].fileValue, c.files[0]);
    EXPECT_EQ(end.bgm[1].fileValue, c.files[1]);
  }
}

// Flags 5 is the loop bit 1 plus bit 2, value 4. Both plays go through PlayFade, so the fade time
// handed to QEL is what tells a fade-in from a plain start.
TEST_F(BgmTest, PlayFadesInOnlyWithFlagBit2AndLogsTheChannelUsed) {
  std::vector<qel::SoundCall> calls, releases;
  after = [&](GameTaskData&, u32 frame) {
    if (frame != 2) return;
    calls = CallsNamed(qel::SoundCallLog(), "PlayFade");
    releases = CallsNamed(qel::SoundCallLog(), "ReleaseEx");
  };
  // There is no yield between the two plays, so both run in frame 2. The first finds no BGM in use
  // and causes the one ReleaseEx; the second finds A playing and must not cause another.
  Run(Play("-1", "A", 5, 1500) + Play("1", "B", 0, 1500), 3);
  ASSERT_EQ(releases.size(), 1u) << "with no BGM in use, every BGM sound is released first";
  EXPECT_EQ(releases[0].a, kQelSoundBgm);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, 1) << "loop";
  EXPECT_EQ(calls[0].b, 1500);
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[1].b, 0) << "no fade without bit 2";
  // The trace shows channel 0 where the script said -1. It also prints the time as given, so the
  // second line has 1500 although no fade is made.
  EXPECT_EQ(LogHas(10, "bgm_play  0, A, 5, 1500, 0, 0, 0"), 1);
  EXPECT_EQ(LogHas(10, "bgm_play  1, B, 0, 1500, 0, 0, 0"), 1);
}

// ---------------------------------------------------------------- volume ramps

TEST_F(BgmTest, ARampIsExactOnTheVirtualClockAndASaveStoresItsTarget) {
  // The ramp starts in frame 3; frames are 1000/60 ms apart.
  std::vector<i32> gain(70, -1);
  // Both lists are indexed by frame number. A gain of -1 marks a frame that was not sampled, which
  // can't be mistaken for a volume of 0.
  std::vector<BgmChannel> rec(70);
  std::vector<u8> savedMidRamp;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame >= gain.size()) return;
    rec[frame] = t.ctx.sound.bgm[0];
    // The record keeps the old volume until a ramp ends, so the steps in between have to be read
    // from the QEL sound itself.
    gain[frame] = Probe(t.ctx.sound.bgm[0].handle).volume;
    if (frame == 33) {
      SaveState& s = t.ctx.save;
      // The block is written at the start of the game's own save buffer, because the word offsets
      // below count from there. The position is put back afterwards so that the rest of the run
      // finds it unchanged.
      const u32 keep = s.position;
      s.position = 0;
      ASSERT_TRUE(AdvBgmSave(t.ctx));
      savedMidRamp.assign(s.saveBuffer, s.saveBuffer + kBgmBlockBytes);
      s.position = keep;
    }
  };
  // Frame n is (n - 3) x 1000 / 60 ms into the ramp: frame 18 is 250 ms, frame 33 is 500 ms and
  // frame 63 is 1000 ms. QEL volumes are percent x 100, so 75 percent reads as 7500.
  Run(Play("0", "A") + kYield + "    bgm_set_volume_users 0, 0, 1000\n", 70);
  EXPECT_EQ(gain[3], 10000) << "elapsed 0";
  EXPECT_EQ(gain[18], 7500) << "250 ms: trunc(0.25 x -100) + 100";
  EXPECT_EQ(gain[33], 5000) << "500 ms";
  EXPECT_EQ(rec[33].volume, 100) << "the stored volume waits for the end";
  EXPECT_EQ(rec[33].flags & kBgmFlagRamp, kBgmFlagRamp);
  EXPECT_EQ(rec[63].flags & kBgmFlagRamp, 0u) << "1000 ms: done";
  EXPECT_EQ(rec[63].volume, 0);
  EXPECT_EQ(gain[63], 0);

  ASSERT_EQ(savedMidRamp.size(), kBgmBlockBytes);
  // Reads the block as 32-bit words. In channel 0's part, word 1 is the file value, word 2 the
  // flags and word 3 the volume. The copy by memcpy avoids reading a byte array through a u32
  // pointer.
  const auto word = [&](u32 w) {
    u32 v = 0;
    std::memcpy(&v, &savedMidRamp[4 * w], 4);  // the host is little-endian
    return v;
  };
  EXPECT_EQ(word(2) & kBgmFlagRamp, 0u) << "a ramp is saved as finished";
  EXPECT_EQ(word(3), 0u) << "at its target volume";
  EXPECT_EQ(word(1), kFileA);
}

TEST_F(BgmTest, ANewRampFoldsInAnOverdueRampWithoutOvershooting) {
  // A 90 ms ramp from 100 to 0; 100 ms later, before that frame's
  // housekeeping, a new ramp to 100 starts: the first counts as complete.
  BgmChannel rec{};
  // Frame 9 is the one in which the second ramp command runs, so the record is seen just after the
  // first ramp was folded in and before the new one has moved.
  after = [&](GameTaskData& t, u32 frame) {
    if (frame == 9) rec = t.ctx.sound.bgm[0];
  };
  // The first ramp starts in frame 3. The housekeeping of frame 8 sees it at 83 ms, not yet over,
  // and the new command comes at 100 ms in frame 9. So the command itself has to finish the old
  // ramp.
  Run(Play("0", "A") + kYield + "    bgm_set_volume_users 0, 0, 90\n" + Frames(6) +
          "    bgm_set_volume_users 0, 100, 1000\n",
      10);
  // Without a limit on the elapsed part, 100 of 90 ms would give 100 - 111 = -11, and the new ramp
  // would then have to climb 111 instead of 100.
  EXPECT_EQ(rec.volume, 0) << "not 100 - trunc(100/90 x 100)";
  EXPECT_EQ(rec.rampDelta, 100);
  EXPECT_EQ(rec.flags & kBgmFlagRamp, kBgmFlagRamp);
}

// ---------------------------------------------------------------- fast-forward

TEST_F(BgmTest, DuringASceneSkipTimesAreASixteenthAndMusicIsOnlyReserved) {
  // A scene skip runs the whole script in one frame.
  std::vector<qel::SoundCall> calls;
  // The flag is set before the script starts, so all three commands see it. Clearing the log at
  // the same point drops the calls made while the game was loading.
  before = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) {
      t.ctx.flags.sceneSkip = 1;
      qel::SoundCallLogClear();
    }
  };
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    calls = qel::SoundCallLog();
    // The skip is ended by hand once its frame has been recorded, so frame 3 runs as a normal one.
    t.ctx.flags.sceneSkip = 0;
  };
  // The three times become 1600 / 16 = 100, 1000 / 16 = 62 and a half, and 320 / 16 = 20 ms. Flags
  // 5 asks for a fade-in; without it the first time would not reach QEL at all.
  Run(Play("0", "A", 5, 1600) + "    bgm_set_volume_users 0, 50, 1000\n" + "    bgm_stop 0, 320\n", 3);
  EXPECT_TRUE(CallsNamed(calls, "Load").empty());
  const auto reserved = CallsNamed(calls, "LoadSetReserved");
  ASSERT_EQ(reserved.size(), 1u);
  // A reserved load gives a usable handle although no Load was made. The later volume and cancel
  // calls must name this same handle.
  const u32 h = reserved[0].handle;
  const auto fades = CallsNamed(calls, "PlayFade");
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].b, 100) << "1600 / 16";
  // The ramp completes inside the call: one volume, the target.
  const auto volumes = CallsNamed(calls, "SetVolumeChannel");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].handle, h);
  EXPECT_EQ(volumes[0].a, 5000);
  EXPECT_EQ(LogHas(10, "bgm_stop  0, 20"), 1) << "320 / 16";
  const auto cancels = CallsNamed(calls, "SetReserved");
  ASSERT_EQ(cancels.size(), 1u) << "the stop cancels the reserved load";
  EXPECT_EQ(cancels[0].handle, h);
}

// ---------------------------------------------------------------- save and restore

struct SaveRow {
  const char* name;
  u32 file;         // file value of channel 0
  u32 flags;
  bool play;        // the sound plays when saved
  bool fadingOut;   // QelSoundStopFade before the save (state 2)
  // Channel 0 takes the first 92 bytes of the block. Zeros there mean that nothing is to be
  // restored, yet the bytes are still written, so channel 1 keeps its place.
  bool zeros;       // saved as 92 zero bytes
  bool loads;       // the restore loads it
  bool starts;      // and starts it
};

TEST_F(BgmTest, TheSaveBlockAndItsRestoreRowByRow) {
  const SaveRow rows[] = {
      {"playing, looping", kFileA, 1, true, false, false, true, true},
      {"loaded, not started", kFileA, kSoundFlagLoadedNotStarted, false, false, false, true, false},
      {"stopping (file value 0)", 0, 1, true, false, true, false, false},
      {"going away (state 2)", kFileA, 1, true, true, true, false, false},
      {"file missing", kFileC, 1, true, false, false, false, false},
      {"paused", kFileA, 1 | kSoundFlagPaused, true, false, false, true, true},
      {"a string value with its kept name", 0x10000003u, 1, true, false, false, true, true},
  };
  // The callback gathers all rows while the game is running, and the checks come after Run.
  // Everything needed from a sound is therefore copied here, since its handle is released at the
  // end of the row.
  struct Result {
    std::vector<u8> block;
    std::vector<qel::SoundCall> calls, historyCalls;
    BgmChannel restored[2];
    u32 marker = 0;
    bool loaded = false;
    u32 pausedState = 0;
  };
  std::vector<Result> results;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    GameContext& ctx = t.ctx;
    SoundState& s = ctx.sound;
    // The WAV for the "file missing" row is removed before the restore.
    for (const SaveRow& r : rows) {
      Result out;
      AdvBgmReleaseAll(ctx);
      // The sound loaded here need not agree with the record. The string row loads A but keeps the
      // name B, and the stopping row has a live sound with file value 0; only the record decides
      // what is saved as the file.
      const u32 h = AdvSoundLoad(r.file == kFileC ? "C" : "A", kQelSoundBgm, nullptr);
      if (r.play) QelSoundPlayFade(h, 1, 0);
      // The record still has its file value here. The save must ask QEL for the sound's state to
      // find that it is going away, and then write zeros as it does for a stopped track.
      if (r.fadingOut) QelSoundStopFade(h, 1000);
      BgmChannel& c = s.bgm[0];
      c.handle = h;
      c.fileValue = r.file;
      c.flags = r.flags;
      c.volume = 80;
      // The bit 0x10000000 marks a file value that came from a string. Such a value can't be
      // looked up in File.dat, so the restore depends on the name kept in the record.
      if ((r.file & 0x10000000u) != 0) std::strcpy(c.name, "B");
      // Channel 1 plays B throughout: it is read whatever channel 0 does.
      BgmChannel& d = s.bgm[1];
      d.handle = AdvSoundLoad("B", kQelSoundBgm, nullptr);
      QelSoundPlayFade(d.handle, 1, 0);
      d.fileValue = kFileB;
      d.flags = 1;
      d.volume = 100;

      SaveState& sv = ctx.save;
      sv.position = 0;
      ASSERT_TRUE(AdvBgmSave(ctx));
      // A marker placed directly behind the block. It reads back whole only if the restore moves
      // on by exactly kBgmBlockBytes, also for a channel that is empty or fails to load.
      ASSERT_TRUE(AdvSaveBufferWriteU32(sv, 0xC0FFEEu));  // the next block
      out.block.assign(sv.saveBuffer, sv.saveBuffer + kBgmBlockBytes);

      // The same block is restored twice: pass 0 as a normal load, pass 1 with the restart
      // suppressed, as for history_load. Releasing all BGM first keeps sounds from the save or
      // from the earlier pass out of the result.
      for (int history = 0; history < 2; ++history) {
        AdvBgmReleaseAll(ctx);
        if (r.file == kFileC) std::remove((box.game() + "/C.wav").c_str());
        AdvBgmRestartSuppressSet(history);
        qel::SoundCallLogClear();
        sv.position = 0;
        // The size covers the block and the 4-byte marker, so that the read of the marker also
        // stays within the buffer's stated end.
        sv.size = kBgmBlockBytes + 4;
        out.loaded = AdvBgmLoad(ctx);
        // The suppression is switched off again at once; left on, it would carry over into the
        // next row's normal pass.
        AdvBgmRestartSuppressSet(0);
        (history != 0 ? out.historyCalls : out.calls) = qel::SoundCallLog();
        ASSERT_TRUE(AdvSaveBufferReadU32(sv, out.marker));
        // Only the normal pass is kept for the record checks, and the state is probed now because
        // the next pass releases these handles.
        if (history == 0) {
          out.restored[0] = s.bgm[0];
          out.restored[1] = s.bgm[1];
          out.pausedState = Probe(s.bgm[0].handle).state;
        }
        // Puts the WAV back, so the second pass begins with the same folder and removes it once
        // more.
        if (r.file == kFileC) Track("C");
      }
      AdvBgmReleaseAll(ctx);
      results.push_back(out);
    }
  };
  // The jump skips the three plays, so no music starts by script. They are there to put A, B and C
  // into File.dat, which gives them the values 1, 2 and 3 used in the rows.
  Run("    jmp idle\n" + Play("0", "A") + Play("0", "B") + Play("0", "C"), 3);
  // An ASSERT inside the callback leaves just the callback, not the test. A short list shows that
  // this happened, and the check stops the loop below from reading past its end.
  ASSERT_EQ(results.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const SaveRow& r = rows[i];
    const auto& o = results[i];
    SCOPED_TRACE(r.name);
    ASSERT_EQ(o.block.size(), kBgmBlockBytes);
    const bool allZero = std::all_of(o.block.begin(), o.block.begin() + 92, [](u8 b) { return b == 0; });
    EXPECT_EQ(allZero, r.zeros);
    EXPECT_TRUE(o.loaded);
    EXPECT_EQ(o.marker, 0xC0FFEEu) << "the next block is read intact";

    const u32 h0 = o.restored[0].handle;
    EXPECT_EQ(h0 != 0, r.loads);
    const u32 h1 = o.restored[1].handle;
    ASSERT_NE(h1, 0u) << "channel 1 is restored whatever channel 0 did";
    EXPECT_EQ(o.restored[1].fileValue, kFileB);

    bool started0 = false, started1 = false;
    for (const auto& c : CallsNamed(o.calls, "PlayFade")) {
      EXPECT_EQ(c.a, 1) << "always looping";
      EXPECT_EQ(c.b, 3000) << "with a 3000 ms fade-in";
      // A row that restores nothing has handle 0 in channel 0. The extra test keeps a logged call
      // with handle 0 from counting as a start.
      started0 |= c.handle == h0 && h0 != 0;
      started1 |= c.handle == h1;
    }
    EXPECT_EQ(started0, r.starts);
    EXPECT_TRUE(started1);
    EXPECT_TRUE(CallsNamed(o.historyCalls, "PlayFade").empty()) << "history_load does not restart the music";
    if (r.loads) {
      bool volumeSet = false;
      // The record was saved with volume 80, which must reach QEL as 80 x 100 = 8000 for the newly
      // loaded handle.
      for (const auto& c : CallsNamed(o.calls, "SetVolumeChannel")) volumeSet |= c.handle == h0 && c.a == 8000;
      EXPECT_TRUE(volumeSet);
    }
    if (r.file == kFileC) {
      // The log is not cleared between the two passes, so it holds one line from the normal
      // restore and one from the suppressed one.
      EXPECT_EQ(LogHas(0, "bgm load error [C]"), 2) << "once per restore";
    }
    if ((r.flags & kSoundFlagPaused) != 0) {
      EXPECT_EQ(o.restored[0].flags & kSoundFlagPaused, kSoundFlagPaused);
      EXPECT_EQ(o.pausedState, kQelSoundPaused) << "a channel saved paused comes back paused";
      const auto pauses = CallsNamed(o.calls, "Pause");
      ASSERT_FALSE(pauses.empty());
      // Channel 1 was not paused, so the last Pause must be channel 0's. The row also expects a
      // start: the track is both started and paused, and a later resume has something to go on
      // with.
      EXPECT_EQ(pauses.back().handle, h0);
      EXPECT_EQ(pauses.back().a, 1);
    }
  }
}

TEST_F(BgmTest, HostileSaveBlocksAreLoggedAndSkipped) {
  struct Row {
    const char* name;
    u8 fill;     // every byte of the block
    u32 file;    // then word 1 of channel 0, when non-zero
  };
  const Row rows[] = {
      {"every byte 0xFF (a string value, a name without NUL)", 0xFF, 0},
      {"a File.dat entry beyond the file", 0x00, 999},
      {"the 'none' file value", 0x00, 0x0FFFFFFF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Gives each row a fresh fixture state, since the framework itself runs SetUp once for the
    // whole test.
    SetUp();
    bool loaded = false;
    BgmChannel restored[2]{};
    after = [&](GameTaskData& t, u32 frame) {
      if (frame != 2) return;
      SaveState& sv = t.ctx.save;
      std::memset(sv.saveBuffer, r.fill, kBgmBlockBytes);
      // Byte 4 is word 1, the file value of channel 0. The rest stays at the fill, so in the two
      // zero-filled rows channel 1 reads as empty.
      if (r.file != 0) std::memcpy(sv.saveBuffer + 4, &r.file, 4);
      sv.position = 0;
      sv.size = kBgmBlockBytes;
      loaded = AdvBgmLoad(t.ctx);
      restored[0] = t.ctx.sound.bgm[0];
      restored[1] = t.ctx.sound.bgm[1];
      AdvBgmReleaseAll(t.ctx);
    };
    Run("", 3);
    // A channel that can't be loaded is not a failure of the block. The restore still returns true
    // and leaves the channel without a handle.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(restored[0].handle, 0u);
    // The block of 0xFF bytes has no terminator in its name field. The last byte must be forced to
    // NUL, or any later use of the name as a C string would run past the array.
    EXPECT_EQ(restored[0].name[31], '\0');
    // At least one, not exactly one: the 0xFF fill covers both channels, so each of them may log
    // an error.
    EXPECT_GE(LogHas(0, "bgm load error ["), 1);
  }
}

TEST_F(BgmTest, ARestoreCutShortReadsNothing) {
  // Starts as true so that the test fails if the callback is not reached.
  bool loaded = true;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    t.ctx.save.position = 0;
    // One byte short of a whole block. The length has to be checked before anything else is done:
    // no sound is released and the position does not move, so the music in play is left as it was.
    t.ctx.save.size = kBgmBlockBytes - 1;
    qel::SoundCallLogClear();
    loaded = AdvBgmLoad(t.ctx);
    EXPECT_TRUE(qel::SoundCallLog().empty());
    EXPECT_EQ(t.ctx.save.position, 0u);
  };
  Run("", 3);
  EXPECT_FALSE(loaded);
}

TEST_F(BgmTest, PauseToggles) {
  std::vector<qel::SoundCall> calls;
  BgmChannel rec{};
  after = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) {
      calls = CallsNamed(qel::SoundCallLog(), "Pause");
      rec = t.ctx.sound.bgm[0];
    }
  };
  // Four commands run in frame 2 and three reach QEL: pause over 200 ms, nothing for the repeat,
  // resume over 300 ms, then pause at once. The record ends with the paused bit set because the
  // last change was a pause.
  Run(Play("0", "A") + "    bgm_pause 0, 1, 200\n    bgm_pause 0, 1, 200\n    bgm_pause 0, 0, 300\n"
                       "    bgm_pause 0, 1, 0\n",
      3);
  ASSERT_EQ(calls.size(), 3u) << "a second pause changes nothing";
  EXPECT_EQ(calls[0].a, 1);
  EXPECT_EQ(calls[0].b, 200);
  EXPECT_EQ(calls[1].a, 0);
  EXPECT_EQ(calls[1].b, 300);
  EXPECT_EQ(rec.flags & kSoundFlagPaused, kSoundFlagPaused);
}

// ---------------------------------------------------------------- ducking

TEST_F(BgmTest, DuckingFollowsLevelAndMuteFactorAndIsClampedForQel) {
  struct Row {
    i32 on, level, factor;
    u32 voice;
    i32 expect;  // -1: no call
  };
  // The base of 5000 is the default BGM volume. While a voice plays the result is base x level /
  // 100 x mute factor, limited to 10000: a level of 5000 would give 250000 and so ends at the
  // limit. When the voice ends the base itself comes back.
  const Row rows[] = {
      {1, 50, 1, 1, 2500},     // trunc(50 x 0.01 x 5000)
      {1, 50, 0, 1, 0},        // mute factor 0 silences the BGM
      {1, 5000, 1, 1, 10000},  // the default level is no percentage: clamped for QEL
      {1, 50, 1, 0, 5000},     // the voice's end
      {0, 50, 1, 1, -1},       // auto volume off: nothing
  };
  std::vector<std::vector<qel::SoundCall>> calls;
  // The function is called directly with hand-set fields, so no voice has to be played. The log is
  // cleared before each row, which leaves that row's calls alone in its list.
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    SoundState& s = t.ctx.sound;
    for (const Row& r : rows) {
      s.bgmAutoOn = r.on;
      s.bgmAutoLevel = r.level;
      s.bgmAutoMuteFactor = r.factor;
      qel::SoundCallLogClear();
      AdvBgmAutoVolume(s, r.voice);
      calls.push_back(qel::SoundCallLog());
    }
    s.bgmAutoOn = 0;
  };
  Run("", 3);
  ASSERT_EQ(calls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    if (rows[i].expect < 0) {
      EXPECT_TRUE(calls[i].empty());
      continue;
    }
    ASSERT_EQ(calls[i].size(), 1u);
    EXPECT_EQ(calls[i][0].fn, "SetVolume");
    EXPECT_EQ(calls[i][0].b, kQelSoundBgm);
    EXPECT_EQ(calls[i][0].a, rows[i].expect);
  }
}

// ---------------------------------------------------------------- channel errors

TEST_F(BgmTest, ChannelsOutOfRangeAreRefusedAndTouchNothing) {
  struct Row {
    std::string line;
    int ch;
  };
  // The value -1 is allowed for bgm_play, where it means a free choice with cross-fade, but it is
  // refused by bgm_load, bgm_play2 and bgm_set_volume_users, which need a definite channel.
  const Row rows[] = {
      {"bgm_play 2, @\"A\", 1, 0, 0, 0, 0", 2}, {"bgm_play -2, @\"A\", 1, 0, 0, 0, 0", -2},
      {"bgm_load -1, @\"A\", 0, 0, 0", -1},    {"bgm_load 2, @\"A\", 0, 0, 0", 2},
      {"bgm_play2 5, 1, 0", 5},                {"bgm_play2 -1, 1, 0", -1},
      {"bgm_stop 2, 0", 2},                    {"bgm_stop -5, 0", -5},
      {"bgm_pause -3, 1, 0", -3},              {"bgm_set_volume_users 2, 50, 0", 2},
      {"bgm_set_volume_users -1, 50, 0", -1},  {"get_bgm_filename 7", 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    SetUp();
    SoundState end{};
    // Starts at a value other than the expected 0, so a run that stops before frame 2 does not
    // pass by accident.
    u32 stack = 99;
    i32 r5 = 0;
    std::vector<qel::SoundCall> calls;
    after = [&](GameTaskData& t, u32 frame) {
      if (frame != 2) return;
      end = t.ctx.sound;
      stack = t.ctx.memory.stackCount;
      r5 = t.ctx.memory.registers[5];
      calls = qel::SoundCallLog();
    };
    // Assigning to r5 shows whether a refused command gives a result: the 77 put there first must
    // survive. The empty stack shows that the arguments were taken off even though the command did
    // nothing.
    Run("    mov r5, 77\n    r5 = " + r.line + "\n", 3);
    EXPECT_EQ(LogHas(0, "sound ch entry error [" + std::to_string(r.ch) + "]"), 1);
    EXPECT_EQ(stack, 0u) << "every argument popped";
    EXPECT_EQ(r5, 77) << "no result";
    EXPECT_TRUE(CallsNamed(calls, "Load").empty());
    EXPECT_TRUE(CallsNamed(calls, "PlayFade").empty());
    for (const BgmChannel& c : end.bgm) {
      EXPECT_EQ(c.handle, 0u);
      EXPECT_EQ(c.fileValue, 0u);
      EXPECT_EQ(c.flags, 0u);
    }
  }
}

// ---------------------------------------------------------------- load, play2 and queries

TEST_F(BgmTest, LoadThenPlay2StartsTheLoadedTrack) {
  std::vector<BgmChannel> rec(5);
  std::vector<qel::SoundCall> calls;
  bool plays = false;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame < rec.size()) rec[frame] = t.ctx.sound.bgm[1];
    if (frame == 4) {
      calls = qel::SoundCallLog();
      plays = Probe(rec[4].handle).playIs;
    }
  };
  // The load runs in frame 2 and the play in frame 4. Frame 3 lies between them with a track that
  // is loaded but silent, where the housekeeping could take it for a finished sound.
  Run("    bgm_load 1, @\"A\", 0, 0, 0\n" + std::string(kYield) + kYield + "    bgm_play2 1, 5, 800\n", 5);
  EXPECT_EQ(rec[2].flags, kSoundFlagLoadedNotStarted);
  EXPECT_EQ(rec[2].paramFlag, 0u);
  EXPECT_EQ(rec[2].volume, 100);
  EXPECT_NE(rec[3].handle, 0u) << "the housekeeping keeps a loaded track";
  EXPECT_EQ(rec[3].handle, rec[2].handle);
  // The whole flag word is replaced by the 5 of bgm_play2, so the loaded-but-not-started bit is
  // gone and the record now looks like that of any playing track.
  EXPECT_EQ(rec[4].flags, 5u);
  const auto fades = CallsNamed(calls, "PlayFade");
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].handle, rec[2].handle);
  EXPECT_EQ(fades[0].b, 800);
  EXPECT_TRUE(plays);
}

TEST_F(BgmTest, VolumeAndMasterCommands) {
  struct Row {
    std::string line;
    const char* fn;  // the QEL call made, "" none
    i64 volume;
    i64 kind;
    i32 result;  // r5 after the line; -999 unchanged
  };
  // The rows start from default volumes of 50 percent, that is 5000 for QEL. So the reads give 50,
  // turning auto volume off sends 5000 again whatever its level of 40, and 250 percent would be
  // 25000 and is limited to 10000.
  const Row rows[] = {
      {"bgm_set_volume 30", "SetVolume", 3000, 3, -999},
      {"r5 = bgm_get_volume", "", 0, 0, 50},
      {"bgm_mute 1", "SetVolume", 0, 3, -999},
      {"set_master_volume 80", "SetPrimaryVolume", 8000, 0, -999},
      {"r5 = get_master_volume", "", 0, 0, 50},
      {"mute_master_volume 1", "SetPrimaryVolume", 0, 0, -999},
      {"bgm_set_auto_volume 0, 40", "SetVolume", 5000, 3, -999},
      {"bgm_set_volume 250", "SetVolume", 10000, 3, -999},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    SetUp();
    std::vector<qel::SoundCall> calls;
    i32 r5 = 0;
    after = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) {
        calls = qel::SoundCallLog();
        r5 = t.ctx.memory.registers[5];
      }
    };
    before = [&](GameTaskData&, u32 frame) {
      // Volume calls made while the game starts up would otherwise be counted with the one call
      // that the line itself makes.
      if (frame == 2) qel::SoundCallLogClear();
    };
    std::remove((box.game() + "/save/system.dat").c_str());  // each row starts from the defaults
    Run("    mov r5, -999\n    " + r.line + "\n", 3);
    std::vector<qel::SoundCall> volumeCalls;
    for (const auto& c : calls) {
      if (c.fn == "SetVolume" || c.fn == "SetPrimaryVolume") volumeCalls.push_back(c);
    }
    if (r.fn[0] == '\0') {
      EXPECT_TRUE(volumeCalls.empty());
    } else {
      ASSERT_EQ(volumeCalls.size(), 1u);
      EXPECT_EQ(volumeCalls[0].fn, r.fn);
      EXPECT_EQ(volumeCalls[0].a, r.volume);
      // SetPrimaryVolume acts on the master volume and has no sound kind, so the 0 in those rows
      // is a filler and is not compared.
      if (r.fn == std::string("SetVolume")) {
        EXPECT_EQ(volumeCalls[0].b, r.kind);
      }
    }
    EXPECT_EQ(r5, r.result);
  }
}

TEST_F(BgmTest, QueriesAnswerFromTheRecordsAndQel) {
  struct Row {
    std::string line;
    i32 result;      // -1000: the BGM's QEL channel label
    const char* log; // channel 0 line expected, or ""
  };
  // An empty text in the last column means that the log is not checked. Channel 1 is valid but
  // unused, so it gives 0 or -1 without an error line being expected; channel 2 and type 4's
  // channel 16 are just past their ranges.
  const Row rows[] = {
      {"get_bgm_filename 0", static_cast<i32>(kFileA), ""},
      {"get_bgm_filename 1", 0, ""},
      {"get_bgm_pos 0, -2", static_cast<i32>(kFileA), ""},
      {"get_bgm_pos 0, -3", 1, ""},
      {"get_bgm_pos 0, -7", -1, ""},
      {"get_bgm_pos 2, 0", -1, "error get_bgm_pos ch over [2]"},
      {"get_bgm_pos -4, 0", -1, ""},
      {"sound_ch_to_qel_ch 3, 0", -1000, ""},
      {"sound_ch_to_qel_ch 3, 1", -1, ""},
      {"sound_ch_to_qel_ch 9, 0", -1, ""},
      {"sound_ch_to_qel_ch 3, 2", -1, "error sound_ch_to_qel_ch over ch, type=3, ch=2"},
      {"sound_ch_to_qel_ch 4, 16", -1, "error sound_ch_to_qel_ch over ch, type=4, ch=16"},
      {"sound_ch_to_qel_ch 1, -1", 0, "error sound_ch_to_qel_ch ch ? [-1]"},
      {"sound_read_reg 3, -1, 0", 0, "error sound_read_reg ch ? [-1]"},
      {"sound_read_reg 3, 0, -2", 0, "error sound_read_reg no ? [-2]"},
      {"get_bgm_ch", -1000, ""},
      {"get_bgm_status -1", static_cast<i32>(kQelSoundPlaying), ""},
      {"get_bgm_status 0", static_cast<i32>(kQelSoundPlaying), ""},
      {"get_bgm_status -2", -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    SetUp();
    i32 r5 = 0;
    u32 handle = 0;
    after = [&](GameTaskData& t, u32 frame) {
      if (frame == 2) {
        r5 = t.ctx.memory.registers[5];
        handle = t.ctx.sound.bgm[0].handle;
      }
    };
    Run(Play("0", "A") + "    r5 = " + r.line + "\n", 3);
    ASSERT_NE(handle, 0u);
    // The QEL channel label is the low four bits of the handle. It is not known until the sound is
    // loaded, so those rows carry -1000 and the expected value is worked out here.
    EXPECT_EQ(r5, r.result == -1000 ? static_cast<i32>(handle & 15) : r.result);
    if (r.log[0] != '\0') {
      EXPECT_EQ(LogHas(0, r.log), 1);
    }
  }
}

TEST_F(BgmTest, GetBgmPosWhat3IsSilent) {
  // The second query is the control: its trace line shows that tracing works, so the absence of a
  // line for 3 means something.
  Run(Play("0", "A") + "    r5 = get_bgm_pos 0, 3\n    r5 = get_bgm_pos 0, 1\n", 3);
  EXPECT_EQ(LogHas(10, "get_bgm_pos 3"), 0);
  EXPECT_EQ(LogHas(10, "get_bgm_pos 1"), 1);
}

}  // namespace
