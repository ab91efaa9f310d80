// The sound table, the calls on it and the mix.  One mutex guards it all: the
// frame thread, the work process and the audio device's callback all come
// here.  Files are opened and their headers read outside the mutex, so a load
// never stalls the audio device; decoding happens in the mix, a window at a
// time.
#include "platform/qel/qel_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/qel/qel_debug.h"
#include "platform/qel/sound_decode.h"
#include "platform/qel/sound_mixer.h"
#include "platform/qel/sound_resample.h"
#include "platform/qel/task_pool.h"

namespace qel {
namespace {

// Full scale of all three volumes. VolumeGain divides by the cube of this, 1e12, so the two must
// change together.
constexpr i32 kMaxVolume = 10000;
constexpr i32 kMaxPan = 10000;
constexpr std::size_t kCallLogMax = 65536;
constexpr u32 kMixBlock = 1024;
// A mix renders at most this many blocks at once.
constexpr u32 kMixSpanBlocks = 8;
// Less work than this (frames times Cost) mixes on the calling thread alone:
// moving the voices' buffers between processors costs about as much as a
// filter.  Sixteen WAV voices mixed 2048 frames at a time are faster alone,
// 8192 at a time faster on the pool; a busy scene with Ogg streams is faster
// on the pool even 800 frames at a time.
constexpr u64 kParallelWork = 48 * 1024;
// Frames a helper sums at a time.
constexpr u32 kSumFrames = 512;
// A handle is the tag in the top four bits, a 24-bit serial in bits 4 to 27 and the label in the
// low four bits.
constexpr u32 kHandleTag = 0x10000000u;
constexpr u32 kSerialMask = 0x00FFFFFFu;

struct Sound;
// A playing voice's part of a mix, its gains worked out before the voices
// render.
struct VoiceJob {
  Sound* sound;
  u64 step;
  float gainL, gainR;
};

// One loaded or reserved sound. While reserved is set, path is a name without extension, no source
// is attached, and play requests are only remembered in the reserved fields until
// SoundReservedResolve opens the file.
struct Sound {
  u32 handle = 0;
  i32 kind = 0;
  u32 label = 0;
  std::string path;
  // A nonzero params[0] turns on a loop range from params[1] to params[2], both in milliseconds;
  // see LoopFrames.
  u32 params[4] = {};
  bool reserved = false;
  bool reservedPlayed = false;
  bool reservedLoop = false;
  u32 reservedFadeMs = 0;
  // Set by the first real start and never cleared. QelSoundGetChannelCount uses it to tell a sound
  // that has yet to play from one that has finished.
  bool started = false;
  u64 startSeq = 0;  // order of the last start, 0 = never started
  u32 fadeInMs = 0;
  u32 fadeOutMs = 0;
  i32 volume = kMaxVolume;
  i32 pan = 0;
  // 0 means the source's own rate; see RateOf.
  i32 freq = 0;
  // Stays 0 until a source is attached, which is why Param tests it before dividing.
  u32 sourceRate = 0;
  Voice voice;
};

struct WavDump {
  std::FILE* file = nullptr;
  u64 frames = 0;
};

struct State {
  std::mutex m;
  std::vector<std::unique_ptr<Sound>> sounds;  // load order
  // Runs from 1 to 0xFFFFFF and skips 0. ResetLocked leaves it alone, so handles from an earlier
  // run do not match new sounds straight away.
  u32 nextSerial = 1;
  u64 startCounter = 0;
  i32 primary = kMaxVolume;
  i32 kindVolume[kQelSoundKinds] = {kMaxVolume, kMaxVolume, kMaxVolume, kMaxVolume,
                                    kMaxVolume, kMaxVolume, kMaxVolume};
  f32 voiceOffset = 0;
  bool logOn = false;
  std::deque<SoundCall> log;
  // The sound clock: frames mixed or skipped since SoundInit. Captured audio is numbered by it.
  u64 mixed = 0;
  bool captureOn = false;
  std::size_t captureMax = 0;  // floats
  std::deque<float> capture;
  u64 captureFirst = 0;
  std::vector<float> scratch;
  // Jobs point into sounds, so they mean something only within the one mix that built them, while
  // the mutex is held.
  std::vector<VoiceJob> jobs;  // the voices of a parallel mix
  std::vector<float> runs;     // and what each rendered
  std::vector<u32> order;      // the order they are handed out in
  WavDump dump;
};

// Never destroyed: the audio callback may still run during exit.
State& S() {
  static State& s = *new State;
  return s;
}

// The product is taken in 64 bits and capped, so a very long fade saturates at the largest u32
// instead of wrapping to a short one.
u32 FadeFrames(u32 ms) { return static_cast<u32>(std::min<u64>(u64{ms} * (kSoundRate / 1000), 0xFFFFFFFFu)); }

bool ValidKind(i32 kind) { return kind >= 0 && kind < kQelSoundKinds; }

// The caller holds the mutex. Running out of memory loses the log entry only, so logging cannot
// make the logged call fail.
void Record(State& s, const char* fn, u32 handle, i64 a = 0, i64 b = 0, const char* path = nullptr) {
  if (!s.logOn) return;
  try {
    SoundCall c;
    c.fn = fn;
    c.handle = handle;
    c.a = a;
    c.b = b;
    if (path != nullptr) c.path = path;
    s.log.push_back(std::move(c));
    if (s.log.size() > kCallLogMax) s.log.pop_front();
  } catch (...) {
  }
}

// The pointer is good only while the caller keeps the mutex, since another thread may remove the
// sound afterwards. A handle with the wrong tag, 0 included, is turned away without a search.
Sound* Find(State& s, u32 handle) {
  if ((handle & 0xF0000000u) != kHandleTag) return nullptr;
  for (auto& p : s.sounds)
    if (p->handle == handle) return p.get();
  return nullptr;
}

// The newest sound of a kind with a label.
Sound* FindLabel(State& s, i32 kind, i32 label) {
  for (auto it = s.sounds.rbegin(); it != s.sounds.rend(); ++it)
    if ((*it)->kind == kind && static_cast<i32>((*it)->label) == label) return it->get();
  return nullptr;
}

// Destroys the sound together with its voice, so any pointer to it is dead afterwards. An unknown
// handle does nothing.
void Remove(State& s, u32 handle) {
  auto it = std::find_if(s.sounds.begin(), s.sounds.end(), [&](const auto& p) { return p->handle == handle; });
  if (it != s.sounds.end()) s.sounds.erase(it);
}

bool LabelUsed(const State& s, i32 kind, u32 label) {
  for (const auto& p : s.sounds)
    if (p->kind == kind && p->label == label) return true;
  return false;
}

// BGM has two labels; when both are held, the most recently started BGM (or,
// none started, the newest) gives its label up and goes.
u32 TakeLabel(State& s, i32 kind, u32 serial) {
  if (kind == kQelSoundBgm) {
    for (u32 l = 0; l < 2; ++l)
      if (!LabelUsed(s, kind, l)) return l;
    // Both labels are held by sounds of this kind here, so a victim is always found. The >= lets
    // the later loaded sound win a tie: with start numbers 0 and 0 the newer goes, with 7 and 0
    // the first one goes.
    Sound* victim = nullptr;
    for (auto& p : s.sounds) {
      if (p->kind != kind) continue;
      if (victim == nullptr || p->startSeq >= victim->startSeq) victim = p.get();
    }
    // Read before Remove, which frees the victim.
    u32 label = victim->label;
    Remove(s, victim->handle);
    return label;
  }
  for (u32 l = 0; l < 16; ++l)
    if (!LabelUsed(s, kind, l)) return l;
  // With all 16 labels in use, sounds start to share them: serial 35 gets label 3. FindLabel then
  // answers with the newest holder.
  return serial & 15;
}

// Serials wrap after 0xFFFFFF, so one still held by a long-lived sound is skipped. That keeps the
// handles of live sounds distinct even when their labels agree.
u32 TakeSerial(State& s) {
  for (;;) {
    u32 serial = s.nextSerial;
    s.nextSerial = (s.nextSerial + 1) & kSerialMask;
    if (s.nextSerial == 0) s.nextSerial = 1;
    bool used = false;
    for (const auto& p : s.sounds)
      if (((p->handle >> 4) & kSerialMask) == serial) used = true;
    if (!used) return serial;
  }
}

// Adds a sound under a fresh handle; 0 when memory runs out.
u32 Insert(State& s, std::unique_ptr<Sound> sound) {
  try {
    // Room is made first, because TakeLabel may remove a playing BGM. Failing here leaves the
    // table as it was, and the push_back below no longer needs to allocate.
    s.sounds.reserve(s.sounds.size() + 1);
  } catch (...) {
    return 0;
  }
  u32 serial = TakeSerial(s);
  u32 label = TakeLabel(s, sound->kind, serial);
  sound->label = label;
  // The shift binds before the ors: serial 0x123 with label 2 gives 0x10001232.
  sound->handle = kHandleTag | serial << 4 | label;
  u32 handle = sound->handle;
  s.sounds.push_back(std::move(sound));
  return handle;
}

// Turns the loop range from milliseconds into source frames: 1500 ms at 44100 Hz is frame 66150.
// Both ends stay 0 when no range is asked for. The product is 64-bit, so large times do not wrap.
void LoopFrames(const u32* params, u32 rate, u64& start, u64& end) {
  start = end = 0;
  if (params == nullptr || params[0] == 0) return;
  start = u64{params[1]} * rate / 1000;
  end = u64{params[2]} * rate / 1000;
}

// Opens and primes a source, or says on channel 0 why not.  Quiet for a
// missing file: the engine probes for names.
std::unique_ptr<SoundSource> OpenSource(const char* caller, const std::string& path) {
  std::unique_ptr<ByteStream> bytes = OpenFileStream(path.c_str());
  if (!bytes) return nullptr;
  std::string why;
  std::unique_ptr<SoundSource> src = OpenSoundSource(std::move(bytes), path, &why);
  if (!src) QelDebugPrintf(0, 0, "%s: \"%s\" cannot be played: %s", caller, path.c_str(), why.c_str());
  return src;
}

// Gives the sound its source and loop range. The rate is read before src is moved away. Any
// exception becomes false, and the callers then drop the sound.
bool Attach(Sound& sound, std::unique_ptr<SoundSource> src) {
  try {
    sound.sourceRate = src->rate();
    u64 loopStart = 0, loopEnd = 0;
    LoopFrames(sound.params, sound.sourceRate, loopStart, loopEnd);
    VoiceAttach(sound.voice, std::move(src), loopStart, loopEnd);
    return true;
  } catch (...) {
    return false;
  }
}

// path must not be null, and params, when given, must hold four values. Throws when memory runs
// out, so callers wrap it in a try block.
std::unique_ptr<Sound> NewSound(i32 kind, const char* path, const u32* params) {
  auto sound = std::make_unique<Sound>();
  sound->kind = kind;
  sound->path = path;
  if (params != nullptr) std::copy(params, params + 4, sound->params);
  return sound;
}

// A reserved sound has no running voice, so its state comes from the remembered play request. A
// sound still fading into a pause already reports paused.
u32 StateOf(const Sound& s) {
  if (s.reserved) return s.reservedPlayed ? kQelSoundPlaying : kQelSoundStopped;
  switch (s.voice.phase) {
    case VoicePhase::Stopped: return kQelSoundStopped;
    case VoicePhase::Playing: return kQelSoundPlaying;
    case VoicePhase::Stopping: return kQelSoundStopping;
    case VoicePhase::Pausing:
    case VoicePhase::Paused: return kQelSoundPaused;
  }
  return kQelSoundStopped;
}

// Wider than the playing state: a paused sound or one fading out still counts, since only a
// stopped voice is excluded.
bool PlayIsOf(const Sound& s) { return s.reserved ? s.reservedPlayed : s.voice.phase != VoicePhase::Stopped; }

// Multiplies the primary, kind and channel volumes before dividing once. 10000, 5000 and 5000 give
// 2.5e11 / 1e12 = 0.25. The product can reach 1e12, hence 64 bits.
double VolumeGain(const State& s, const Sound& sound) {
  i64 product = i64{s.primary} * s.kindVolume[sound.kind] * sound.volume;
  return static_cast<double>(product) / 1e12;
}

double VoiceSpeed(const State& s) { return 1.0 + s.voiceOffset / 100.0; }

i32 RateOf(const Sound& sound) { return sound.freq != 0 ? sound.freq : static_cast<i32>(sound.sourceRate); }

// Starts the voice and notes when. The counter is raised before use, so the first start gets 1 and
// 0 keeps meaning never started. Any fade-out time left from an earlier stop is cleared.
void Start(State& s, Sound& sound, bool loop, u32 fadeMs) {
  VoiceStart(sound.voice, loop, FadeFrames(fadeMs));
  sound.started = true;
  sound.startSeq = ++s.startCounter;
  sound.fadeInMs = fadeMs;
  sound.fadeOutMs = 0;
}

void PlayCall(const char* name, u32 handle, u32 loop, u32 ms) {
  State& s = S();
  std::lock_guard lk(s.m);
  Record(s, name, handle, loop, ms);
  Sound* sound = Find(s, handle);
  if (sound == nullptr) return;
  if (sound->reserved) {
    // Remembered for when the file is opened.
    sound->reservedPlayed = true;
    sound->reservedLoop = loop != 0;
    sound->reservedFadeMs = ms;
    sound->fadeInMs = ms;
    // The place in the start order is taken now, at the call, and SoundReservedResolve puts it
    // back after the real start.
    sound->startSeq = ++s.startCounter;
    return;
  }
  Start(s, *sound, loop != 0, ms);
}

// Reads one value by number. Times are in milliseconds, capped to fit an i32: position 22050 at
// 44100 Hz gives 500. Numbers without a case give 0.
i32 Param(const Sound& sound, i32 n) {
  const u32 rate = sound.sourceRate;
  switch (n) {
    case 0: return rate ? static_cast<i32>(std::min<u64>(sound.voice.pos * 1000 / rate, 0x7FFFFFFF)) : 0;
    case 1: return rate ? static_cast<i32>(std::min<u64>(sound.voice.length * 1000 / rate, 0x7FFFFFFF)) : 0;
    case 2: return sound.volume;
    case 3: return sound.pan;
    case 4: return RateOf(sound);
    case 5: return sound.reserved ? sound.reservedLoop : sound.voice.loop;
    case 6: return static_cast<i32>(StateOf(sound));
    case 18: return PlayIsOf(sound) ? 1 : 0;
    default: return 0;
  }
}

// Writes the low byte first whatever the machine's byte order: 0x1234 in two bytes goes out as 34
// 12.
void WriteLe(std::FILE* f, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

// Writes a 44-byte header for 16-bit stereo. It is written once with 0 frames to hold the place
// and again over itself on closing, so its length must not depend on frames.
void DumpHeader(std::FILE* f, u64 frames) {
  u64 data = frames * 4;
  // Capped so that 36 + data32 still fits the 32-bit RIFF size. 100 frames give 400 data bytes and
  // a RIFF size of 436.
  u32 data32 = data > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<u32>(data);
  std::fwrite("RIFF", 1, 4, f);
  WriteLe(f, 36 + data32, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  WriteLe(f, 16, 4);
  WriteLe(f, 1, 2);  // PCM
  WriteLe(f, 2, 2);
  WriteLe(f, kSoundRate, 4);
  WriteLe(f, kSoundRate * 4, 4);
  WriteLe(f, 4, 2);
  WriteLe(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  WriteLe(f, data32, 4);
}

// The frame count is known only now, so the header at the start is rewritten before closing. Does
// nothing without a dump.
void DumpClose(State& s) {
  if (s.dump.file == nullptr) return;
  std::fseek(s.dump.file, 0, SEEK_SET);
  DumpHeader(s.dump.file, s.dump.frames);
  std::fclose(s.dump.file);
  s.dump = {};
}

// What every mix does with its output: capture and dump.
void Deliver(State& s, const float* out, u32 frames) {
  if (s.captureOn) {
    try {
      s.capture.insert(s.capture.end(), out, out + std::size_t{frames} * 2);
      if (s.capture.size() > s.captureMax) {
        // Rounded up to an even count so that left and right stay paired: 5 floats too many drop
        // 6, which moves captureFirst on by 3 frames.
        std::size_t drop = (s.capture.size() - s.captureMax + 1) & ~std::size_t{1};
        s.capture.erase(s.capture.begin(), s.capture.begin() + static_cast<std::ptrdiff_t>(drop));
        s.captureFirst += drop / 2;
      }
    } catch (...) {
      // The capture starts again after this block. mixed has not been advanced yet, so the block's
      // frames are added here.
      s.capture.clear();
      s.captureFirst = s.mixed + frames;
    }
  }
  if (s.dump.file != nullptr) {
    u8 buf[kMixBlock * 4];
    for (u32 done = 0; done < frames;) {
      u32 n = std::min(frames - done, kMixBlock);
      for (u32 i = 0; i < n * 2; ++i) {
        // Clamped first so that the 16-bit value cannot wrap: 1.0 becomes 32767, -1.0 becomes
        // -32767 and 0.5 becomes 16384.
        float v = std::clamp(out[std::size_t{done} * 2 + i], -1.0f, 1.0f);
        auto q = static_cast<u16>(static_cast<i16>(std::lround(v * 32767.0f)));
        buf[2 * i] = static_cast<u8>(q & 0xFF);
        buf[2 * i + 1] = static_cast<u8>(q >> 8);
      }
      if (std::fwrite(buf, 4, n, s.dump.file) != n) {
        QelDebugPrintf(0, 0, "sound: the WAV dump cannot be written; it stops here");
        // DumpClose clears the file pointer, so the loop must end here; later mixes see no dump
        // and skip this part.
        DumpClose(s);
        break;
      }
      s.dump.frames += n;
      done += n;
    }
  }
}

// Voices fading to a stop or a pause still have to be rendered; only stopped and paused ones, and
// reserved sounds without a source, are left out.
bool Audible(const Sound& sound) {
  return !sound.reserved && sound.voice.phase != VoicePhase::Stopped && sound.voice.phase != VoicePhase::Paused;
}

// Pan only turns down the opposite side: 2500 gives left 0.75 and right 1.0, and the centre leaves
// both at full. The speed setting applies to the voice kind alone.
VoiceJob JobOf(const State& s, Sound& sound, double speed) {
  double gain = VolumeGain(s, sound);
  double left = sound.pan > 0 ? (kMaxPan - sound.pan) / double{kMaxPan} : 1.0;
  double right = sound.pan < 0 ? (kMaxPan + sound.pan) / double{kMaxPan} : 1.0;
  double rate = RateOf(sound);
  if (sound.kind == kQelSoundVoice) rate *= speed;
  return {&sound, VoiceStep(rate), static_cast<float>(gain * left), static_cast<float>(gain * right)};
}

// How dear a voice is to render a frame of, roughly: decoding Vorbis costs
// about three times the filter.
u32 Cost(const Sound& sound) {
  const SoundSource* source = sound.voice.source.get();
  return source != nullptr && source->codec() == SoundCodec::Vorbis ? 4 : 1;
}

void EndBlock(State& s, float* out, u32 frames) {
  // Clamped before Deliver, so the capture and the dump get the same samples as the caller.
  for (std::size_t i = 0; i < std::size_t{frames} * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  Deliver(s, out, frames);
  // Advanced after Deliver, which takes mixed as the number of the block's first frame.
  s.mixed += frames;
}

// Mixes one block on the calling thread, adding each audible voice into out in load order. The
// caller holds the mutex.
void MixLocked(State& s, float* out, u32 frames) {
  std::fill(out, out + std::size_t{frames} * 2, 0.0f);
  const double speed = VoiceSpeed(s);
  for (auto& p : s.sounds) {
    Sound& sound = *p;
    if (!Audible(sound)) continue;
    const VoiceJob job = JobOf(s, sound, speed);
    VoiceMix(sound.voice, out, frames, job.step, job.gainL, job.gainR);
    // The voice ran out or its fade finished within this block, so no fade-out is reported any
    // more.
    if (sound.voice.phase == VoicePhase::Stopped) sound.fadeOutMs = 0;
  }
  EndBlock(s, out, frames);
}

// The mix's own helpers: the audio device never queues behind other work.
TaskPool& MixPool() {
  static TaskPool& pool = *new TaskPool(TaskPoolDefaultThreads());
  return pool;
}

// Mixes `frames` frames into out as mixes of `block` frames each (the last
// may be shorter), the same as that many MixLocked calls.  With enough
// work, each voice renders all its blocks into a run of its own on the
// pool; the runs are then summed in the voice order, so every sample is the
// same sum of the same products as in the serial mix.  The runs start as
// -0, which leaves any value added to them exactly as it is.
void MixBlocks(State& s, float* out, u32 frames, u32 block) {
  const double speed = VoiceSpeed(s);
  u64 work = 0;
  std::size_t audible = 0;
  for (const auto& p : s.sounds) {
    if (!Audible(*p)) continue;
    ++audible;
    work += u64{Cost(*p)} * frames;
  }
  const std::size_t size = std::size_t{frames} * 2;
  // Sixteen voices of cost 1 at 2048 frames make 32768, below the limit of 49152, and mix
  // serially; at 8192 frames they make 131072 and go to the pool.
  bool parallel = audible >= 2 && work >= kParallelWork && MixPool().limit() > 1;
  if (parallel) {
    try {
      s.jobs.clear();
      for (auto& p : s.sounds)
        if (Audible(*p)) s.jobs.push_back(JobOf(s, *p, speed));
      // Job i owns the floats from i * size on, so the tasks write to separate parts of one
      // buffer.
      s.runs.resize(s.jobs.size() * size);
      // The dearest first, so that none is left to run alone at the end.
      s.order.resize(s.jobs.size());
      for (u32 i = 0; i < s.order.size(); ++i) s.order[i] = i;
      // Sorts only the order in which tasks are handed out. The jobs keep the sounds' order, which
      // the sums follow.
      std::stable_sort(s.order.begin(), s.order.end(),
                       [&](u32 a, u32 b) { return Cost(*s.jobs[a].sound) > Cost(*s.jobs[b].sound); });
    } catch (...) {
      // Nothing has been rendered yet and no voice has moved, so the serial path can still do the
      // whole mix.
      parallel = false;
    }
  }
  if (!parallel) {
    for (u32 at = 0; at < frames; at += block) MixLocked(s, out + std::size_t{at} * 2, std::min(block, frames - at));
    return;
  }
  // Each task touches only its own voice and run, so tasks need no lock between them. The mixing
  // thread holds the state mutex meanwhile, so a task must not try to take it.
  auto render = [&](u32 task) {
    const u32 i = s.order[task];
    const VoiceJob& job = s.jobs[i];
    float* run = s.runs.data() + i * size;
    MixRunClear(run, size);
    for (u32 at = 0; at < frames; at += block)
      VoiceMix(job.sound->voice, run + std::size_t{at} * 2, std::min(block, frames - at), job.step, job.gainL,
               job.gainR);
  };
  // All runs must be complete before the sums below read them, so rendering and summing are two
  // separate calls.
  MixPool().run(static_cast<u32>(s.jobs.size()), render);
  for (const VoiceJob& job : s.jobs)
    if (job.sound->voice.phase == VoicePhase::Stopped) job.sound->fadeOutMs = 0;
  // The sums, a slice of frames at a time.
  auto sum = [&](u32 slice) {
    const std::size_t from = std::size_t{slice} * kSumFrames * 2;
    const std::size_t to = std::min(size, from + std::size_t{kSumFrames} * 2);
    MixSum(out + from, s.runs.data() + from, to - from, size, s.jobs.size());
  };
  // Rounds the slice count up: 1300 frames make 3 slices, the last of 276 frames, cut short by the
  // min with size.
  MixPool().run((frames + kSumFrames - 1) / kSumFrames, sum);
  // Delivered block by block with the clock moving between, as the serial path does, because
  // Deliver relies on mixed being the start of its block.
  for (u32 at = 0; at < frames; at += block) {
    const u32 n = std::min(block, frames - at);
    Deliver(s, out + std::size_t{at} * 2, n);
    s.mixed += n;
  }
}

void ReleaseAllLocked(State& s) { s.sounds.clear(); }

// A query on the live sound behind a handle; `none` when there is none.
template <typename R, typename Fn>
R Query(u32 handle, R none, Fn fn) {
  // fn runs under the mutex, which is not recursive, so it must not call a function that locks it
  // again. The same holds for Change.
  State& s = S();
  std::lock_guard lk(s.m);
  Sound* sound = Find(s, handle);
  return sound != nullptr ? fn(*sound) : none;
}

// A logged call that changes the sound behind a handle, if it is live.
template <typename Fn>
void Change(const char* name, u32 handle, i64 a, i64 b, Fn fn) {
  State& s = S();
  std::lock_guard lk(s.m);
  // Recorded before the lookup, so calls on dead handles appear in the log too.
  Record(s, name, handle, a, b);
  if (Sound* sound = Find(s, handle)) fn(*sound);
}

// No sound, full volumes, nothing logged or captured: the state at both ends
// of a run.
void ResetLocked(State& s) noexcept {
  // The logging and capture switches, the dump, the serial counter and the clock are not touched
  // here; SoundInit and SoundUninit each deal with those they need.
  ReleaseAllLocked(s);
  s.primary = kMaxVolume;
  std::fill(std::begin(s.kindVolume), std::end(s.kindVolume), kMaxVolume);
  s.voiceOffset = 0;
  s.log.clear();
  s.capture.clear();
  s.captureFirst = 0;
}

}  // namespace

void SoundInit() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  ResetLocked(s);
  s.mixed = 0;
  s.startCounter = 0;
}

void SoundUninit() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  ResetLocked(s);
  s.captureOn = false;
  DumpClose(s);
}

// Opens the files of reserved sounds that have been played, in three steps: collect handles and
// names under the mutex, open without it, then look each sound up again. Handles are kept rather
// than pointers because the table may change in between. Reserved sounds not yet played are passed
// over.
void SoundReservedResolve() noexcept {
  State& s = S();
  struct Pending {
    u32 handle;
    std::string name;
  };
  std::vector<Pending> pending;
  try {
    std::lock_guard lk(s.m);
    for (auto& p : s.sounds)
      if (p->reserved && p->reservedPlayed) pending.push_back({p->handle, p->path});
  } catch (...) {
    return;
  }
  for (Pending& p : pending) {
    std::unique_ptr<SoundSource> src;
    std::string opened;
    try {
      // The first extension that opens wins, so an .ogg is preferred over a .wav of the same name.
      for (const char* ext : {".ogg", ".wav"}) {
        opened = p.name + ext;
        src = OpenSource("QelSoundLoadSetReserved", opened);
        if (src) break;
      }
    } catch (...) {
      src.reset();
    }
    std::lock_guard lk(s.m);
    Sound* sound = Find(s, p.handle);
    // While the file was being opened the sound may have been released, or stopped, which clears
    // reservedPlayed. The opened source is then thrown away, and a stopped sound stays reserved.
    if (sound == nullptr || !sound->reserved || !sound->reservedPlayed) continue;
    if (!src) {
      QelDebugPrintf(0, 0, "QelSoundLoadSetReserved: no playable \"%s\" (.ogg or .wav); the sound is dropped",
                     p.name.c_str());
      Remove(s, p.handle);
      continue;
    }
    if (!Attach(*sound, std::move(src))) {
      Remove(s, p.handle);
      continue;
    }
    sound->reserved = false;
    sound->path = opened;
    u64 seq = sound->startSeq;
    // Start takes a new start number, so the one from the play call is put back. If this sound was
    // played as number 4 and another BGM as 5, QelSoundGetNowChannel goes on naming the other.
    Start(s, *sound, sound->reservedLoop, sound->reservedFadeMs);
    sound->startSeq = seq;  // it started when it was played
  }
}

void SoundMix(float* out, u32 frames) noexcept {
  if (out == nullptr || frames == 0) return;
  State& s = S();
  std::lock_guard lk(s.m);
  // The whole request is one block, so capture and dump receive it in one piece.
  MixBlocks(s, out, frames, frames);
}

// With a limit of 1 the mix stays on the calling thread.
void SoundMixThreads(u32 threads) noexcept { MixPool().setLimit(threads); }

// Brings the sound clock up to frame until, mixing into a scratch buffer that is not handed to the
// caller; the result is moved voices plus whatever the capture and dump take. A target already
// reached does nothing.
void SoundMixUntil(u64 until) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  if (until <= s.mixed) return;
  // Nothing to hear and nobody listening: the clock just moves on.
  bool audible = std::any_of(s.sounds.begin(), s.sounds.end(), [](const auto& p) { return Audible(*p); });
  if (!audible && !s.captureOn && s.dump.file == nullptr) {
    s.mixed = until;
    return;
  }
  try {
    s.scratch.resize(std::size_t{kMixBlock} * kMixSpanBlocks * 2);
  } catch (...) {
    // The clock has not moved, so a later call makes up the missed frames.
    return;
  }
  while (s.mixed < until) {
    // At most 8192 frames a round: a gap of 10000 is mixed as 8192 and then 1808. MixBlocks
    // advances mixed, which ends the loop.
    u32 n = static_cast<u32>(std::min<u64>(until - s.mixed, kMixBlock * kMixSpanBlocks));
    MixBlocks(s, s.scratch.data(), n, kMixBlock);
  }
}

// Copies one sound's state out under a single lock, so the values belong together. If the path
// cannot be copied it is left empty and the rest is still filled in.
bool SoundProbeGet(u32 handle, SoundProbe& out) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  Sound* sound = Find(s, handle);
  if (sound == nullptr) return false;
  try {
    out.path = sound->path;
  } catch (...) {
    out.path.clear();
  }
  out.kind = sound->kind;
  out.state = StateOf(*sound);
  out.playIs = PlayIsOf(*sound);
  out.loop = sound->reserved ? sound->reservedLoop : sound->voice.loop;
  out.reserved = sound->reserved;
  out.fadeInMs = sound->fadeInMs;
  out.fadeOutMs = sound->fadeOutMs;
  out.volume = sound->volume;
  out.pan = sound->pan;
  out.freq = sound->freq;
  out.sourceRate = sound->sourceRate;
  out.position = sound->voice.pos;
  out.length = sound->voice.length;
  // Unlike Audible this lets a paused voice through, so its gain is whatever its envelope gives.
  bool audible = !sound->reserved && sound->voice.phase != VoicePhase::Stopped;
  out.gain = audible ? static_cast<f32>(VolumeGain(s, *sound) * VoiceEnvelope(sound->voice)) : 0.0f;
  return true;
}

// A negative kind asks for all kinds. The handles come in load order.
std::vector<u32> SoundLiveHandles(i32 kind) {
  State& s = S();
  std::lock_guard lk(s.m);
  std::vector<u32> out;
  for (const auto& p : s.sounds)
    if (kind < 0 || p->kind == kind) out.push_back(p->handle);
  return out;
}

i32 SoundKindVolume(i32 kind) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  return ValidKind(kind) ? s.kindVolume[kind] : 0;
}

