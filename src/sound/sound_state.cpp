#include "sound/sound_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/advance_state.h"
#include "core/game_context.h"
#include "core/system_data_format.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "sound/music.h"
#include "sound/sound_effects.h"
#include "sound/sound_names.h"
#include "sound/voices.h"

namespace {

constexpr u32 kPathSize = 260;  // name + extension + NUL must fit

// Offsets inside SystemSoundSettings::voiceBlock.
constexpr std::size_t kVoiceCutAt = 0;
constexpr std::size_t kCharacterSwitchAt = 4;
constexpr std::size_t kCharacterEntriesAt = 8;
constexpr std::size_t kCharacterDefaultAt = kCharacterEntriesAt + kCharacterVolumes * kVolumeEntryBytes;
static_assert(kCharacterDefaultAt + kVolumeEntryBytes == kSoundVoiceBlockBytes);

// The QelSoundKind each SoundVolumes slot is applied to; the master (slot 0)
// goes to the primary volume instead.
constexpr i32 kSlotKind[kSoundVolumeSlots] = {-1, kQelSoundBgm, kQelSoundVoice, kQelSoundBgv,
                                              kQelSoundSe0, kQelSoundSe1, kQelSoundSe2};

// Written by the work process, read by the frame thread.
std::atomic<u32> g_voiceAsync{0};

// The SE and BGM channel arrays as the debug windows see them.
u32* g_seView = nullptr;
u32* g_bgmView = nullptr;

VolumeEntry EntryRead(adv::ByteReader& in) noexcept {
  VolumeEntry e{};
  e.used = in.u32();
  e.enable = in.u32();
  e.volume = in.i32();
  const auto name = in.bytes(kSoundNameSize);
  if (name.size() == kSoundNameSize) std::memcpy(e.name, name.data(), kSoundNameSize);
  AdvSoundNameTerminate(e.name);
  return e;
}

// The volumes applied when the settings are read: primary, then kinds 3, 1, 4, 6, 5.
void ConfigApply(const SoundState& state) noexcept {
  AdvSoundVolumeApply(state, kSoundMaster);
  AdvSoundVolumeApply(state, kSoundBgm);
  AdvSoundVolumeApply(state, kSoundVoice);
  AdvSoundVolumeApply(state, kSoundSe1);
  AdvSoundVolumeApply(state, kSoundSe2);
  AdvSoundVolumeApply(state, kSoundSe0);
}

}  // namespace

i32 AdvSoundKindVolume(i32 volume, i32 enable) noexcept {
  if (enable == 0) return 0;
  return std::clamp(volume, 0, 10000);
}

void AdvSoundVolumeApply(const SoundState& state, u32 slot) noexcept {
  if (slot >= kSoundVolumeSlots) return;
  const i32 v = AdvSoundKindVolume(state.volumes.volume[slot], state.volumes.enable[slot]);
  if (slot == kSoundMaster) {
    QelSoundSetPrimaryVolume(v);
  } else {
    QelSoundSetVolume(v, kSlotKind[slot]);
  }
}

void AdvSoundConfigRead(SoundState& state, const SystemSoundSettings& in) noexcept {
  for (u32 i = 0; i < kSoundVolumeSlots; ++i) {
    state.volumes.volume[i] = static_cast<i32>(in.volume[i]);
    state.volumes.enable[i] = static_cast<i32>(in.enable[i]);
  }
  state.bgmAutoOn = static_cast<i32>(in.bgmAutoOn);
  state.bgmAutoLevel = static_cast<i32>(in.bgmAutoLevel);
  state.bgmAutoMuteFactor = static_cast<i32>(in.bgmAutoMuteFactor);

  adv::ByteReader r(std::span<const u8>(in.voiceBlock.data(), in.voiceBlock.size()));
  state.voiceCut = r.u32();
  state.characterTableOn = r.u32();
  for (VolumeEntry& e : state.character) e = EntryRead(r);
  state.characterDefault = EntryRead(r);

  state.autoPanOn = in.autopanOn;
  state.autoPanRange = static_cast<i32>(in.autopanRange);
  ConfigApply(state);
}

void AdvSoundConfigWrite(const SoundState& state, SystemSoundSettings& out) noexcept {
  for (u32 i = 0; i < kSoundVolumeSlots; ++i) {
    out.volume[i] = static_cast<u32>(state.volumes.volume[i]);
    out.enable[i] = static_cast<u32>(state.volumes.enable[i]);
  }
  out.bgmAutoOn = static_cast<u32>(state.bgmAutoOn);
  out.bgmAutoLevel = static_cast<u32>(state.bgmAutoLevel);
  out.bgmAutoMuteFactor = static_cast<u32>(state.bgmAutoMuteFactor);

  // Written into a fixed-size array: the block cannot grow, so build it in
  // place without allocating.
  out.voiceBlock.fill(0);
  u8* b = out.voiceBlock.data();
  const auto put = [&](std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<u8>(v >> (8 * i));
  };
  const auto putEntry = [&](std::size_t at, const VolumeEntry& e) {
    put(at, e.used);
    put(at + 4, e.enable);
    put(at + 8, static_cast<u32>(e.volume));
    std::memcpy(b + at + 12, e.name, kSoundNameSize);
  };
  put(kVoiceCutAt, state.voiceCut);
  put(kCharacterSwitchAt, state.characterTableOn);
  for (u32 i = 0; i < kCharacterVolumes; ++i) putEntry(kCharacterEntriesAt + i * kVolumeEntryBytes, state.character[i]);
  putEntry(kCharacterDefaultAt, state.characterDefault);

  out.autopanOn = state.autoPanOn;
  out.autopanRange = static_cast<u32>(state.autoPanRange);
}

