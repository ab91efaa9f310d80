// The raster effect's records: one per sprite and one for the screen, kept
// in the sprite store under its mutex, read by the draw list at every frame.
#include "platform/qel/qel_fx.h"

#include <cmath>
#include <mutex>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/qel/qel_time.h"

namespace qel::sprites {

// Gives the share of the amplitude that applies at now, and returns whether the effect still
// counts as active. State 1 ramps from 0 to 1 and then holds; state 2 falls from w.from to 0.
bool WaveFactor(const Wave& w, u32 now, float& factor) noexcept {
  factor = 0;
  if (w.state == 0) return false;
  // Unsigned subtraction keeps the difference right when the clock wraps: rampStart 0xFFFFFFF0 and
  // now 0x10 give 32 ms.
  const i64 elapsed = static_cast<i32>(now - w.rampStart);
  // A zero rampTime counts as finished at once, which also keeps it out of the division.
  const float done = w.rampTime == 0 || elapsed >= static_cast<i64>(w.rampTime) ? 1.0f
                     : elapsed <= 0                                             ? 0.0f
                                    : static_cast<float>(elapsed) / static_cast<float>(w.rampTime);
  if (w.state == 1) {
    factor = done;
    return true;
  }
  // A finished ramp-out is recognised by time alone; the record stays in state 2 until it is
  // released or replaced.
  if (done >= 1.0f) return false;
  factor = w.from * (1.0f - done);
  return true;
}

void ApplyWave(const Wave& w, u32 now, i32 top, compose::DrawItem& item) noexcept {
  float factor = 0;
  if (!WaveFactor(w, now, factor) || factor == 0) return;
  item.waveAmplitude = w.amplitude * factor;
  item.wavePeriod = w.period * 100.0f;
  // One cycle per second: 2350 ms after the start gives 0.35. It counts from start, not rampStart,
  // so ending an effect does not make the wave jump.
  item.wavePhase = static_cast<float>((now - w.start) % 1000) / 1000.0f;
  item.waveTop = top;
}

}  // namespace qel::sprites

namespace {

using qel::sprites::S;
using qel::sprites::Store;
using qel::sprites::Wave;

bool Finite(const QelFxParams& p) { return std::isfinite(p.amplitude) && std::isfinite(p.period); }

// The wave a call names, or null (logged in debug mode).  Mutex held.
Wave* WaveOf(Store& s, const u32* target, bool screen, const char* caller) noexcept {
  if (screen) return &s.screenWave;
  if (target == nullptr) return nullptr;
  qel::sprites::Sprite* sp = qel::sprites::Find(s, *target, caller);
  return sp != nullptr ? &sp->wave : nullptr;
}

}  // namespace

BOOL QelSetFxEffect(const u32* target, u32 flags, u32 cmd, u32 ms, const QelFxParams* params) noexcept {
  const bool screen = (flags & kQelFxScreen) != 0;
  if (cmd != kQelFxStart && cmd != kQelFxEnd) return FALSE;
  // A screen start needs target because its priority is read from there; a sprite start with a
  // null target is turned down later by WaveOf.
  if (cmd == kQelFxStart && (params == nullptr || (screen && target == nullptr))) return FALSE;
  if (cmd == kQelFxStart && !Finite(*params)) {
    QelDebugPrintf(0, 0, "QelSetFxEffect: parameters out of range");
    return FALSE;
  }
  const u32 now = QeltimeGetTime();
  Store& s = S();
  std::lock_guard lk(s.m);
  Wave* w = WaveOf(s, target, screen, "QelSetFxEffect");
  if (w == nullptr) return FALSE;
  if (cmd == kQelFxStart) {
    Wave fresh;
    fresh.state = 1;
    fresh.start = now;
    fresh.rampStart = now;
    fresh.rampTime = ms;
    fresh.amplitude = params->amplitude;
    fresh.period = params->period;
    fresh.priority = screen ? static_cast<i32>(*target) : 0;
    *w = fresh;
    return TRUE;
  }
  float factor = 0;
  // The factor must be taken before the record changes, since it depends on the old state and
  // ramp.
  if (!qel::sprites::WaveFactor(*w, now, factor)) return TRUE;  // nothing left to end
  w->state = 2;
  // The ramp-out begins at the strength reached so far. Ended 100 ms into a 400 ms ramp-in, it
  // starts from 0.25, and halfway through its own time it is at 0.125.
  w->from = factor;
  w->rampStart = now;
  w->rampTime = ms;
  return TRUE;
}

u32 QelGetFxEffectState(const u32* target, u32 selector) noexcept {
  const u32 now = QeltimeGetTime();
  Store& s = S();
  std::lock_guard lk(s.m);
  const Wave* w = nullptr;
  if (selector == kQelFxSelectScreen) {
    w = &s.screenWave;
  } else if (target != nullptr) {
    // An unknown handle simply reports 0.
    auto it = s.sprites.find(*target);
    if (it != s.sprites.end()) w = &it->second->wave;
  }
  float factor = 0;
  return w != nullptr && qel::sprites::WaveFactor(*w, now, factor) ? 1u : 0u;
}

u32 QelSpriteGetFxEffectState(u32 sprite) noexcept { return QelGetFxEffectState(&sprite, kQelFxSelectSprite); }

void QelReleaseFxEffect(const u32* target, u32 selector) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  // Handled before the null check, as the screen effect needs no target.
  if (selector == kQelFxSelectScreen) {
    s.screenWave = Wave{};
    return;
  }
  if (target == nullptr) return;
  auto it = s.sprites.find(*target);
  if (it != s.sprites.end()) it->second->wave = Wave{};
}