i32 SoundPrimaryVolume() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  return s.primary;
}

void SoundCallLogEnable(bool on) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  s.logOn = on;
}

std::vector<SoundCall> SoundCallLog() {
  State& s = S();
  std::lock_guard lk(s.m);
  return {s.log.begin(), s.log.end()};
}

void SoundCallLogClear() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  s.log.clear();
}

void SoundCaptureEnable(u32 maxSeconds) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  s.captureOn = maxSeconds > 0;
  // Counted in floats, two to a frame. Enabling again discards what was captured and starts from
  // the current clock.
  s.captureMax = std::size_t{maxSeconds} * kSoundRate * 2;
  s.capture.clear();
  s.captureFirst = s.mixed;
}

std::vector<float> SoundCaptureTake(u64* firstFrame) {
  State& s = S();
  std::lock_guard lk(s.m);
  if (firstFrame != nullptr) *firstFrame = s.captureFirst;
  // Copied before the capture is cleared, so running out of memory here loses no audio. The next
  // capture starts at the current clock.
  std::vector<float> out(s.capture.begin(), s.capture.end());
  s.capture.clear();
  s.captureFirst = s.mixed;
  return out;
}

u64 SoundFramesMixed() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  return s.mixed;
}

// A dump already running is finished first, even if the new file then cannot be created. An empty
// path only ends the current one.
bool SoundWavDumpSet(const std::string& path) {
  State& s = S();
  std::lock_guard lk(s.m);
  DumpClose(s);
  if (path.empty()) return true;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    QelDebugPrintf(0, 0, "sound: cannot create the WAV dump \"%s\"", path.c_str());
    return false;
  }
  // A header for 0 frames holds the place until DumpClose writes the real count over it.
  DumpHeader(f, 0);
  if (std::ferror(f)) {
    std::fclose(f);
    return false;
  }
  s.dump.file = f;
  s.dump.frames = 0;
  return true;
}

}  // namespace qel

