// Sound state: loading a sound (format precedence, fast-forward, path limit),
// the sound block of "system.dat" and its defaults, the frame's sound
// housekeeping and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system_data_format.h"
#include "sound/music.h"
#include "sound/sound_state.h"
#include "sound/music_fixture.h"

namespace {

using musictest::CallsNamed;
using musictest::Live;
using musictest::LogHas;
using musictest::MusicTest;
using musictest::Probe;

// Built byte by byte, so neither the host's byte order nor alignment matters; offsets such as 818
// are not multiples of four.
u32 Le32(const std::vector<u8>& b, std::size_t at) {
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// ---------------------------------------------------------------- loading

class SoundLoadTest : public MusicTest {};

// The loads run inside frame 2 and are only recorded there; the checks follow after the run. Each
// row keeps its own call log, so the first entry is the first name tried for that row.
TEST_F(SoundLoadTest, OggIsTriedBeforeWavAndMissingSoundsLogUnlessVoices) {
  // "A.ogg" holds WAV bytes: QEL decodes by content, so which name opened
  // shows the order the names were tried in.
  box.writeGameFile("A.ogg", advtest::WavBytes({}));
  box.writeGameFile("A.wav", advtest::WavBytes({}));
  Track("B");
  struct Row {
    const char* name;
    i32 kind;
    const char* opened;  // "" = nothing
    int logs;
  };
  // A stops at the first name, B falls through to the second, and C has no file at all. C is asked
  // for twice because kind 5 must log the failure while kind 1, a voice, stays silent.
  const Row rows[] = {
      {"A", 5, "A.ogg", 0}, {"B", 5, "B.wav", 0}, {"C", 5, "", 1}, {"C", 1, "", 0}, {"B", 1, "B.wav", 0},
  };
  std::vector<u32> handles;
  std::vector<std::vector<qel::SoundCall>> loads;
  after = [&](GameTaskData&, u32 frame) {
    if (frame != 2) return;
    for (const Row& r : rows) {
      qel::SoundCallLogClear();
      handles.push_back(AdvSoundLoad(r.name, r.kind, nullptr));
      loads.push_back(CallsNamed(qel::SoundCallLog(), "Load"));
    }
  };
  qel::LogClear();
  Run("", 3);
  ASSERT_EQ(handles.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(std::string(r.name) + " kind " + std::to_string(r.kind));
    if (r.opened[0] == '\0') {
      EXPECT_EQ(handles[i], 0u);
    } else {
      EXPECT_GE(handles[i], kSoundHandleMin);
    }
    // ".ogg" is always tried first; ".wav" only when it failed.
    ASSERT_FALSE(loads[i].empty());
    EXPECT_EQ(loads[i][0].path, std::string(r.name) + ".ogg");
    // C lands in this branch as well, since its empty name differs from "C.ogg": a load that fails
    // in the end must still have tried both extensions.
    if (std::string(r.opened) != std::string(r.name) + ".ogg") {
      ASSERT_EQ(loads[i].size(), 2u);
      EXPECT_EQ(loads[i][1].path, std::string(r.name) + ".wav");
    } else {
      EXPECT_EQ(loads[i].size(), 1u);
    }
  }
  EXPECT_EQ(LogHas(0, "sound load error [C]"), 1) << "once, for the SE kind only";
}

// While a scene is being skipped, music gets a live handle that only remembers the name, whereas a
// sound effect gets 0. That 0 is not a missing file, so nothing may be logged for it.
TEST_F(SoundLoadTest, FastForwardReservesMusicAndOpensNothing) {
  Track("B");
  u32 bgm = 0, se = 0;
  std::vector<qel::SoundCall> calls;
  qel::SoundProbe probe;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    t.ctx.flags.sceneSkip = 1;
    qel::SoundCallLogClear();
    bgm = AdvSoundLoad("B", kQelSoundBgm, nullptr);
    se = AdvSoundLoad("B", kQelSoundSe0, nullptr);
    calls = qel::SoundCallLog();
    // The probe has to come before the release, as the handle is gone afterwards. No channel owns
    // this handle, so the test releases it itself.
    probe = Probe(bgm);
    QelSoundRelease(bgm);
    // The flag is put back so that the frame still to come runs as an ordinary one.
    t.ctx.flags.sceneSkip = 0;
  };
  Run("", 3);
  EXPECT_NE(bgm, 0u);
  EXPECT_EQ(se, 0u);
  EXPECT_TRUE(CallsNamed(calls, "Load").empty()) << "no file is opened";
  const auto reserved = CallsNamed(calls, "LoadSetReserved");
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_EQ(reserved[0].path, "B") << "the name without extension";
  EXPECT_TRUE(probe.reserved);
  EXPECT_EQ(LogHas(0, "sound load error"), 0);
}

// The longer name needs 256 + 4 + 1 = 261 bytes, one more than a 260-byte path holds. It must be
// refused before any file is asked for, and logged with its full name.
TEST_F(SoundLoadTest, APathBeyond259BytesCountsAsMissing) {
  const std::string fits(255, 'x');   // + ".ogg" = 259 bytes and the NUL
  const std::string tooLong(256, 'x');
  std::vector<qel::SoundCall> fitsLoads, longLoads;
  // Starts at 1 so that the 0 expected later can only come from the load itself.
  u32 longHandle = 1;
  after = [&](GameTaskData&, u32 frame) {
    if (frame != 2) return;
    qel::SoundCallLogClear();
    AdvSoundLoad(fits.c_str(), kQelSoundSe0, nullptr);
    fitsLoads = CallsNamed(qel::SoundCallLog(), "Load");
    qel::SoundCallLogClear();
    longHandle = AdvSoundLoad(tooLong.c_str(), kQelSoundSe0, nullptr);
    longLoads = CallsNamed(qel::SoundCallLog(), "Load");
  };
  Run("", 3);
  // Neither file exists, so a name that fits shows up as two attempts, one for each extension.
  ASSERT_EQ(fitsLoads.size(), 2u);
  EXPECT_EQ(fitsLoads[0].path.size(), 259u);
  EXPECT_EQ(longHandle, 0u);
  EXPECT_TRUE(longLoads.empty()) << "no cut name is ever opened";
  EXPECT_EQ(LogHas(0, "sound load error [" + tooLong + "]"), 1);
}

// ---------------------------------------------------------------- "system.dat"

SoundState DistinctSettings() {
  SoundState s{};
  // No two values are alike, so any two slots swapped on the way to the file would show. In memory
  // the voice (4321) is at index 2 and the background voice (1234) at index 3.
  const i32 volumes[kSoundVolumeSlots] = {1111, 2222, 4321, 1234, 5555, 6666, 7777};
  for (u32 i = 0; i < kSoundVolumeSlots; ++i) {
    s.volumes.volume[i] = volumes[i];
    // Gives 0, 1, 0, 1 and so on, so the voice and the background voice, being neighbours, get
    // different switches and a swap of the two is visible.
    s.volumes.enable[i] = static_cast<i32>(i % 2);
  }
  s.bgmAutoOn = 1;
  s.bgmAutoLevel = 42;
  s.bgmAutoMuteFactor = 1;
  s.voiceCut = 1;
  s.characterTableOn = 1;
  for (u32 i = 0; i < kCharacterVolumes; ++i) {
    // The volume equals the index, so an entry found at the wrong place is recognised by its
    // number; entry 63 gets switch 1, volume 63 and the name "chr63".
    s.character[i] = VolumeEntry{1, i % 2, static_cast<i32>(i), {}};
    std::snprintf(s.character[i].name, kSoundNameSize, "chr%02u", i);
  }
  s.characterDefault = VolumeEntry{1, 1, 77, "default"};
  s.autoPanOn = 1;
  s.autoPanRange = 3300;
  return s;
}

// Sends the settings through the whole chain: sound state to settings block, block to file bytes,
// and back again by parse and read. The fixed offsets are checked in between because an equal
// round trip alone would not notice a layout changed in the same way on both sides.
TEST(SoundConfigTest, TheBlockSitsAtItsFileOffsetsAndReadsBackEqual) {
  const SoundState in = DistinctSettings();
  SystemData data{};
  ASSERT_TRUE(SystemDataDefaults(data, 1, 8, 8));
  AdvSoundConfigWrite(in, data.sound);
  std::vector<u8> file;
  ASSERT_TRUE(SystemDataSerialize(data, file));

  // Volumes in file order: master, BGM, background voice, voice, SE 0..2.
  EXPECT_EQ(Le32(file, 818), 1111u);
  EXPECT_EQ(Le32(file, 822), 2222u);
  EXPECT_EQ(Le32(file, 826), 1234u) << "background voice before voice";
  EXPECT_EQ(Le32(file, 830), 4321u);
  // The seventh volume, at 818 + 6 x 4. The seven switches follow at 846, and the automatic BGM
  // settings after them at 846 + 7 x 4 = 874.
  EXPECT_EQ(Le32(file, 842), 7777u);
  EXPECT_EQ(Le32(file, 846 + 12), 0u) << "enable of the voice (index 2 in memory, 3 in the file)";
  EXPECT_EQ(Le32(file, 846 + 8), 1u) << "enable of the background voice (index 3 in memory)";
  EXPECT_EQ(Le32(file, 874), 1u);
  EXPECT_EQ(Le32(file, 878), 42u);
  EXPECT_EQ(Le32(file, 882), 1u);
  EXPECT_EQ(Le32(file, 886), 1u) << "voice cut";
  EXPECT_EQ(Le32(file, 890), 1u) << "character table switch";
  // An entry is 44 bytes, three words and a 32-byte name, so the last one starts at 3666. The
  // default entry comes right after it at 3710, and the auto-pan words at 3754.
  const std::size_t e63 = 894 + 63 * 44;
  EXPECT_EQ(Le32(file, e63), 1u);
  EXPECT_EQ(Le32(file, e63 + 4), 1u);
  EXPECT_EQ(Le32(file, e63 + 8), 63u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[e63 + 12])), "chr63");
  EXPECT_EQ(Le32(file, 3710 + 8), 77u) << "the default entry";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[3710 + 12])), "default");
  EXPECT_EQ(Le32(file, 3754), 1u);
  EXPECT_EQ(Le32(file, 3758), 3300u);

  SystemData parsed{};
  const SystemDataParseResult r = SystemDataParse(file, 1, 8, 8, parsed);
  ASSERT_EQ(r.status, SystemDataStatus::Ok);
  SoundState out{};
  AdvSoundConfigRead(out, parsed.sound);
  EXPECT_EQ(std::memcmp(&out.volumes, &in.volumes, sizeof in.volumes), 0);
  EXPECT_EQ(out.bgmAutoOn, 1);
  EXPECT_EQ(out.bgmAutoLevel, 42);
  EXPECT_EQ(out.bgmAutoMuteFactor, 1);
  EXPECT_EQ(out.voiceCut, 1u);
  EXPECT_EQ(out.characterTableOn, 1u);
  // Compares the name bytes after each NUL as well, so the full 32 bytes have to survive, not just
  // the text.
  EXPECT_EQ(std::memcmp(out.character, in.character, sizeof in.character), 0);
  EXPECT_EQ(std::memcmp(&out.characterDefault, &in.characterDefault, sizeof in.characterDefault), 0);
  EXPECT_EQ(out.autoPanOn, 1u);
  EXPECT_EQ(out.autoPanRange, 3300);
}

