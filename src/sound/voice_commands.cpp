// The voice and background-voice commands of category 13.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_args.h"
#include "sound/sound_commands.h"
#include "sound/sound_names.h"
#include "sound/voices.h"

namespace {

// Narrower than the stop commands' test: voice_stop and bgv_stop drop their fade when AdvSkipIs
// gives any bit at all, bgv_play drops its fade-in only for these.
constexpr u32 kSkipAnyBits = 0x35;
constexpr u32 kNameValueKeep = 0xFFFFFFFF;  // set_voice_info: keep the old prefix

// Each command here pops its arguments before it checks them, so a return after a range error
// leaves the stack balanced. A new early return belongs after the last Pop.
i32 Pop(GameContext& ctx) noexcept { return AdvStackPop(ctx); }

bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

void RangeError(const char* command, i32 index) noexcept {
  QelDebugPrintf(0, 0, "%s : out of range %d", command, index);
}

// Slots first..last of a "slot or -1" argument, -1 meaning 0..allLast; false
// (after the log) when the slot is outside the table.
struct SlotRange {
  u32 first;
  u32 last;
};
// The range is inclusive, so slot 3 gives {3, 3} and callers loop with <=. count and allLast are
// separate because the voice commands accept slots up to kVoiceSlots - 1 by number, while -1
// covers just the ordinary ones. On false, out is left as it was.
bool RangeOf(const char* command, i32 slot, u32 count, u32 allLast, SlotRange& out) noexcept {
  if (slot == -1) {
    out = {0, allLast};
    return true;
  }
  if (slot < 0 || static_cast<u32>(slot) >= count) {
    RangeError(command, slot);
    return false;
  }
  out = {static_cast<u32>(slot), static_cast<u32>(slot)};
  return true;
}

// Character entry i, -1 the default; null (after the log) outside the table.
VolumeEntry* CharacterEntry(GameContext& ctx, const char* command, i32 i) noexcept {
  // The default entry lives outside the character array, so -1 has to be caught before the range
  // check, which would refuse it.
  if (i == -1) return &ctx.sound.characterDefault;
  if (i < 0 || static_cast<u32>(i) >= kCharacterVolumes) {
    RangeError(command, i);
    return nullptr;
  }
  return &ctx.sound.character[i];
}

// The playing voices take the entry's volume at once.
void CharacterEntryApply(GameContext& ctx, const VolumeEntry& e) noexcept {
  // The entry holds a percentage and QEL takes 0..10000: 80 becomes 8000, 150 becomes 15000 and is
  // cut to 10000, and enable 0 gives 0. The product is made in 64 bits because a script may pass a
  // volume whose hundredfold does not fit an i32.
  const i64 v = e.enable != 0 ? i64{e.volume} * 100 : 0;
  const i32 volume = v < 0 ? 0 : v > 10000 ? 10000 : static_cast<i32>(v);
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
    const u32 h = ctx.sound.voice[i].handle;
    if (h != 0) QelSoundSetVolumeChannel(h, volume);
  }
}

// With every ordinary slot taken this falls back to slot 0, so a -1 request still gets a valid
// slot; voice_play then runs AdvVoiceStopSlots on it before the new voice starts.
i32 FirstFreeVoice(const SoundState& s) noexcept {
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
    if (s.voice[i].handle == 0) return static_cast<i32>(i);
  }
  return 0;
}

// The same fallback as for voices: with all slots taken the answer is 0, and bgv_play releases
// what slot 0 held before it loads the new sound.
i32 FirstFreeBgv(const SoundState& s) noexcept {
  for (u32 i = 0; i < kBgvSlots; ++i) {
    if (s.bgv[i].handle == 0) return static_cast<i32>(i);
  }
  return 0;
}

// Keeps the name of a string value in the reserved words, byte k in byte
// k % 4 of word k / 4, so that a load does not depend on what the register
// holds by then.
void BgvNameKeep(BgvSlot& b, const char* name) noexcept {
  char field[kSoundNameSize];
  AdvSoundNameCopy(field, name);
  for (u32 w = 0; w < 8; ++w) {
    u32 v = 0;
    // The bytes "abcd" become 0x64636261. The cast to u8 keeps a name byte of 0x80 or more from
    // being sign-extended over the other bytes of the word.
    for (u32 k = 0; k < 4; ++k) v |= u32{static_cast<u8>(field[4 * w + k])} << (8 * k);
    b.reserved[w] = v;
  }
}