using qel::S;
using qel::Sound;
using qel::State;

// Returns 0 on failure. Once the source is attached, the lock is taken only to insert the sound
// and log the call; a file that did not open is logged with handle 0.
u32 QelSoundLoad(const char* path, i32 kind, const u32* params) noexcept {
  State& s = S();
  if (path == nullptr || *path == '\0' || !qel::ValidKind(kind)) {
    std::lock_guard lk(s.m);
    qel::Record(s, "Load", 0, kind, 0, path);
    if (path != nullptr && *path != '\0') QelDebugPrintf(0, 0, "QelSoundLoad: unknown sound kind %d", kind);
    return 0;
  }
  u32 handle = 0;
  try {
    std::unique_ptr<qel::SoundSource> src = qel::OpenSource("QelSoundLoad", path);
    std::unique_ptr<Sound> sound;
    if (src) {
      sound = qel::NewSound(kind, path, params);
      if (!qel::Attach(*sound, std::move(src))) sound.reset();
    }
    std::lock_guard lk(s.m);
    if (sound) handle = qel::Insert(s, std::move(sound));
    qel::Record(s, "Load", handle, kind, 0, path);
  } catch (...) {
    QelDebugPrintf(0, 0, "QelSoundLoad: out of memory loading \"%s\"", path);
    return 0;
  }
  return handle;
}

