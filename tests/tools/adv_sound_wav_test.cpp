// adv --sound-wav: a headless run writes what it mixed as a WAV that follows
// the virtual clock (800 sample frames a frame), the same bytes every run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/byte_io.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/sound_files.h"
#include "support/version_file.h"

namespace {

// Plays a tone in a looping script, has adv write its mix to a WAV, and checks that file's length,
// header, loudness and repeatability. Each call is a separate process writing under its own name
// in the same sandbox, and a failed run is reported here but still returns whatever the file
// holds.
std::string RunToWav(const advtest::Sandbox& box, const std::string& name) {
  advtest::EnsureStartupFiles(box);
  const std::string wav = box.root() + "/" + name;
  const std::string command = "'" + std::string(ADV_ADV_PATH) + "' --headless --frames 120 --game '" + box.game() +
                              "' --sound-wav '" + wav + "' >/dev/null 2>'" + box.root() + "/stderr.txt'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  return advtest::Sandbox::readReal(wav);
}

TEST(AdvSoundWav, HeadlessRunWritesItsMixFrameExactAndRepeatable) {
  advtest::Sandbox box;
  box.writeGameFile("TONE1K.wav", advtest::WavBytes({.ms = 3000, .hz = 1000, .amplitude = 0.5f}));
  advtest::WriteGame(box, advtest::GameFiles::Assemble("    bgm_play 0, @\"TONE1K\", 1, 0, 0, 0, 0\n"
                                                       "loop:\n"
                                                       "    run 0, 0, 0\n"
                                                       "    jmp loop\n"));
  const std::string first = RunToWav(box, "a.wav");
  // 44 header bytes, then 4 bytes for each stereo sample frame: 44 + 384000 = 384044.
  ASSERT_EQ(first.size(), 44u + 120 * 800 * 4) << "120 frames of 800 stereo 16-bit sample frames";
  adv::ByteReader r({reinterpret_cast<const u8*>(first.data()), first.size()});
  EXPECT_EQ(r.text(4), "RIFF");
  // Offset 40 holds the byte count of the sample data, which follows the header at 44.
  r.seek(40);
  EXPECT_EQ(r.u32(), 120u * 800 * 4) << "the header was finished at the end";
  // The music plays: the second half of the file is loud.
  i32 peak = 0;
  // Starts at byte 192044, after 60 of the 120 frames. Steps of 2 bytes visit both channels in
  // turn, and the cast to i16 restores the sign before the absolute value is taken.
  for (std::size_t at = 44 + 60 * 800 * 4; at + 2 <= first.size(); at += 2) {
    r.seek(at);
    peak = std::max<i32>(peak, std::abs(static_cast<i16>(r.u16())));
  }
  EXPECT_GT(peak, 2000) << "at the game's own volumes";
  EXPECT_EQ(RunToWav(box, "b.wav"), first) << "the same run, the same samples";
}

}  // namespace