// Both ends are limited because casting a float outside the i32 range is undefined. The first test
// is written as a negated > so that NaN fails it too and gives the minimum. The maximum rounds up
// to 2147483648 as a float, hence >= in the second. -0.5 gives -1.
i32 FloorToI32(f32 v) noexcept {
  const f32 f = std::floor(v);
  if (!(f > static_cast<f32>(std::numeric_limits<i32>::min()))) return std::numeric_limits<i32>::min();
  if (f >= static_cast<f32>(std::numeric_limits<i32>::max())) return std::numeric_limits<i32>::max();
  return static_cast<i32>(f);
}

}  // namespace

// ------------------------------------------------------------------ voices

static u32 voice_play(GameContext& ctx) {
  // This must stay ahead of the first Pop. When a wait holds the command it is run again, and by
  // then its four values have already left the stack.
  if (AdvVoiceWaitUpdate(ctx) != 0) return 1;
  SoundState& s = ctx.sound;
  i32 slot = Pop(ctx);
  const u32 file = static_cast<u32>(Pop(ctx));
  const u32 flags = static_cast<u32>(Pop(ctx));
  const i32 time = Pop(ctx);
  if (slot == -1) slot = FirstFreeVoice(s);
  // A slot given by number may lie beyond the ordinary ones, up to kVoiceSlots - 1; -1 never picks
  // one of those.
  if (slot < 0 || static_cast<u32>(slot) >= kVoiceSlots) {
    RangeError("voice_play", slot);
    return 1;
  }
  // The slot is stopped before the name is looked at, so a call with an empty name still reaches
  // AdvVoiceStopSlots and then ends with result 0.
  AdvVoiceStopSlots(ctx, slot);
  const SoundFileName name = AdvSoundFileNameFetch(ctx, file, 1);
  if (name.text[0] == '\0') {
    QelDebugPrintf(10, 0, "no name : voice_play  %d, %s, %d, %d", slot, name.text, static_cast<i32>(flags), time);
    AdvResultSet(ctx, 0);
    return 1;
  }
  const u32 skipAware = (flags & kVoiceFlagPlayWhileSkipping) != 0 ? 0 : 1;
  const u32 r = AdvVoicePlay(ctx, static_cast<u32>(slot), name.text, flags, static_cast<u32>(time), skipAware);
  // Any return but 2 is logged as a skip, yet the command carries on: the wait flag is still
  // honoured and the slot is still the result.
  if (r != 2) QelDebugPrintf(10, 0, "skip : voice_play  %d, %s, %d, %d", slot, name.text, static_cast<i32>(flags), time);
  if ((flags & kVoiceFlagWait) != 0) {
    if (FastForwarding(ctx)) {
      // Fast-forwarding drops the wait for all slots, not just this one, so the script runs on
      // without a hold.
      s.voiceWaitMask = 0;
    } else if (s.voiceWaitMask != 0) {
      // Only a voice that joined the wait holds the command: a re-run with
      // nothing to wait for would take four more values off the stack.
      AdvVoiceWaitHold(ctx);
    }
  }
  QelDebugPrintf(10, 0, "voice_play  %d, %s, %d, %d", slot, name.text, static_cast<i32>(flags), time);
  AdvResultSet(ctx, slot);
  return 1;
}

