#include "platform/qel/sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

constexpr u32 kWindowFrames = 2048;

// The frame the voice ends (or wraps) at; ~0 while the source's end is unknown.
u64 EndOf(const Voice& v) {
  u64 end = v.length != 0 ? v.length : ~u64{0};
  if (v.loop && v.loopEnd != 0 && v.loopEnd < end) end = v.loopEnd;
  return end;
}

// Makes frame f of the source readable in the window.  False past the end of
// the source, whose length is then known.
bool Fetch(Voice& v, u64 f) {
  while (!(f >= v.first && f - v.first < v.frames)) {
    if (v.length != 0 && f >= v.length) return false;
    if (!v.source) return false;
    const u64 next = v.first + v.frames;
    if (v.frames > 0 && v.decodeNext == next && f >= next && f - next < kWindowFrames) {
      // Reading on: keep the last frame, which the interpolation still needs.
      v.window[0] = v.window[2 * (v.frames - 1)];
      v.window[1] = v.window[2 * (v.frames - 1) + 1];
      v.first = next - 1;
      v.frames = 1;
    } else {
      if (v.decodeNext != f && !v.source->seek(f)) {
        v.frames = 0;
        if (v.length == 0 || v.length > f) v.length = f;
        return false;
      }
      v.decodeNext = f;
      v.first = f;
      v.frames = 0;
    }
    const u64 at = v.decodeNext;
    u32 got = v.source->read(v.window.data() + std::size_t{v.frames} * 2, kWindowFrames - v.frames);
    v.decodeNext += got;
    v.frames += got;
    if (got == 0) {
      // The source ended earlier than it said, or broke: that is its end.
      if (v.length == 0 || v.length > at) v.length = at;
      return false;
    }
  }
  return true;
}

// How many frames can be mixed from here without meeting an edge: each one
// and the next must be in the window and before the end, and a ramp in
// progress ends a run so that its end takes effect on time.
u32 FastRun(const Voice& v, u64 end, u64 step, u32 want) {
  if (step == 0) return 0;
  u64 limit = v.first + v.frames - 1;  // the last frame read as "next"
  if (end - 1 < limit) limit = end - 1;
  if (limit <= v.pos) return 0;
  // Frames k with pos_k < limit: (pos << 32 | frac) + k * step < limit << 32.
  u64 span = ((limit - v.pos) << 32) - v.frac;  // limit - pos <= the window size
  u64 n = (span + step - 1) / step;
  if (v.env.done < v.env.length) n = std::min<u64>(n, v.env.length - v.env.done);
  return static_cast<u32>(std::min<u64>(n, want));
}

void MixRun(Voice& v, float* out, u32 n, u64 step, float gainL, float gainR) {
  const float* w = v.window.data();
  const u32 stepFrac = static_cast<u32>(step);
  const u64 stepInt = step >> 32;
  u64 pos = v.pos - v.first;
  u32 frac = v.frac;
  constexpr float kFracScale = 1.0f / 16777216.0f;  // the fraction's top 24 bits
  if (v.env.done < v.env.length) {
    for (u32 k = 0; k < n; ++k) {
      const float* a = w + pos * 2;
      const float t = static_cast<float>(frac >> 8) * kFracScale;
      const float g = static_cast<float>(v.env.value());
      ++v.env.done;
      out[2 * k] += (a[0] + (a[2] - a[0]) * t) * g * gainL;
      out[2 * k + 1] += (a[1] + (a[3] - a[1]) * t) * g * gainR;
      const u64 carry = (u64{frac} + stepFrac) >> 32;
      frac += stepFrac;
      pos += stepInt + carry;
    }
  } else {
    const float flat = static_cast<float>(v.env.value());
    const float gl = flat * gainL;
    const float gr = flat * gainR;
    if (stepFrac == 0 && frac == 0) {
      // The source's own rate at 48 kHz: every output frame is a source frame.
      const float* a = w + pos * 2;
      for (u32 k = 0; k < n; ++k) {
        out[2 * k] += a[2 * k * stepInt] * gl;
        out[2 * k + 1] += a[2 * k * stepInt + 1] * gr;
      }
      pos += u64{n} * stepInt;
    } else {
      for (u32 k = 0; k < n; ++k) {
        const float* a = w + pos * 2;
        const float t = static_cast<float>(frac >> 8) * kFracScale;
        out[2 * k] += (a[0] + (a[2] - a[0]) * t) * gl;
        out[2 * k + 1] += (a[1] + (a[3] - a[1]) * t) * gr;
        const u64 carry = (u64{frac} + stepFrac) >> 32;
        frac += stepFrac;
        pos += stepInt + carry;
      }
    }
  }
  v.pos = pos + v.first;
  v.frac = frac;
}

// The last frame ends (or wraps) the sound at once, not on the next mix.
// False when it stopped there.
bool StillPlaying(Voice& v, u64 end) {
  if (v.pos < end || end == ~u64{0}) return true;
  if (v.loop && v.loopStart < end) {
    v.pos = v.loopStart + (v.pos - end) % (end - v.loopStart);
    return true;
  }
  VoiceStop(v);
  return false;
}

void SetRamp(Voice& v, double to, u32 frames) {
  double now = VoiceEnvelope(v);
  v.env = Ramp{.from = now, .to = to, .length = frames, .done = 0};
}

}  // namespace