// Takes ownership of a source that is already open. No params are passed, so it has no loop range,
// and a null name is stored as an empty path.
u32 qel::SoundLoadSource(std::unique_ptr<SoundSource> source, i32 kind, const char* name) noexcept {
  if (!source || !ValidKind(kind)) return 0;
  State& s = S();
  try {
    std::unique_ptr<Sound> sound = NewSound(kind, name != nullptr ? name : "", nullptr);
    if (!Attach(*sound, std::move(source))) return 0;
    std::lock_guard lk(s.m);
    u32 handle = Insert(s, std::move(sound));
    Record(s, "Load", handle, kind, 0, name);
    return handle;
  } catch (...) {
    return 0;
  }
}

u32 QelSoundLoadSetReserved(const char* nameNoExt, i32 kind, const u32* params) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  u32 handle = 0;
  if (nameNoExt != nullptr && *nameNoExt != '\0' && qel::ValidKind(kind)) {
    try {
      auto sound = qel::NewSound(kind, nameNoExt, params);
      sound->reserved = true;
      // The label is taken at once, so reserving a third BGM removes an existing one before any
      // file has been opened.
      handle = qel::Insert(s, std::move(sound));
    } catch (...) {
      handle = 0;
    }
  }
  qel::Record(s, "LoadSetReserved", handle, kind, 0, nameNoExt);
  return handle;
}