static u32 voice_stop(GameContext& ctx) {
  SoundState& s = ctx.sound;
  const i32 slot = Pop(ctx);
  i32 time = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("voice_stop", slot, kVoiceSlots, kVoiceOrdinarySlots - 1, range)) return 1;
  // A muted voice has no audible fade, so it is stopped at once. The log line below then shows
  // time 0 instead of the script's value.
  if (s.volumes.enable[kSoundVoice] == 0) time = 0;
  const bool fade = time > 0 && AdvSkipIs(ctx) == 0;
  for (u32 i = range.first; i <= range.last; ++i) {
    const u32 h = s.voice[i].handle;
    // A slot that is empty or no longer playing is passed over and keeps its bit in the wait mask.
    if (h == 0 || QelSoundPlayIs(h) == 0) continue;
    if (fade) {
      QelSoundStopFade(h, static_cast<u32>(time));
    } else {
      QelSoundStop(h);
    }
    // A stopped voice must not keep a wait going, even while its fade still runs: stopping slot 2
    // clears bit 0x4. The handle stays in the slot, since releasing finished voices is left to the
    // frame housekeeping.
    s.voiceWaitMask &= ~(1u << i);
  }
  QelDebugPrintf(10, 0, "voice_stop  %d, %d", slot, time);
  return 1;
}

// The volume and mute commands of voices and background voices share their routines; only the
// SoundVolumes slot and the log format differ.
static u32 voice_set_volume(GameContext& ctx) { return AdvSoundVolumeSetCommand(ctx, kSoundVoice, "voice_set_volume %d"); }

static u32 voice_get_volume(GameContext& ctx) { return AdvSoundVolumeGetCommand(ctx, kSoundVoice, "[%d] voice_get_volume"); }

static u32 voice_mute(GameContext& ctx) { return AdvSoundMuteCommand(ctx, kSoundVoice, "voice_mute %d"); }

static u32 voice_wait(GameContext& ctx) {
  // Checked before the Pop for the same reason as in voice_play: a re-run must not take another
  // value off the stack.
  if (AdvVoiceWaitUpdate(ctx) != 0) return 1;
  const i32 slot = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("voice_wait", slot, kVoiceSlots, kVoiceOrdinarySlots - 1, range)) return 1;
  if (!FastForwarding(ctx)) {
    // The bits are added to the mask, so slots already waited for stay in it: slot 3 adds 0x8.
    // Under fast-forward nothing is added and the command ends at once.
    for (u32 i = range.first; i <= range.last; ++i) ctx.sound.voiceWaitMask |= 1u << i;
    AdvVoiceWaitHold(ctx);
    // No button takes input until the wait ends.
    ctx.buttons.invalidStart = QeltimeGetTime();
    ctx.buttons.invalidTime = 0xFFFFFFFF;
  }
  QelDebugPrintf(10, 0, "voice_wait %d", slot);
  return 1;
}

static u32 set_voice_speed(GameContext& ctx) {
  const i32 percent = Pop(ctx);
  // Scripts count in percent with 100 as normal speed, QEL in the difference from it: 120 is
  // passed as 20.0, and a returned 20.0 becomes 120 again. The result is what QelSetVoiceSpeed
  // returned, not the argument.
  AdvResultSet(ctx, FloorToI32(QelSetVoiceSpeed(static_cast<f32>(percent) - 100.0f) + 100.0f));
  return 1;
}

static u32 get_voice_speed(GameContext& ctx) {
  AdvResultSet(ctx, FloorToI32(QelGetVoiceSpeed() + 100.0f));
  return 1;
}

static u32 is_voice_play(GameContext& ctx) {
  AdvResultSet(ctx, AdvIsVoicePlaying(ctx) ? 1 : 0);
  return 1;
}

static u32 is_voice_audible(GameContext& ctx) {
  AdvResultSet(ctx, AdvIsVoiceAudible(ctx) ? 1 : 0);
  return 1;
}

static u32 voice_check_enable(GameContext& ctx) {
  const i32 on = Pop(ctx);
  // Without game task data the flag is not stored, though the command still logs and returns
  // normally.
  if (GameTaskData* t = AdvGameTaskDataGet()) t->voiceCheckLog = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "voice_check_enable  %d", on);
  return 1;
}

// ------------------------------------------------------------------ character volumes

