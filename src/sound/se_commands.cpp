// The sound-effect commands of category 5.
//
// Every argument is popped before anything is checked, so a refused command
// leaves the value stack as a completed one does.  Channels, types and entry
// numbers out of their tables are logged on channel 0 and change nothing.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_args.h"
#include "sound/sound_commands.h"
#include "sound/sound_effects.h"
#include "sound/sound_names.h"
#include "sound/voices.h"

namespace {

// Passed to set_se_info as the name, this value clears the entry.
constexpr u32 kNoName = 0x0FFFFFFF;
constexpr u32 kFlagLoop = 0x1;
// Makes the script wait on the started sound, except while fast-forwarding.
constexpr u32 kFlagWait = 0x2;
constexpr u32 kFlagFade = 0x4;
// Lets a sound that does not loop start in spite of a skip. Looping sounds start anyway.
constexpr u32 kFlagPlayWhileSkipping = 0x8;
constexpr u32 kFlagPan = 0x20;
constexpr u32 kSkipPlays = 0x01 | 0x04;  // skip mode, skip key
// The two setting bits say which fields of a SeChannelSetting count, so a stored volume of 0
// differs from no volume at all.
constexpr u32 kSettingVolume = 1;
constexpr u32 kSettingFrequency = 2;
constexpr u32 kWaitForever = 0xFFFFFFFF;

// "[%d]ch 指定したチャンネルは現在使用不可です [se_play_ex]" in CP932.
constexpr char kChannelBusy[] =
    "[%d]ch \x8e\x77\x92\xe8\x82\xb5\x82\xbd\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x82\xcd\x8c\xbb\x8d\xdd"
    "\x8e\x67\x97\x70\x95\x73\x89\xc2\x82\xc5\x82\xb7 [se_play_ex]";

// The sign is tested before the cast, and kSeChannels itself is already out of range.
bool ChannelOk(i32 ch, const char* command) noexcept {
  if (ch >= 0 && static_cast<u32>(ch) < kSeChannels) return true;
  QelDebugPrintf(0, 0, "channel error : %s[%d]", command, ch);
  return false;
}

// Callers must deal with -1 before they index a table: PlayEx picks a channel for it, while
// se_stop and se_unload go through all of them.
bool ChannelOrAllOk(i32 ch, const char* command) noexcept { return ch == -1 || ChannelOk(ch, command); }

// The limit is passed in because loading accepts every entry of kSeTypeKind, while the volume
// commands have only three slots.
bool TypeOk(i32 type, u32 types, const char* command) noexcept {
  if (type >= 0 && static_cast<u32>(type) < types) return true;
  QelDebugPrintf(0, 0, "type error : %s[%d]", command, type);
  return false;
}

// The SoundVolumes slot of SE type 0..2.
u32 VolumeSlot(i32 type) noexcept { return kSoundSe0 + static_cast<u32>(type); }

bool EntryOk(i32 i, const char* command) noexcept {
  if (i >= 0 && static_cast<u32>(i) < kSeNamedVolumes) return true;
  QelDebugPrintf(0, 0, "channel error : %s[%d]", command, i);
  return false;
}

// The whole record is wiped, flags, type and name included, so callers fill it in afterwards. The
// channel's entry in seSetting is separate and survives.
void ReleaseChannel(SeChannel& c) noexcept {
  if (c.handle != 0) QelSoundRelease(c.handle);
  c = SeChannel{};
}

// The command runs again next frame, and the buttons stay dead until the wait ends.
void WaitArm(GameContext& ctx, i32 ch) noexcept {
  // Stored plus one, so that 0 can mean no wait; channel 0 is kept as 1.
  ctx.sound.seWaitChannel = ch + 1;
  AdvPcBack(ctx);
  ctx.run.yield.store(1);
  ctx.buttons.invalidStart = QeltimeGetTime();
  ctx.buttons.invalidTime = kWaitForever;
}

// The pan from se_set_pan serves one sound only: it is moved into the channel and set back to 0.
// The channel needs its handle by now, because the pan is sent at once.
void PendingPanApply(SoundState& state, SeChannel& c) noexcept {
  c.pan = state.sePendingPan;
  state.sePendingPan = 0;
  QelSoundSetPanChannel(c.handle, c.pan);
}

void CurrentMessageLog(GameContext& ctx, u32 channel) noexcept {
  const TextWindow& w = ctx.text;
  // The precisions limit how far each text is read, so a field filled to its last byte without a
  // terminator is not overrun.
  QelDebugPrintf(channel, 0, "name=%.*s / voice=%.*s / %.*s", static_cast<int>(kTextNameSize), w.name,
                 static_cast<int>(kTextVoiceNameSize), w.voiceName, static_cast<int>(kTextBodySize), w.body);
}

// se_play_ex and se_play_ch_ex; extended adds the channel's volume and frequency.
u32 PlayEx(GameContext& ctx, bool extended) noexcept {
  // The poll comes before any pop. When a waiting command runs again and the wait goes on, it
  // returns here with the stack untouched and starts no second sound.
  if (AdvSeWaitPoll(ctx) != 0) return 1;
  SoundState& state = ctx.sound;
  i32 ch = AdvStackPop(ctx);
  const u32 file = static_cast<u32>(AdvStackPop(ctx));
  const u32 flags = static_cast<u32>(AdvStackPop(ctx));
  const i32 time = AdvStackPop(ctx);
  const i32 type = AdvStackPop(ctx);
  // The two extra values are popped only for the extended form. Popping them for se_play_ex would
  // take values that belong to other commands.
  const i32 volume = extended ? AdvStackPop(ctx) : 0;
  const i32 frequency = extended ? AdvStackPop(ctx) : 0;
  const char* command = extended ? "se_play_ch_ex" : "se_play_ex";
  if (!ChannelOrAllOk(ch, command)) return 1;
  // A refused type still reports the requested channel as its result, -1 included, whereas a
  // refused channel sets no result.
  if (!TypeOk(type, std::size(kSeTypeKind), command)) {
    AdvResultSet(ctx, ch);
    return 1;
  }

  if (ch == -1) {
    ch = AdvSeFindFreeChannel(state);
    if (ch < 0) ch = 0;  // all busy: channel 0 gives way
  } else if ((state.se[ch].flags & kSoundFlagLoadedNotStarted) != 0) {
    // A channel holding a loaded sound is only reported, not refused: the release below drops that
    // sound and the new one takes its place. The form of the command decides the log channel.
    const u32 logChannel = extended ? 10 : 0;
    QelDebugPrintf(logChannel, 0, kChannelBusy, ch);
    CurrentMessageLog(ctx, logChannel);
  }
  SeChannel& c = state.se[ch];
  // Whatever the channel held, loaded sounds included, would be orphaned.
  ReleaseChannel(c);
  c.flags = flags;

  const u32 skip = AdvSkipIs(ctx);
  // A one-shot sound is left out in skip mode or with the skip key. By now the channel's old sound
  // is already gone, and the script still gets its channel number.
  if ((flags & (kFlagLoop | kFlagPlayWhileSkipping)) == 0 && (skip & kSkipPlays) != 0) {
    AdvResultSet(ctx, ch);
    return 1;
  }

  const SoundFileName name = AdvSoundFileNameFetch(ctx, file, 1);
  c.fileValue = file;
  c.type = static_cast<u32>(type);
  if ((file & kSoundStringValueBit) != 0) AdvSoundNameCopy(c.name, name.text);
  // Only the extended form replaces the channel's own volume and frequency; se_play_ex leaves an
  // earlier setting as it is.
  if (extended) state.seSetting[ch] = SeChannelSetting{kSettingVolume | kSettingFrequency, volume, frequency};

  c.handle = AdvSoundLoad(name.text, kSeTypeKind[type], nullptr);
  // Pan and volume are set between load and play, so the sound does not start with the wrong ones.
  if ((flags & kFlagPan) != 0) PendingPanApply(state, c);
  AdvSeApplyVolume(state, c.handle, name.text);
  const u32 loop = flags & kFlagLoop;
  if ((flags & kFlagFade) != 0) {
    QelSoundPlayFade(c.handle, loop, static_cast<u32>(time));
  } else {
    QelSoundPlay(c.handle, loop);
  }
  if ((flags & kFlagWait) != 0 && (skip & kAdvanceFastForward) == 0) {
    WaitArm(ctx, ch);
  } else {
    // An earlier wait is cancelled, or the next SE command would poll it and hold the script for a
    // sound that no longer matters.
    state.seWaitChannel = 0;
  }

  AdvResultSet(ctx, ch);
  if (extended) {
    QelDebugPrintf(10, 0, "se_play_ch_ex [%d]ch  %s, %d, %d, %d, %d, %d", ch, name.text, static_cast<i32>(flags),
                   time, type, volume, frequency);
  } else {
    QelDebugPrintf(10, 0, "se_play_ex [%d]ch  %s, %d, %d, %d", ch, name.text, static_cast<i32>(flags), time, type);
  }
  return 1;
}

// The type must already be checked to be 0 to 2, since VolumeSlot simply adds it to the first SE
// slot.
void SeVolumeApply(const SoundState& state, i32 type) noexcept { AdvSoundVolumeApply(state, VolumeSlot(type)); }

}  // namespace

