// Sound: loading, playing, fading, pausing, volumes, pan and rate of every
// sound the game plays, mixed into one 48 kHz stereo stream that both
// backends consume (the headless one into a buffer tests read, the real-time
// one into an SDL audio device).
//
// Handles: 0x1 in bits 28..31, a serial in bits 4..27 that no live handle
// shares, the sound's channel label in bits 0..3.  Kind 3 (BGM) has the two
// channels 0 and 1; every other kind labels its loaded sounds 0..15, lowest
// free label first (labels repeat beyond 16 loaded sounds; the mixer plays any
// number).  A call with 0, a released or a made-up handle does nothing and
// queries answer 0.
//
// Scales: volumes 0..10000, linear in amplitude; the gain of a sound is
// primary x kind x channel volume, each / 10000.  Pan -10000 (left only) ..
// 10000 (right only), a linear balance: the far side loses |pan| / 10000.
// Frequency in Hz, 0 = the file's own rate.  Out-of-range values are clamped
// here, never refused.  Fades are linear in amplitude over ms x 48 samples.
//
// Every function is safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

enum QelSoundKind : i32 {
  kQelSoundMovie = 0,
  kQelSoundVoice = 1,
  kQelSoundBgv = 2,
  kQelSoundBgm = 3,
  kQelSoundSe1 = 4,  // SE types 1 and 6
  kQelSoundSe0 = 5,  // SE type 0, button and backlog sounds
  kQelSoundSe2 = 6,  // SE type 2
};
inline constexpr i32 kQelSoundKinds = 7;

// What QelSoundGetState answers (and QelSoundGetStatus for a BGM channel).
inline constexpr u32 kQelSoundStopped = 0;   // loaded, not started, ended or stopped
inline constexpr u32 kQelSoundPlaying = 1;   // playing or fading in
inline constexpr u32 kQelSoundStopping = 2;  // fading out (QelSoundStopFade)
inline constexpr u32 kQelSoundPaused = 3;

// Loads a sound file (".ogg" or ".wav", by its content) through the game's
// archives, then plain files.  Only opens it and primes a streaming decoder:
// nothing is decoded whole.  params, when given, are 4 words {flag, p1, p2,
// p3}: with flag non-zero, p1 is the loop start and p2 the loop end in ms (0 =
// the end of the file); p3 is unused.  0 when the file is missing or cannot
// be decoded.
u32 QelSoundLoad(const char* path, i32 kind, const u32* params) noexcept;
// A handle whose file is opened later: nothing is read now.  A play on it is
// recorded, and it becomes a real sound, started from the beginning with that
// play's loop and fade, when QelEndUpdate runs or QelFrameRateSet returns to a
// positive rate (the end of a fast-forward).  ".ogg" then ".wav" are tried
// after nameNoExt.  QelSoundPlayIs answers 1 from the play on.
u32 QelSoundLoadSetReserved(const char* nameNoExt, i32 kind, const u32* params) noexcept;
// Cancels a reserved load (the handle is released); a normal handle is left alone.
void QelSoundSetReserved(i32 kind, u32 handle, u32 zero) noexcept;
// Stops and unloads.
void QelSoundRelease(u32 handle) noexcept;
// Every sound of the kind.
void QelSoundReleaseEx(i32 kind) noexcept;

// Starts from the beginning (a sound that plays restarts; a stopped or ended
// one plays again).
void QelSoundPlay(u32 handle, u32 loop) noexcept;
// The same, rising from silence over ms (0 = no fade).
void QelSoundPlayFade(u32 handle, u32 loop, u32 ms) noexcept;
// Stops at once; the sound stays loaded.
void QelSoundStop(u32 handle) noexcept;
// Falls to silence over ms, then stops (state 2 meanwhile; ms 0 stops at
// once); the sound stays loaded.
void QelSoundStopFade(u32 handle, u32 ms) noexcept;
// pause 1: falls to silence over ms and holds its position; 0: resumes,
// rising over ms.  Nothing for a sound that does not play.
void QelSoundPause(u32 handle, u32 pause, u32 ms) noexcept;
// Non-zero from a play until the sound ends or is stopped: also while paused,
// while fading out, and for a reserved handle that was played.
u32 QelSoundPlayIs(u32 handle) noexcept;
u32 QelSoundGetState(u32 handle) noexcept;

void QelSoundSetPrimaryVolume(i32 volume) noexcept;
// The volume of a kind (QelSoundKind); every kind starts at 10000.
void QelSoundSetVolume(i32 volume, i32 kind) noexcept;
// The sound's own volume, 10000 after a load.
void QelSoundSetVolumeChannel(u32 handle, i32 volume) noexcept;
// The last value set (clamped), 10000 by default.
i32 QelSoundGetVolumeChannel(u32 handle) noexcept;
void QelSoundSetPanChannel(u32 handle, i32 pan) noexcept;
// Playback rate in Hz (clamped to 100..192000), 0 = the file's own.
void QelSoundSetFreq(u32 handle, i32 hz) noexcept;
// The rate in force: the one set, else the file's own.
i32 QelSoundGetFreq(u32 handle) noexcept;