static u32 set_voice_info(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const u32 nameValue = static_cast<u32>(Pop(ctx));
  const i32 volume = Pop(ctx);
  const i32 enable = Pop(ctx);
  VolumeEntry* e = CharacterEntry(ctx, "set_voice_info", i);
  if (e == nullptr) return 1;
  e->volume = volume;
  // Opens the entry to voice_enable and set_voice_ex_volume, which refuse one whose used is 0.
  // Unlike those two, this command has no apply argument and leaves playing voices as they are.
  e->used = 1;
  e->enable = static_cast<u32>(enable);
  // A script passes -1 to change volume and enable alone; as a u32 that is kNameValueKeep.
  if (nameValue != kNameValueKeep) AdvSoundNameCopy(e->name, AdvSoundFileNameFetch(ctx, nameValue, 1).text);
  QelDebugPrintf(10, 0, "set_voice_info  %d, %.*s, %d, %d", i, static_cast<int>(kSoundNameSize), e->name, volume,
                 enable);
  return 1;
}

static u32 voice_enable(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const i32 enable = Pop(ctx);
  const i32 apply = Pop(ctx);
  VolumeEntry* e = CharacterEntry(ctx, "voice_enable", i);
  if (e == nullptr) return 1;
  if (e->used == 0) {
    QelDebugPrintf(0, 0, "voice_enable not init : %d", i);
    return 1;
  }
  e->enable = static_cast<u32>(enable);
  // With apply 0 the new state is only stored, and voices already playing keep their volume.
  if (apply != 0) CharacterEntryApply(ctx, *e);
  QelDebugPrintf(10, 0, "voice_enable  %d, %d, %d", i, enable, apply);
  return 1;
}

static u32 is_voice_enable(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const VolumeEntry* e = CharacterEntry(ctx, "is_voice_enable", i);
  if (e == nullptr) return 1;
  AdvResultSet(ctx, static_cast<i32>(e->enable));
  QelDebugPrintf(10, 0, "[%d] is_voice_enable  %d", static_cast<i32>(e->enable), i);
  return 1;
}

static u32 voice_info_enable(GameContext& ctx) {
  ctx.sound.characterTableOn = static_cast<u32>(Pop(ctx));
  return 1;
}

static u32 get_voice_ex_volume(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const VolumeEntry* e = CharacterEntry(ctx, "get_voice_ex_volume", i);
  if (e == nullptr) return 1;
  AdvResultSet(ctx, e->volume);
  QelDebugPrintf(10, 0, "[%d] get_voice_ex_volume %d", e->volume, i);
  return 1;
}

static u32 set_voice_ex_volume(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const i32 volume = Pop(ctx);
  const i32 apply = Pop(ctx);
  VolumeEntry* e = CharacterEntry(ctx, "set_voice_ex_volume", i);
  if (e == nullptr) return 1;
  if (e->used == 0) {
    QelDebugPrintf(0, 0, "set_voice_ex_volume not init : %d", i);
    return 1;
  }
  // Stored as given, with no limit: 150 reads back as 150 through get_voice_ex_volume, and
  // CharacterEntryApply cuts it to 10000 for QEL. If the entry's enable is 0, applying it sends 0
  // whatever the volume.
  e->volume = volume;
  if (apply != 0) CharacterEntryApply(ctx, *e);
  QelDebugPrintf(10, 0, "set_voice_ex_volume %d, %d, %d", i, volume, apply);
  return 1;
}

// ------------------------------------------------------------------ auto-pan

static u32 voice_autopan_initialize(GameContext& ctx) {
  const i32 range = Pop(ctx);
  ctx.sound.autoPanRange = AdvSoundTimes100(range);
  QelDebugPrintf(10, 0, "voice_autopan_initialize %d", range);
  return 1;
}

static u32 voice_autopan_enable(GameContext& ctx) {
  const i32 on = Pop(ctx);
  ctx.sound.autoPanOn = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "voice_autopan_enable %d", on);
  return 1;
}

