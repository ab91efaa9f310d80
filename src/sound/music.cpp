#include "sound/music.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "core/save_buffer.h"
#include "core/script_args.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_args.h"
#include "sound/sound_names.h"

namespace {

constexpr u32 kRestoreFadeMs = 3000;

u32 g_restartSuppress = 0;

// A channel volume in percent as QEL receives it (x 100, clamped).
i32 ChannelVolume(i64 percent) noexcept { return static_cast<i32>(std::clamp<i64>(percent * 100, 0, 10000)); }

// Writes the 92 bytes of a record at out.
void ChannelWrite(u8* out, const BgmChannel& c) noexcept {
  std::size_t at = 0;
  const auto put = [&](u32 v) {
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<u8>(v >> (8 * i));
  };
  put(c.handle);
  put(c.fileValue);
  put(c.flags);
  put(static_cast<u32>(c.volume));
  for (u32 w : c.reserved) put(w);
  std::memcpy(out + at, c.name, kSoundNameSize);
  at += kSoundNameSize;
  put(c.paramFlag);
  for (u32 p : c.param) put(p);
  put(static_cast<u32>(c.rampDelta));
  put(c.rampDuration);
  put(c.rampStart);
}

BgmChannel ChannelRead(adv::ByteReader& in) noexcept {
  BgmChannel c{};
  c.handle = in.u32();
  c.fileValue = in.u32();
  c.flags = in.u32();
  c.volume = in.i32();
  for (u32& w : c.reserved) w = in.u32();
  const auto name = in.bytes(kSoundNameSize);
  if (name.size() == kSoundNameSize) std::memcpy(c.name, name.data(), kSoundNameSize);
  AdvSoundNameTerminate(c.name);
  c.paramFlag = in.u32();
  for (u32& p : c.param) p = in.u32();
  c.rampDelta = in.i32();
  c.rampDuration = in.u32();
  c.rampStart = in.u32();
  return c;
}

// The record as the save stores it: nothing for a channel without a track or
// whose sound is going away, a running ramp as finished.
BgmChannel ChannelForSave(const BgmChannel& c) noexcept {
  if (c.fileValue == 0 || QelSoundGetState(c.handle) == kQelSoundStopping) return BgmChannel{};
  BgmChannel out = c;
  if ((out.flags & kBgmFlagRamp) != 0) {
    out.flags &= ~kBgmFlagRamp;
    out.volume = AdvSoundSaturate(i64{out.volume} + out.rampDelta);
  }
  return out;
}

}  // namespace

void AdvBgmRampStep(BgmChannel& c) noexcept {
  const u32 elapsed = QeltimeGetTime() - c.rampStart;
  if (elapsed < c.rampDuration) {
    const f32 part =
        static_cast<f32>(elapsed) / static_cast<f32>(c.rampDuration) * static_cast<f32>(c.rampDelta);
    QelSoundSetVolumeChannel(c.handle, ChannelVolume(i64{static_cast<i32>(std::trunc(part))} + c.volume));
    return;
  }
  c.flags &= ~kBgmFlagRamp;
  c.volume = AdvSoundSaturate(i64{c.volume} + c.rampDelta);
  QelSoundSetVolumeChannel(c.handle, ChannelVolume(c.volume));
}

void AdvBgmAutoVolume(SoundState& s, u32 on) noexcept {
  if (s.bgmAutoOn == 0) return;
  if (on == 0) {
    AdvSoundVolumeApply(s, kSoundBgm);
    return;
  }
  const i64 factorLevel = i64{s.bgmAutoMuteFactor} * s.bgmAutoLevel;
  const f32 ducked = static_cast<f32>(factorLevel) * 0.01f * static_cast<f32>(s.volumes.volume[kSoundBgm]);
  // The level is a stored setting that may exceed a percentage: the kind
  // volume is clamped, the setting kept.
  const f32 clamped = std::clamp(std::trunc(ducked), 0.0f, 10000.0f);
  QelSoundSetVolume(AdvSoundKindVolume(static_cast<i32>(clamped), s.volumes.enable[kSoundBgm]), kQelSoundBgm);
}

void AdvBgmReleaseAll(GameContext& ctx) noexcept {
  SoundState& s = ctx.sound;
  for (BgmChannel& c : s.bgm) {
    if (c.handle != 0) QelSoundRelease(c.handle);
    c = BgmChannel{};
  }
  AdvSoundVolumeApply(s, kSoundBgm);
}

bool AdvBgmSave(GameContext& ctx) noexcept {
  u8 block[kBgmBlockBytes];
  for (u32 i = 0; i < kBgmChannels; ++i) ChannelWrite(block + i * kBgmChannelBytes, ChannelForSave(ctx.sound.bgm[i]));
  return AdvSaveBufferWrite(ctx.save, block, sizeof block);
}

bool AdvBgmLoad(GameContext& ctx) noexcept {
  u8 block[kBgmBlockBytes];
  if (!AdvSaveBufferRead(ctx.save, block, sizeof block)) return false;
  SoundState& s = ctx.sound;
  AdvSoundVolumeApply(s, kSoundBgm);  // ends any ducking

  // A reset normally emptied the channels; a sound left in one would play on
  // with no record once the record is read over.
  for (BgmChannel& c : s.bgm) {
    if (c.handle != 0) QelSoundRelease(c.handle);
  }
  adv::ByteReader in(std::span<const u8>(block, sizeof block));
  for (BgmChannel& c : s.bgm) {
    c = ChannelRead(in);
    c.handle = 0;  // a saved handle means nothing now
    if (c.fileValue == 0) continue;
    char name[kSoundNameSize + 1] = {};
    if ((c.fileValue & kSoundStringValueBit) != 0) {
      std::memcpy(name, c.name, kSoundNameSize);
    } else {
      AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name), c.fileValue, 0);
    }
    const u32 params[4] = {c.paramFlag, c.param[0], c.param[1], c.param[2]};
    c.handle = AdvSoundLoad(name, kQelSoundBgm, params);
    if (c.handle == 0) {
      QelDebugPrintf(0, 0, "bgm load error [%s]", name);
      continue;
    }
    if ((c.flags & kSoundFlagPaused) != 0) QelSoundPause(c.handle, 0, 0);
    QelSoundSetVolumeChannel(c.handle, ChannelVolume(c.volume));
  }
  if (g_restartSuppress != 0) return true;
  for (BgmChannel& c : s.bgm) {
    if (c.handle == 0 || (c.flags & kSoundFlagLoadedNotStarted) != 0) continue;
    QelSoundPlayFade(c.handle, 1, kRestoreFadeMs);
    // A channel saved paused comes back paused, so that bgm_pause can resume it.
    if ((c.flags & kSoundFlagPaused) != 0) QelSoundPause(c.handle, 1, 0);
  }
  return true;
}

void AdvBgmRestartSuppressSet(u32 on) noexcept { g_restartSuppress = on; }