TEST(SoundConfigTest, NamesReadWithoutTerminatorAreCutAtByte31) {
  SystemSoundSettings raw{};
  // Fills every entry, the default one included, leaving no NUL anywhere in the names.
  std::memset(raw.voiceBlock.data(), 'N', raw.voiceBlock.size());
  SoundState s{};
  AdvSoundConfigRead(s, raw);
  for (const VolumeEntry& e : s.character) {
    EXPECT_EQ(e.name[31], '\0');
    // Only the last byte may be given up for the NUL; the 31 before it must be kept.
    EXPECT_EQ(std::strlen(e.name), 31u);
  }
  EXPECT_EQ(s.characterDefault.name[31], '\0');
  SystemSoundSettings back{};
  AdvSoundConfigWrite(s, back);
  EXPECT_EQ(back.voiceBlock.size(), kSoundVoiceBlockBytes);
}

class SoundConfigApplyTest : public MusicTest {};

// The numbers in the test name are the QEL kinds in the order they must be set after the primary
// volume. The order differs from that of the array, so the expected calls are listed by kind.
TEST_F(SoundConfigApplyTest, ReadAppliesPrimaryThenKinds31465AndHostileValuesAreClamped) {
  SystemSoundSettings raw{};
  // This block is in memory order, unlike the file: 7000 is the voice and goes to kind 1, while
  // 6000 is the background voice and must reach no kind at all. The last value is -100 as a signed
  // number.
  const u32 volumes[kSoundVolumeSlots] = {9000, 8000, 7000, 6000, 0x7FFFFFFF, 4000, 0xFFFFFF9Cu};
  const u32 enables[kSoundVolumeSlots] = {1, 7, 1, 1, 1, 0, 1};
  std::memcpy(raw.volume, volumes, sizeof volumes);
  std::memcpy(raw.enable, enables, sizeof enables);
  std::vector<qel::SoundCall> calls;
  SoundState read{};
  after = [&](GameTaskData&, u32 frame) {
    if (frame != 2) return;
    qel::SoundCallLogClear();
    // Reads into a separate state, so the running game's settings keep their values, but the
    // volume calls still go to QEL and can be logged.
    AdvSoundConfigRead(read, raw);
    calls = qel::SoundCallLog();
  };
  Run("", 3);
  // One call for the primary volume and one for each of five kinds; a sixth kind would be the
  // background voice.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].fn, "SetPrimaryVolume");
  EXPECT_EQ(calls[0].a, 9000);
  struct Kind {
    i64 kind, volume;
  };
  // BGM (enable 7 counts as 1), voice, SE type 1 (muted), SE type 2 (negative
  // volume clamped), SE type 0 (huge volume clamped).
  const Kind kinds[] = {{3, 8000}, {1, 7000}, {4, 0}, {6, 0}, {5, 10000}};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(calls[i + 1].fn, "SetVolume");
    EXPECT_EQ(calls[i + 1].b, kinds[i].kind);
    EXPECT_EQ(calls[i + 1].a, kinds[i].volume);
  }
  // Clamping and the reduction of a switch to 0 or 1 apply only to what QEL is given. The state
  // keeps the raw values.
  EXPECT_EQ(read.volumes.volume[kSoundSe0], 0x7FFFFFFF) << "stored as read";
  EXPECT_EQ(read.volumes.enable[kSoundBgm], 7);
}

