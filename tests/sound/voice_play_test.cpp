// voice_play and voice_wait in a running game: voice lists, waiting, the
// click that cuts a waited voice, the extra slot, and a message's voice.
#include <string>

#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

using voicetest::Call;
using voicetest::VoiceGame;

// Script tail that sets user[0] to 1. FrameWhenUser(0, 1) then tells in which frame the script got
// past the commands before it.
constexpr char kMark[] = "mov r0, 0\nmov user[r0], 1\n";

// BGM auto volume on: a voice that starts ducks the music (kind 3).
constexpr char kAutoVolume[] = "bgm_set_auto_volume 1, 50\n";

// The loop returns on its first pass, so this is the frame of the first Play call on the handle. 0
// stands for a voice that never played, which is why callers assert against it before they index
// frames with the result.
u32 PlayFrame(const VoiceGame& g, u32 handle) {
  for (const Call& c : g.CallsOf("Play", handle)) return c.frame;
  return 0;
}

// Counts the SetVolume calls of one sound kind in one frame, which tells one duck for a whole list
// from one duck per member.
u32 KindVolumeCalls(const VoiceGame& g, i32 kind, u32 frame) {
  u32 n = 0;
  for (const Call& c : g.CallsOf("SetVolume")) n += c.b == kind && c.frame == frame ? 1 : 0;
  return n;
}

// The members differ in length on purpose: at 60 frames a second, 100, 200 and 300 ms end after 6,
// 12 and 18 frames, so a wait that followed only the first or second member would end too early.
class VoiceListTest : public VoiceGame {
 protected:
  void SetUp() override {
    VoiceGame::SetUp();
    Wav("vo_a01", 100);  // 6 frames
    Wav("vo_b01", 200);
    Wav("vo_c01", 300);  // 18 frames
    Mix("v", {"vo_a01", "vo_b01", "vo_c01"});
  }
};

TEST_F(VoiceListTest, MembersPlayTogetherInSlotsZeroToTwoUpperCased) {
  Run(std::string(kAutoVolume) + "voice_play 0, @\"v\", 0, 0\n" + kMark, 4);
  const u32 a = HandleOf("VO_A01"), b = HandleOf("VO_B01"), c = HandleOf("VO_C01");
  ASSERT_NE(a, 0u) << "the member names are upper-cased before they are loaded";
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  const u32 start = PlayFrame(*this, a);
  ASSERT_NE(start, 0u);
  EXPECT_EQ(PlayFrame(*this, b), start);
  EXPECT_EQ(PlayFrame(*this, c), start);
  const voicetest::Frame& f = frames[start];
  EXPECT_EQ(f.voiceHandle[0], a);
  EXPECT_EQ(f.voiceHandle[1], b);
  EXPECT_EQ(f.voiceHandle[2], c);
  EXPECT_STREQ(f.voiceName[0], "VO_A01");
  EXPECT_STREQ(f.voiceName[2], "VO_C01");
  for (u32 i = 3; i < kVoiceSlots; ++i) EXPECT_EQ(f.voiceHandle[i], 0u) << "slot " << i;
  // Three voices start in this frame, so ducking once per member would give 3 here.
  EXPECT_EQ(KindVolumeCalls(*this, kQelSoundBgm, start), 1u) << "the music is ducked once for the whole list";
}

TEST_F(VoiceListTest, AWaitedListHoldsTheScriptUntilEveryMemberEnded) {
  // The third operand 2 makes voice_play itself wait; the test above passes 0 and goes straight on
  // to the mark.
  Run(std::string("voice_play 0, @\"v\", 2, 0\n") + kMark, 30);
  const u32 start = PlayFrame(*this, HandleOf("VO_A01"));
  ASSERT_NE(start, 0u);
  // One bit per slot: slots 0, 1 and 2 give 1 + 2 + 4 = 7.
  EXPECT_EQ(frames[start].waitMask, 0x7u);
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u) << "the wait ends";
  EXPECT_GE(done, start + 18) << "the longest member (18 frames) ended first";
  // Three frames of slack cover the steps between the end of the sound and the script going on.
  EXPECT_LE(done, start + 21);
  EXPECT_EQ(frames[done].stackCount, 0u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(frames[done].voiceHandle[i], 0u) << "released by the wait";
}

