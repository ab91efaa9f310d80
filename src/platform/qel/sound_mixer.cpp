#include "platform/qel/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qel/sound_resample.h"

namespace qel {
namespace {

// Frames the source is asked for at a time.
constexpr u32 kReadFrames = 1024;
// Output frames resampled at a time.
constexpr u32 kRunFrames = 1024;
// The filter buffer: history and look-ahead for any step, and a run between.
constexpr u32 kTapFrames = 4096 + 4 * kResampleReach;
// The most source frames one run may move on, so that it fits the buffer.
constexpr u64 kRunAdvance = kTapFrames - 2 * kResampleReach - 2;

// The frame the voice ends (or wraps) at; ~0 while the source's end is unknown.
u64 EndOf(const Voice& v) {
  u64 end = v.lengthKnown ? v.length : ~u64{0};
  if (v.loop && v.loopEnd != 0 && v.loopEnd < end) end = v.loopEnd;
  return end;
}

// The source ended (or broke) at frame `at`, earlier than it said.
void EndFound(Voice& v, u64 at) {
  if (!v.lengthKnown || v.length > at) v.length = at;
  v.lengthKnown = true;
}

// Buffers the played frames up to index `upto` (exclusive): the source from
// feedPos on, wrapping at the loop, then silence.
void Feed(Voice& v, u64 upto) {
  const bool stereo = !v.tapR.empty();
  while (v.tapFirst + v.tapCount < upto) {
    const u32 want = static_cast<u32>(std::min<u64>(upto - v.tapFirst - v.tapCount, kReadFrames));
    float* l = v.tapL.data() + v.tapCount;
    float* r = stereo ? v.tapR.data() + v.tapCount : nullptr;
    const u64 end = EndOf(v);
    if (!v.feedDone && v.feedPos >= end) {
      if (v.loop && end != ~u64{0} && v.loopStart < end) {
        v.feedPos = v.loopStart;
      } else {
        v.feedDone = true;
      }
      continue;
    }
    if (v.feedDone || !v.source) {
      std::fill(l, l + want, 0.0f);
      if (r != nullptr) std::fill(r, r + want, 0.0f);
      v.tapCount += want;
      continue;
    }
    const u32 n = static_cast<u32>(std::min<u64>(want, end - v.feedPos));
    if (v.decodeNext != v.feedPos && !v.source->seek(v.feedPos)) {
      v.decodeNext = ~u64{0};
      EndFound(v, v.feedPos);
      continue;
    }
    v.decodeNext = v.feedPos;
    const u32 got = v.source->readPlanar(l, r, n);
    v.decodeNext += got;
    if (got == 0) {
      EndFound(v, v.feedPos);
      continue;
    }
    v.tapCount += got;
    v.feedPos += got;
  }
}

// Room for a run that reads up to index `upto`: the history the widest
// filter needs is kept, older frames are dropped.
void MakeRoom(Voice& v, u64 upto) {
  if (upto - v.tapFirst <= kTapFrames) return;
  const u64 keep = v.played - kResampleReach;
  const u32 drop = static_cast<u32>(keep - v.tapFirst);
  const u32 rest = v.tapCount - drop;
  std::memmove(v.tapL.data(), v.tapL.data() + drop, std::size_t{rest} * sizeof(float));
  if (!v.tapR.empty()) std::memmove(v.tapR.data(), v.tapR.data() + drop, std::size_t{rest} * sizeof(float));
  v.tapFirst = keep;
  v.tapCount = rest;
}

// How many output frames from here fit one run: each before the end (or
// wrap), a ramp in progress ends a run so that its end takes effect on
// time, and the frames read fit the buffer.
u32 RunLength(const Voice& v, u64 end, u64 step, u32 want) {
  u64 n = std::min(want, kRunFrames);
  if (v.env.done < v.env.length) n = std::min<u64>(n, v.env.length - v.env.done);
  if (step == 0) return static_cast<u32>(n);
  // Frames k with pos_k < end: (pos << 32 | frac) + k * step < end << 32.
  const u64 left = std::min<u64>(end - v.pos, u64{1} << 24);
  n = std::min<u64>(n, ((left << 32) - v.frac + step - 1) / step);
  // (frac + (n - 1) * step) >> 32 <= kRunAdvance.
  n = std::min<u64>(n, (((kRunAdvance + 1) << 32) - 1 - v.frac) / step + 1);
  return static_cast<u32>(n);
}

// Buffers what a run of n frames reads.
void Prepare(Voice& v, u32 n, u64 step) {
  const u64 advance = (u64{v.frac} + u64{n - 1} * step) >> 32;
  const u64 upto = v.played + advance + kResampleReach + 1;
  MakeRoom(v, upto);
  Feed(v, upto);
}

// Mixes n frames; Prepare(v, n, step) came first.
void MixRun(Voice& v, float* out, u32 n, u64 step, float gainL, float gainR) {
  const std::size_t at = static_cast<std::size_t>(v.played - v.tapFirst);
  const bool stereo = !v.tapR.empty();
  float y[2 * kRunFrames];
  Resample(v.tapL.data() + at, stereo ? v.tapR.data() + at : nullptr, n, v.frac, step, y);
  if (v.env.done < v.env.length) {
    float ramp[kRunFrames];
    for (u32 k = 0; k < n; ++k) {
      ramp[k] = static_cast<float>(v.env.value());
      ++v.env.done;
    }
    MixAdd(out, y, n, stereo, gainL, gainR, ramp);
  } else {
    const float flat = static_cast<float>(v.env.value());
    MixAdd(out, y, n, stereo, flat * gainL, flat * gainR, nullptr);
  }
  const u64 moved = (u64{v.frac} + u64{n} * step) >> 32;
  v.frac = static_cast<u32>(u64{v.frac} + u64{n} * step);
  v.pos += moved;
  v.played += moved;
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
  ResamplePrepare();
  v.tapL.assign(kTapFrames, 0.0f);
  if (source && source->channels() == 2) {
    v.tapR.assign(kTapFrames, 0.0f);
  } else {
    v.tapR.clear();
  }
  v.length = source ? source->length() : 0;
  v.lengthKnown = v.length != 0;
  if (v.length != 0 && loopEnd > v.length) loopEnd = 0;
  u64 end = loopEnd != 0 ? loopEnd : v.length;
  if (end != 0 && loopStart >= end) loopStart = 0;
  v.loopStart = loopStart;
  v.loopEnd = loopEnd;
  v.source = std::move(source);
  v.decodeNext = 0;
}

void VoiceStart(Voice& v, bool loop, u32 fadeFrames) noexcept {
  v.loop = loop;
  v.pos = 0;
  v.frac = 0;
  // Silence before the first frame, as far back as any filter reads.
  v.tapFirst = 0;
  v.tapCount = std::min<u32>(kResampleReach, static_cast<u32>(v.tapL.size()));
  std::fill(v.tapL.begin(), v.tapL.begin() + v.tapCount, 0.0f);
  if (!v.tapR.empty()) std::fill(v.tapR.begin(), v.tapR.begin() + v.tapCount, 0.0f);
  v.played = v.tapCount;
  v.feedPos = 0;
  v.feedDone = false;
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
  if (v.tapL.size() != kTapFrames) {
    VoiceStop(v);  // never attached
    return;
  }
  step = std::min(step, kResampleMaxStep);
  u32 i = 0;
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
    const u32 run = RunLength(v, end, step, frames - i);
    // Reading ahead first: an end the run reaches but the source did not
    // tell (or a read error) is found there and ends the sound on time.
    Prepare(v, run, step);
    if (EndOf(v) != end) continue;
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
  }
}

}  // namespace qel
