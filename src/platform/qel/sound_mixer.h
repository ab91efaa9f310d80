// One playing sound as the mixer sees it: a streaming source, the frames the
// resampling filter reads, a 32.32 fixed-point read position and a linear
// gain envelope for fades and pauses.  Everything is counted in output sample
// frames at 48 kHz, so the same calls always give the same samples.
#pragma once

#include <memory>
#include <vector>

#include "platform/qel/qel_types.h"
#include "platform/qel/sound_decode.h"

namespace qel {

enum class VoicePhase : u8 {
  Stopped,   // not started, stopped or ended
  Playing,   // fading in or at full level
  Stopping,  // fading out, then Stopped
  Pausing,   // fading out, then Paused
  Paused,    // holds its position, silent
};

// A linear ramp of the envelope: from `from` to `to` over `length` frames.
struct Ramp {
  double from = 1.0;
  double to = 1.0;
  u32 length = 0;
  u32 done = 0;
  double value() const noexcept {
    return done >= length ? to : from + (to - from) * static_cast<double>(done) / static_cast<double>(length);
  }
};

struct Voice {
  std::unique_ptr<SoundSource> source;
  u64 length = 0;     // frames of the source; 0 until the source's end is found
  bool lengthKnown = false;  // (a source can turn out to hold no frame at all)
  u64 loopStart = 0;  // frames
  u64 loopEnd = 0;    // frames, 0 = the end
  bool loop = false;
  VoicePhase phase = VoicePhase::Stopped;
  u64 pos = 0;   // source frame being played
  u32 frac = 0;  // and the fraction past it, / 2^32
  Ramp env;

  // The frames the filter reads, as they play: loops unrolled, silence
  // before the start and after the end.  Index `played` is frame `pos`; the
  // buffers hold indexes [tapFirst, tapFirst + tapCount), planar, tapR
  // empty for a mono source.
  std::vector<float> tapL, tapR;
  u64 played = 0;
  u64 tapFirst = 0;
  u32 tapCount = 0;
  u64 feedPos = 0;        // the source frame that plays after the buffered ones
  bool feedDone = false;  // the end is buffered: silence follows
  u64 decodeNext = 0;     // the frame the source returns next
};

// Takes the source over and sets the loop points (frames of the source).
void VoiceAttach(Voice& v, std::unique_ptr<SoundSource> source, u64 loopStart, u64 loopEnd);
// Starts from the first frame, rising from silence over fadeFrames (0 = at once).
void VoiceStart(Voice& v, bool loop, u32 fadeFrames) noexcept;
void VoiceStop(Voice& v) noexcept;
// Falls to silence from the present level over fadeFrames, then stops.
void VoiceStopFade(Voice& v, u32 fadeFrames) noexcept;
// pause: falls to silence, then holds; resume: rises back to full level.
void VoicePause(Voice& v, bool pause, u32 fadeFrames) noexcept;
// The envelope level now (0 while held by a pause).
double VoiceEnvelope(const Voice& v) noexcept;

// The 32.32 step through the source for a playback rate in Hz.
u64 VoiceStep(double sourceHz) noexcept;

// Adds `frames` output frames of the voice, times gainL / gainR, into out
// (stereo interleaved), moving it on; it may stop or pause on the way.
void VoiceMix(Voice& v, float* out, u32 frames, u64 step, float gainL, float gainR) noexcept;

}  // namespace qel
