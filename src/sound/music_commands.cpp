// The commands of category 4: the two BGM channels, the master volume and
// three general sound queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "sound/music.h"
#include "sound/sound_args.h"
#include "sound/sound_commands.h"
#include "sound/sound_names.h"

namespace {

// Without this bit bgm_play and bgm_play2 pass a fade of 0, whatever time the script gave.
constexpr u32 kFlagFadeIn = 0x4;
// Only this bit of the play flags reaches paramFlag, so bgm_play stores 0 or 0x10 there. It
// travels to AdvSoundLoad ahead of the three parameters.
constexpr u32 kFlagParams = 0x10;

// Each pop removes one value, so the order of the pops in a command is the order of its arguments.
// Swapping two of them swaps their meaning.
i32 PopI(GameContext& ctx) noexcept { return AdvStackPop(ctx); }
u32 PopU(GameContext& ctx) noexcept { return static_cast<u32>(AdvStackPop(ctx)); }

// The shortened times of a skip: any advance bit cuts a BGM time to a sixteenth.
u32 SkipTime(GameContext& ctx, u32 ms) noexcept { return AdvSkipIs(ctx) != 0 ? ms >> 4 : ms; }

// A refused channel returns 0, where a completed command returns 1, and no result is set. Callers
// pop all their arguments first, so a refusal leaves the stack as a success would.
u32 ChannelError(i32 ch) noexcept {
  QelDebugPrintf(0, 0, "sound ch entry error [%d]", ch);
  return 0;
}

// Channel 0 or 1; anything else is refused before a record is touched.
bool ChannelValid(i32 ch) noexcept { return static_cast<u32>(ch) < kBgmChannels; }

// The file name of a file value; a string value's name is also kept in the record.
SoundFileName TrackNameFetch(GameContext& ctx, BgmChannel& c) noexcept {
  // The record's fileValue must be set before this call, since the name is looked up from it and
  // not from an argument.
  const SoundFileName name = AdvSoundFileNameFetch(ctx, c.fileValue, 1);
  // AdvBgmLoad takes a string value's name from the record and looks up any other value again from
  // fileValue, so only string names have to be stored.
  if ((c.fileValue & kSoundStringValueBit) != 0) AdvSoundNameCopy(c.name, name.text);
  return name;
}

// The four words go in the same order as in AdvBgmLoad, so a restored track loads with the
// parameters it was first given. The record's parameters must be filled in before the call.
u32 TrackLoad(const BgmChannel& c, const char* name) noexcept {
  const u32 params[4] = {c.paramFlag, c.param[0], c.param[1], c.param[2]};
  return AdvSoundLoad(name, kQelSoundBgm, params);
}

// Releases a record's sound before the record is overwritten, unless the
// other record still holds it (the cross-fade copy): otherwise the old track
// would play on with nothing left to stop it.
void ChannelDiscard(SoundState& s, u32 ch) noexcept {
  const u32 handle = s.bgm[ch].handle;
  // ch ^ 1 turns 0 into 1 and 1 into 0, so it names the other record only as long as there are
  // exactly two channels.
  if (handle != 0 && handle != s.bgm[ch ^ 1].handle) QelSoundRelease(handle);
  s.bgm[ch] = BgmChannel{};
}

void BgmKindVolumeApply(const SoundState& s) noexcept { AdvSoundVolumeApply(s, kSoundBgm); }

// bgm_stop on one record: a sound going away is left to its fade unless the
// stop is immediate.
void ChannelStop(BgmChannel& c, u32 ms, bool needsPlay) noexcept {
  if (c.handle != 0) {
    QelSoundSetReserved(kQelSoundBgm, c.handle, 0);
    // With needsPlay set, a sound that is loaded but not playing gets no stop call. Without it the
    // stop goes out whether or not the sound plays.
    if (!needsPlay || QelSoundPlayIs(c.handle) != 0) {
      if (!(QelSoundGetState(c.handle) == kQelSoundStopping && ms != 0)) QelSoundStopFade(c.handle, ms);
    }
  }
  // This happens even when no stop was sent. ChannelForSave writes an empty record for a fileValue
  // of 0, so a track stopped by the script does not come back with a save, although its handle is
  // still held here.
  c.fileValue = 0;
}

}  // namespace

