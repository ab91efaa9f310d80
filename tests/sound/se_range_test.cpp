// Channels, types and entry numbers outside their tables: each command logs
// on channel 0 and leaves every byte of the sound state as it was.
#include <cstring>
#include <string>

#include "se_fixture.h"
#include "support/script_builder.h"

namespace {

using setest::Hook;
using setest::SeGameTest;

constexpr i32 kUntouched = 12345;  // r1 before the command

// The third value is left out wherever the command must not touch r1, so those rows expect the
// 12345 the hook put there. Only the plays refused for their type give their own result, -1 or 0.
struct RangeCase {
  const char* line;
  const char* log;  // on channel 0
  i32 r1 = kUntouched;
};

// Each case is a fresh run: three commands fill the tables, the call enters the hook, which copies
// the sound state, and then the bad command runs. The state in frame 2 must equal that copy. The
// bad numbers sit just past the ends of the tables, such as channel 16 of 0..15 and entry 4 of
// 0..3.
TEST_F(SeGameTest, OutOfRangeArgumentsAreLoggedAndChangeNothing) {
  const RangeCase cases[] = {
      {"se_set_volume 50, 3", "type error : se_set_volume[3]"},
      {"se_set_volume 50, -1", "type error : se_set_volume[-1]"},
      {"se_mute 1, 3", "type error : se_mute[3]"},
      {"r1 = se_get_volume 7", "type error : se_get_volume[7]"},
      {"r1 = se_play_ex -1, @\"SE01\", 0, 0, 7", "type error : se_play_ex[7]", -1},
      {"r1 = se_play_ch_ex 0, @\"SE01\", 0, 0, -1, 100, 0", "type error : se_play_ch_ex[-1]", 0},
      {"r1 = se_play_ex 16, @\"SE01\", 0, 0, 0", "channel error : se_play_ex[16]"},
      {"r1 = se_play_ex -2, @\"SE01\", 0, 0, 0", "channel error : se_play_ex[-2]"},
      {"se_load @\"SE01\", 16, 0", "channel error : se_load[16]"},
      {"se_load @\"SE01\", 0, 7", "type error : se_load[7]"},
      {"se_play 16, 0, 0", "channel error : se_play[16]"},
      {"se_play -1, 0, 0", "channel error : se_play[-1]"},
      {"se_stop 16, 0", "channel error : se_stop[16]"},
      {"se_unload -2", "channel error : se_unload[-2]"},
      {"se_wait 16", "channel error : se_wait[16]"},
      {"se_set_freq 16, 22050, 1", "channel error : se_set_freq[16]"},
      {"r1 = se_get_ch_freq -2", "channel error : se_get_ch_freq[-2]"},
      {"se_set_ch_volume 16, 50, 1", "channel error : se_set_ch_volume[16]"},
      {"set_se_info 4, @\"SE_A\", 80, 1", "channel error : set_se_info[4]"},
      {"set_se_info -1, @\"SE_A\", 80, 1", "channel error : set_se_info[-1]"},
      {"r1 = get_se_ex_volume 4", "channel error : get_se_ex_volume[4]"},
      {"set_se_ex_volume 4, 10", "channel error : set_se_ex_volume[4]"},
      {"se_enable 4, 1", "channel error : se_enable[4]"},
      {"r1 = is_se_enable 4", "channel error : is_se_enable[4]"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.line);
    qel::LogClear();
    SoundState before{};
    // The hook holds a reference to this pass's copy, so it has to be set again for each case; one
    // kept from an earlier pass would write to a dead local.
    Hook() = [&](GameContext& ctx) {
      // A raw copy takes padding bytes along too, which the byte comparison after the run relies
      // on.
      std::memcpy(&before, &ctx.sound, sizeof before);
      // Something in every table, so a stray write has a value to change.
      ctx.memory.registers[1] = kUntouched;
    };
    // The sound on channel 3 loops because a one-shot could end and be released before frame 2,
    // which would change the state without any fault of the command under test.
    Run(std::string("se_play_ex 3, @\"LOOP\", 1, 0, 0\n"
                    "set_se_info 0, @\"SE_A\", 80, 1\n"
                    "se_set_ch_volume 15, 20, 0\n"
                    "call 0x00070001\n") +
            c.line + "\nmov r9, 1\n",
        2);
    ASSERT_EQ(frames.size(), 3u);
    // r9 is set only if the script ran on past the refused command.
    EXPECT_EQ(At(2).r[9], 1);
    EXPECT_EQ(advtest::LogCount(0, c.log), 1);
    EXPECT_EQ(std::memcmp(&before, &At(2).sound, sizeof before), 0) << "the sound state changed";
    EXPECT_EQ(At(2).sound.volumes.enable[kSoundMaster], before.volumes.enable[kSoundMaster]);
    EXPECT_EQ(At(2).stackCount, 0u);
    EXPECT_EQ(LoadsOf("SE01.wav"), 0);
    // A play refused for its type gives back the channel it was given;
    // nothing else gives a result.
    EXPECT_EQ(At(2).r[1], c.r1);
  }
}

TEST_F(SeGameTest, TypeChoosesTheSoundKind) {
  // A type of 0..6 chooses the QEL kind: 0 -> 5, 1 -> 4, 2 -> 6, 3 -> 1, 4 -> 2, 5 -> 3, 6 -> 4.
  Run("se_play_ex 0, @\"LOOP\", 1, 0, 0\n"
      "se_play_ex 1, @\"LOOP\", 1, 0, 1\n"
      "se_play_ex 2, @\"LOOP\", 1, 0, 2\n"
      "se_play_ex 3, @\"LOOP\", 1, 0, 3\n"
      "se_play_ex 4, @\"LOOP\", 1, 0, 4\n"
      "se_play_ex 6, @\"LOOP\", 1, 0, 6\n",
      2);
  // In the order of the plays, so the index is not the type: type 5 is not played, and the last
  // element belongs to type 6, which shares kind 4 with type 1.
  const i32 kinds[] = {5, 4, 6, 1, 2, 4};
  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 6u);
  for (std::size_t i = 0; i < loads.size(); ++i) EXPECT_EQ(loads[i].a, kinds[i]) << i;
}

}  // namespace