void VoiceAttach(Voice& v, std::unique_ptr<SoundSource> source, u64 loopStart, u64 loopEnd) {
  v.window.assign(std::size_t{kWindowFrames} * 2, 0.0f);
  v.length = source ? source->length() : 0;
  if (v.length != 0 && loopEnd > v.length) loopEnd = 0;
  u64 end = loopEnd != 0 ? loopEnd : v.length;
  if (end != 0 && loopStart >= end) loopStart = 0;
  v.loopStart = loopStart;
  v.loopEnd = loopEnd;
  v.source = std::move(source);
  v.first = 0;
  v.frames = 0;
  v.decodeNext = 0;
}

void VoiceStart(Voice& v, bool loop, u32 fadeFrames) noexcept {
  v.loop = loop;
  v.pos = 0;
  v.frac = 0;
  v.phase = VoicePhase::Playing;
  v.env = fadeFrames == 0 ? Ramp{} : Ramp{.from = 0.0, .to = 1.0, .length = fadeFrames, .done = 0};
}

void VoiceStop(Voice& v) noexcept {
  v.phase = VoicePhase::Stopped;
  v.env = Ramp{};
}

void VoiceStopFade(Voice& v, u32 fadeFrames) noexcept {
  if (v.phase == VoicePhase::Stopped) return;
  if (fadeFrames == 0 || v.phase == VoicePhase::Paused) {
    VoiceStop(v);
    return;
  }
  SetRamp(v, 0.0, fadeFrames);
  v.phase = VoicePhase::Stopping;
}

void VoicePause(Voice& v, bool pause, u32 fadeFrames) noexcept {
  if (pause) {
    if (v.phase != VoicePhase::Playing) return;
    SetRamp(v, 0.0, fadeFrames);
    v.phase = fadeFrames == 0 ? VoicePhase::Paused : VoicePhase::Pausing;
    return;
  }
  if (v.phase != VoicePhase::Paused && v.phase != VoicePhase::Pausing) return;
  SetRamp(v, 1.0, fadeFrames);
  v.phase = VoicePhase::Playing;
}

double VoiceEnvelope(const Voice& v) noexcept {
  if (v.phase == VoicePhase::Paused) return 0.0;
  return v.env.value();
}

u64 VoiceStep(double sourceHz) noexcept {
  if (!(sourceHz > 0)) return 0;
  return static_cast<u64>(std::llround(sourceHz * 4294967296.0 / 48000.0));
}

void VoiceMix(Voice& v, float* out, u32 frames, u64 step, float gainL, float gainR) noexcept {
  const u32 stepFrac = static_cast<u32>(step);
  const u64 stepInt = step >> 32;
  u32 i = 0;
  u32 misses = 0;
  while (i < frames) {
    if (v.phase == VoicePhase::Stopped || v.phase == VoicePhase::Paused) return;
    u64 end = EndOf(v);
    if (v.pos >= end) {
      if (v.loop && v.loopStart < end && end != ~u64{0}) {
        v.pos = v.loopStart + (v.pos - end) % (end - v.loopStart);
      } else {
        VoiceStop(v);
        return;
      }
    }
    if (!Fetch(v, v.pos)) {
      // The end moved in: wrap or stop on the next turn; twice in a row
      // means nothing can be read at all.
      if (++misses > 2) {
        VoiceStop(v);
        return;
      }
      continue;
    }
    misses = 0;
    if (u32 run = FastRun(v, end, step, frames - i); run > 0) {
      MixRun(v, out + std::size_t{i} * 2, run, step, gainL, gainR);
      i += run;
      if (v.env.done >= v.env.length) {
        if (v.phase == VoicePhase::Stopping) {
          VoiceStop(v);
          return;
        }
        if (v.phase == VoicePhase::Pausing) v.phase = VoicePhase::Paused;
      }
      if (!StillPlaying(v, end)) return;
      continue;
    }
    // One frame at an edge of the window, the loop or the end.
    std::size_t at = static_cast<std::size_t>(v.pos - v.first) * 2;
    float l = v.window[at];
    float r = v.window[at + 1];
    if (v.frac != 0 && v.pos + 1 < end && Fetch(v, v.pos + 1)) {
      std::size_t nx = static_cast<std::size_t>(v.pos + 1 - v.first) * 2;
      float t = static_cast<float>(v.frac * (1.0 / 4294967296.0));
      l += (v.window[nx] - l) * t;
      r += (v.window[nx + 1] - r) * t;
    }
    float g = static_cast<float>(v.env.value());
    out[2 * i] += l * g * gainL;
    out[2 * i + 1] += r * g * gainR;
    ++i;

    if (v.env.done < v.env.length) ++v.env.done;
    if (v.env.done >= v.env.length) {
      if (v.phase == VoicePhase::Stopping) {
        VoiceStop(v);
        return;
      }
      if (v.phase == VoicePhase::Pausing) v.phase = VoicePhase::Paused;
    }

    u64 carry = (u64{v.frac} + stepFrac) >> 32;
    v.frac += stepFrac;
    v.pos += stepInt + carry;
    if (!StillPlaying(v, end)) return;
  }
}

}  // namespace qel
