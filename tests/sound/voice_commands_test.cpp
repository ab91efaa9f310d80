// The category-13 commands beside playing: index checks, stopping, the kind
// volumes, voice speed and the entries the commands keep.
#include <string>

#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;
using voicetest::VoiceGame;

// Ends each script here: user[0] becomes 1 once the commands before it have run, and
// FrameWhenUser(0, 1) finds that frame. It overwrites r0.
constexpr char kMark[] = "mov r0, 0\nmov user[r0], 1\n";

// Indexes lie past the end of a table or below zero. Several cases use -2 or lower because -1 has
// a meaning of its own in some commands, such as voice_stop -1 and set_voice_info -1 below;
// set_bgv_auto_volume refuses -1 too.
TEST_F(VoiceGame, IndexesOutsideTheTablesAreLoggedAndChangeNothing) {
  struct Case {
    const char* script;
    u32 channel;
    const char* log;
  };
  const Case cases[] = {
      {"voice_play 9, @\"a\", 0, 0", 0, "voice_play"},
      {"voice_play -2, @\"a\", 0, 0", 0, "voice_play"},
      {"voice_stop 9, 0", 0, "voice_stop"},
      {"voice_wait 9", 0, "voice_wait"},
      {"bgv_play 8, @\"a\", 1, 0", 0, "bgv_play"},
      {"bgv_stop 8, 0", 0, "bgv_stop"},
      {"bgv_enable -5, 1", 0, "bgv_enable"},
      {"bgv_pause 8, 1, 0", 0, "bgv_pause"},
      {"set_bgv_auto_volume 8, @\"VOA\"", 0, "set_bgv_auto_volume error : failed ch 8"},
      {"set_bgv_auto_volume -1, @\"VOA\"", 0, "set_bgv_auto_volume error : failed ch -1"},
      {"set_voice_autopan 16, 0, @\"VOA\", 1", 0, "set_voice_autopan"},
      {"set_voice_info 64, @\"VOA\", 40, 1", 0, "set_voice_info"},
      {"set_voice_info -2, @\"VOA\", 40, 1", 0, "set_voice_info"},
      {"voice_enable 64, 1, 1", 0, "voice_enable"},
      {"is_voice_enable 64", 0, "is_voice_enable"},
      {"get_voice_ex_volume -3", 0, "get_voice_ex_volume"},
      {"set_voice_ex_volume 64, 50, 1", 0, "set_voice_ex_volume"},
      {"voice_call 8, @\"VOA\", 0, 0", 16, "over voice_call 8, VOA"},
      {"voice_call_clear 8", 0, "voice_call_clear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // SetUp clears the log only once per test. Without this, the message from voice_play 9 would
    // also satisfy the voice_play -2 case.
    qel::LogClear();
    Run(std::string(c.script) + "\n" + kMark, 3);
    const u32 done = FrameWhenUser(0, 1);
    ASSERT_NE(done, 0u) << "the script goes on";
    EXPECT_EQ(frames[done].stackCount, 0u) << "every argument was taken";
    EXPECT_GE(advtest::LogCount(c.channel, c.log), 1);
    EXPECT_TRUE(CallsOf("Load").empty());
  }
}

// A fade needs a time above zero, no skip mode and an unmuted voice kind; otherwise the voice is
// stopped at once. Each case checks that one call was made and that the other was not.
TEST_F(VoiceGame, VoiceStopFadesOnlyWhenItCan) {
  Wav("vo_a01", 2000);
  struct Case {
    const char* what;
    const char* before;
    i32 stop;
    bool skip;
    const char* fn;
  };
  for (const Case& c : {Case{"fade", "", 300, false, "StopFade"}, Case{"no time", "", 0, false, "Stop"},
                        Case{"skipping", "", 300, true, "Stop"}, Case{"muted", "voice_mute 1\n", 300, false, "Stop"}}) {
    SCOPED_TRACE(c.what);
    before = [&](GameTaskData& t, u32 frame) {
      // Runs ahead of every frame, so skip mode is set again before each frame from the second on.
      if (c.skip && frame > 1) t.ctx.flags.skipMode = 1;
    };
    Run(std::string(c.before) + "voice_play 0, @\"vo_a01\", 0x8, 0\nvoice_stop -1, " + std::to_string(c.stop) +
            "\n" + kMark,
        3);
    const u32 h = HandleOf("VO_A01");
    // A handle of 0 would make CallsOf match every voice, so the counts below need a real one.
    ASSERT_NE(h, 0u);
    EXPECT_EQ(CallsOf(c.fn, h).size(), 1u);
    EXPECT_EQ(CallsOf(std::string(c.fn) == "Stop" ? "StopFade" : "Stop", h).size(), 0u);
    if (std::string(c.fn) == "StopFade") {
      EXPECT_EQ(CallsOf("StopFade", h)[0].a, 300);
    }
  }
}

// In the recorded calls, a is the volume and b the kind. Volume 40 is sent as 4000, muting sends
// 0, and unmuting sends the stored 3000 again. The getters return the script's own scale, 40 and
// 30, not the stored value.
TEST_F(VoiceGame, KindVolumesAreStoredTimesAHundredAndSentWithTheirEnable) {
  Run("voice_set_volume 40\n"
      "r1 = voice_get_volume\n"
      "voice_mute 1\n"
      "set_bgv_volume 30\n"
      "r2 = get_bgv_volume\n"
      "bgv_mute 1\n"
      "bgv_mute 0\n"
      "mov r0, 1\nmov user[r0], r1\n"
      "mov r0, 2\nmov user[r0], r2\n" +
          std::string(kMark),
      3);
  std::vector<std::pair<i64, i64>> sent;
  for (const Call& c : CallsOf("SetVolume")) {
    if (c.b == kQelSoundVoice || c.b == kQelSoundBgv) sent.emplace_back(c.a, c.b);
  }
  const std::vector<std::pair<i64, i64>> expected = {{4000, 1}, {0, 1}, {3000, 2}, {0, 2}, {3000, 2}};
  // Start-up may set the voice kind first; the commands' calls are the last five.
  ASSERT_GE(sent.size(), expected.size());
  // Stepping back five from the end is valid only because of the size check above.
  const std::vector<std::pair<i64, i64>> last(sent.end() - 5, sent.end());
  EXPECT_EQ(last, expected);
  // user[1] and user[2] are written before the mark, so both are set in this frame. If the mark
  // never came, index 0 picks the untouched first entry, whose zeros fail the checks.
  const voicetest::Frame& f = frames[FrameWhenUser(0, 1)];
  EXPECT_EQ(f.user[1], 40);
  EXPECT_EQ(f.user[2], 30);
}

// Both registers are filled before the last command puts the speed back to 100, so 150 is expected
// from the setter's result as well as from the getter.
TEST_F(VoiceGame, VoiceSpeedIsGivenInPercent) {
  Run("r1 = set_voice_speed 150\n"
      "r2 = get_voice_speed\n"
      "mov r0, 1\nmov user[r0], r1\n"
      "mov r0, 2\nmov user[r0], r2\n"
      "set_voice_speed 100\n" +
          std::string(kMark),
      3);
  const voicetest::Frame& f = frames[FrameWhenUser(0, 1)];
  EXPECT_EQ(f.user[1], 150);
  EXPECT_EQ(f.user[2], 150);
}

// The game lives only inside Run, so the hook copies the entries after every frame and the last
// copy is checked. As a name, -1 leaves "VOA" in place while volume and enable change to 55 and 0;
// as an index, -1 writes characterDefault instead of a table entry.
TEST_F(VoiceGame, SetVoiceInfoWithNameMinusOneKeepsThePrefix) {
  VolumeEntry seen[2] = {};
  after = [&](GameTaskData& t, u32) {
    seen[0] = t.ctx.sound.character[0];
    seen[1] = t.ctx.sound.characterDefault;
  };
  Run("set_voice_info 0, @\"VOA\", 40, 1\n"
      "set_voice_info 0, -1, 55, 0\n"
      "set_voice_info -1, @\"VOZ\", 20, 1\n" +
          std::string(kMark),
      3);
  EXPECT_STREQ(seen[0].name, "VOA");
  EXPECT_EQ(seen[0].volume, 55);
  EXPECT_EQ(seen[0].enable, 0u);
  EXPECT_EQ(seen[0].used, 1u);
  EXPECT_STREQ(seen[1].name, "VOZ");
  EXPECT_EQ(seen[1].used, 1u);
}

// The script sets the entries, then runs on into "here", the label the hook points to, where
// voice_call_clear -1 clears the hooks. Clearing differs by table: a hook loses its start offset
// but keeps its prefix, while an auto-pan entry loses its prefix and so can no longer match a
// voice.
TEST_F(VoiceGame, HooksAndAutoPanEntriesAreSetAndCleared) {
  VoiceCallEntry hook{};
  AutoPanEntry pan[2] = {};
  after = [&](GameTaskData& t, u32) {
    hook = t.ctx.sound.voiceCall[3];
    pan[0] = t.ctx.sound.autoPan[0];
    pan[1] = t.ctx.sound.autoPan[1];
  };
  Run("voice_call 3, @\"VOK\", here, 0\n"
      "set_voice_autopan 0, 12, @\"VOA\", 1\n"
      "set_voice_autopan 1, 5, @\"VOB\", 0\n"
      "here:\n"
      "voice_call_clear -1\n"
      "set_voice_autopan 0, -1, @\"VOA\", 0\n" +
          std::string(kMark),
      3);
  EXPECT_STREQ(hook.prefix, "VOK") << "cleared entries keep their prefix";
  EXPECT_EQ(hook.startOffset, 0u);
  EXPECT_EQ(pan[0].prefix[0], '\0') << "target -1 without the step flag clears the entry";
  // Without the step flag the layer number is stored as a graphic slot index, 16 above it: layer 5
  // becomes 21.
  EXPECT_EQ(pan[1].target, 16 + 5) << "layer 5's graphic slot";
  EXPECT_STREQ(pan[1].prefix, "VOB");
}

}  // namespace
