// The frame's sound housekeeping with every channel busy: 16 sound effects,
// 2 BGM channels (one ramping), 9 voices and 8 background voices, all
// playing, so that every one costs its play-state query and nothing is
// released.  It runs in every frame: it should stay under 10 us.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/game_task.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_state.h"

namespace {

// A played reserved sound answers "playing" without a file behind it.
u32 Playing(i32 kind) noexcept {
  const u32 h = QelSoundLoadSetReserved("bench", kind, nullptr);
  QelSoundPlay(h, 1);
  return h;
}

void BM_SoundFrameUpdate(benchmark::State& state) {
  QelStartParams params;
  QelDefaultCreate(&params);
  if (!QelInit(&params)) {
    state.SkipWithError("QelInit failed");
    return;
  }
  {
    auto task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    SoundState& s = task->ctx.sound;
    AdvSoundConfigDefault(s);
    s.bgmAutoOn = 1;  // the BGM kind volume is restored in every frame without a voice
    for (SeChannel& c : s.se) c.handle = Playing(kQelSoundSe0);
    for (BgmChannel& c : s.bgm) {
      c.handle = Playing(kQelSoundBgm);
      c.fileValue = 1;
      c.volume = 100;
    }
    s.bgm[0].flags = kBgmFlagRamp;
    s.bgm[0].rampDelta = -100;
    s.bgm[0].rampDuration = 0xFFFFFFFFu;  // never ends
    s.bgm[0].rampStart = QeltimeGetTime();
    for (VoiceSlot& v : s.voice) v.handle = Playing(kQelSoundVoice);
    for (BgvSlot& b : s.bgv) {
      b.handle = Playing(kQelSoundBgv);
      b.flags = kSoundFlagLoop;
    }
    for (auto _ : state) {
      AdvSoundFrameUpdate(task->ctx);
      benchmark::ClobberMemory();
    }
    if (s.se[15].handle == 0 || s.voice[8].handle == 0) state.SkipWithError("a playing channel was released");
    AdvGameTaskDataSet(nullptr);
  }
  QelUninit();
}

}  // namespace

BENCHMARK(BM_SoundFrameUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