TEST_F(SoundConfigApplyTest, FirstRunDefaultsAreAppliedAndTheBackgroundVoiceKindIsLeftAlone) {
  std::vector<qel::SoundCall> calls;
  SoundState s{};
  // Both the log and the state are taken in frame 1, once the loading frame has applied the
  // defaults.
  after = [&](GameTaskData& t, u32 frame) {
    if (frame == 1) {
      calls = qel::SoundCallLog();
      s = t.ctx.sound;
    }
  };
  Run("", 2);
  // The first volume calls of the loading frame are the defaults.
  std::vector<qel::SoundCall> volumeCalls;
  for (const auto& c : calls) {
    if (c.fn == "SetPrimaryVolume" || c.fn == "SetVolume") volumeCalls.push_back(c);
  }
  ASSERT_GE(volumeCalls.size(), 6u);
  EXPECT_EQ(volumeCalls[0].fn, "SetPrimaryVolume");
  EXPECT_EQ(volumeCalls[0].a, 5000);
  // The defaults set the voice before the BGM and SE type 0 before types 1 and 2, which is not the
  // order used when a stored block is read.
  const i64 kinds[] = {1, 3, 5, 4, 6};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(volumeCalls[i + 1].b, kinds[i]);
    EXPECT_EQ(volumeCalls[i + 1].a, 5000);
  }
  // Covers every volume call logged so far, not just the first six.
  for (const auto& c : volumeCalls) EXPECT_FALSE(c.fn == "SetVolume" && c.b == 2) << "no background-voice kind";
  EXPECT_EQ(s.volumes.volume[kSoundBgv], 0);
  EXPECT_EQ(s.volumes.volume[kSoundMaster], 5000);
  // Includes the background voice: its volume starts at 0, yet its switch is on like the others.
  for (i32 e : s.volumes.enable) EXPECT_EQ(e, 1);
  EXPECT_EQ(s.bgmAutoOn, 0);
  EXPECT_EQ(s.bgmAutoLevel, 5000);
  EXPECT_EQ(s.bgmAutoMuteFactor, 0);

  SystemSoundSettings block{};
  AdvSoundConfigWrite(s, block);
  EXPECT_EQ(block.volume[kVolumeBgv], 0u);
  EXPECT_EQ(block.volume[kVolumeSe2], 5000u);
  EXPECT_TRUE(std::all_of(block.voiceBlock.begin(), block.voiceBlock.end(), [](u8 b) { return b == 0; }));
}