// Channel -1 plays on channel 0 and may move the old track to channel 1 for a cross-fade, while 0
// or 1 replaces just that channel's track. The result is the channel really used, so -1 comes back
// as 0.
static u32 bgm_play(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const u32 file = PopU(ctx);
  const u32 flags = PopU(ctx);
  u32 time = PopU(ctx);
  const u32 p1 = PopU(ctx);
  const u32 p2 = PopU(ctx);
  const u32 p3 = PopU(ctx);
  SoundState& s = ctx.sound;

  u32 target = 0;
  if (ch == -1) {
    // Channels whose track has ended are forgotten first.
    for (u32 i = 0; i < kBgmChannels; ++i) {
      BgmChannel& c = s.bgm[i];
      if ((c.flags & kSoundFlagLoadedNotStarted) != 0) continue;
      // The low four bits of a handle are its sound channel number. A record is kept while the
      // query for that channel answers nonzero, and discarded otherwise.
      if (c.handle != 0 && QelSoundGetParam(static_cast<i32>(c.handle & 15), 18) != 0) continue;
      ChannelDiscard(s, i);
    }
    // The count comes from QEL and not from the records, so it is taken after the loop above has
    // released what it discards.
    const u32 inUse = QelSoundGetChannelCount(kQelSoundBgm);
    if (inUse == 0) {
      // With nothing in use the whole BGM kind is released, so both records are zeroed as well.
      // Otherwise they could hold handles to sounds that are gone.
      QelSoundReleaseEx(kQelSoundBgm);
      s.bgm[0] = BgmChannel{};
      s.bgm[1] = BgmChannel{};
    } else if (inUse == 1 && s.bgm[1].handle == 0) {
      // Both records now hold the same handle. The ChannelDiscard below sees that and only zeroes
      // channel 0, without releasing the sound. When this copy is not made, that call releases
      // channel 0's old sound.
      s.bgm[1] = s.bgm[0];  // the old track plays on there while the new one fades in
    }
  } else if (!ChannelValid(ch)) {
    return ChannelError(ch);
  } else {
    target = static_cast<u32>(ch);
  }

  // This must come after the copy to channel 1. Done earlier, it would find channel 0 as the only
  // holder and cut the old track off.
  ChannelDiscard(s, target);
  BgmChannel& c = s.bgm[target];
  c.fileValue = file;
  c.flags = flags;
  c.paramFlag = flags & kFlagParams;
  c.param[0] = p1;
  c.param[1] = p2;
  c.param[2] = p3;
  // The channel volume is in percent, and 100 reaches QEL as 10000.
  c.volume = 100;
  const SoundFileName name = TrackNameFetch(ctx, c);
  c.handle = TrackLoad(c, name.text);
  BgmChannel& other = s.bgm[target ^ 1];
  // Should the load return a handle the other record already holds, that record is emptied without
  // a release. One record then owns the sound, and a later discard of the other cannot stop the
  // new track.
  if (c.handle != 0 && c.handle == other.handle) other = BgmChannel{};

  time = SkipTime(ctx, time);
  QelSoundPlayFade(c.handle, flags & kSoundFlagLoop, (flags & kFlagFadeIn) != 0 ? time : 0);
  QelDebugPrintf(10, 0, "bgm_play  %d, %s, %d, %d, %d, %d, %d", static_cast<i32>(target), name.text,
                 static_cast<i32>(flags), static_cast<i32>(time), static_cast<i32>(p1), static_cast<i32>(p2),
                 static_cast<i32>(p3));
  AdvResultSet(ctx, static_cast<i32>(target));
  return 1;
}