// Removes the sound only while it is still reserved; one whose file has been opened stays. The
// kind is logged but not compared.
void QelSoundSetReserved(i32 kind, u32 handle, u32) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  qel::Record(s, "SetReserved", handle, kind);
  Sound* sound = qel::Find(s, handle);
  if (sound != nullptr && sound->reserved) qel::Remove(s, handle);
}

void QelSoundRelease(u32 handle) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  qel::Record(s, "Release", handle);
  qel::Remove(s, handle);
}

void QelSoundReleaseEx(i32 kind) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  qel::Record(s, "ReleaseEx", 0, kind);
  std::erase_if(s.sounds, [&](const auto& p) { return p->kind == kind; });
}

void QelSoundPlay(u32 handle, u32 loop) noexcept { qel::PlayCall("Play", handle, loop, 0); }

void QelSoundPlayFade(u32 handle, u32 loop, u32 ms) noexcept { qel::PlayCall("PlayFade", handle, loop, ms); }

void QelSoundStop(u32 handle) noexcept {
  qel::Change("Stop", handle, 0, 0, [](Sound& sound) {
    // Clearing the remembered play makes SoundReservedResolve pass over a reserved sound, which
    // stays in the table and can be played again.
    sound.reservedPlayed = false;
    sound.fadeOutMs = 0;
    if (!sound.reserved) qel::VoiceStop(sound.voice);
  });
}

