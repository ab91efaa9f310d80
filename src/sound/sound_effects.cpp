// The sound-effect channels outside the commands: volume rules, the wait
// poll shared by the waiting commands, action kind 9 and the save block.
#include "sound/sound_effects.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/save_buffer.h"
#include "core/script_args.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "sound/sound_args.h"
#include "sound/sound_names.h"

namespace {

constexpr u32 kWaitKeys = kQelKeyClick | kQelKeyReturn | kQelKeySpace;  // 0x800006
constexpr u32 kWaitEndFadeMs = 1000;
constexpr u32 kReloadFadeMs = 2000;
constexpr u32 kSeFlagPan = 0x20;
constexpr u32 kSeFlagFade = 0x4;
// Kind 9 plays nothing while skip mode, the skip key or a fast-forward is on.
constexpr u32 kActionSkipBits = 0x35;

constexpr u32 kSaveEntriesAt = 4;
// Each part starts where the one before ends: 4 + 4 * 44 = 180, 180 + 16 * 12 = 372, and 372 + 16
// * 64 = 1396 for the whole block. Changing a count or record size moves these offsets, and the
// asserts below stop the build.
constexpr u32 kSaveSettingsAt = kSaveEntriesAt + kSeNamedVolumes * kVolumeEntryBytes;
constexpr u32 kSaveChannelsAt = kSaveSettingsAt + kSeChannels * kSeChannelSettingBytes;
static_assert(kSaveSettingsAt == 180 && kSaveChannelsAt == 372);
static_assert(kSaveChannelsAt + kSeChannels * kSeChannelBytes == kSeBlockBytes);

// A 0..100 volume as QEL's 0..10000, without overflow.
i32 ChannelVolume(i32 volume) noexcept {
  // Widened before the multiply, so a damaged or huge value clamps instead of wrapping: 55 gives
  // 5500, 150 gives 10000, -5 gives 0.
  return static_cast<i32>(std::clamp<i64>(static_cast<i64>(volume) * 100, 0, 10000));
}

void NameField(adv::ByteReader& in, char (&field)[kSoundNameSize]) noexcept {
  const auto bytes = in.bytes(kSoundNameSize);
  // When the reader cannot give all 32 bytes the field keeps its old content, but it is still
  // terminated below.
  if (bytes.size() == kSoundNameSize) std::memcpy(field, bytes.data(), kSoundNameSize);
  AdvSoundNameTerminate(field);
}

void NameWrite(adv::SpanWriter& out, const char (&field)[kSoundNameSize]) noexcept {
  // All 32 bytes go out, padding included, because the records have a fixed size and are read back
  // by position.
  out.bytes(std::span(reinterpret_cast<const u8*>(field), kSoundNameSize));
}

// The name of a saved channel: the kept one for a string value, else the
// File.dat record's.
void ChannelName(GameContext& ctx, const SeChannel& c, char (&name)[kSoundNameSize + 1]) noexcept {
  std::memset(name, 0, sizeof name);
  if ((c.fileValue & kSoundStringValueBit) != 0) {
    std::memcpy(name, c.name, kSoundNameSize);
  } else {
    AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name), c.fileValue, 0);
  }
  name[kSoundNameSize] = '\0';
}

void ChannelRestore(GameContext& ctx, SeChannel& c) noexcept {
  // Only looping sounds and those still waiting to be started come back. A one-shot that was
  // playing keeps its other saved words but has no handle, so the channel counts as free.
  if (c.fileValue == 0 || (c.flags & (kSoundFlagLoop | kSoundFlagLoadedNotStarted)) == 0) return;
  char name[kSoundNameSize + 1];
  ChannelName(ctx, c, name);
  // A damaged type would choose a sound kind that does not exist.
  const u32 handle = c.type < std::size(kSeTypeKind) ? AdvSoundLoad(name, kSeTypeKind[c.type], nullptr) : 0;
  if (handle == 0) {
    QelDebugPrintf(0, 0, "load error : %s", name);
    return;
  }
  // Must be stored before the volume is applied: when no named volume matches, the fallback finds
  // the channel's settings by searching for this handle.
  c.handle = handle;
  AdvSeApplyVolume(ctx.sound, handle, name);
  // Without the loop bit the sound stays loaded and silent until something plays it.
  if ((c.flags & kSoundFlagLoop) != 0) QelSoundPlayFade(handle, 1, kReloadFadeMs);
  if ((c.flags & kSeFlagPan) != 0) QelSoundSetPanChannel(handle, c.pan);
}

}  // namespace

