// Voice hooks: the start routine of the entry whose prefix matches the
// message's voice runs at once, nested in the command; its end routine runs
// once no ordinary voice plays.
#include <cstring>
#include <string>

#include "core/script_args.h"
#include "sound/voices.h"
#include "voice_fixture.h"

namespace {

// What a message does with its voice: the window takes the voice's name,
// the voice plays in slot 0 and the start hook runs.  Pops the voice's file
// value.
u32 MessageVoice(GameContext& ctx) noexcept {
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  u8 name[kSoundNameSize + 1] = {};
  AdvFileArgFetch(ctx, name, value, 1);
  std::memcpy(ctx.text.voiceName, name, kSoundNameSize);
  ctx.text.voiceName[kSoundNameSize - 1] = '\0';
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
  if (AdvVoicePlay(ctx, 0, ctx.text.voiceName, 0, 0, 1) != 0) AdvVoiceCallStart(ctx);
  return 1;
}

// What the message wait polls every frame.
u32 PollEnd(GameContext& ctx) noexcept {
  AdvVoiceCallEnd(ctx);
  ctx.run.yield.store(1);
  return 1;
}

class VoiceHookTest : public voicetest::VoiceGame {
 protected:
  void SetUp() override {
    VoiceGame::SetUp();
    Wav("voa001", 100);
    Wav("vob001", 100);
    Wav("voc001", 100);
  }
  void RunWithVoice(const char* voice) {
    // user[0..5]: start and end of VOA, VOB, VOC; user[6]: the command after
    // the message ran in the same pass; user[7]: frames polled.
    Run(std::string("voice_call 0, @\"VOA\", a_start, a_end\n"
                    "voice_call 1, @\"VOB\", b_start, b_end\n"
                    "voice_call 2, @\"VOC\", 0, c_end\n"
                    "push @\"") +
            voice +
            "\"\n"
            "call 0x00070001\n"
            "mov r0, 6\nmov user[r0], 1\n"
            "poll:\n"
            "mov r0, 7\nadd user[r0], 1\n"
            "call 0x00070002\n"
            "jmp poll\n"
            "a_start: mov r0, 0\nmov user[r0], 1\nret\n"
            "a_end: mov r0, 1\nmov user[r0], 1\nret\n"
            "b_start: mov r0, 2\nmov user[r0], 1\nret\n"
            "b_end: mov r0, 3\nmov user[r0], 1\nret\n"
            "c_end: mov r0, 5\nmov user[r0], 1\nret\n",
        14);
  }
  advtest::ScopedCommand message{7, 1, MessageVoice};
  advtest::ScopedCommand poll{7, 2, PollEnd};
};

TEST_F(VoiceHookTest, OnlyTheMatchingEntryRunsItsStartAndThenItsEnd) {
  RunWithVoice("VOB001");
  const u32 started = FrameWhenUser(2, 1);
  ASSERT_NE(started, 0u) << "VOB's start routine ran";
  EXPECT_EQ(FrameWhenUser(6, 1), started) << "the script went on after the nested routine";
  EXPECT_EQ(frames[started].user[7], 1) << "in the same pass";
  EXPECT_EQ(frames[started].stackCount, 0u);
  EXPECT_EQ(frames[started].user[3], 0) << "not ended while the voice plays";
  const u32 ended = FrameWhenUser(3, 1);
  ASSERT_NE(ended, 0u) << "VOB's end routine ran";
  EXPECT_GE(ended, started + 5);
  const voicetest::Frame& last = frames.back();
  EXPECT_EQ(last.user[0], 0) << "VOA never ran";
  EXPECT_EQ(last.user[1], 0);
  EXPECT_EQ(last.user[3], 1) << "the end routine ran once";
  EXPECT_GE(last.user[7], 10) << "the poll loop kept running every frame";
}

TEST_F(VoiceHookTest, AnEntryWithoutAStartRoutineNeverRunsItsEnd) {
  RunWithVoice("VOC001");
  const voicetest::Frame& last = frames.back();
  EXPECT_EQ(last.user[6], 1);
  EXPECT_EQ(last.user[5], 0);
  EXPECT_GE(last.user[7], 10);
}

// The same through a real message: the window takes the voice's name before
// the start hook looks for it, and the message's wait polls the end.
TEST_F(VoiceHookTest, AMessageWithAVoiceRunsItsHooks) {
  Run("text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
      "voice_call 1, @\"VOB\", b_start, b_end\n"
      "text @\"vob001\", \"Name\", \"Hi\", 0\n"
      "jmp after\n"
      "b_start: mov r0, 2\nmov user[r0], 1\nret\n"
      "b_end: mov r0, 3\nmov user[r0], 1\nret\n"
      "after:\n",
      20);
  const u32 started = FrameWhenUser(2, 1);
  ASSERT_NE(started, 0u) << "the start routine ran with the message";
  const u32 ended = FrameWhenUser(3, 1);
  ASSERT_NE(ended, 0u) << "the end routine ran while the message waits";
  EXPECT_GE(ended, started + 5) << "not before the 100 ms voice ended";
}

}  // namespace