// While skipping, the fade is cut to a sixteenth, so 1600 ms becomes 100 ms. Channel -1 stops both
// channels.
static u32 bgm_stop(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const u32 time = SkipTime(ctx, PopU(ctx));
  if (ch != -1 && !ChannelValid(ch)) return ChannelError(ch);
  SoundState& s = ctx.sound;
  // The records keep their handles: the housekeeping releases them once the
  // fade has ended.
  if (ch == -1) ChannelStop(s.bgm[1], time, true);
  // For -1 this is channel 0, which is stopped even if it is not playing, unlike channel 1 above.
  ChannelStop(s.bgm[ch == -1 ? 0 : ch], time, false);
  QelDebugPrintf(10, 0, "bgm_stop  %d, %d", ch, static_cast<i32>(time));
  return 1;
}

static u32 bgm_set_volume(GameContext& ctx) { return AdvSoundVolumeSetCommand(ctx, kSoundBgm, "bgm_set_volume  %d"); }

static u32 bgm_get_volume(GameContext& ctx) { return AdvSoundVolumeGetCommand(ctx, kSoundBgm, "[%d] bgm_get_volume"); }

// This gives the stored level as it was set, not clamped, and also while the auto volume is off.
static u32 bgm_get_auto_volume(GameContext& ctx) {
  const i32 level = ctx.sound.bgmAutoLevel;
  AdvResultSet(ctx, level);
  QelDebugPrintf(10, 0, "[%d] bgm_get_auto_volume", level);
  return 1;
}

// Moves one channel's own volume to a new percentage over time. A call during a ramp first settles
// the part already done. For example, from 100 with a delta of -50 over 1000 ms, after 400 ms the
// volume becomes 80, and a new target of 20 gives a delta of -60.
static u32 bgm_set_volume_users(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const i32 volume = PopI(ctx);
  const u32 time = PopU(ctx);
  if (!ChannelValid(ch)) return ChannelError(ch);
  BgmChannel& c = ctx.sound.bgm[ch];
  if ((c.flags & kBgmFlagRamp) != 0) {
    // The part of the running ramp done so far; a ramp whose time is over
    // (the housekeeping has not run yet this frame) counts as complete.
    const u32 elapsed = std::min(QeltimeGetTime() - c.rampStart, c.rampDuration);
    // The whole delta is the default, so a ramp of zero duration counts as complete and the
    // division below is never reached with 0.
    i64 done = c.rampDelta;
    if (c.rampDuration != 0 && elapsed < c.rampDuration) {
      done = static_cast<i32>(
          std::trunc(static_cast<f32>(elapsed) / static_cast<f32>(c.rampDuration) * static_cast<f32>(c.rampDelta)));
    }
    // During a ramp c.volume stays at the start value, and AdvBgmRampStep adds the elapsed part to
    // it at each step. Starting a new ramp without this line would make the sound jump back to the
    // old start.
    c.volume = AdvSoundSaturate(i64{c.volume} + done);
  }
  c.flags |= kBgmFlagRamp;
  // The difference is taken in 64 bits so that extreme script values cannot overflow. The target
  // itself is not limited here; ChannelVolume clamps what is sent, so 150 percent sounds as 100.
  c.rampDelta = AdvSoundSaturate(i64{volume} - c.volume);
  // A skip drops the time entirely instead of shortening it to a sixteenth. With a duration of 0
  // the step below ends the ramp at once.
  c.rampDuration = AdvSkipIs(ctx) != 0 ? 0 : time;
  c.rampStart = QeltimeGetTime();
  // Stepping here makes an immediate change audible within this command and clears the ramp flag
  // again. A timed ramp gets its first volume now and is carried on by later steps.
  AdvBgmRampStep(c);
  QelDebugPrintf(10, 0, "bgm_set_volume_users  %d, %d, %d", ch, volume, static_cast<i32>(time));
  return 1;
}