// Two runs share one game folder. The second has an empty script, so the values it shows can only
// have come from what the first one saved.
TEST_F(SoundConfigApplyTest, SettingsMadeByTheScriptComeBackAtTheNextStart) {
  // Volumes are given in percent and stored times 100, so 30 becomes 3000 and 70 becomes 7000. The
  // automatic level is stored as given, 40, and muting clears the switch but leaves the volume.
  Run("    bgm_set_volume 30\n    set_master_volume 70\n    bgm_set_auto_volume 1, 40\n    bgm_mute 1\n", 3);
  std::vector<qel::SoundCall> calls;
  SoundState s{};
  after = [&](GameTaskData& t, u32 frame) {
    if (frame == 1) {
      calls = qel::SoundCallLog();
      s = t.ctx.sound;
    }
  };
  Run("", 2);
  EXPECT_EQ(s.volumes.volume[kSoundBgm], 3000);
  EXPECT_EQ(s.volumes.enable[kSoundBgm], 0);
  EXPECT_EQ(s.volumes.volume[kSoundMaster], 7000);
  EXPECT_EQ(s.bgmAutoOn, 1);
  EXPECT_EQ(s.bgmAutoLevel, 40);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].fn, "SetPrimaryVolume");
  EXPECT_EQ(calls[0].a, 7000);
  EXPECT_EQ(calls[1].fn, "SetVolume");
  EXPECT_EQ(calls[1].b, kQelSoundBgm);
  // The stored volume is still 3000; the cleared switch makes the applied one 0.
  EXPECT_EQ(calls[1].a, 0) << "muted";
}