// Loaded sounds of the kind that have not finished: playing, paused,
// stopping, or loaded and not started.
u32 QelSoundGetChannelCount(i32 kind) noexcept;
// A parameter of the BGM sound with channel label ch (0 or 1):
//   0 position ms, 1 length ms, 2 channel volume, 3 pan, 4 rate (Hz),
//   5 loop flag, 6 state, 18 non-zero while it plays (0 once finished).
// No such sound or an unknown n: 0.
i32 QelSoundGetParam(i32 ch, i32 n) noexcept;
// The same for the sound of any kind with that label (type = QelSoundKind).
i32 QelSoundGetParamByType(i32 type, i32 ch, i32 n) noexcept;
// QelSoundGetState of the BGM channel's sound; 0 when it has none.
i32 QelSoundGetStatus(i32 ch) noexcept;
// The channel label of the most recently started BGM, -1 when none is live.
i32 QelSoundGetNowChannel() noexcept;

// Voice playback speed, as an offset in percent around 0: the rate of kind 1
// sounds is 1 + offset / 100, clamped to 0.5..2.  Returns the offset in force
// after the call.
f32 QelSetVoiceSpeed(f32 offsetPercent) noexcept;
f32 QelGetVoiceSpeed() noexcept;

namespace qel {

class SoundSource;

inline constexpr u32 kSoundRate = 48000;       // sample frames per second
inline constexpr u32 kSoundFrameSamples = 800;  // per 60 Hz video frame

// Brought up and down by QelInit / QelUninit: every sound is released, the
// volumes return to 10000, the voice speed to 0 and the call log is emptied.
void SoundInit() noexcept;
void SoundUninit() noexcept;
// The end of a fast-forward: reserved sounds that were played become real.
void SoundReservedResolve() noexcept;
// A sound of the kind over a source made elsewhere (a movie's sound track),
// loaded like QelSoundLoad's; `name` is what probes report as its path.
u32 SoundLoadSource(std::unique_ptr<SoundSource> source, i32 kind, const char* name) noexcept;

// Mixes the next frames sample frames (interleaved stereo float, -1..1,
// clipped) and moves every sound on.  The real-time backend's audio device
// pulls through this.
void SoundMix(float* out, u32 frames) noexcept;
// Mixes up to sample frame `until` since SoundInit, for the capture and the
// dump only (no-op when already there).  The headless backend calls it as its
// virtual clock moves: 800 frames a video frame, 48 a slept ms.  The
// real-time backend calls it by the real clock when no audio device opened.
void SoundMixUntil(u64 until) noexcept;
// The threads a mix renders voices on, the calling one included (1: that
// one alone); the output is the same for any number.  By default the
// processors, at most 8.
void SoundMixThreads(u32 threads) noexcept;

// --- Observation, for tests and tools ---

struct SoundProbe {
  std::string path;      // the file opened (or the reserved name)
  i32 kind = 0;
  u32 state = 0;         // as QelSoundGetState
  bool playIs = false;   // as QelSoundPlayIs
  bool loop = false;
  bool reserved = false; // not opened yet
  u32 fadeInMs = 0;      // of the last play (0 = none)
  u32 fadeOutMs = 0;     // of the running stop fade or pause
  i32 volume = 10000;    // channel volume
  i32 pan = 0;
  i32 freq = 0;          // as set, 0 = the file's own
  u32 sourceRate = 0;    // the file's sample rate
  u64 position = 0;      // sample frames of the source played
  u64 length = 0;        // sample frames of the source; 0 when unknown
  f32 gain = 0;          // the gain the mixer applies now (volumes x fade or pause ramp; before pan)
};
// False for a handle that is not live.
bool SoundProbeGet(u32 handle, SoundProbe& out) noexcept;
// Live handles of a kind (-1: of every kind), oldest first.
std::vector<u32> SoundLiveHandles(i32 kind = -1);
i32 SoundKindVolume(i32 kind) noexcept;
i32 SoundPrimaryVolume() noexcept;

// The calls the engine made to the functions that change something, in
// order, with the arguments as given (before clamping, live handle or not).
// Off until enabled; kept to the last 65536; QelInit and QelUninit empty it
// and leave the switch as it is.
struct SoundCall {
  std::string fn;    // "Load", "LoadSetReserved", "SetReserved", "Release", "ReleaseEx",
                     // "Play", "PlayFade", "Stop", "StopFade", "Pause",
                     // "SetPrimaryVolume", "SetVolume", "SetVolumeChannel",
                     // "SetPanChannel", "SetFreq", "SetVoiceSpeed"
  u32 handle = 0;    // the handle passed, or the one returned by Load/LoadSetReserved
  i64 a = 0;         // first argument after the handle (Load: kind; SetVolume: volume;
                     // SetPrimaryVolume: volume; ReleaseEx: kind; SetVoiceSpeed: offset)
  i64 b = 0;         // second (PlayFade: ms; Pause: ms; SetVolume: kind; Load: 0)
  std::string path;  // Load, LoadSetReserved: the path or name given
};
void SoundCallLogEnable(bool on) noexcept;
std::vector<SoundCall> SoundCallLog();
void SoundCallLogClear() noexcept;

// Capture of the mixed output (of either backend): off until enabled (0
// turns it off), and off again after QelUninit; keeps at most maxSeconds of
// interleaved stereo, the oldest dropped first.
void SoundCaptureEnable(u32 maxSeconds) noexcept;
// What was captured since the last take, and the sample frame it began at.
std::vector<float> SoundCaptureTake(u64* firstFrame = nullptr);
// Sample frames mixed since SoundInit.
u64 SoundFramesMixed() noexcept;
// Writes everything mixed from now on as a 16-bit 48 kHz stereo WAV at a
// real path (empty path: stops and finishes the file; QelUninit finishes it
// too).  False when the file cannot be made.
bool SoundWavDumpSet(const std::string& path);

}  // namespace qel