TEST_F(VoiceListTest, AListReplacesEveryOrdinaryVoice) {
  // 2000 ms is about 120 frames, so the voice cannot have ended by itself in this short run; its
  // single Release comes from the list taking over. Slot 5 is outside the list's slots 0 to 2,
  // which shows that the list clears more than the slots it fills.
  Wav("solo", 2000);
  Run(std::string("voice_play 5, @\"solo\", 0, 0\ncall 0x00070000\nvoice_play 0, @\"v\", 0, 0\n") + kMark, 5);
  const u32 solo = HandleOf("SOLO");
  ASSERT_NE(solo, 0u);
  EXPECT_EQ(CallsOf("Release", solo).size(), 1u);
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u);
  EXPECT_EQ(frames[done].voiceHandle[5], 0u);
  EXPECT_NE(frames[done].voiceHandle[0], 0u);
}

// A waiting voice_play whose voice never joined the wait goes on at once and
// leaves the caller's values on the stack.
TEST_F(VoiceGame, AWaitWithNothingToWaitForPassesWithoutPoppingAgain) {
  // Long enough that, if the voice did start in skip mode, the wait would outlast the run and the
  // mark would never be reached.
  Wav("vo_a01", 2000);
  struct Case {
    const char* what;
    const char* file;
    bool skipMode;
  };
  for (const Case& c : {Case{"missing file", "missing", false}, Case{"skip mode", "vo_a01", true}}) {
    SCOPED_TRACE(c.what);
    // Set before every frame, so the flag is already on when voice_play runs. The hook is assigned
    // anew for each case because it captures that case by reference.
    before = [&](GameTaskData& t, u32) {
      if (c.skipMode) t.ctx.flags.skipMode = 1;
    };
    Run(std::string("push 111\npush 222\nvoice_play 0, @\"") + c.file + "\", 2, 0\n" + kMark, 4);
    const u32 done = FrameWhenUser(0, 1);
    ASSERT_NE(done, 0u);
    // A held command that ran its argument pops a second time would eat 111 and 222, and the count
    // would fall below 2.
    EXPECT_EQ(frames[done].stackCount, 2u) << "the two values pushed before stay";
    EXPECT_EQ(frames[done].waitMask, 0u);
    EXPECT_TRUE(CallsOf("Play").empty());
  }
}

// A button routine's voice_stop (or a backlog replay) may empty the mask
// while a wait holds the script: the held command still must not take
// another set of arguments.
TEST_F(VoiceGame, AWaitWhoseMaskWasEmptiedElsewhereEndsCleanly) {
  // 3000 ms is 180 frames, so the voice is still playing when frame 6 clears the mask. The only
  // thing that can end the wait within the run is the empty mask.
  Wav("long", 3000);
  // The wait is entered both ways: by voice_play's own wait, and by a separate voice_wait -1 after
  // a voice_play that does not wait.
  for (const char* command : {"voice_play 0, @\"long\", 2, 0\n", "voice_play 0, @\"long\", 0, 0\nvoice_wait -1\n"}) {
    SCOPED_TRACE(command);
    before = [](GameTaskData& t, u32 frame) {
      if (frame == 6) t.ctx.sound.voiceWaitMask = 0;
    };
    Run(std::string("push 111\n") + command + kMark, 10);
    const u32 done = FrameWhenUser(0, 1);
    ASSERT_NE(done, 0u);
    EXPECT_LE(done, 7u) << "the wait step that finds the mask empty ends the wait";
    EXPECT_EQ(frames[done].stackCount, 1u) << "the value pushed before stays";
    EXPECT_EQ(frames[done].invalidTime, 0u);
    EXPECT_EQ(advtest::LogCount(0, "not stack"), 0);
  }
}

TEST_F(VoiceGame, AClickCutsAWaitedVoiceWithAOneSecondFade) {
  Wav("long", 3000);
  Run(std::string("voice_play 0, @\"long\", 2, 0\n") + kMark, 80, "10 click\n");
  const u32 h = HandleOf("LONG");
  ASSERT_NE(h, 0u);
  const auto fades = CallsOf("StopFade", h);
  // Exactly one fade is required before fades[0] is used, so a click that missed stops the test
  // here instead of reading an empty list.
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].a, 1000);
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u);
  EXPECT_GE(done, fades[0].frame) << "the wait lasted until the click";
  // The script goes on at the click or one frame later; it does not sit through the 1000 ms fade.
  EXPECT_LE(done, fades[0].frame + 1);
  EXPECT_EQ(frames[done].stackCount, 0u);
  // The fade ends after 60 frames and the housekeeping releases the slot.
  EXPECT_EQ(frames[fades[0].frame + 65].voiceHandle[0], 0u);
}