// The file comes before the channel here, the reverse of se_play_ex. The sound stays silent until
// se_play starts it.
static u32 se_load(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const u32 file = static_cast<u32>(AdvStackPop(ctx));
  const i32 ch = AdvStackPop(ctx);
  const i32 type = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_load") || !TypeOk(type, std::size(kSeTypeKind), "se_load")) return 1;
  SeChannel& c = state.se[ch];
  // Any sound still held, playing or not, would leak.
  ReleaseChannel(c);
  const SoundFileName name = AdvSoundFileNameFetch(ctx, file, 1);
  c.fileValue = file;
  // PlayEx reports a channel with this mark when it is asked to reuse it, and an immediate se_stop
  // keeps such a sound loaded instead of releasing it.
  c.flags = kSoundFlagLoadedNotStarted;
  c.type = static_cast<u32>(type);
  if ((file & kSoundStringValueBit) != 0) AdvSoundNameCopy(c.name, name.text);
  c.handle = AdvSoundLoad(name.text, kSeTypeKind[type], nullptr);
  AdvSeApplyVolume(state, c.handle, name.text);
  QelDebugPrintf(10, 0, "se_load  %s, %d, %d", name.text, ch, type);
  return 1;
}

static u32 se_play(GameContext& ctx) {
  if (AdvSeWaitPoll(ctx) != 0) return 1;
  SoundState& state = ctx.sound;
  const i32 ch = AdvStackPop(ctx);
  const u32 flags = static_cast<u32>(AdvStackPop(ctx));
  const i32 time = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_play")) return 1;
  SeChannel& c = state.se[ch];
  // Only the low 16 bits come from the script and the upper ones are kept: 0x00010004 with new
  // flags 0x21 becomes 0x00010021.
  c.flags = (c.flags & 0xFFFF0000u) | (flags & 0xFFFFu);
  const u32 skip = AdvSkipIs(ctx);
  // The sound stays loaded in its channel when the skip leaves it out, and a pending pan is kept
  // for a later sound.
  if ((flags & (kFlagLoop | kFlagPlayWhileSkipping)) == 0 && (skip & kSkipPlays) != 0) return 1;
  if ((flags & kFlagPan) != 0) PendingPanApply(state, c);
  // A wait armed while fast-forwarding would never be polled by its own
  // command and would swallow the next SE command instead.
  const bool wait = (flags & kFlagWait) != 0 && (skip & kAdvanceFastForward) == 0;
  if (!wait) state.seWaitChannel = 0;
  const u32 loop = (flags & kFlagLoop) != 0 ? 1 : 0;
  if ((flags & kFlagFade) != 0) {
    QelSoundPlayFade(c.handle, loop, static_cast<u32>(time));
  } else {
    QelSoundPlay(c.handle, loop);
  }
  // The wait is armed after the start, so that the poll in the next run finds a sound that has
  // begun.
  if (wait) WaitArm(ctx, ch);
  QelDebugPrintf(10, 0, "se_play  %d, %d, %d", ch, static_cast<i32>(flags), time);
  return 1;
}