// ---------------------------------------------------------------- housekeeping

class SoundHousekeepingTest : public MusicTest {
 protected:
  // Neither helper puts the handle in a channel. Each test stores it in the slot it is about,
  // since housekeeping goes by what the slots hold.
  u32 Loaded(const char* name, i32 kind) { return AdvSoundLoad(name, kind, nullptr); }
  u32 Played(const char* name, i32 kind, u32 loop = 0) {
    const u32 h = Loaded(name, kind);
    QelSoundPlay(h, loop);
    return h;
  }
};

// Frame 2 fills the slots by hand, and by frame 12 each 6-frame sound that was started has ended.
// What is left then shows which marks protect a channel: loaded-not-started for SE and BGM, and a
// key, a loop flag or a script pause for background voices.
TEST_F(SoundHousekeepingTest, FinishedChannelsAreReleasedAndTheRestKept) {
  Track("SHORT", 100);  // 6 frames
  Track("LONG", 5000);
  struct Handles {
    u32 seDone, seLoaded, seIdle, bgmDone, bgmLoaded, voice3, voice8, bgvDone, bgvKeyed, bgvLoop, bgvPaused;
  } h{};
  SoundState at12{};
  std::vector<bool> liveAt12;
  after = [&](GameTaskData& t, u32 frame) {
    SoundState& s = t.ctx.sound;
    if (frame == 2) {
      h.seDone = Played("SHORT", 5);
      h.seLoaded = Loaded("SHORT", 5);
      h.seIdle = Loaded("SHORT", 5);  // loaded, never played, not marked
      s.se[0].handle = h.seDone;
      s.se[1].handle = h.seLoaded;
      s.se[1].flags = kSoundFlagLoadedNotStarted;
      s.se[2].handle = h.seIdle;
      h.bgmDone = Played("SHORT", 3);
      h.bgmLoaded = Loaded("LONG", 3);
      s.bgm[0].handle = h.bgmDone;
      s.bgm[0].fileValue = 1;
      s.bgm[1].handle = h.bgmLoaded;
      s.bgm[1].fileValue = 2;
      s.bgm[1].flags = kSoundFlagLoadedNotStarted;
      h.voice3 = Played("SHORT", 1);
      h.voice8 = Played("SHORT", 1);
      s.voice[3].handle = h.voice3;
      s.voice[8].handle = h.voice8;
      h.bgvDone = Played("SHORT", 2);
      h.bgvKeyed = Played("SHORT", 2);
      h.bgvLoop = Played("SHORT", 2);
      h.bgvPaused = Played("SHORT", 2);
      // Gives every background voice the same contents, among them fields that a release must wipe
      // and the switch that it must leave alone.
      const auto bgv = [&](u32 i, u32 handle) {
        s.bgv[i].handle = handle;
        s.bgv[i].fileValue = 5;
        s.bgv[i].reserved[0] = 9;
        s.bgv[i].enable = 1;
      };
      bgv(0, h.bgvDone);
      bgv(1, h.bgvKeyed);
      s.bgv[1].keySet = 1;
      std::strcpy(s.bgv[1].key, "K");
      bgv(2, h.bgvLoop);
      // The sound itself was played without looping and does end, so it is this flag alone that
      // keeps the channel. The script pause below works the same way: QEL was never told to pause.
      s.bgv[2].flags = kSoundFlagLoop;
      bgv(3, h.bgvPaused);
      s.bgv[3].pausedByScript = 1;
      qel::SoundCallLogClear();
    }
    if (frame == 12) {
      at12 = s;
      // Asks QEL about the handles themselves, since a slot set to 0 would not prove that its
      // sound was released.
      liveAt12 = {Live(h.seDone), Live(h.voice3), Live(h.voice8), Live(h.bgvDone), Live(h.seLoaded)};
    }
  };
  Run("", 12);
  EXPECT_EQ(at12.se[0].handle, 0u) << "finished SE released";
  EXPECT_EQ(at12.se[1].handle, h.seLoaded) << "loaded-not-started SE kept";
  EXPECT_EQ(at12.se[2].handle, 0u) << "an SE that does not play is released";
  EXPECT_EQ(at12.bgm[0].handle, 0u);
  EXPECT_EQ(at12.bgm[0].fileValue, 0u) << "the whole record zeroed";
  EXPECT_EQ(at12.bgm[1].handle, h.bgmLoaded) << "loaded-not-started BGM kept";
  EXPECT_EQ(at12.voice[3].handle, 0u);
  EXPECT_EQ(at12.voice[8].handle, 0u);
  EXPECT_EQ(liveAt12, (std::vector<bool>{false, false, false, false, true})) << "released with QelSoundRelease";
  EXPECT_EQ(at12.bgv[0].handle, 0u) << "a finished background voice without key, loop or pause";
  EXPECT_EQ(at12.bgv[0].fileValue, 0u);
  EXPECT_EQ(at12.bgv[0].reserved[0], 0u);
  EXPECT_EQ(at12.bgv[0].enable, 1u) << "the enable word stays";
  EXPECT_EQ(at12.bgv[1].handle, h.bgvKeyed);
  EXPECT_EQ(std::string(at12.bgv[1].key), "K");
  EXPECT_EQ(at12.bgv[2].handle, h.bgvLoop);
  EXPECT_EQ(at12.bgv[3].handle, h.bgvPaused);
}