TEST_F(VoiceGame, VoiceWaitHoldsButtonInputUntilTheVoiceEnds) {
  Wav("vo_a01", 100);
  Run(std::string("voice_play 3, @\"vo_a01\", 0, 0\nvoice_wait 3\n") + kMark, 14);
  const u32 start = PlayFrame(*this, HandleOf("VO_A01"));
  ASSERT_NE(start, 0u);
  EXPECT_EQ(frames[start].waitMask, 1u << 3);
  // All bits set is the value seen while the wait holds input off; it has to be back at 0 once the
  // script goes on, or buttons would stay dead after the voice.
  EXPECT_EQ(frames[start].invalidTime, 0xFFFFFFFFu);
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u);
  EXPECT_GE(done, start + 6);
  EXPECT_EQ(frames[done].invalidTime, 0u);
  EXPECT_EQ(frames[done].stackCount, 0u);
}

TEST_F(VoiceGame, FirstFreeSlotAndTheExtraSlot) {
  Wav("vo_a01", 1000);
  Wav("vo_b01", 1000);
  Wav("vo_x01", 1000);
  Run(std::string(kAutoVolume) +
      "voice_play 0, @\"vo_a01\", 0, 0\n"
      "r1 = voice_play -1, @\"vo_b01\", 0, 0\n"
      "mov r0, 1\nmov user[r0], r1\n"
      "call 0x00070000\n"
      "voice_play 8, @\"vo_x01\", 0, 0\n"
      "r1 = is_voice_play\n"
      "mov r0, 2\nmov user[r0], r1\n" +
          std::string(kMark),
      6);
  const u32 done = FrameWhenUser(0, 1);
  ASSERT_NE(done, 0u);
  // Slot 0 is already held by vo_a01, so the search ends at slot 1.
  EXPECT_EQ(frames[done].user[1], 1) << "-1 takes the first slot without a handle";
  EXPECT_EQ(frames[done].voiceHandle[8], HandleOf("VO_X01"));
  EXPECT_EQ(frames[done].user[2], 1);
  // Only the frame of the mark is counted. The two ordinary voices do duck the music, so they have
  // to start in an earlier frame; the 0x00070000 call stands between them and the extra voice for
  // that.
  EXPECT_EQ(KindVolumeCalls(*this, kQelSoundBgm, done), 0u) << "the extra slot does not duck the music";
}

TEST_F(VoiceGame, AMessageVoicePlaysInSlotZeroAndDucksTheMusic) {
  Wav("vo_msg", 100);
  Run(std::string(kAutoVolume) +
      "text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
      "text @\"vo_msg\", \"Name\", \"Hi\", 0\n",
      16);
  const u32 h = HandleOf("VO_MSG");
  ASSERT_NE(h, 0u);
  const u32 start = PlayFrame(*this, h);
  ASSERT_NE(start, 0u);
  EXPECT_EQ(frames[start].voiceHandle[0], h);
  EXPECT_EQ(KindVolumeCalls(*this, kQelSoundBgm, start), 1u);
  // Once it ended the housekeeping puts the music back.
  u32 restored = 0;
  // Keeps the first music volume call after the start frame. The test for restored == 0 stops
  // later calls from overwriting it, and the start frame itself is left out because it holds the
  // duck.
  for (const Call& c : CallsOf("SetVolume")) {
    if (c.b == kQelSoundBgm && c.frame > start && restored == 0) restored = c.frame;
  }
  // The voice lasts 6 frames, so a restore before start + 6 would raise the music under it; two
  // more frames are allowed for the housekeeping to notice.
  EXPECT_GE(restored, start + 6);
  EXPECT_LE(restored, start + 8);
}

}  // namespace

namespace {

// The file written ends in 0001 while the name asked about ends in 0002 and never exists, so the
// answer must come from the flag found at start-up and not from looking for the voice itself.
TEST_F(VoiceGame, TheVoicePackProbeDecidesWhetherPackVoicesExist) {
  // The absent case has to come first: the file written for the second case stays in the game
  // folder.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) Wav("VO_VELDRANSKA0001", 100);
    // 99 is neither result of the probe, and otherMissing and caseMissing start as the opposite of
    // what is expected, so a hook that never ran fails the test.
    u32 flag = 99;
    bool missing = false, otherMissing = true, caseMissing = true;
    after = [&](GameTaskData& t, u32) {
      flag = t.ctx.sound.voicePackPresent;
      missing = AdvVoiceSpecialMissing(t.ctx, "VO_VELDRANSKA0002");
      otherMissing = AdvVoiceSpecialMissing(t.ctx, "VOA001");
      caseMissing = AdvVoiceSpecialMissing(t.ctx, "vo_veldranska0002");
    };
    Run("", 2);
    EXPECT_EQ(flag, present ? 1u : 0u);
    EXPECT_EQ(missing, !present);
    EXPECT_FALSE(otherMissing);
    EXPECT_FALSE(caseMissing) << "the prefix is compared with its case";
  }
}

}  // namespace
