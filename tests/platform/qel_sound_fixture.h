// QEL up on the headless backend with a sandbox game folder and the mix
// captured: the set-up of the sound tests, with fixtures that make captured
// samples easy to read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sound.h"
#include "support/sandbox.h"
#include "support/sound_files.h"

namespace qelsoundtest {

// A mono 48 kHz WAV whose frame i holds the value i + 1: a captured sample
// tells which source frame was played.
inline std::string RampWav(u32 frames, u32 rate = 48000) {
  std::vector<i16> s(frames);
  for (u32 i = 0; i < frames; ++i) s[i] = static_cast<i16>(i + 1);
  return advtest::WavPcm16(rate, 1, s);
}
// A mono WAV holding one constant value.
inline std::string DcWav(u32 frames, i16 value, u32 rate = 48000) {
  return advtest::WavPcm16(rate, 1, std::vector<i16>(frames, value));
}

inline i32 FrameOf(float v) { return static_cast<i32>(std::lround(v * 32768.0f)) - 1; }

inline bool LogHas(const std::string& needle) {
  for (const auto& line : qel::LogLines(0))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

class QelSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    QelStartParams params;
    QelDefaultCreate(&params);
    ASSERT_TRUE(QelInit(&params));
    qel::SoundCaptureEnable(120);
  }
  void TearDown() override {
    QelUninit();
    qel::LogClear();
  }

  u32 Load(const std::string& name, std::string_view bytes, i32 kind = kQelSoundSe1, const u32* params = nullptr) {
    box.writeGameFile(name, bytes);
    return QelSoundLoad(name.c_str(), kind, params);
  }
  // Mixes n more sample frames and returns them (stereo interleaved).
  std::vector<float> Mix(u64 n) {
    qel::SoundCaptureTake();
    qel::SoundMixUntil(qel::SoundFramesMixed() + n);
    return qel::SoundCaptureTake();
  }
  static qel::SoundProbe Probe(u32 h) {
    qel::SoundProbe p;
    EXPECT_TRUE(qel::SoundProbeGet(h, p));
    return p;
  }
  qel::SoundProbe scratch;
  static float Peak(const std::vector<float>& s, int channel) {
    float m = 0;
    for (std::size_t i = channel; i < s.size(); i += 2) m = std::max(m, std::fabs(s[i]));
    return m;
  }

  advtest::Sandbox box;
};

}  // namespace qelsoundtest