// A voice that ends in slot 3 must wake the background voice that was paused under a key, and one
// that ends in slot 8 must not. Everything else in the two rows is the same.
TEST_F(SoundHousekeepingTest, TheEndOfAnOrdinaryVoiceResumesKeyedBackgroundVoices) {
  Track("SHORT", 100);
  Track("LONG", 5000);
  struct Row {
    u32 slot;
    bool resumes;
  };
  for (const Row r : {Row{3, true}, Row{8, false}}) {
    SCOPED_TRACE(r.slot);
    u32 bgv = 0;
    std::vector<qel::SoundCall> pauses;
    after = [&](GameTaskData& t, u32 frame) {
      SoundState& s = t.ctx.sound;
      if (frame == 2) {
        // Long and looping, so it is still there at frame 12 whether or not it was resumed.
        bgv = Played("LONG", 2, 1);
        s.bgv[0].handle = bgv;
        s.bgv[0].flags = kSoundFlagLoop;
        s.bgv[0].keySet = 1;
        std::strcpy(s.bgv[0].key, "V");
        QelSoundPause(bgv, 1, 0);  // as a voice "V..." paused it
        s.voice[r.slot].handle = Played("SHORT", 1);
        // Clearing after the pause keeps that call out of the log, so whatever is found later was
        // made by housekeeping.
        qel::SoundCallLogClear();
      }
      if (frame == 12) {
        for (const auto& c : CallsNamed(qel::SoundCallLog(), "Pause")) {
          if (c.handle == bgv) pauses.push_back(c);
        }
      }
    };
    Run("", 12);
    if (r.resumes) {
      // Exactly one call: the resume belongs to the moment the voice ends and must not be repeated
      // in the frames after it. The first value 0 resumes, where 1 paused.
      ASSERT_EQ(pauses.size(), 1u);
      EXPECT_EQ(pauses[0].a, 0);
      EXPECT_EQ(pauses[0].b, 1000);
    } else {
      EXPECT_TRUE(pauses.empty()) << "slot 8 resumes nothing";
    }
  }
}