static u32 se_play_ex(GameContext& ctx) { return PlayEx(ctx, false); }

static u32 se_play_ch_ex(GameContext& ctx) { return PlayEx(ctx, true); }

static u32 se_stop(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 ch = AdvStackPop(ctx);
  const i32 time = AdvStackPop(ctx);
  if (!ChannelOrAllOk(ch, "se_stop")) return 1;
  // The range is half open: channel 3 gives 3 to 4, and -1 gives 0 to kSeChannels.
  const u32 first = ch == -1 ? 0 : static_cast<u32>(ch);
  const u32 last = ch == -1 ? kSeChannels : first + 1;
  // Any skip, or a time of 0 or less, turns the fade into an immediate stop.
  const bool fade = time > 0 && AdvSkipIs(ctx) == 0;
  for (u32 i = first; i < last; ++i) {
    SeChannel& c = state.se[i];
    // The loop bit and the channel's own volume and frequency are cleared even if the channel
    // holds no sound, so nothing of them carries over to the next one.
    c.flags &= ~kFlagLoop;
    state.seSetting[i] = SeChannelSetting{};
    if (c.handle == 0) continue;
    if (fade) {
      QelSoundStopFade(c.handle, static_cast<u32>(time));  // the housekeeping releases it
    } else if ((c.flags & kSoundFlagLoadedNotStarted) != 0) {
      // A sound from se_load is stopped but kept with its handle, so se_play can start it again
      // without a new load.
      QelSoundStop(c.handle);
    } else {
      ReleaseChannel(c);
    }
  }
  QelDebugPrintf(10, 0, "se_stop  %d, %d", ch, time);
  return 1;
}

