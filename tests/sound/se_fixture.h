// A game folder with a few WAV sounds and an SE script, run headless with the
// platform's sound call log on, and what each frame left behind.
//
// Scripts may call two helper commands:
//   call 0x00070000   yields (ends the frame's script work)
//   call 0x00070001   runs `hook` on the game context, in script order
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/advance_state.h"
#include "core/game_task.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "support/headless_game.h"
#include "support/sound_files.h"

namespace setest {

// What a frame left: taken in the `after` call of that frame.
struct Frame {
  SoundState sound{};
  u32 invalidTime = 0;
  u32 stackCount = 0;
  i32 r[10] = {};
  std::size_t calls = 0;  // the call log's length at the end of the frame
};

inline std::function<void(GameContext&)>& Hook() {
  static std::function<void(GameContext&)> hook;
  return hook;
}

inline u32 YieldCommand(GameContext& ctx) {
  ctx.run.yield.store(1);
  return 1;
}

inline u32 HookCommand(GameContext& ctx) {
  if (Hook()) Hook()(ctx);
  return 1;
}

constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

class SeGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    AdvClickLatchReset(g_advClickLatch, true);
    Hook() = {};
    // SE01 half a second (30 frames), SE02 and LOOP 100 ms (6 frames).
    Sound("SE01", 500);
    Sound("SE02", 100);
    Sound("LOOP", 100);
  }
  void TearDown() override {
    Hook() = {};
    AdvClickLatchReset(g_advClickLatch, true);
  }

  void Sound(const std::string& name, u32 ms) const {
    advtest::ToneSpec tone;
    tone.ms = ms;
    box.writeGameFile(name + ".wav", advtest::WavBytes(tone));
  }

  // Runs body (then an idle loop) for `frames` frames; frames[n] is frame n
  // (frame 1 loads the game, the script starts in frame 2).  The input
  // script counts frames from 0: its frame n is frames[n + 1].
  void Run(const std::string& body, int frames, const std::string& input = "") {
    advtest::WriteGame(box, advtest::GameFiles::Assemble(body + kIdle));
    advtest::HeadlessGame game(box);
    game.inputScript = input;
    this->frames.assign(1, Frame{});
    calls.clear();
    game.before = [&](GameTaskData& t, u32 frame) {
      if (frame == 1) {
        qel::SoundCallLogEnable(true);
        qel::SoundCallLogClear();
      }
      if (before) before(t.ctx, frame);
    };
    game.after = [&](GameTaskData& t, u32 frame) {
      calls = qel::SoundCallLog();
      Frame f;
      f.sound = t.ctx.sound;
      f.invalidTime = t.ctx.buttons.invalidTime;
      f.stackCount = t.ctx.memory.stackCount;
      std::copy_n(t.ctx.memory.registers, 10, f.r);
      f.calls = calls.size();
      this->frames.resize(frame + 1);
      this->frames[frame] = f;
      if (after) after(t.ctx, frame);
    };
    game.Run(frames);
    qel::SoundCallLogEnable(false);
  }

  // Frame n, or an empty one (and a failure) when the run stopped before it.
  const Frame& At(u32 n) const {
    static const Frame none{};
    if (n < frames.size()) return frames[n];
    ADD_FAILURE() << "no frame " << n << " (the run had " << frames.size() - 1 << ")";
    return none;
  }

  // The calls of fn (on handle, when non-zero), in order.
  std::vector<qel::SoundCall> CallsOf(const std::string& fn, u32 handle = 0) const {
    std::vector<qel::SoundCall> out;
    for (const qel::SoundCall& c : calls) {
      if (c.fn == fn && (handle == 0 || c.handle == handle)) out.push_back(c);
    }
    return out;
  }
  // The frame whose script work made the first call of fn on handle; 0 if none.
  u32 FrameOf(const std::string& fn, u32 handle) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].fn != fn || calls[i].handle != handle) continue;
      for (u32 f = 1; f < frames.size(); ++f) {
        if (frames[f].calls > i) return f;
      }
    }
    return 0;
  }
  // The loads that gave a sound (".ogg" is tried before ".wav").
  std::vector<qel::SoundCall> Loads() const {
    std::vector<qel::SoundCall> out;
    for (const qel::SoundCall& c : calls) {
      if (c.fn == "Load" && c.handle != 0) out.push_back(c);
    }
    return out;
  }
  // Loads of a path ending with name.
  int LoadsOf(const std::string& name) const {
    int n = 0;
    for (const qel::SoundCall& c : calls) {
      if (c.fn == "Load" && c.path.size() >= name.size() &&
          c.path.compare(c.path.size() - name.size(), name.size(), name) == 0) {
        ++n;
      }
    }
    return n;
  }

  advtest::Sandbox box;
  advtest::ScopedCommand yield{7, 0, YieldCommand};
  advtest::ScopedCommand hookCommand{7, 1, HookCommand};
  std::function<void(GameContext&, u32 frame)> before;
  std::function<void(GameContext&, u32 frame)> after;
  std::vector<Frame> frames;
  std::vector<qel::SoundCall> calls;
};

}  // namespace setest