void QelSoundStopFade(u32 handle, u32 ms) noexcept {
  qel::Change("StopFade", handle, ms, 0, [&](Sound& sound) {
    // A reserved sound has nothing to fade: it is simply not played.
    sound.reservedPlayed = false;
    if (sound.reserved) return;
    qel::VoiceStopFade(sound.voice, qel::FadeFrames(ms));
    // The fade time is kept only if the voice really went into its fade; a voice that was not left
    // stopping reports 0.
    sound.fadeOutMs = sound.voice.phase == qel::VoicePhase::Stopping ? ms : 0;
  });
}

void QelSoundPause(u32 handle, u32 pause, u32 ms) noexcept {
  qel::Change("Pause", handle, pause, ms, [&](Sound& sound) {
    if (sound.reserved) return;
    qel::VoicePhase before = sound.voice.phase;
    qel::VoicePause(sound.voice, pause != 0, qel::FadeFrames(ms));
    // Updated only when the phase changed, so a repeated pause does not overwrite the fade time of
    // the one in progress.
    if (sound.voice.phase != before) sound.fadeOutMs = pause != 0 ? ms : 0;
  });
}

u32 QelSoundPlayIs(u32 handle) noexcept {
  return qel::Query(handle, 0u, [](const Sound& sound) { return qel::PlayIsOf(sound) ? 1u : 0u; });
}

