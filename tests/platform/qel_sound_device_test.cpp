// The real-time backend's audio: the SDL device pulls the mix (here SDL's
// disk driver, so the test hears what was played), and without any device
// sounds still move on with the real clock and end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sound.h"
#include "support/sandbox.h"
#include "support/sound_files.h"

namespace {

// Runs the real-time backend with SDL's audio driver picked through environment variables, which
// EnvScope sets for one test and puts back afterwards. They must be in place before QelInit, which
// starts the audio. One test waits for the device to pull frames, shuts down, then searches the
// recorded file for the tone; the other runs the frame loop while a task notes in globals whether
// its sound still plays.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

bool StartRealtime() {
  QelStartParams params;
  QelDefaultCreate(&params);
  params.backend = QelBackendKind::Realtime;
  return QelInit(&params) == TRUE;
}

TEST(QelSoundDeviceTest, DiskDriverReceivesTheMix) {
  advtest::Sandbox box;
  std::string out = box.root() + "/device.raw";
  EnvScope driver("SDL_AUDIODRIVER", "disk");
  EnvScope file("SDL_DISKAUDIOFILE", out);
  EnvScope delay("SDL_DISKAUDIODELAY", "1");
  qel::LogClear();
  ASSERT_TRUE(StartRealtime());
  EXPECT_TRUE(qel::LogLines(0).empty()) << qel::LogLines(0).front();
  box.writeGameFile("se/dc.wav", advtest::WavPcm16(48000, 1, std::vector<i16>(48000, 16384)));
  u32 h = QelSoundLoad("se/dc.wav", kQelSoundSe1, nullptr);
  ASSERT_NE(h, 0u);
  // Looped, so the one-second tone cannot run out while the test waits.
  QelSoundPlay(h, 1);
  const u64 from = qel::SoundFramesMixed();  // the device runs from QelInit on
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits for 200 ms of sound. The deadline turns a stalled device into a failed check instead of
  // a hang.
  while (qel::SoundFramesMixed() < from + 9600 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  QelUninit();
  std::string raw = advtest::Sandbox::readReal(out);
  // A frame is two 4-byte floats, so 4800 frames are 38400 bytes.
  ASSERT_GE(raw.size(), 4800u * 8) << "the device pulled at least 100 ms";
  // 48 kHz stereo float, as asked: the tone's level is in there.
  bool heard = false;
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
    float v;
    std::memcpy(&v, raw.data() + i, 4);
    // 16384 / 32768 is exactly 0.5 in a float, so comparing for equality works.
    if (v == 0.5f) heard = true;
  }
  EXPECT_TRUE(heard);
}

u32 g_sound = 0;
u32 g_playIsFirst = 0, g_playIsLast = 0;
// Runs once a frame. The first answer is taken right after the play on frame 0; the last is
// overwritten each frame, so it ends up holding the final frame's.
void PlayThenWatch(void*) {
  if (qel::FrameNumber() == 0) {
    QelSoundPlay(g_sound, 0);
    g_playIsFirst = QelSoundPlayIs(g_sound);
  }
  g_playIsLast = QelSoundPlayIs(g_sound);
}
u32 StartWatch() {
  void* data = nullptr;
  return QelTaskCreate(PlayThenWatch, nullptr, 4, &data, 1, 0, "watch") != 0 ? 1 : 0;
}

TEST(QelSoundDeviceTest, WithoutADeviceSoundsStillEndOnTime) {
  EnvScope driver("SDL_AUDIODRIVER", "no-such-driver");
  advtest::Sandbox box;
  qel::LogClear();
  QelStartParams params;
  QelDefaultCreate(&params);
  params.backend = QelBackendKind::Realtime;
  params.maxFrames = 15;  // 250 ms at 60 fps
  params.start = StartWatch;
  ASSERT_TRUE(QelInit(&params)) << "no audio is no reason to fail";
  int lines = 0;
  for (const auto& l : qel::LogLines(0)) lines += l.find("sounds play silently") != std::string::npos;
  EXPECT_EQ(lines, 1);
  box.writeGameFile("se/short.wav", advtest::WavBytes({.ms = 50}));
  // Must be loaded before QelRun, whose first frame plays it.
  g_sound = QelSoundLoad("se/short.wav", kQelSoundSe1, nullptr);
  ASSERT_NE(g_sound, 0u);
  QelRun();
  EXPECT_EQ(g_playIsFirst, 1u);
  EXPECT_EQ(g_playIsLast, 0u) << "ended by the real clock";
  // 150 ms at 48 frames a millisecond, well under the 250 ms the loop should take.
  EXPECT_GE(qel::SoundFramesMixed(), 48u * 150);
  QelUninit();
}

}  // namespace
