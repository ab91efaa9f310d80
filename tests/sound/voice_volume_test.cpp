// Character volumes: the first used entry whose name starts a character
// voice's name gives its channel volume, the default entry the rest; and
// whether a message's voice plays at all.
#include <cstring>
#include <memory>
#include <string>

#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;

// Two named entries and, under index -1, the default. The channel volume is the entry's number
// times 100, so 40 becomes 4000, and an entry whose last operand is 0 is off and gives 0 whatever
// its number.
constexpr char kTable[] =
    "set_voice_info 0, @\"VOA\", 40, 1\n"
    "set_voice_info 1, @\"VOB\", 60, 0\n"
    "set_voice_info -1, -1, 70, 1\n";

class CharacterVolumeTest : public voicetest::VoiceGame {
 protected:
  void SetUp() override {
    VoiceGame::SetUp();
    for (const char* n : {"voa01", "vob01", "voc01", "bgm01", "vo_x", "vo!1", "vo1"}) Wav(n, 1000);
  }
  // The last call wins, so this is the volume the voice ended up with. -1 means no call was made,
  // which keeps "never set" apart from a volume of 0.
  i32 ChannelVolume(const std::string& name) const {
    const u32 h = HandleOf(name);
    i32 v = -1;
    for (const Call& c : CallsOf("SetVolumeChannel", h)) v = static_cast<i32>(c.a);
    return v;
  }
  // Fills slots 0 to 7 in one script. The table is written in either case and only the enable
  // command depends on tableOn, so the two tests differ in nothing but the switch.
  void PlayAll(bool tableOn) {
    Run(std::string(kTable) + (tableOn ? "voice_info_enable 1\n" : "") +
            "voice_play 0, @\"voa01\", 0, 0\n"
            "voice_play 1, @\"vob01\", 0, 0\n"
            "voice_play 2, @\"voc01\", 0, 0\n"
            "voice_play 3, @\"bgm01\", 0, 0\n"
            "voice_play 4, @\"vo_x\", 0, 0\n"
            "voice_play 5, @\"vo!1\", 0, 0\n"
            "voice_play 6, @\"vo1\", 0, 0\n"
            "voice_play 7, @\"voa01\", 0x40, 0\n",
        3);
  }
};

TEST_F(CharacterVolumeTest, TheTableGivesEachCharacterVoiceItsVolume) {
  PlayAll(true);
  struct Case {
    const char* name;
    i32 volume;
  };
  // VOC01 and VO_X have no entry of their own and take the default, 70 * 100 = 7000. VO!1 and VO1
  // show that beginning with VO is not enough to count as a character voice; like BGM01 they stay
  // at 10000.
  for (const Case& c : {Case{"VOA01", 4000}, Case{"VOB01", 0}, Case{"VOC01", 7000}, Case{"BGM01", 10000},
                        Case{"VO_X", 7000}, Case{"VO!1", 10000}, Case{"VO1.", 10000}}) {
    EXPECT_EQ(ChannelVolume(c.name), c.volume) << c.name;
  }
  // Flag 0x40: the second VOA01 load keeps QEL's own volume.
  u32 loads = 0, set = 0;
  // Goes over the Load calls because both voices share a name and only their handles differ. Loads
  // that gave no handle are skipped.
  for (const Call& c : calls) {
    if (c.fn == "Load" && c.handle != 0 && c.path.find("VOA01") != std::string::npos) {
      ++loads;
      set += CallsOf("SetVolumeChannel", c.handle).size();
    }
  }
  EXPECT_EQ(loads, 2u);
  EXPECT_EQ(set, 1u);
}

TEST_F(CharacterVolumeTest, WithTheTableOffEveryVoiceIsFull) {
  PlayAll(false);
  for (const char* n : {"VOA01", "VOB01", "VOC01", "BGM01"}) EXPECT_EQ(ChannelVolume(n), 10000) << n;
}