// Switching on only stores the setting. The volume drops at the next AdvBgmAutoVolume call for a
// voice.
static u32 bgm_set_auto_volume(GameContext& ctx) {
  const i32 on = PopI(ctx);
  const i32 level = PopI(ctx);
  SoundState& s = ctx.sound;
  s.bgmAutoOn = on;
  s.bgmAutoLevel = level;
  // AdvBgmAutoVolume returns at once when the auto volume is off, so the end of a running voice
  // would no longer lift its ducking. The normal volume is therefore put back here.
  if (on == 0) BgmKindVolumeApply(s);
  QelDebugPrintf(10, 0, "bgm_set_auto_volume %d, %d", on, level);
  return 1;
}

static u32 bgm_pause(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const u32 pause = PopU(ctx);
  const u32 time = PopU(ctx);
  if (ch != -1 && !ChannelValid(ch)) return ChannelError(ch);
  SoundState& s = ctx.sound;
  // Channel -1 means channel 0, but a track still playing on channel 1, such as the old half of a
  // cross-fade, is released rather than paused.
  if (ch == -1) {
    BgmChannel& second = s.bgm[1];
    if (second.handle != 0 && QelSoundPlayIs(second.handle) != 0) {
      QelSoundRelease(second.handle);
      // Zero marks the channel as having no sound, so the released handle is not used or released
      // again.
      second.handle = 0;
    }
  }
  BgmChannel& c = s.bgm[ch == -1 ? 0 : ch];
  const bool paused = (c.flags & kSoundFlagPaused) != 0;
  // QEL is called only when the state changes, so a repeated pause or resume does nothing. The
  // flag stays in the record, where AdvBgmLoad reads it to bring a paused track back paused.
  if (paused && pause == 0) {
    c.flags &= ~kSoundFlagPaused;
    QelSoundPause(c.handle, 0, time);
  } else if (!paused && pause != 0) {
    c.flags |= kSoundFlagPaused;
    QelSoundPause(c.handle, 1, time);
  }
  QelDebugPrintf(10, 0, "bgm_pause %d, %d, %d", ch, static_cast<i32>(pause), static_cast<i32>(time));
  return 1;
}

// The result is the raw file value and not a text. It is 0 for an emptied channel and after
// bgm_stop.
static u32 get_bgm_filename(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  if (!ChannelValid(ch)) return ChannelError(ch);
  const i32 value = static_cast<i32>(ctx.sound.bgm[ch].fileValue);
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d]get_bgm_filename %d", value, ch);
  return 1;
}

// Loads a track without starting it, leaving the start to bgm_play2.
static u32 bgm_load(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const u32 file = PopU(ctx);
  const u32 p1 = PopU(ctx);
  const u32 p2 = PopU(ctx);
  const u32 p3 = PopU(ctx);
  if (!ChannelValid(ch)) return ChannelError(ch);
  SoundState& s = ctx.sound;
  ChannelDiscard(s, static_cast<u32>(ch));
  BgmChannel& c = s.bgm[ch];
  c.fileValue = file;
  c.param[0] = p1;
  c.param[1] = p2;
  c.param[2] = p3;
  // This mark keeps the record through the clean-up in bgm_play, and makes AdvBgmLoad load the
  // track again without starting it.
  c.flags = kSoundFlagLoadedNotStarted;
  c.volume = 100;
  // There is no flags argument here, so the parameters decide: 0, 0, 5 gives 1 and three zeros
  // give 0.
  c.paramFlag = (p1 | p2 | p3) != 0 ? 1 : 0;
  const SoundFileName name = TrackNameFetch(ctx, c);
  c.handle = TrackLoad(c, name.text);
  QelDebugPrintf(10, 0, "bgm_load %d, %s, %d, %d, %d", ch, name.text, static_cast<i32>(p1), static_cast<i32>(p2),
                 static_cast<i32>(p3));
  AdvResultSet(ctx, ch);
  return 1;
}