u32 QelSoundGetState(u32 handle) noexcept { return qel::Query(handle, 0u, qel::StateOf); }

void QelSoundSetPrimaryVolume(i32 volume) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  qel::Record(s, "SetPrimaryVolume", 0, volume);
  // The log holds the value as passed; only the stored one is clamped to 0..10000.
  s.primary = std::clamp(volume, 0, qel::kMaxVolume);
}

void QelSoundSetVolume(i32 volume, i32 kind) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  qel::Record(s, "SetVolume", 0, volume, kind);
  if (qel::ValidKind(kind)) s.kindVolume[kind] = std::clamp(volume, 0, qel::kMaxVolume);
}

void QelSoundSetVolumeChannel(u32 handle, i32 volume) noexcept {
  qel::Change("SetVolumeChannel", handle, volume, 0,
              [&](Sound& sound) { sound.volume = std::clamp(volume, 0, qel::kMaxVolume); });
}

i32 QelSoundGetVolumeChannel(u32 handle) noexcept {
  return qel::Query(handle, 0, [](const Sound& sound) { return sound.volume; });
}

void QelSoundSetPanChannel(u32 handle, i32 pan) noexcept {
  qel::Change("SetPanChannel", handle, pan, 0,
              [&](Sound& sound) { sound.pan = std::clamp(pan, -qel::kMaxPan, qel::kMaxPan); });
}