static u32 se_set_volume(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 v = AdvStackPop(ctx);
  const i32 type = AdvStackPop(ctx);
  if (!TypeOk(type, 3, "se_set_volume")) return 1;
  // Volumes are stored as percent times 100. The new value is written first, because SeVolumeApply
  // works from the stored state.
  state.volumes.volume[VolumeSlot(type)] = AdvSoundTimes100(v);
  SeVolumeApply(state, type);
  QelDebugPrintf(10, 0, "se_set_volume %d", AdvSoundTimes100(v));
  return 1;
}

static u32 se_get_volume(GameContext& ctx) {
  const i32 type = AdvStackPop(ctx);
  if (!TypeOk(type, 3, "se_get_volume")) return 1;
  const i64 volume = ctx.sound.volumes.volume[VolumeSlot(type)];
  // Turns the stored scale back into percent and rounds toward zero, so 7550 gives 75. The product
  // is formed in 64 bits so that it cannot overflow.
  const i32 result = static_cast<i32>(volume * 100 / 10000);
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d] se_get_volume", result);
  return 1;
}

static u32 se_unload(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 ch = AdvStackPop(ctx);
  if (!ChannelOrAllOk(ch, "se_unload")) return 1;
  const u32 first = ch == -1 ? 0 : static_cast<u32>(ch);
  const u32 last = ch == -1 ? kSeChannels : first + 1;
  for (u32 i = first; i < last; ++i) {
    // The release is immediate, without a fade, and also hits sounds that are still playing.
    // Channels without a handle keep their record.
    if (state.se[i].handle != 0) ReleaseChannel(state.se[i]);
  }
  QelDebugPrintf(10, 0, "se_unload %d", ch == -1 ? 0 : ch);
  return 1;
}