static u32 bgm_play2(GameContext& ctx) {
  const i32 ch = PopI(ctx);
  const u32 flags = PopU(ctx);
  u32 time = PopU(ctx);
  if (!ChannelValid(ch)) return ChannelError(ch);
  BgmChannel& c = ctx.sound.bgm[ch];
  // The flags are replaced as a whole, so the loaded-not-started mark from bgm_load goes away
  // unless the script passes it. A later load of a save then starts the track.
  c.flags = flags;
  time = SkipTime(ctx, time);
  QelSoundPlayFade(c.handle, flags & kSoundFlagLoop, (flags & kFlagFadeIn) != 0 ? time : 0);
  QelDebugPrintf(10, 0, "bgm_play2  %d, %d, %d", ch, static_cast<i32>(flags), static_cast<i32>(time));
  AdvResultSet(ctx, ch);
  return 1;
}

static u32 set_master_volume(GameContext& ctx) { return AdvSoundVolumeSetCommand(ctx, kSoundMaster, "set_master_volume %d"); }

static u32 get_master_volume(GameContext& ctx) { return AdvSoundVolumeGetCommand(ctx, kSoundMaster, "[%d] get_master_volume"); }

static u32 mute_master_volume(GameContext& ctx) { return AdvSoundMuteCommand(ctx, kSoundMaster, "mute_master_volume %d"); }

static u32 bgm_mute(GameContext& ctx) { return AdvSoundMuteCommand(ctx, kSoundBgm, "bgm_mute %d"); }

static u32 mute_bgm_auto_volume(GameContext& ctx) {
  const i32 m = PopI(ctx);
  // A nonzero m gives factor 0 and so silence while a voice plays. With m 0, level 50 and a kind
  // volume of 10000, the ducked volume is 1 * 50 * 0.01 * 10000 = 5000.
  ctx.sound.bgmAutoMuteFactor = m == 0 ? 1 : 0;  // takes effect at the next duck
  QelDebugPrintf(10, 0, "mute_bgm_auto_volume %d", m);
  return 1;
}

static u32 get_bgm_status(GameContext& ctx) {
  i32 ch = PopI(ctx);
  if (ch == -1) ch = QelSoundGetNowChannel();
  // This catches a negative argument other than -1 as well as a negative answer from
  // QelSoundGetNowChannel.
  if (ch < 0) {
    AdvResultSet(ctx, -1);
    QelDebugPrintf(10, 0, "[-1] get_bgm_status");
    return 1;
  }
  const i32 status = QelSoundGetStatus(ch);
  AdvResultSet(ctx, status);
  QelDebugPrintf(10, 0, "[%d] get_bgm_status", status);
  return 1;
}

// Negative selectors -1 to -3 read the record, and those from 0 up are passed to QEL.
static u32 get_bgm_pos(GameContext& ctx) {
  i32 ch = PopI(ctx);
  const i32 what = PopI(ctx);
  if (ch == -1) ch = QelSoundGetNowChannel();
  if (ch < 0) {
    AdvResultSet(ctx, -1);
    QelDebugPrintf(10, 0, "[-1] get_bgm_pos %d", what);
    return 1;
  }
  // The number may come from QEL and not from the script, so it has to be checked against the
  // records before it is used as an index.
  if (ch >= static_cast<i32>(kBgmChannels)) {
    AdvResultSet(ctx, -1);
    QelDebugPrintf(0, 0, "error get_bgm_pos ch over [%d]", ch);
    return 1;
  }
  const BgmChannel& c = ctx.sound.bgm[ch];
  // This stays the result for selectors below -3.
  i32 value = -1;
  switch (what) {
    case -1: value = static_cast<i32>(c.handle); break;
    case -2: value = static_cast<i32>(c.fileValue); break;
    case -3: value = static_cast<i32>(c.flags); break;
    default:
      if (what >= 0) value = QelSoundGetParam(ch, what);
      break;
  }
  AdvResultSet(ctx, value);
  if (what != 3) QelDebugPrintf(10, 0, "[%d] get_bgm_pos %d", value, what);
  return 1;
}

static u32 get_bgm_ch(GameContext& ctx) {
  const i32 ch = QelSoundGetNowChannel();
  AdvResultSet(ctx, ch);
  QelDebugPrintf(10, 0, "[%d] get_bgm_ch", ch);
  return 1;
}