void AdvSeReleaseAll(GameContext& ctx) noexcept {
  for (SeChannel& c : ctx.sound.se) {
    if (c.handle != 0) QelSoundRelease(c.handle);
    // Clearing the whole record drops flags and pan too, so nothing of the old sound carries over
    // to the next one.
    c = SeChannel{};
  }
}

void AdvSeApplyVolume(SoundState& state, u32 handle, const char* name) noexcept {
  bool matched = false;
  for (const VolumeEntry& e : state.seNamed) {
    // There is no early exit, so a later match overrides an earlier one. A null name is compared
    // as an empty string and can match only an entry whose prefix is empty.
    if (e.used == 0 || !AdvSoundPrefixIs(e.name, name != nullptr ? name : "", false)) continue;
    QelSoundSetVolumeChannel(handle, ChannelVolume(e.volume));
    matched = true;
  }
  if (!matched) AdvSeApplyChannelSettings(state, handle);
}

void AdvSeApplyChannelSettings(SoundState& state, u32 handle) noexcept {
  if (handle == 0) return;  // an empty channel holds no sound to set
  for (u32 i = 0; i < kSeChannels; ++i) {
    if (state.se[i].handle != handle) continue;
    const SeChannelSetting& s = state.seSetting[i];
    // The two bits are independent: flags 3 sets both values, flags 0 leaves the sound as it was
    // loaded.
    if ((s.flags & 1) != 0) QelSoundSetVolumeChannel(handle, ChannelVolume(s.volume));
    if ((s.flags & 2) != 0) QelSoundSetFreq(handle, s.frequency);
    return;
  }
}

// Waits without blocking: while the sound plays, the script position is stepped back and the frame
// yielded, so the same command runs again and polls once more. The pass that ends the wait also
// returns 1, but without stepping back. 0 means no wait was pending.
u32 AdvSeWaitPoll(GameContext& ctx) noexcept {
  SoundState& state = ctx.sound;
  if (state.seWaitChannel == 0) return 0;
  // The field holds the channel plus one, so 3 means channel 2. A value past the last channel
  // skips the sound handling and just ends the wait.
  const u32 ch = static_cast<u32>(state.seWaitChannel - 1);
  if (ch < kSeChannels) {
    SeChannel& c = state.se[ch];
    if (QelSoundPlayIs(c.handle) != 0) {
      const u32 skip = AdvSkipIs(ctx);
      const u32 keys = ctx.buttons.clickOnRelease != 0 ? QelInputGetKeyPull() : QelInputGetKeyPush();
      if (skip == 0 && (keys & kWaitKeys) == 0) {
        AdvPcBack(ctx);
        ctx.run.yield.store(1);
        return 1;
      }
      // Skip or a key cut the wait short. The handle stays in the channel while the fade runs;
      // AdvSoundFrameUpdate releases it once the sound has stopped.
      QelSoundStopFade(c.handle, kWaitEndFadeMs);
    } else if ((c.flags & kSoundFlagLoadedNotStarted) == 0) {
      // The sound ended by itself, so its channel is freed at once. One that is loaded but not
      // started is also not playing, and must keep its handle to be played later.
      QelSoundRelease(c.handle);
      c.handle = 0;
    }
  }
  ctx.buttons.invalidTime = 0;
  state.seWaitChannel = 0;
  ctx.run.yield.store(1);
  return 1;
}

i32 AdvSeFindFreeChannel(const SoundState& state) noexcept {
  for (u32 i = 0; i < kSeChannels; ++i) {
    // Only the handle counts, so a loaded sound that has not started still occupies its channel.
    if (state.se[i].handle == 0) return static_cast<i32>(i);
  }
  return -1;
}

void AdvSeActionPlay(GameContext& ctx, i32 ch, u32 loop, u32 fadeMs) noexcept {
  // Also rejects the -1 that AdvSeFindFreeChannel gives when all channels are taken.
  if (ch < 0 || static_cast<u32>(ch) >= kSeChannels) return;
  SeChannel& c = ctx.sound.se[ch];
  // A one-shot is dropped while skipping, with the channel left untouched. A loop still starts,
  // since it would go on sounding after the skip ends.
  if ((AdvSkipIs(ctx) & kActionSkipBits) != 0 && loop == 0) return;
  if (loop != 0) c.flags |= kSoundFlagLoop;
  if (fadeMs == 0) {
    QelSoundPlay(c.handle, loop);
  } else {
    c.flags |= kSeFlagFade;
    QelSoundPlayFade(c.handle, loop, fadeMs);
  }
}

