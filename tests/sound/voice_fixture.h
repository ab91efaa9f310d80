// A game run for the voice tests: WAV and ".mix" fixtures in the game
// folder, an assembled script followed by an idle loop, the sound state after
// every frame and every QEL sound call tagged with the frame it was made in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/advance_bits.h"
#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "support/headless_game.h"
#include "support/script_builder.h"
#include "support/sound_files.h"

namespace voicetest {

using advtest::YieldHere;

// `call 0x00070000` yields, so the idle loop runs one pass per frame.
inline constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

struct Call : qel::SoundCall {
  u32 frame = 0;
};

struct Frame {
  u32 voiceHandle[kVoiceSlots] = {};
  char voiceName[kVoiceSlots][kSoundNameSize] = {};
  VoicePanState pan[kVoiceSlots] = {};
  u32 waitMask = 0;
  u32 bgvHandle[kBgvSlots] = {};
  i32 user[8] = {};
  u32 stackCount = 0;
  u32 invalidTime = 0;
};

class VoiceGame : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
  }
  void TearDown() override {
    AdvClickLatchReset(g_advClickLatch, true);
    qel::SoundCallLogEnable(false);
  }

 public:

  // A tone of ms milliseconds as "<name>.wav" (100 ms = 6 frames).
  void Wav(const std::string& name, u32 ms) const {
    box.writeGameFile(name + ".wav", advtest::WavBytes({.ms = ms}));
  }
  void Mix(const std::string& name, const std::vector<std::string>& members) const {
    box.writeGameFile(name + ".mix", advtest::MixBytes(members));
  }

  // Runs the script for `count` frames; frames[n] is the state after frame n.
  void Run(const std::string& script, u32 count, const std::string& input = "") {
    files = advtest::GameFiles::Assemble(script + kIdle);
    advtest::WriteGame(box, files);
    advtest::HeadlessGame game(box);
    game.inputScript = input;
    frames.assign(count + 1, Frame{});
    calls.clear();
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 1) {
        qel::SoundCallLogClear();
        qel::SoundCallLogEnable(true);
      }
      if (before) before(t, frame);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      for (const qel::SoundCall& c : qel::SoundCallLog()) {
        Call k;
        static_cast<qel::SoundCall&>(k) = c;
        k.frame = frame;
        calls.push_back(k);
      }
      qel::SoundCallLogClear();
      if (frame < frames.size()) {
        Frame& f = frames[frame];
        const SoundState& s = t.ctx.sound;
        for (u32 i = 0; i < kVoiceSlots; ++i) {
          f.voiceHandle[i] = s.voice[i].handle;
          std::memcpy(f.voiceName[i], s.voice[i].name, kSoundNameSize);
          f.pan[i] = s.voice[i].pan;
        }
        for (u32 i = 0; i < kBgvSlots; ++i) f.bgvHandle[i] = s.bgv[i].handle;
        f.waitMask = s.voiceWaitMask;
        std::copy_n(t.ctx.memory.UserMemory, 8, f.user);
        f.stackCount = t.ctx.memory.stackCount;
        f.invalidTime = t.ctx.buttons.invalidTime;
      }
      if (after) after(t, frame);
    };
    game.Run(static_cast<int>(count));
    qel::SoundCallLogEnable(false);
  }

  // The handle that loading a file whose path contains `path` returned; 0 if none.
  u32 HandleOf(const std::string& path) const {
    for (const Call& c : calls) {
      if (c.fn == "Load" && c.handle != 0 && c.path.find(path) != std::string::npos) return c.handle;
    }
    return 0;
  }
  std::vector<Call> CallsOf(const std::string& fn, u32 handle = 0) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.fn == fn && (handle == 0 || c.handle == handle)) out.push_back(c);
    }
    return out;
  }
  // The first frame after which user[i] == value; 0 when never.
  u32 FrameWhenUser(u32 i, i32 value) const {
    for (u32 f = 1; f < frames.size(); ++f) {
      if (frames[f].user[i] == value) return f;
    }
    return 0;
  }

  advtest::Sandbox box;
  advtest::GameFiles files;
  advtest::ScopedCommand yield{7, 0, YieldHere};
  std::vector<Frame> frames;
  std::vector<Call> calls;
  std::function<void(GameTaskData&, u32)> before;
  std::function<void(GameTaskData&, u32)> after;
};

}  // namespace voicetest