static u32 se_wait(GameContext& ctx) {
  if (AdvSeWaitPoll(ctx) != 0) return 1;
  const i32 ch = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_wait")) return 1;
  // On the first run this arms the wait and sends the script back to this command; the next run
  // then ends in the poll above or goes on once the poll returns 0. While fast-forwarding the
  // script passes straight through.
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) == 0) WaitArm(ctx, ch);
  QelDebugPrintf(10, 0, "se_wait  %d", ch);
  return 1;
}

static u32 set_se_info(GameContext& ctx) {
  const i32 i = AdvStackPop(ctx);
  const u32 name = static_cast<u32>(AdvStackPop(ctx));
  const i32 volume = AdvStackPop(ctx);
  const i32 enable = AdvStackPop(ctx);
  if (!EntryOk(i, "set_se_info")) return 1;
  VolumeEntry& e = ctx.sound.seNamed[i];
  // Clearing leaves the old name in the entry. With used at 0, get_se_ex_volume and se_enable
  // refuse it until it is set up again.
  if (name == kNoName) {
    e.used = 0;
    e.enable = 0;
    e.volume = 0;
    QelDebugPrintf(10, 0, "set_se_info  relase");
    return 1;
  }
  const SoundFileName prefix = AdvSoundFileNameFetch(ctx, name, 0);
  e.used = 1;
  e.enable = static_cast<u32>(enable);
  e.volume = volume;
  AdvSoundNameCopy(e.name, prefix.text);
  QelDebugPrintf(10, 0, "set_se_info  %d, %s, %d, %d", i, e.name, volume, enable);
  return 1;
}

static u32 get_se_ex_volume(GameContext& ctx) {
  const i32 i = AdvStackPop(ctx);
  if (!EntryOk(i, "get_se_ex_volume")) return 1;
  const VolumeEntry& e = ctx.sound.seNamed[i];
  // An unused entry is logged and sets no result, unlike is_se_enable, which answers -1.
  if (e.used == 0) {
    QelDebugPrintf(0, 0, "initialize error : _se_enable [%d]", i);
    return 1;
  }
  AdvResultSet(ctx, e.volume);
  QelDebugPrintf(10, 0, "[%d] get_se_ex_volume %d", e.volume, i);
  return 1;
}

static u32 set_se_ex_volume(GameContext& ctx) {
  const i32 i = AdvStackPop(ctx);
  const i32 volume = AdvStackPop(ctx);
  if (!EntryOk(i, "set_se_ex_volume")) return 1;
  VolumeEntry& e = ctx.sound.seNamed[i];
  // Setting a volume also marks the entry as used and switches it on, even if se_enable had
  // switched it off. The name is left alone.
  e.used = 1;
  e.enable = 1;
  e.volume = volume;
  QelDebugPrintf(10, 0, "set_se_ex_volume %d, %d", i, volume);
  return 1;
}

static u32 se_enable(GameContext& ctx) {
  const i32 i = AdvStackPop(ctx);
  const i32 on = AdvStackPop(ctx);
  if (!EntryOk(i, "se_enable")) return 1;
  VolumeEntry& e = ctx.sound.seNamed[i];
  // Only an entry already set up by set_se_info or set_se_ex_volume can be switched, so this
  // command never creates one.
  if (e.used == 0) {
    QelDebugPrintf(0, 0, "initialize error : se_enable [%d]", i);
    return 1;
  }
  e.enable = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "se_enable  %d, %d", i, on);
  return 1;
}

static u32 is_se_enable(GameContext& ctx) {
  const i32 i = AdvStackPop(ctx);
  if (!EntryOk(i, "is_se_enable")) return 1;
  const VolumeEntry& e = ctx.sound.seNamed[i];
  i32 result = static_cast<i32>(e.enable);
  // For an unused entry -1 replaces the stored value, so a script can tell it from one that is
  // switched off. An index outside the table sets no result.
  if (e.used == 0) {
    QelDebugPrintf(0, 0, "initialize error : se_enable [%d]", i);
    result = -1;
  }
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d] is_se_enable  %d, %d", result, i, result);
  return 1;
}

