// Background voices keyed to voice names: paused while a matching voice
// plays, resumed when it ends, whoever releases the voice.
#include <string>

#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;

// Runs short scripts frame by frame and checks, from the recorded sound calls, when the background
// voice in slot 0 is paused, resumed and released as other voices start and end. A script usually
// starts the voice and gives it a key, then writes user[0] as its last step, and the frame of that
// write shows how far the script got. The tests compare frame numbers of calls, so the order of
// events is what they pin down.
constexpr char kBreath[] =
    "bgv_play 0, @\"breath\", 1, 0\n"
    "set_bgv_auto_volume 0, @\"VOA\"\n";
constexpr char kMark[] = "mov r0, 0\nmov user[r0], 1\n";

class BgvKeyTest : public voicetest::VoiceGame {
 protected:
  void SetUp() override {
    VoiceGame::SetUp();
    Wav("breath", 200);  // loops
    Wav("voa_001", 100);
  }
  // Sorts the Pause calls on the breath handle by their first argument: 1 pauses, 0 resumes. The
  // second argument stays in the result, since it differs by cause: 100 when a voice pauses it, 0
  // when the script here does.
  std::vector<Call> Pauses(i64 pause) const {
    std::vector<Call> out;
    for (const Call& c : CallsOf("Pause", HandleOf("BREATH"))) {
      if (c.a == pause) out.push_back(c);
    }
    return out;
  }
};

TEST_F(BgvKeyTest, AMatchingVoicePausesItAndItsEndResumesIt) {
  struct Case {
    const char* what;
    const char* play;
  };
  // Released by the housekeeping, and released by voice_wait's own step.
  for (const Case& c : {Case{"housekeeping", "voice_play 0, @\"voa_001\", 0, 0\n"},
                        Case{"voice_wait", "voice_play 0, @\"voa_001\", 2, 0\n"}}) {
    SCOPED_TRACE(c.what);
    Run(std::string(kBreath) + c.play + kMark, 16);
    const u32 voice = HandleOf("VOA_001");
    ASSERT_NE(voice, 0u);
    const auto paused = Pauses(1);
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused[0].b, 100);
    // voice_play's stop of its slot resumes too, before the voice pauses it.
    std::vector<Call> resumed;
    for (const Call& r : Pauses(0)) {
      if (r.frame > paused[0].frame) resumed.push_back(r);
    }
    ASSERT_EQ(resumed.size(), 1u) << "resumed once when the voice ended";
    EXPECT_EQ(resumed[0].b, 1000);
    // The gap shows that the resume waits for the voice to play out; one made right after the
    // pause would satisfy the count but not this.
    EXPECT_GE(resumed[0].frame, paused[0].frame + 6);
    EXPECT_NE(frames[15].bgvHandle[0], 0u) << "a looping background voice stays";
  }
}

TEST_F(BgvKeyTest, OtherVoicesAndTheExtraSlotLeaveItAlone) {
  Wav("vob_001", 100);
  Run(std::string(kBreath) +
          "voice_play 0, @\"vob_001\", 2, 0\n"
          "voice_play 8, @\"voa_001\", 2, 0\n" +
          kMark,
      20);
  // Without the mark, a script still waiting on a voice could pass the check for absent pauses.
  ASSERT_NE(FrameWhenUser(0, 1), 0u);
  EXPECT_TRUE(Pauses(1).empty());
  const u32 extra = CallsOf("Play", HandleOf("VOA_001")).at(0).frame;
  const u32 vob = CallsOf("Play", HandleOf("VOB_001")).at(0).frame;
  u32 afterVob = 0, afterExtra = 0;
  // A resume in the very frame vob_001 starts comes from voice_play stopping its slot, so the
  // strict comparison leaves it out. For the extra slot even the starting frame counts, because
  // its stop must not resume either.
  for (const Call& r : Pauses(0)) {
    afterVob += r.frame > vob && r.frame < extra ? 1 : 0;
    afterExtra += r.frame >= extra ? 1 : 0;
  }
  EXPECT_EQ(afterVob, 1u) << "the ordinary voice's end resumes";
  EXPECT_EQ(afterExtra, 0u) << "the extra slot's start and end do not";
}

TEST_F(BgvKeyTest, APauseByTheScriptIsNeverUndoneByVoices) {
  Run(std::string(kBreath) + "bgv_pause 0, 1, 0\nvoice_play 0, @\"voa_001\", 2, 0\n" + kMark, 16);
  ASSERT_NE(FrameWhenUser(0, 1), 0u);
  const auto paused = Pauses(1);
  ASSERT_EQ(paused.size(), 1u) << "the script's own pause only";
  EXPECT_EQ(paused[0].b, 0);
  // This also rules out the resume voice_play's stop of slot 0 would otherwise cause.
  EXPECT_TRUE(Pauses(0).empty());
}

TEST_F(BgvKeyTest, AKeySetWhileAMatchingVoicePlaysPausesAtOnce) {
  Wav("voa_002", 1000);
  Run("bgv_play 0, @\"breath\", 1, 0\n"
      "voice_play 0, @\"voa_002\", 0, 0\n"
      "set_bgv_auto_volume 0, @\"voa\"\n" +
          std::string(kMark),
      4);
  const auto paused = Pauses(1);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].b, 100);
  // The mark directly follows the key command, so the same frame means the command itself brought
  // the pause, without waiting for another voice to start.
  EXPECT_EQ(paused[0].frame, FrameWhenUser(0, 1));
}

TEST_F(BgvKeyTest, AFadingStopLetsTheHousekeepingReleaseIt) {
  Run(std::string(kBreath) + "bgv_stop 0, 100\n" + kMark, 14);
  const u32 h = HandleOf("BREATH");
  const auto fades = CallsOf("StopFade", h);
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].a, 100);
  EXPECT_NE(frames[fades[0].frame].bgvHandle[0], 0u) << "kept while it fades";
  EXPECT_EQ(frames[13].bgvHandle[0], 0u) << "released once the fade ended";
  EXPECT_EQ(CallsOf("Release", h).size(), 1u);
}

}  // namespace