// Entries 5 and 6 were never set up, so commands on them must only log a line and add nothing to
// the list of volumes.
TEST_F(CharacterVolumeTest, EnableAndVolumeCommandsReachThePlayingVoices) {
  Run(std::string(kTable) +
          "voice_info_enable 1\n"
          "voice_play 0, @\"voa01\", 0, 0\n"
          "voice_enable 0, 0, 1\n"
          "voice_enable 1, 1, 0\n"
          "set_voice_ex_volume 1, 25, 1\n"
          "voice_enable 5, 1, 1\n"
          "set_voice_ex_volume 6, 10, 1\n"
          "r1 = is_voice_enable 1\n"
          "r2 = get_voice_ex_volume 1\n"
          "mov r0, 1\nmov user[r0], r1\n"
          "mov r0, 2\nmov user[r0], r2\n"
          "mov r0, 0\nmov user[r0], 1\n",
      3);
  const u32 h = HandleOf("VOA01");
  std::vector<i64> volumes;
  for (const Call& c : CallsOf("SetVolumeChannel", h)) volumes.push_back(c.a);
  // 4000 is set when the voice starts (40 * 100), 0 by switching entry 0 off and 2500 by the new
  // volume 25. Switching entry 1 on adds no call, since its last operand is 0.
  EXPECT_EQ(volumes, (std::vector<i64>{4000, 0, 2500})) << "entry 0 off, then entry 1's 25 applied";
  const voicetest::Frame& f = frames[FrameWhenUser(0, 1)];
  EXPECT_EQ(f.user[1], 1);
  EXPECT_EQ(f.user[2], 25);
  EXPECT_EQ(advtest::LogCount(0, "voice_enable not init : 5"), 1);
  EXPECT_EQ(advtest::LogCount(0, "set_voice_ex_volume not init : 6"), 1);
}

// Each answer is kept in its own register and copied to user[] at the end. The mute is taken back
// before the channel volume goes to 0, so r3 shows the effect of the channel alone.
TEST_F(CharacterVolumeTest, AVoiceIsAudibleOnlyWithVolumeOnEveryLevel) {
  Run("voice_play 0, @\"voa01\", 0, 0\n"
      "r1 = is_voice_audible\n"
      "voice_mute 1\n"
      "r2 = is_voice_audible\n"
      "voice_mute 0\n"
      "set_voice_info 0, @\"VOA\", 50, 1\n"
      "voice_enable 0, 0, 1\n"
      "r3 = is_voice_audible\n"
      "voice_stop 0, 0\n"
      "call 0x00070000\n"
      "r4 = is_voice_play\n"
      "mov r0, 1\nmov user[r0], r1\n"
      "mov r0, 2\nmov user[r0], r2\n"
      "mov r0, 3\nmov user[r0], r3\n"
      "mov r0, 4\nmov user[r0], r4\n"
      "mov r0, 0\nmov user[r0], 1\n",
      4);
  const voicetest::Frame& f = frames[FrameWhenUser(0, 1)];
  EXPECT_EQ(f.user[1], 1);
  EXPECT_EQ(f.user[2], 0) << "the voice kind muted";
  EXPECT_EQ(f.user[3], 0) << "its channel volume 0";
  EXPECT_EQ(f.user[4], 0) << "stopped";
}

// Calls the function on a bare context with no game running, so the entries can be placed by hand.
TEST(VoiceCharacterPlays, TheTableDecidesOnlyWhileItIsOn) {
  auto ctx = std::make_unique<GameContext>();
  SoundState& s = ctx->sound;
  EXPECT_TRUE(AdvVoiceCharacterPlays(*ctx, "VOA001")) << "a fresh system.dat plays every voice";
  s.characterTableOn = 1;
  EXPECT_FALSE(AdvVoiceCharacterPlays(*ctx, "VOA001")) << "on, no entry and an unused default";
  // The lower-case name must still match VOA001, so the prefix is compared without case. VOB is
  // switched off and VOC has volume 0: either one is enough to silence a voice.
  s.character[3] = VolumeEntry{1, 1, 40, "voa"};
  s.character[4] = VolumeEntry{1, 0, 40, "VOB"};
  s.character[5] = VolumeEntry{1, 1, 0, "VOC"};
  s.character[6] = VolumeEntry{0, 1, 50, "VOD"};  // unused: skipped
  s.characterDefault = VolumeEntry{1, 1, 70, ""};
  struct Case {
    const char* name;
    bool plays;
  };
  // VOD001 passes over the unused entry 6 and plays by the default's 70. BGM01 is no character
  // voice, so the table has no say in it.
  for (const Case& c : {Case{"VOA001", true}, Case{"VOB001", false}, Case{"VOC001", false}, Case{"VOD001", true},
                        Case{"BGM01", true}}) {
    EXPECT_EQ(AdvVoiceCharacterPlays(*ctx, c.name), c.plays) << c.name;
  }
  // With the default silent, VOD001 falls quiet while VOA001 keeps its own entry's 40: the default
  // is asked only when no entry matches.
  s.characterDefault.volume = 0;
  EXPECT_FALSE(AdvVoiceCharacterPlays(*ctx, "VOD001"));
  EXPECT_TRUE(AdvVoiceCharacterPlays(*ctx, "VOA001"));
}

}  // namespace