// Pan is refreshed only if the switch is on and the voice follows an entry. The second and third
// rows each change one of these two conditions from the first, so each is shown to be needed.
TEST_F(SoundHousekeepingTest, AutoPanIsKeptOnPlayingVoicesThatFollowAnEntry) {
  Track("LONG", 5000);
  struct Row {
    const char* name;
    u32 switchOn, state;
    bool pans;
  };
  const Row rows[] = {
      {"switch on, following an entry", 1, 2, true},
      {"switch off", 0, 2, false},
      {"not following", 1, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    u32 voice = 0;
    std::vector<qel::SoundCall> pans;
    after = [&](GameTaskData& t, u32 frame) {
      SoundState& s = t.ctx.sound;
      if (frame == 2) {
        s.autoPanOn = r.switchOn;
        s.autoPanRange = 10000;
        // Long enough to be playing still at frame 4, as a voice that had ended would be released
        // instead of panned.
        voice = Played("LONG", 1);
        s.voice[2].handle = voice;
        s.voice[2].pan = VoicePanState{20, 1, 0, r.state};  // the rightmost step
        qel::SoundCallLogClear();
      }
      if (frame == 4) pans = CallsNamed(qel::SoundCallLog(), "SetPanChannel");
    };
    Run("", 4);
    if (r.pans) {
      ASSERT_FALSE(pans.empty());
      EXPECT_EQ(pans[0].handle, voice);
      EXPECT_NE(pans[0].a, 0);
    } else {
      EXPECT_TRUE(pans.empty());
    }
  }
}

// The short voice is over well before frame 12, but its slot must stay as it is while the load
// flag is set. Once the flag is cleared, the slot is emptied within the next two frames.
TEST_F(SoundHousekeepingTest, VoiceSlotsWaitWhileAVoiceLoadRuns) {
  Track("SHORT", 100);
  u32 voice = 0;
  u32 atFrame12 = 0, atFrame14 = 0;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame == 2) {
      voice = Played("SHORT", 1);
      t.ctx.sound.voice[0].handle = voice;
      AdvVoiceAsyncSet(1);
    }
    if (frame == 12) {
      atFrame12 = t.ctx.sound.voice[0].handle;
      AdvVoiceAsyncSet(0);
    }
    if (frame == 14) atFrame14 = t.ctx.sound.voice[0].handle;
  };
  Run("", 14);
  // The flag outlives the run, so it is cleared here once more in case the run stopped before
  // frame 12; otherwise it would hold up the slots in later tests.
  AdvVoiceAsyncSet(0);
  EXPECT_EQ(atFrame12, voice) << "the work process owns the slots";
  EXPECT_EQ(atFrame14, 0u);
}

