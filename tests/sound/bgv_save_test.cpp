// The background-voice and auto-pan save block: 1,376 bytes, field by
// field, read back with the looping background voices restarted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;

// Saves the sound tables from a running script, empties the channels, loads the block back and
// compares bytes, state and sound calls. One helper does the whole round trip inside frame 4 and
// returns a record of it, which each test then examines. The block is 16 auto-pan entries of 40
// bytes followed by 8 voice records of 92, so 640 + 736 = 1,376. Tests that need a damaged block
// or a lost file step in between the save and the load.
u32 Le32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

// The flags start at the values that fail the tests: if the frame hook never gets to the loads,
// loaded stays false and shortLoaded stays true.
struct Saved {
  std::vector<u8> block;
  u32 written = 0;
  bool loaded = false;
  bool shortLoaded = true;
  SoundState before{};
  SoundState after{};
  std::vector<qel::SoundCall> loadCalls;
};

class BgvSaveTest : public voicetest::VoiceGame {
 protected:
  void SetUp() override {
    VoiceGame::SetUp();
    Wav("breath", 200);
    Wav("crowd", 200);
    Wav("once", 2000);
    Wav("reg", 200);
  }

  // Runs the script, then in frame 4 saves the block, empties the channels
  // as a reset does, lets `tamper` change the bytes, and reads it back.
  Saved SaveAndLoad(const std::string& script, const std::function<void(GameTaskData&, std::vector<u8>&)>& tamper = {}) {
    Saved out;
    // String register 3 has to be filled before the script's bgv_play reads it; only the string
    // register test depends on it.
    before = [&](GameTaskData& t, u32 frame) {
      if (frame == 1) std::strcpy(t.ctx.memory.strings[3], "reg");
    };
    // The hook refers to out and tamper by reference, so it is valid only until this function
    // returns.
    after = [&](GameTaskData& t, u32 frame) {
      if (frame != 4) return;
      GameContext& ctx = t.ctx;
      out.before = ctx.sound;
      ctx.save.position = 8;
      ASSERT_TRUE(AdvBgvSave(ctx));
      out.written = ctx.save.position - 8;
      out.block.assign(ctx.save.saveBuffer + 8, ctx.save.saveBuffer + 8 + out.written);
      AdvVoiceReleaseAll(ctx);
      // The register now differs from what it held at bgv_play, so a load that looked the name up
      // again would ask for the wrong file.
      std::strcpy(ctx.memory.strings[3], "nothing");
      if (tamper) {
        tamper(t, out.block);
        std::memcpy(ctx.save.saveBuffer + 8, out.block.data(), out.block.size());
      }
      // One byte short first: nothing is taken.
      ctx.save.size = 8 + kBgvBlockBytes - 1;
      ctx.save.position = 8;
      out.shortLoaded = AdvBgvLoad(ctx);
      // Drops the calls made by the script, the release and the refused load, leaving loadCalls
      // with those of the full load alone.
      qel::SoundCallLogClear();
      ctx.save.size = 8 + kBgvBlockBytes;
      ctx.save.position = 8;
      out.loaded = AdvBgvLoad(ctx);
      out.loadCalls = qel::SoundCallLog();
      out.after = ctx.sound;
    };
    Run(script, 5);
    return out;
  }

  // Gives the handle of the first successful load whose path contains the text, or 0 if there is
  // none. The search is case-sensitive and the logged names are upper case, so "breath" in a
  // script is looked up as "BREATH".
  static u32 LoadedHandle(const Saved& s, const std::string& path) {
    for (const auto& c : s.loadCalls) {
      if (c.fn == "Load" && c.handle != 0 && c.path.find(path) != std::string::npos) return c.handle;
    }
    return 0;
  }
  // Load is left out so that the first entry is what was done with the voice once it was loaded.
  static std::vector<qel::SoundCall> CallsFor(const Saved& s, u32 handle) {
    std::vector<qel::SoundCall> out;
    for (const auto& c : s.loadCalls) {
      if (c.handle == handle && c.fn != "Load") out.push_back(c);
    }
    return out;
  }
};

// Slots 0 and 5 loop and slot 2 does not, which separates the voices to restart from the one to
// leave silent. Slot 5 is also disabled, to show that its enable word survives the round trip.
constexpr char kScene[] =
    "voice_autopan_enable 1\n"
    "set_voice_autopan 0, 12, @\"VOA\", 1\n"
    "set_voice_autopan 15, 3, @\"VOB\", 0\n"
    "bgv_play 0, @\"breath\", 1, 0\n"
    "set_bgv_auto_volume 0, @\"VOA\"\n"
    "bgv_play 2, @\"once\", 0, 0\n"
    "bgv_play 5, @\"crowd\", 5, 300\n"
    "bgv_enable 5, 0\n";

TEST_F(BgvSaveTest, TheBlockHoldsTheTablesAtTheirOffsets) {
  const Saved s = SaveAndLoad(kScene);
  ASSERT_EQ(s.written, kBgvBlockBytes);
  const u8* b = s.block.data();
  EXPECT_EQ(Le32(b + 0), 12u);
  EXPECT_EQ(Le32(b + 4), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 8)), "VOA");
  // Entry 0 was given 12 with a last operand of 1 and stores 12 unchanged; entry 15 was given 3
  // with a last operand of 0 and stores 19.
  EXPECT_EQ(Le32(b + 15 * 40), 16u + 3) << "layer 3's graphic slot";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 15 * 40 + 8)), "VOB");
  // The voice records begin after the auto-pan table, at 16 * 40 = 640. Slot 5 is therefore at 640
  // + 5 * 92 = 1100.
  const u8* slot0 = b + 640;
  EXPECT_EQ(Le32(slot0), s.before.bgv[0].handle);
  EXPECT_EQ(Le32(slot0 + 4), s.before.bgv[0].fileValue);
  EXPECT_EQ(Le32(slot0 + 8), 1u);
  EXPECT_EQ(Le32(slot0 + 48), 1u) << "enable word";
  EXPECT_EQ(Le32(slot0 + 56), 1u) << "key set";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot0 + 60)), "VOA");
  const u8* slot5 = b + 640 + 5 * 92;
  EXPECT_EQ(Le32(slot5 + 8), 5u);
  EXPECT_EQ(Le32(slot5 + 48), 0u) << "bgv_enable 5, 0";
}