// Writes four pieces whose order and field widths must match AdvSeLoad exactly; there are no tags
// in the block to find a field by.
bool AdvSeSave(GameContext& ctx) noexcept {
  const SoundState& state = ctx.sound;
  SaveState& s = ctx.save;

  // Each part goes in on its own, as far as the buffer allows.
  adv::SpanWriter pan = AdvSaveBufferPiece(s, kSaveEntriesAt);
  pan.i32(state.sePendingPan);

  adv::SpanWriter entries = AdvSaveBufferPiece(s, kSaveSettingsAt - kSaveEntriesAt);
  for (const VolumeEntry& e : state.seNamed) {
    entries.u32(e.used);
    entries.u32(e.enable);
    entries.i32(e.volume);
    NameWrite(entries, e.name);
  }

  adv::SpanWriter settings = AdvSaveBufferPiece(s, kSaveChannelsAt - kSaveSettingsAt);
  for (const SeChannelSetting& c : state.seSetting) {
    settings.u32(c.flags);
    settings.i32(c.volume);
    settings.i32(c.frequency);
  }

  adv::SpanWriter channels = AdvSaveBufferPiece(s, kSeBlockBytes - kSaveChannelsAt);
  for (const SeChannel& c : state.se) {
    // The handle has no use after a load, but its word keeps each channel at 64 bytes.
    channels.u32(c.handle);
    channels.u32(c.fileValue);
    channels.u32(c.flags);
    channels.u32(c.type);
    for (u32 r : c.reserved) channels.u32(r);
    channels.i32(c.pan);
    NameWrite(channels, c.name);
  }
  // A short piece does not stop the ones after it; it only makes the result false.
  return pan.full() && entries.full() && settings.full() && channels.full();
}

// Each piece is read whole into a local buffer before its fields are assigned, so a short piece
// changes none of its own fields. Pieces read before it stay loaded, and the channels keep their
// current sounds unless the last piece arrives.
bool AdvSeLoad(GameContext& ctx) noexcept {
  SoundState& state = ctx.sound;
  SaveState& s = ctx.save;

  u8 panBytes[kSaveEntriesAt];
  if (!AdvSaveBufferRead(s, panBytes, sizeof panBytes)) return false;
  adv::ByteReader panIn(panBytes);
  state.sePendingPan = panIn.i32();

  u8 entryBytes[kSaveSettingsAt - kSaveEntriesAt];
  if (!AdvSaveBufferRead(s, entryBytes, sizeof entryBytes)) return false;
  adv::ByteReader entries(entryBytes);
  for (VolumeEntry& e : state.seNamed) {
    e.used = entries.u32();
    e.enable = entries.u32();
    e.volume = entries.i32();
    NameField(entries, e.name);
  }

  u8 settingBytes[kSaveChannelsAt - kSaveSettingsAt];
  if (!AdvSaveBufferRead(s, settingBytes, sizeof settingBytes)) return false;
  adv::ByteReader settings(settingBytes);
  for (SeChannelSetting& c : state.seSetting) {
    c.flags = settings.u32();
    c.volume = settings.i32();
    c.frequency = settings.i32();
  }

  u8 channelBytes[kSeBlockBytes - kSaveChannelsAt];
  if (!AdvSaveBufferRead(s, channelBytes, sizeof channelBytes)) return false;
  adv::ByteReader channels(channelBytes);
  for (SeChannel& c : state.se) {
    // The loaded game replaces whatever this channel still held.
    if (c.handle != 0) QelSoundRelease(c.handle);
    c = SeChannel{};
    channels.u32();  // the saved handle means nothing now
    c.fileValue = channels.u32();
    c.flags = channels.u32();
    c.type = channels.u32();
    for (u32& r : c.reserved) r = channels.u32();
    c.pan = channels.i32();
    NameField(channels, c.name);
  }
  // A separate pass, run once the volumes and settings are in place and every old handle is gone,
  // so the search by handle cannot stop at a leftover channel. A sound that fails to load is only
  // logged and does not change the result.
  for (SeChannel& c : state.se) ChannelRestore(ctx, c);
  return true;
}