static u32 se_set_pan(GameContext& ctx) {
  const i32 step = AdvStackPop(ctx);
  // Nothing sounding changes now. The value waits for the next se_play or se_play_ex with the pan
  // flag, and a second call before that overwrites it.
  ctx.sound.sePendingPan = AdvPanFromStep(ctx.sound, step);
  QelDebugPrintf(10, 0, "se_set_pan  %d", ctx.sound.sePendingPan);
  return 1;
}

static u32 se_mute(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 m = AdvStackPop(ctx);
  const i32 type = AdvStackPop(ctx);
  if (!TypeOk(type, 3, "se_mute")) return 1;
  // The argument says mute and the table stores enable, so it is inverted. The volume itself is
  // untouched and comes back when the mute is lifted.
  state.volumes.enable[VolumeSlot(type)] = m == 0 ? 1 : 0;
  SeVolumeApply(state, type);
  QelDebugPrintf(10, 0, "se_mute %d, %d", m, type);
  return 1;
}

static u32 se_set_freq(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 ch = AdvStackPop(ctx);
  const i32 frequency = AdvStackPop(ctx);
  const i32 apply = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_set_freq")) return 1;
  SeChannelSetting& s = state.seSetting[ch];
  // A frequency needs to be at least 1 to count. Both 0 and -5 clear the bit and are stored as 0.
  if (frequency >= 1) {
    s.flags |= kSettingFrequency;
  } else {
    s.flags &= ~kSettingFrequency;
  }
  s.frequency = std::max(frequency, 0);
  // A negative rate means no rate of its own, as the stored setting says.
  if (apply != 0) QelSoundSetFreq(state.se[ch].handle, s.frequency);
  QelDebugPrintf(10, 0, "se_set_freq  %d, %d", ch, frequency);
  return 1;
}

static u32 se_get_ch_freq(GameContext& ctx) {
  const i32 ch = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_get_ch_freq")) return 1;
  const i32 result = QelSoundGetFreq(ctx.sound.se[ch].handle);
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "se_get_ch_freq  %d => [%d]", ch, result);
  return 1;
}

static u32 se_set_ch_volume(GameContext& ctx) {
  SoundState& state = ctx.sound;
  const i32 ch = AdvStackPop(ctx);
  const i32 volume = AdvStackPop(ctx);
  const i32 apply = AdvStackPop(ctx);
  if (!ChannelOk(ch, "se_set_ch_volume")) return 1;
  SeChannelSetting& s = state.seSetting[ch];
  // Here 0 is a real volume and sets the bit, unlike a frequency of 0. Only a negative value
  // removes the channel's own volume.
  if (volume >= 0) {
    s.volume = volume;
    s.flags |= kSettingVolume;
    // The setting is stored first because the helper is given the state and the handle, not the
    // new volume.
    if (apply != 0) AdvSeApplyChannelSettings(state, state.se[ch].handle);
  } else {
    s.volume = 0;
    s.flags &= ~kSettingVolume;
  }
  QelDebugPrintf(10, 0, "se_set_ch_volume  %d, %d, %d", ch, volume, apply);
  return 1;
}

void RegisterSeCommands() noexcept {
  ADV_COMMAND(se_load);
  ADV_COMMAND(se_play);
  ADV_COMMAND(se_play_ex);
  ADV_COMMAND(se_stop);
  ADV_COMMAND(se_set_volume);
  ADV_COMMAND(se_get_volume);
  ADV_COMMAND(se_unload);
  ADV_COMMAND(se_wait);
  ADV_COMMAND(set_se_info);
  ADV_COMMAND(get_se_ex_volume);
  ADV_COMMAND(set_se_ex_volume);
  ADV_COMMAND(se_enable);
  ADV_COMMAND(is_se_enable);
  ADV_COMMAND(se_set_pan);
  ADV_COMMAND(se_mute);
  ADV_COMMAND(se_set_freq);
  ADV_COMMAND(se_get_ch_freq);
  ADV_COMMAND(se_play_ch_ex);
  ADV_COMMAND(se_set_ch_volume);
}