static u32 set_voice_autopan(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const i32 target = Pop(ctx);
  const u32 nameValue = static_cast<u32>(Pop(ctx));
  const i32 step = Pop(ctx);
  if (i < 0 || static_cast<u32>(i) >= kAutoPanEntries) {
    RangeError("set_voice_autopan", i);
    return 1;
  }
  AutoPanEntry& e = ctx.sound.autoPan[i];
  const SoundFileName name = AdvSoundFileNameFetch(ctx, nameValue, 0);
  // Both values are needed to clear the entry; a target of -1 with a non-zero step is stored like
  // any other target.
  if (target == -1 && step == 0) {
    std::memset(&e, 0, sizeof e);
  } else {
    e.stepFlag = static_cast<u32>(step);
    // With a step the target is kept as the script gave it. Without one it is an image number,
    // turned into its slot now, when the command runs.
    e.target = step != 0 ? target : AdvImageNoToSlot(static_cast<u32>(target));
    // The prefix field needs room for its NUL, so a length equal to kSoundNameSize is already too
    // long.
    if (std::strlen(name.text) >= kSoundNameSize) {
      QelDebugPrintf(0, 0, "set_voice_autopan : size over[%s]", name.text);
      return 0;
    }
    AdvSoundNameCopy(e.prefix, name.text);
  }
  QelDebugPrintf(10, 0, "set_voice_autopan  %d, %d, %s, %d", i, target, name.text, step);
  return 1;
}

static u32 is_voice_autopan_enable(GameContext& ctx) {
  const i32 on = static_cast<i32>(ctx.sound.autoPanOn);
  AdvResultSet(ctx, on);
  QelDebugPrintf(10, 0, "[%d] is_voice_autopan_enable", on);
  return 1;
}

// ------------------------------------------------------------------ background voices

static u32 bgv_play(GameContext& ctx) {
  SoundState& s = ctx.sound;
  i32 slot = Pop(ctx);
  const u32 file = static_cast<u32>(Pop(ctx));
  const u32 flags = static_cast<u32>(Pop(ctx));
  const i32 time = Pop(ctx);
  if (slot == -1) slot = FirstFreeBgv(s);
  if (slot < 0 || static_cast<u32>(slot) >= kBgvSlots) {
    RangeError("bgv_play", slot);
    return 1;
  }
  BgvSlot& b = s.bgv[slot];
  if (b.handle != 0) {
    QelSoundRelease(b.handle);
    // The whole record goes, including key, keySet, enable and pausedByScript. A slot whose handle
    // is 0 skips this and keeps those fields, so a key set on an empty slot survives the play.
    std::memset(&b, 0, sizeof b);
  }
  b.fileValue = file;
  b.flags = flags;
  // The name is kept only for string values, so the words of an earlier name have to be cleared
  // for the others.
  std::memset(b.reserved, 0, sizeof b.reserved);
  const SoundFileName name = AdvSoundFileNameFetch(ctx, file, 1);
  if ((file & kSoundStringValueBit) != 0) BgvNameKeep(b, name.text);
  // The handle is also 0 while fast-forwarding, when AdvSoundLoad opens nothing for this kind. The
  // file value, flags and kept name are already in the record by then.
  b.handle = name.text[0] != '\0' ? AdvSoundLoad(name.text, kQelSoundBgv, nullptr) : 0;
  if (b.handle == 0) {
    // Nothing to start; the record stays, as a missing file leaves it.
  } else if ((flags & 0x4) != 0 && (AdvSkipIs(ctx) & kSkipAnyBits) == 0) {
    // Flag 0x4 asks for the fade-in. QEL is handed the loop bit alone, since the other flags are
    // for this command's own use.
    QelSoundPlayFade(b.handle, flags & kSoundFlagLoop, static_cast<u32>(time));
  } else {
    QelSoundPlay(b.handle, flags & kSoundFlagLoop);
  }
  QelDebugPrintf(10, 0, "bgv_play %d, %s, %d, %d", slot, name.text, static_cast<i32>(flags), time);
  AdvResultSet(ctx, slot);
  return 1;
}