// Bad arguments give 0 here, where get_bgm_pos gives -1, and the command still counts as
// completed.
static u32 sound_read_reg(GameContext& ctx) {
  const i32 type = PopI(ctx);
  const i32 ch = PopI(ctx);
  const i32 no = PopI(ctx);
  if (ch < 0) {
    AdvResultSet(ctx, 0);
    QelDebugPrintf(0, 0, "error sound_read_reg ch ? [%d]", ch);
    return 1;
  }
  if (no < 0) {
    AdvResultSet(ctx, 0);
    QelDebugPrintf(0, 0, "error sound_read_reg no ? [%d]", no);
    return 1;
  }
  const i32 value = QelSoundGetParamByType(type, ch, no);
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d] sound_read_reg type=%d, ch=%d, no=%d", value, type, ch, no);
  return 1;
}

static u32 sound_ch_to_qel_ch(GameContext& ctx) {
  const i32 type = PopI(ctx);
  const i32 ch = PopI(ctx);
  if (ch < 0) {
    AdvResultSet(ctx, 0);
    QelDebugPrintf(0, 0, "error sound_ch_to_qel_ch ch ? [%d]", ch);
    return 1;
  }
  const SoundState& s = ctx.sound;
  u32 limit = 0;
  // The limit depends on the type and must be known before any array is read. An unknown type ends
  // here with -1, without a log line.
  switch (type) {
    case 1: limit = kVoiceSlots; break;
    case 2: limit = kBgvSlots; break;
    case 3: limit = kBgmChannels; break;
    case 4: limit = kSeChannels; break;
    default:
      AdvResultSet(ctx, -1);
      return 1;
  }
  if (static_cast<u32>(ch) >= limit) {
    AdvResultSet(ctx, -1);
    QelDebugPrintf(0, 0, "error sound_ch_to_qel_ch over ch, type=%d, ch=%d", type, ch);
    return 1;
  }
  u32 handle = 0;
  switch (type) {
    case 1: handle = s.voice[ch].handle; break;
    case 2: handle = s.bgv[ch].handle; break;
    case 3: handle = s.bgm[ch].handle; break;
    // Only type 4 can arrive here, because the first switch has already returned for unknown
    // types.
    default: handle = s.se[ch].handle; break;
  }
  // The channel number is the low four bits, so a handle ending in hex 5 gives 5. Handles below
  // kSoundHandleMin give -1. The log line shows the whole handle and not this result.
  AdvResultSet(ctx, handle >= kSoundHandleMin ? static_cast<i32>(handle & 15) : -1);
  QelDebugPrintf(10, 0, "[%d] sound_ch_to_qel_ch type=%d, ch=%d", static_cast<i32>(handle), type, ch);
  return 1;
}

void RegisterMusicCommands() noexcept {
  ADV_COMMAND(bgm_play);
  ADV_COMMAND(bgm_stop);
  ADV_COMMAND(bgm_set_volume);
  ADV_COMMAND(bgm_get_volume);
  ADV_COMMAND(bgm_get_auto_volume);
  ADV_COMMAND(bgm_set_volume_users);
  ADV_COMMAND(bgm_set_auto_volume);
  ADV_COMMAND(bgm_pause);
  ADV_COMMAND(get_bgm_filename);
  ADV_COMMAND(bgm_load);
  ADV_COMMAND(bgm_play2);
  ADV_COMMAND(set_master_volume);
  ADV_COMMAND(get_master_volume);
  ADV_COMMAND(mute_master_volume);
  ADV_COMMAND(bgm_mute);
  ADV_COMMAND(mute_bgm_auto_volume);
  ADV_COMMAND(get_bgm_status);
  ADV_COMMAND(get_bgm_pos);
  ADV_COMMAND(get_bgm_ch);
  ADV_COMMAND(sound_read_reg);
  ADV_COMMAND(sound_ch_to_qel_ch);
}