void AdvSoundConfigDefault(SoundState& state) noexcept {
  for (u32 i = 0; i < kSoundVolumeSlots; ++i) {
    state.volumes.volume[i] = i == kSoundBgv ? 0 : 5000;
    state.volumes.enable[i] = 1;
  }
  state.bgmAutoOn = 0;
  state.bgmAutoLevel = 5000;
  state.bgmAutoMuteFactor = 0;
  state.voiceCut = 0;
  state.characterTableOn = 0;
  std::memset(state.character, 0, sizeof state.character);
  state.characterDefault = VolumeEntry{};
  state.autoPanOn = 0;
  state.autoPanRange = 0;
  std::memset(state.voiceCall, 0, sizeof state.voiceCall);
  // The background-voice kind keeps QEL's own volume until the script sets it.
  AdvSoundVolumeApply(state, kSoundMaster);
  AdvSoundVolumeApply(state, kSoundVoice);
  AdvSoundVolumeApply(state, kSoundBgm);
  AdvSoundVolumeApply(state, kSoundSe0);
  AdvSoundVolumeApply(state, kSoundSe1);
  AdvSoundVolumeApply(state, kSoundSe2);
}

u32 AdvSoundLoad(const char* name, i32 kind, const u32* params) noexcept {
  if (name == nullptr) name = "";
  // Only the fast-forward bits matter here, and they come from the flags
  // alone: the load also runs on the work process, which must not touch the
  // input latches that the full skip query updates.
  const GameContext* ctx = AdvGameContextGet();
  if (ctx != nullptr && (AdvFastForwardIs(*ctx) & kAdvanceFastForward) != 0) {
    return kind == kQelSoundBgm ? QelSoundLoadSetReserved(name, kind, params) : 0;
  }
  for (const char* ext : {".ogg", ".wav"}) {
    char path[kPathSize];
    const int n = std::snprintf(path, sizeof path, "%s%s", name, ext);
    // A path that does not fit is missing: a cut name could open another file.
    if (n < 0 || static_cast<u32>(n) >= sizeof path) continue;
    const u32 handle = QelSoundLoad(path, kind, params);
    if (handle != 0) return handle;
  }
  if (kind != kQelSoundVoice) QelDebugPrintf(0, 0, "sound load error [%s]", name);
  return 0;
}

void AdvSoundFrameUpdate(GameContext& ctx) noexcept {
  SoundState& s = ctx.sound;
  for (SeChannel& c : s.se) {
    if (c.handle == 0 || (c.flags & kSoundFlagLoadedNotStarted) != 0) continue;
    if (QelSoundPlayIs(c.handle) != 0) continue;
    QelSoundRelease(c.handle);
    c = SeChannel{};
  }
  for (BgmChannel& c : s.bgm) {
    if (c.handle == 0 || (c.flags & kSoundFlagLoadedNotStarted) != 0) continue;
    if (QelSoundPlayIs(c.handle) == 0) {
      QelSoundRelease(c.handle);
      c = BgmChannel{};
    } else if ((c.flags & kBgmFlagRamp) != 0) {
      AdvBgmRampStep(c);
    }
  }
  // The work process owns the voice slots while it loads a voice.
  if (AdvVoiceAsyncIs() != 0) return;
  bool voicePlays = false;
  for (u32 i = 0; i < kVoiceSlots; ++i) {
    VoiceSlot& v = s.voice[i];
    if (v.handle == 0) continue;
    if (QelSoundPlayIs(v.handle) != 0) {
      voicePlays = true;
      if (s.autoPanOn != 0 && v.pan.state == 2) AdvVoiceAutoPanApply(ctx, v.handle, v.pan);
      continue;
    }
    if (i < kVoiceOrdinarySlots) AdvBgvPauseByName(s, nullptr);
    QelSoundRelease(v.handle);
    v.handle = 0;
  }
  if (!voicePlays && s.bgmAutoOn != 0) AdvSoundVolumeApply(s, kSoundBgm);
  for (BgvSlot& b : s.bgv) {
    if (b.handle == 0 || b.keySet != 0 || (b.flags & kSoundFlagLoop) != 0 || b.pausedByScript != 0) continue;
    if (QelSoundPlayIs(b.handle) != 0) continue;
    QelSoundRelease(b.handle);
    // The channel part only: enable, pause and key stay.
    b.handle = 0;
    b.fileValue = 0;
    b.flags = 0;
    std::memset(b.reserved, 0, sizeof b.reserved);
  }
}

void AdvSoundDebugViewsSet(GameContext& ctx) noexcept {
  g_seView = reinterpret_cast<u32*>(ctx.sound.se);
  g_bgmView = reinterpret_cast<u32*>(ctx.sound.bgm);
  QelDebugSetData(14, &g_seView, 100);
  QelDebugSetData(15, &g_bgmView, 16);
}

void AdvSoundReset(GameContext& ctx) noexcept {
  AdvSeReleaseAll(ctx);
  AdvBgmReleaseAll(ctx);
  AdvVoiceReleaseAll(ctx);
  // A wait or pan left over from before the reset would otherwise swallow
  // the next SE command (the wait) or pan its sound (the pan).
  ctx.sound.seWaitChannel = 0;
  ctx.sound.sePendingPan = 0;
}

void AdvVoiceAsyncSet(u32 on) noexcept { g_voiceAsync.store(on); }
u32 AdvVoiceAsyncIs() noexcept { return g_voiceAsync.load(); }