TEST_F(BgvSaveTest, LoopingVoicesRestartWithAFadeAndTheRestStaySilent) {
  const Saved s = SaveAndLoad(kScene);
  ASSERT_TRUE(s.loaded);
  EXPECT_FALSE(s.shortLoaded) << "a block cut short is refused";
  const u32 breath = LoadedHandle(s, "BREATH"), crowd = LoadedHandle(s, "CROWD");
  ASSERT_NE(breath, 0u);
  ASSERT_NE(crowd, 0u);
  EXPECT_EQ(LoadedHandle(s, "ONCE"), 0u) << "a voice that does not loop is not restarted";
  // Both get the same 2000 on restart, although crowd was started with 300 in the script. A single
  // call per handle also means that neither is paused, not even the disabled slot 5.
  for (u32 h : {breath, crowd}) {
    const auto c = CallsFor(s, h);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].fn, "PlayFade");
    EXPECT_EQ(c[0].a, 1);
    EXPECT_EQ(c[0].b, 2000);
  }
  EXPECT_EQ(s.after.bgv[0].handle, breath);
  EXPECT_EQ(s.after.bgv[2].handle, 0u);
  EXPECT_EQ(s.after.bgv[2].fileValue, s.before.bgv[2].fileValue) << "its record is kept";
  EXPECT_EQ(s.after.bgv[5].enable, 0u);
  EXPECT_STREQ(s.after.bgv[0].key, "VOA");
  EXPECT_EQ(std::memcmp(s.after.autoPan, s.before.autoPan, sizeof s.after.autoPan), 0);
}

TEST_F(BgvSaveTest, AVoicePausedByTheScriptComesBackPaused) {
  const Saved s = SaveAndLoad("bgv_play 0, @\"breath\", 1, 0\nbgv_pause 0, 1, 200\n");
  const u32 h = LoadedHandle(s, "BREATH");
  ASSERT_NE(h, 0u);
  const auto c = CallsFor(s, h);
  ASSERT_EQ(c.size(), 2u);
  // The order matters: the voice is started first and then paused. The pause passes 0, not the 200
  // the script gave.
  EXPECT_EQ(c[0].fn, "PlayFade");
  EXPECT_EQ(c[1].fn, "Pause");
  EXPECT_EQ(c[1].a, 1);
  EXPECT_EQ(c[1].b, 0);
  EXPECT_EQ(s.after.bgv[0].pausedByScript, 1u);
}

TEST_F(BgvSaveTest, AVoiceFromAStringRegisterReloadsTheNameItWasStartedWith) {
  const Saved s = SaveAndLoad("mov r0, 0\nmov r1, mem[r0 + reg3]\nbgv_play 1, r1, 1, 0\njmp idle\ndata reg3 = 0x10000003\n");
  ASSERT_NE(s.before.bgv[1].handle, 0u) << "register 3 named \"reg\"";
  // The register held "reg" when the voice started and "nothing" at the load, so finding REG shows
  // that the name comes from the saved record.
  EXPECT_NE(LoadedHandle(s, "REG"), 0u) << "not what the register holds after the load";
  EXPECT_EQ(LoadedHandle(s, "NOTHING"), 0u);
}

TEST_F(BgvSaveTest, ABadRecordIsSkippedAndTheNextOnesStillLoad) {
  const Saved s = SaveAndLoad(kScene, [](GameTaskData&, std::vector<u8>& block) {
    u8* slot0 = block.data() + 640;
    const u32 garbage = 0x0ABCDEF0;  // beyond every File.dat record
    // Offset 4 is the file value the load uses to find the voice's file, so this record cannot be
    // restarted.
    std::memcpy(slot0 + 4, &garbage, 4);
    std::memset(slot0 + 60, 'K', 32);  // a key without a terminator
    std::memset(block.data() + 8, 'P', 32);
  });
  ASSERT_TRUE(s.loaded);
  EXPECT_EQ(s.after.bgv[0].handle, 0u);
  EXPECT_NE(LoadedHandle(s, "CROWD"), 0u);
  // The 32 bytes were all filled, so 31 means the load puts a terminator in the last one. The key
  // is taken over even though the voice of that record was not restarted.
  EXPECT_EQ(std::strlen(s.after.bgv[0].key), 31u);
  EXPECT_EQ(std::strlen(s.after.autoPan[0].prefix), 31u);
}

TEST_F(BgvSaveTest, AMissingFileIsLoggedWhenVoiceCheckIsOn) {
  const Saved s = SaveAndLoad(std::string("voice_check_enable 1\n") + kScene, [this](GameTaskData&, std::vector<u8>&) {
    // The file goes after the script has played it and the block is saved, so only the load finds
    // it missing.
    std::remove((box.game() + "/breath.wav").c_str());
  });
  EXPECT_EQ(s.after.bgv[0].handle, 0u);
  EXPECT_NE(s.after.bgv[5].handle, 0u);
  // Two loads are attempted, but the one cut short is refused without logging the file, which
  // leaves one line.
  EXPECT_EQ(advtest::LogCount(0, "voice file read : BREATH"), 1);
}

}  // namespace