TEST_F(SoundHousekeepingTest, TheBgmVolumeReturnsInTheFirstFrameWithoutAVoice) {
  Track("SHORT", 100);
  std::vector<std::pair<u32, i32>> perFrame;  // voice handle, BGM kind volume
  after = [&](GameTaskData& t, u32 frame) {
    SoundState& s = t.ctx.sound;
    if (frame == 2) {
      s.bgmAutoOn = 1;
      s.bgmAutoLevel = 50;
      s.bgmAutoMuteFactor = 1;
      s.voice[0].handle = Played("SHORT", 1);
      // Lowers the BGM as the start of a voice does, because this voice was put in its slot by
      // hand.
      AdvBgmAutoVolume(s, 1);
    }
    // Handle and volume are recorded together in each frame, so that a volume restored one frame
    // too early or too late shows up as a mismatched pair.
    if (frame >= 2) perFrame.emplace_back(s.voice[0].handle, qel::SoundKindVolume(kQelSoundBgm));
  };
  Run("", 14);
  ASSERT_GE(perFrame.size(), 12u);
  EXPECT_EQ(perFrame[0].second, 2500) << "trunc(50 x 1 x 0.01 x 5000)";
  bool ended = false;
  for (const auto& [handle, volume] : perFrame) {
    if (handle != 0) {
      // Once the slot is empty it must stay empty.
      EXPECT_FALSE(ended);
      EXPECT_EQ(volume, 2500) << "ducked while the voice plays";
    } else {
      ended = true;
      EXPECT_EQ(volume, 5000) << "restored in the frame the voice ended";
    }
  }
  // Without this the loop would also pass if the voice never ended and the restored volume was
  // never checked.
  EXPECT_TRUE(ended);
}

// ---------------------------------------------------------------- reset

TEST_F(SoundHousekeepingTest, ResetReleasesEveryChannelAndClearsTheSeWaitAndPan) {
  Track("LONG", 5000);
  u32 se = 0, bgm = 0;
  SoundState after2{};
  std::vector<bool> live;
  after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    SoundState& s = t.ctx.sound;
    // Both sounds are long and looping, so they cannot end by themselves and their release must be
    // the work of the reset.
    se = Played("LONG", 5, 1);
    bgm = Played("LONG", 3, 1);
    s.se[4].handle = se;
    s.bgm[1].handle = bgm;
    s.bgm[1].fileValue = 1;
    s.seWaitChannel = 5;
    s.sePendingPan = -3000;
    AdvSoundReset(t.ctx);
    // Copied straight after the reset, before the next frame's housekeeping could clear anything
    // on its own.
    after2 = s;
    live = {Live(se), Live(bgm)};
  };
  Run("", 3);
  EXPECT_EQ(live, (std::vector<bool>{false, false}));
  EXPECT_EQ(after2.se[4].handle, 0u);
  EXPECT_EQ(after2.bgm[1].fileValue, 0u);
  EXPECT_EQ(after2.seWaitChannel, 0) << "a wait left over would swallow the next SE command";
  EXPECT_EQ(after2.sePendingPan, 0);
  EXPECT_EQ(after2.volumes.volume[kSoundMaster], 5000) << "the settings stay";
}

}  // namespace
