// The adv program in real time with SDL's disk audio driver: what reaches
// the audio device carries the music from its start and the voice from the
// moment the script starts it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/version_file.h"
#include "support/sound_files.h"

namespace {

// Device frames per second. It turns frame indexes into seconds and sets the angle step in Tone,
// so a device running at another rate would shift both the times and the frequencies.
constexpr double kRate = 48000;
// At 48 kHz this block holds 20 whole cycles of 1000 Hz and 60 of 3000 Hz, so neither steady tone
// leaks into the other's measurement.
constexpr std::size_t kBlock = 960;  // 20 ms

// Energy of one frequency in a block of the left channel (Goertzel).
double Tone(const std::vector<float>& stereo, std::size_t frame, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // Samples are interleaved, so the even index picks the left channel. The caller guarantees
    // that kBlock frames follow frame.
    const double s = stereo[2 * (frame + i)] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // Dividing by the block length makes a steady sine of amplitude A read about A / 2: the 0.01
  // threshold in the test stands for an amplitude of about 0.02.
  return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / kBlock;
}

TEST(AdvAudioOutput, TheDiskDriverCarriesTheMusicThenTheVoice) {
  advtest::Sandbox box;
  box.writeGameFile("TONE1K.wav", advtest::WavBytes({.ms = 2000, .hz = 1000}));
  box.writeGameFile("VO_TONE3K.wav", advtest::WavBytes({.ms = 600, .hz = 3000}));
  // The wait routine runs r9 frames. The comparison overwrites r8, hence the copy of the counter.
  // The 60 + 50 waited frames end the script before the 200-frame limit, and the second wait
  // outlasts the 600 ms voice (36 frames at 60 a second).
  advtest::WriteGame(box, advtest::GameFiles::Assemble(
                              "    bgm_play 0, @\"TONE1K\", 1, 0, 0, 0, 0\n"
                              "    mov r9, 60\n"
                              "    gosub wait\n"
                              "    voice_play 0, @\"VO_TONE3K\", 0, 0\n"
                              "    mov r9, 50\n"
                              "    gosub wait\n"
                              "    end\n"
                              "wait:\n"
                              "    run 0, 0, 0\n"
                              "    sub r9, 1\n"
                              "    mov r8, r9\n"
                              "    gt r8, 0\n"
                              "    jz done, r8\n"
                              "    jmp wait\n"
                              "done:\n"
                              "    ret\n"));
  advtest::EnsureStartupFiles(box);
  const std::string raw = box.root() + "/audio.raw";
  const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "' '" + ADV_ADV_PATH +
                              "' --window --frames 200 --game '" + box.game() + "' >/dev/null 2>'" + box.root() +
                              "/stderr.txt'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");

  // The device takes 32-bit float stereo at 48 kHz.
  const std::string bytes = advtest::Sandbox::readReal(raw);
  std::vector<float> stereo(bytes.size() / sizeof(float));
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * sizeof(float));
  // Both channels are counted, so one second is 96000 floats.
  ASSERT_GT(stereo.size(), 2 * kRate) << "at least a second of sound reached the device";

  // -1 means not heard yet, since 0 is a valid time for the first block.
  double musicAt = -1, voiceAt = -1;
  bool musicWithVoice = false;
  // A tail shorter than one block is skipped, which keeps Tone inside the buffer.
  for (std::size_t f = 0; f + kBlock <= stereo.size() / 2; f += kBlock) {
    const double t = f / kRate;
    const bool music = Tone(stereo, f, 1000) > 0.01;
    const bool voice = Tone(stereo, f, 3000) > 0.01;
    if (music && musicAt < 0) musicAt = t;
    if (voice && voiceAt < 0) voiceAt = t;
    if (voice && music) musicWithVoice = true;
  }
  ASSERT_GE(musicAt, 0) << "the music never reached the device";
  ASSERT_GE(voiceAt, 0) << "the voice never reached the device";
  // The voice starts 60 frames (1 s) after the music; real time allows slack.
  EXPECT_GT(voiceAt - musicAt, 0.7);
  EXPECT_LT(voiceAt - musicAt, 1.5);
  EXPECT_TRUE(musicWithVoice) << "the music goes on under the voice";
}

}  // namespace
