// A game folder with a few short WAV tracks and an assembled script, run
// headless frame by frame with the QEL sound call log on, for the sound state
// and background-music tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "support/headless_game.h"
#include "support/sound_files.h"

namespace musictest {

// A command (category 7, index 0) that ends the frame's script work.
using advtest::YieldHere;

inline constexpr char kYield[] = "    call 0x00070000\n";
inline constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// n yields: the script resumes n frames later.
inline std::string Frames(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kYield;
  return s;
}

inline std::vector<qel::SoundCall> CallsNamed(const std::vector<qel::SoundCall>& calls, const std::string& fn) {
  std::vector<qel::SoundCall> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [&](const qel::SoundCall& c) { return c.fn == fn; });
  return out;
}

inline qel::SoundProbe Probe(u32 handle) {
  qel::SoundProbe p;
  qel::SoundProbeGet(handle, p);
  return p;
}

inline bool Live(u32 handle) {
  qel::SoundProbe p;
  return handle != 0 && qel::SoundProbeGet(handle, p);
}

inline std::vector<std::string> Log(u32 channel) { return qel::LogLines(channel); }

inline int LogHas(u32 channel, const std::string& text) {
  const auto lines = qel::LogLines(channel);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }

  // A tone of ms milliseconds as "<name>.wav" in the game folder.
  void Track(const std::string& name, u32 ms = 2000) const {
    advtest::ToneSpec spec;
    spec.ms = ms;
    box.writeGameFile(name + ".wav", advtest::WavBytes(spec));
  }

  // Runs body followed by an idle loop for `frames` frames.  The call log is
  // on from the loading frame (frame 1); the script starts in frame 2.
  // `after` sees every frame's state once the frame's housekeeping has run.
  advtest::GameRun Run(const std::string& body, int frames) {
    advtest::WriteGame(box, advtest::GameFiles::Assemble(body + kIdle));
    advtest::HeadlessGame game(box);
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 1) qel::SoundCallLogEnable(true);
      if (before) before(t, frame);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      if (after) after(t, frame);
    };
    return game.Run(frames);
  }

  advtest::Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldHere};
  std::function<void(GameTaskData&, u32)> before;
  std::function<void(GameTaskData&, u32)> after;
};

}  // namespace musictest