static u32 bgv_stop(GameContext& ctx) {
  SoundState& s = ctx.sound;
  const i32 slot = Pop(ctx);
  i32 time = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("bgv_stop", slot, kBgvSlots, kBgvSlots - 1, range)) return 1;
  if (s.volumes.enable[kSoundBgv] == 0) time = 0;
  const bool fade = time > 0 && AdvSkipIs(ctx) == 0;
  for (u32 i = range.first; i <= range.last; ++i) {
    BgvSlot& b = s.bgv[i];
    if (b.handle != 0) {
      // This matters only on the fade path, where the record lives on; the other path zeroes all
      // the flags below.
      b.flags &= ~kSoundFlagLoop;
      if (fade) {
        // The housekeeping releases it once the fade has ended.
        b.keySet = 0;
        QelSoundStopFade(b.handle, static_cast<u32>(time));
        // The record must keep its handle until the fade ends, or nothing could release the sound.
        continue;
      }
      QelSoundRelease(b.handle);
    }
    // Reached for empty slots too, which drops a record left by a load that gave no handle. The
    // key, enable and pausedByScript fields are not touched.
    b.handle = 0;
    b.fileValue = 0;
    b.flags = 0;
    std::memset(b.reserved, 0, sizeof b.reserved);
  }
  QelDebugPrintf(10, 0, "bgv_stop  %d, %d", slot, time);
  return 1;
}

static u32 bgv_enable(GameContext& ctx) {
  const i32 slot = Pop(ctx);
  const i32 on = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("bgv_enable", slot, kBgvSlots, kBgvSlots - 1, range)) return 1;
  // Only the field is written; no QEL call is made here, so the command itself does not alter the
  // sound.
  for (u32 i = range.first; i <= range.last; ++i) ctx.sound.bgv[i].enable = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "bgv_enable %d, %d", slot, on);
  return 1;
}

static u32 bgv_pause(GameContext& ctx) {
  const i32 slot = Pop(ctx);
  const u32 pause = static_cast<u32>(Pop(ctx));
  const i32 time = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("bgv_pause", slot, kBgvSlots, kBgvSlots - 1, range)) return 1;
  for (u32 i = range.first; i <= range.last; ++i) {
    BgvSlot& b = ctx.sound.bgv[i];
    // A slot already in the requested state is left alone, so a repeated command does not start
    // the pause or resume over again. pausedByScript records this command only: the pause made in
    // set_bgv_auto_volume does not set it.
    if (b.handle == 0 || b.pausedByScript == pause) continue;
    b.pausedByScript = pause;
    QelSoundPause(b.handle, pause, static_cast<u32>(time));
  }
  QelDebugPrintf(10, 0, "bgv_pause %d, %d, %d", slot, static_cast<i32>(pause), time);
  return 1;
}

static u32 bgv_mute(GameContext& ctx) { return AdvSoundMuteCommand(ctx, kSoundBgv, "bgv_mute %d"); }

static u32 set_bgv_volume(GameContext& ctx) { return AdvSoundVolumeSetCommand(ctx, kSoundBgv, "set_bgv_volume %d"); }

static u32 get_bgv_volume(GameContext& ctx) { return AdvSoundVolumeGetCommand(ctx, kSoundBgv, "[%d] get_bgv_volume"); }

static u32 set_bgv_auto_volume(GameContext& ctx) {
  SoundState& s = ctx.sound;
  const i32 slot = Pop(ctx);
  const u32 keyValue = static_cast<u32>(Pop(ctx));
  // The key belongs to a single slot, so -1 is refused here instead of meaning all of them.
  if (slot < 0 || static_cast<u32>(slot) >= kBgvSlots) {
    QelDebugPrintf(0, 0, "set_bgv_auto_volume error : failed ch %d", slot);
    return 0;
  }
  const SoundFileName key = AdvSoundFileNameFetch(ctx, keyValue, 0);
  if (std::strlen(key.text) > kSoundNameSize - 1) {
    QelDebugPrintf(0, 0, "set_bgv_auto_volume_key : size over[%s]", key.text);
    return 0;
  }
  BgvSlot& b = s.bgv[slot];
  AdvSoundNameCopy(b.key, key.text);
  b.keySet = 1;
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
    const VoiceSlot& v = s.voice[i];
    if (v.handle == 0) continue;
    char name[kSoundNameSize + 1] = {};
    // The copy has one byte more than the name field and starts zeroed, so it ends in a NUL even
    // if the field is full.
    std::memcpy(name, v.name, kSoundNameSize);
    // A matching voice may be playing already when the key is set, so the background voice is
    // paused right away. One match is enough, hence the break.
    if (AdvSoundPrefixIs(b.key, name, true)) {
      QelSoundPause(b.handle, 1, 100);
      break;
    }
  }
  QelDebugPrintf(10, 0, "set_bgv_auto_volume %d, %s", slot, key.text);
  return 1;
}