void QelSoundSetFreq(u32 handle, i32 hz) noexcept {
  qel::Change("SetFreq", handle, hz, 0, [&](Sound& sound) {
    constexpr i32 lo = static_cast<i32>(qel::kSoundMinRate), hi = static_cast<i32>(qel::kSoundMaxRate);
    // 0 goes back to the source's own rate and so must skip the clamp, which would turn it into
    // the lowest rate.
    sound.freq = hz == 0 ? 0 : std::clamp(hz, lo, hi);
  });
}

i32 QelSoundGetFreq(u32 handle) noexcept { return qel::Query(handle, 0, qel::RateOf); }

u32 QelSoundGetChannelCount(i32 kind) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  u32 n = 0;
  for (const auto& p : s.sounds) {
    if (p->kind != kind) continue;
    // Counts sounds that are reserved, not yet started, or not stopped. A sound that has played
    // and stopped is left out though it is still loaded.
    if (p->reserved || !p->started || p->voice.phase != qel::VoicePhase::Stopped) ++n;
  }
  return n;
}

i32 QelSoundGetParam(i32 ch, i32 n) noexcept { return QelSoundGetParamByType(kQelSoundBgm, ch, n); }

// ch is compared with the label, not the handle; if several sounds share it, the newest answers.
// Without a match the result is 0, the same as a real value of 0.
i32 QelSoundGetParamByType(i32 type, i32 ch, i32 n) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  Sound* sound = qel::FindLabel(s, type, ch);
  return sound != nullptr ? qel::Param(*sound, n) : 0;
}

i32 QelSoundGetStatus(i32 ch) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  Sound* sound = qel::FindLabel(s, kQelSoundBgm, ch);
  return sound != nullptr ? static_cast<i32>(qel::StateOf(*sound)) : 0;
}

// Gives the label of the BGM with the latest start, even if it has stopped since, or -1 if none
// was started. A reserved BGM counts from its play call.
i32 QelSoundGetNowChannel() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  const Sound* best = nullptr;
  for (const auto& p : s.sounds)
    if (p->kind == kQelSoundBgm && p->startSeq != 0 && (best == nullptr || p->startSeq > best->startSeq))
      best = p.get();
  return best != nullptr ? static_cast<i32>(best->label) : -1;
}

// Stores the offset that really applies and returns it. Speed is held between 0.5 and 2.0, so the
// offset lies between -50 and 100: asking for 150 gives speed 2.5, cut to 2.0, and returns 100.
// Infinities and NaN count as 0.
f32 QelSetVoiceSpeed(f32 offsetPercent) noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  // Limited before rounding so that the logged number fits the integer llround returns.
  qel::Record(s, "SetVoiceSpeed", 0,
              std::isfinite(offsetPercent) ? std::llround(std::clamp(offsetPercent, -1e9f, 1e9f)) : 0);
  float off = std::isfinite(offsetPercent) ? offsetPercent : 0.0f;
  float speed = std::clamp(1.0f + off / 100.0f, 0.5f, 2.0f);
  s.voiceOffset = (speed - 1.0f) * 100.0f;
  return s.voiceOffset;
}

f32 QelGetVoiceSpeed() noexcept {
  State& s = S();
  std::lock_guard lk(s.m);
  return s.voiceOffset;
}