// ------------------------------------------------------------------ hooks

static u32 voice_call(GameContext& ctx) {
  const i32 i = Pop(ctx);
  const u32 nameValue = static_cast<u32>(Pop(ctx));
  const u32 startLabel = static_cast<u32>(Pop(ctx));
  const u32 endLabel = static_cast<u32>(Pop(ctx));
  if (i < 0 || static_cast<u32>(i) >= kVoiceCallEntries) {
    QelDebugPrintf(16, 0, "over voice_call %d, %s", i, AdvSoundFileNameFetch(ctx, nameValue, 0).text);
    return 1;
  }
  VoiceCallEntry& e = ctx.sound.voiceCall[i];
  AdvSoundNameCopy(e.prefix, AdvSoundFileNameFetch(ctx, nameValue, 1).text);
  // Labels are resolved to script offsets when the command runs, so the entry holds no label
  // numbers, only the log shows them.
  e.startOffset = AdvLabelOffsetGet(ctx.lists, startLabel);
  e.endOffset = AdvLabelOffsetGet(ctx.lists, endLabel);
  e.armed = 0;
  QelDebugPrintf(10, 0, "voice_call %d, %.*s, %d, %d", i, static_cast<int>(kSoundNameSize), e.prefix,
                 static_cast<i32>(startLabel), static_cast<i32>(endLabel));
  return 1;
}

static u32 voice_call_clear(GameContext& ctx) {
  const i32 i = Pop(ctx);
  SlotRange range{};
  if (!RangeOf("voice_call_clear", i, kVoiceCallEntries, kVoiceCallEntries - 1, range)) return 1;
  for (u32 k = range.first; k <= range.last; ++k) {
    VoiceCallEntry& e = ctx.sound.voiceCall[k];
    // The prefix is left in place; only the armed state and the two offsets are cleared.
    e.armed = 0;
    e.startOffset = 0;
    e.endOffset = 0;
  }
  QelDebugPrintf(10, 0, "voice_call_clear");
  return 1;
}

// The commands above are static, so this list is their only way out of the file; a new one needs
// its line here.
void RegisterVoiceCommands() noexcept {
  ADV_COMMAND(voice_play);
  ADV_COMMAND(voice_stop);
  ADV_COMMAND(voice_set_volume);
  ADV_COMMAND(voice_get_volume);
  ADV_COMMAND(set_voice_info);
  ADV_COMMAND(voice_enable);
  ADV_COMMAND(is_voice_enable);
  ADV_COMMAND(voice_info_enable);
  ADV_COMMAND(bgv_play);
  ADV_COMMAND(bgv_stop);
  ADV_COMMAND(bgv_enable);
  ADV_COMMAND(get_voice_ex_volume);
  ADV_COMMAND(set_voice_ex_volume);
  ADV_COMMAND(voice_check_enable);
  ADV_COMMAND(voice_autopan_initialize);
  ADV_COMMAND(voice_autopan_enable);
  ADV_COMMAND(set_voice_autopan);
  ADV_COMMAND(is_voice_autopan_enable);
  ADV_COMMAND(voice_wait);
  ADV_COMMAND(bgv_pause);
  ADV_COMMAND(bgv_mute);
  ADV_COMMAND(set_bgv_volume);
  ADV_COMMAND(get_bgv_volume);
  ADV_COMMAND(set_bgv_auto_volume);
  ADV_COMMAND(voice_mute);
  ADV_COMMAND(voice_call);
  ADV_COMMAND(voice_call_clear);
  ADV_COMMAND(set_voice_speed);
  ADV_COMMAND(get_voice_speed);
  ADV_COMMAND(is_voice_play);
  ADV_COMMAND(is_voice_audible);
}
