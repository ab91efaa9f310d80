#include "sound/voices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/save_buffer.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sprite.h"
#include "platform/win32/files.h"
#include "sound/music.h"
#include "sound/sound_names.h"
#include "sound/voice_list.h"
#include "sound/voice_worker.h"

namespace {

// Voices of the optional voice pack: a name with this prefix needs the pack's
// probe file.
constexpr char kVoicePackPrefix[] = "VO_VELDRANSKA";
constexpr char kVoicePackProbe[] = "VO_VELDRANSKA0001";
constexpr u32 kVoicePackPrefixLength = sizeof kVoicePackPrefix - 1;

constexpr u32 kSkipAnyBits = 0x35;     // skip mode, skip key and fast-forward
constexpr u32 kWaitCutKeys = 0x800006;  // click, Return, Space
constexpr u32 kWaitCutFadeMs = 1000;
constexpr u32 kBgvReloadFadeMs = 2000;

// Position of the voice_play or voice_wait that holds the script on the wait
// mask; 0 for none.
u32 g_voiceWaitPc = 0;

bool VoiceCheckOn() noexcept {
  const GameTaskData* t = AdvGameTaskDataGet();
  return t != nullptr && t->voiceCheckLog != 0;
}

void VoiceMissingLog(const char* name) noexcept {
  if (VoiceCheckOn()) QelDebugPrintf(0, 0, "voice file read : %s", name);
}

bool VoicePackName(const char* name) noexcept {
  return std::strncmp(name, kVoicePackPrefix, kVoicePackPrefixLength) == 0;
}

void SlotRelease(VoiceSlot& slot) noexcept {
  if (slot.handle != 0) QelSoundRelease(slot.handle);
  std::memset(&slot, 0, sizeof slot);
}

void SlotStart(const VoiceSlot& slot, u32 flags, u32 fade) noexcept {
  if ((flags & kVoiceFlagFade) != 0) {
    QelSoundPlayFade(slot.handle, flags & kVoiceFlagLoop, fade);
  } else {
    QelSoundPlay(slot.handle, flags & kVoiceFlagLoop);
  }
}

// A channel volume of entry volume x 100, computed wide so that a stored
// volume out of 0..100 cannot overflow.
i32 EntryChannelVolume(const VolumeEntry& e) noexcept {
  if (e.enable == 0) return 0;
  const i64 v = i64{e.volume} * 100;
  return v < 0 ? 0 : v > 10000 ? 10000 : static_cast<i32>(v);
}

// The first used character entry whose name starts the voice name, else null.
const VolumeEntry* CharacterEntryFind(const SoundState& state, const char* name) noexcept {
  for (const VolumeEntry& e : state.character) {
    if (e.used != 0 && AdvSoundPrefixIs(e.name, name, true)) return &e;
  }
  return nullptr;
}

// "vo" in either case, then a third character of '0' or above (ASCII only),
// at least four characters in all.
bool CharacterVoiceName(const char* name) noexcept {
  if (strnlen(name, 4) < 4) return false;
  if ((name[0] != 'v' && name[0] != 'V') || (name[1] != 'o' && name[1] != 'O')) return false;
  const auto third = static_cast<unsigned char>(name[2]);
  return third >= '0' && third < 0x80;
}

void AutoPanFor(GameContext& ctx, VoiceSlot& slot, const char* name) noexcept {
  SoundState& s = ctx.sound;
  if (s.autoPanOn == 0) return;
  AdvAutoPanLookup(s, name, slot.pan);
  if (slot.pan.state == 2) AdvVoiceAutoPanApply(ctx, slot.handle, slot.pan);
}

i32 Saturate(f32 v) noexcept {
  if (!(v > static_cast<f32>(std::numeric_limits<i32>::min()))) return std::numeric_limits<i32>::min();
  if (v >= static_cast<f32>(std::numeric_limits<i32>::max())) return std::numeric_limits<i32>::max();
  return static_cast<i32>(v);
}

i32 PanMap(const SoundState& state, f32 x) noexcept {
  const i32 range = state.autoPanRange;
  const i32 width = ScreenWidth;
  const i32 negRange = range == std::numeric_limits<i32>::min() ? std::numeric_limits<i32>::max() : -range;
  if (x < 0) return negRange;
  if (width <= 0) return x > 0 ? range : negRange;
  if (x <= static_cast<f32>(width)) {
    const f32 r = static_cast<f32>(range);
    return Saturate(x / static_cast<f32>(width) * (2.0f * r) - r);
  }
  return range;
}

// The voice hook entry for the text window's voice: the first entry with a
// non-empty prefix that starts the name; -1 for none or an empty name.
i32 VoiceCallFind(const GameContext& ctx) noexcept {
  char name[kSoundNameSize + 1] = {};
  std::memcpy(name, ctx.text.voiceName, std::min<std::size_t>(sizeof ctx.text.voiceName, kSoundNameSize));
  if (name[0] == '\0') return -1;
  for (u32 i = 0; i < kVoiceCallEntries; ++i) {
    const VoiceCallEntry& e = ctx.sound.voiceCall[i];
    if (AdvSoundNameLength(e.prefix) != 0 && AdvSoundPrefixIs(e.prefix, name, true)) return static_cast<i32>(i);
  }
  return -1;
}

// Runs a hook routine as an engine event, nested in whatever called it (a
// command, or the text window's wait step).  The caller's interpreter state
// comes back as it was, so a command that runs a hook goes on as before.
void HookRun(GameContext& ctx, u32 offset) noexcept {
  RunContext& r = ctx.run;
  if (r.code == nullptr || u64{r.base} + offset >= r.size) {
    QelDebugPrintf(0, 0, "voice_call routine out of the script : %u", offset);
    return;
  }
  const u32 running = r.running.load(std::memory_order_relaxed);
  const u32 yield = r.yield.load(std::memory_order_relaxed);
  const u32 command = r.command;
  const u32 curPc = ctx.curPc;
  const u32 endCalled = ctx.endCalled;
  if (AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryEvent) == 0) return;
  r.pc = r.base + offset;
  AdvScriptRun(ctx);
  r.running.store(running, std::memory_order_relaxed);
  r.yield.store(yield, std::memory_order_relaxed);
  r.command = command;
  ctx.curPc = curPc;
  ctx.endCalled |= endCalled;
}

// The name a bgv_play of a string register keeps in reserved words 3..10,
// byte k of the name in byte k % 4 of word k / 4, as the save block stores
// them.
void BgvNameGet(const BgvSlot& slot, char (&out)[kSoundNameSize]) noexcept {
  for (u32 w = 0; w < 8; ++w) {
    const u32 v = slot.reserved[w];
    for (u32 b = 0; b < 4; ++b) out[4 * w + b] = static_cast<char>(v >> (8 * b) & 0xFF);
  }
  AdvSoundNameTerminate(out);
}

// The block's fields, little-endian, at a cursor that stays inside it.
constexpr u32 kAutoPanBlockBytes = kAutoPanEntries * kAutoPanEntryBytes;  // 640
static_assert(kAutoPanBlockBytes + kBgvSlots * kBgvSlotBytes == kBgvBlockBytes);

struct BlockCursor {
  u8* p;
  void put(u32 v) noexcept {
    for (u32 i = 0; i < 4; ++i) *p++ = static_cast<u8>(v >> (8 * i));
  }
  void put(const char (&name)[kSoundNameSize]) noexcept {
    std::memcpy(p, name, kSoundNameSize);
    p += kSoundNameSize;
  }
  u32 get() noexcept {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= u32{*p++} << (8 * i);
    return v;
  }
  void get(char (&name)[kSoundNameSize]) noexcept {
    std::memcpy(name, p, kSoundNameSize);
    p += kSoundNameSize;
    AdvSoundNameTerminate(name);
  }
};

}  // namespace

// ------------------------------------------------------------------ set-up

void AdvVoiceProbeInit(GameContext& ctx) noexcept {
  SoundState& s = ctx.sound;
  s.voicePackPresent = 0;
  for (const char* ext : {".ogg", ".wav"}) {
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", kVoicePackProbe, ext);
    QelFileInfo info{};
    HANDLE file = QelFileCreate(path, &info);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      s.voicePackPresent = 1;
      break;
    }
  }
  for (BgvSlot& b : s.bgv) {
    std::memset(&b, 0, sizeof b);
    b.enable = 1;
  }
}

void AdvVoiceHooksReset(GameContext& ctx) noexcept { std::memset(ctx.sound.voiceCall, 0, sizeof ctx.sound.voiceCall); }

void AdvVoiceReleaseAll(GameContext& ctx) noexcept {
  // A voice job in flight ends first: nothing it read reaches a slot after.
  AdvVoiceLoadCancel();
  SoundState& s = ctx.sound;
  for (BgvSlot& b : s.bgv) {
    if (b.handle != 0) QelSoundRelease(b.handle);
    std::memset(&b, 0, sizeof b);
    b.enable = 1;
  }
  for (VoiceSlot& v : s.voice) SlotRelease(v);
  s.voiceWaitMask = 0;
  g_voiceWaitPc = 0;
  std::memset(s.autoPan, 0, sizeof s.autoPan);
}

// ------------------------------------------------------------------ playing

void AdvVoiceListFilesLoad(VoiceList& list, VoiceFiles& out) noexcept {
  out = VoiceFiles{};
  out.list = 1;
  out.count = list.count;
  for (u32 i = 0; i < list.count; ++i) {
    char* member = list.names[i];
    AdvSoundNameUpper(member, kSoundNameSize);
    AdvSoundNameCopy(out.name[i], member);
    out.handle[i] = member[0] != '\0' ? AdvSoundLoad(member, kQelSoundVoice, nullptr) : 0;
  }
}

bool AdvVoiceFileLoad(const char* name, VoiceFiles& out) noexcept {
  out = VoiceFiles{};
  out.count = 1;
  AdvSoundNameCopy(out.name[0], name);
  out.handle[0] = AdvSoundLoad(name, kQelSoundVoice, nullptr);
  return out.handle[0] != 0;
}

void AdvVoiceFilesRelease(VoiceFiles& files) noexcept {
  for (u32& h : files.handle) {
    if (h != 0) QelSoundRelease(h);
    h = 0;
  }
}

u32 AdvVoiceFilesInstall(GameContext& ctx, u32 slot, VoiceFiles& files, u32 flags) noexcept {
  SoundState& s = ctx.sound;
  u32 start = 0;
  if (files.list != 0) {
    for (u32 i = 0; i < files.count && i < kVoiceOrdinarySlots; ++i) {
      VoiceSlot& v = s.voice[i];
      // Whatever came into the slot meanwhile goes, rather than leak.
      SlotRelease(v);
      v.handle = files.handle[i];
      files.handle[i] = 0;
      if (v.handle != 0) {
        if ((flags & kVoiceFlagNoCharacterVolume) == 0) AdvVoiceApplyCharacterVolume(s, v.handle, files.name[i]);
        if ((flags & kVoiceFlagNoAutoPan) == 0) AutoPanFor(ctx, v, files.name[i]);
      } else {
        VoiceMissingLog(files.name[i]);
      }
      AdvSoundNameCopy(v.name, files.name[i]);
      if ((flags & kVoiceFlagWait) != 0) s.voiceWaitMask |= 1u << i;
    }
    if ((flags & kVoiceFlagNoDucking) == 0) AdvBgmAutoVolume(s, 1);
    for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
      if (s.voice[i].handle != 0) start |= 1u << i;
    }
    return start;
  }
  VoiceSlot& v = s.voice[slot];
  SlotRelease(v);
  v.handle = files.handle[0];
  files.handle[0] = 0;
  AdvSoundNameCopy(v.name, files.name[0]);
  if ((flags & kVoiceFlagNoCharacterVolume) == 0) AdvVoiceApplyCharacterVolume(s, v.handle, v.name);
  if ((flags & kVoiceFlagNoAutoPan) == 0) AutoPanFor(ctx, v, v.name);
  // The extra slot neither ducks the music nor pauses background voices: its
  // end never resumes them.
  if (slot != kVoiceOrdinarySlots) {
    if ((flags & kVoiceFlagNoDucking) == 0) AdvBgmAutoVolume(s, 1);
    AdvBgvPauseByName(s, v.name);
  }
  if ((flags & kVoiceFlagWait) != 0) s.voiceWaitMask |= 1u << slot;
  return 1u << slot;
}

void AdvVoiceSlotsStart(GameContext& ctx, u32 mask, u32 flags, u32 fade) noexcept {
  for (u32 i = 0; i < kVoiceSlots; ++i) {
    if ((mask & 1u << i) != 0 && ctx.sound.voice[i].handle != 0) SlotStart(ctx.sound.voice[i], flags, fade);
  }
}

u32 AdvVoicePlay(GameContext& ctx, u32 slot, const char* name, u32 flags, u32 fade, u32 skipAware) noexcept {
  SoundState& s = ctx.sound;
  s.voiceWaitMask = 0;
  if (name == nullptr || name[0] == '\0') return 0;
  if (slot >= kVoiceSlots) {
    QelDebugPrintf(0, 0, "voice slot error : %u", slot);
    return 0;
  }
  if (skipAware != 0 && (AdvSkipIs(ctx) & kSkipAnyBits) != 0) {
    return VoicePackName(name) && s.voicePackPresent == 0 ? 0 : 1;
  }

  VoiceFiles files;
  VoiceList list;
  if (AdvVoiceListLoad(name, list)) {
    AdvVoiceCallEnd(ctx);
    for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) SlotRelease(s.voice[i]);
    AdvBgvPauseByName(s, nullptr);
    AdvVoiceListFilesLoad(list, files);
  } else {
    // A caller that left a voice in the slot would otherwise lose its handle
    // while it plays on.
    SlotRelease(s.voice[slot]);
    if (!AdvVoiceFileLoad(name, files)) {
      VoiceMissingLog(name);
      return 0;
    }
  }
  AdvVoiceSlotsStart(ctx, AdvVoiceFilesInstall(ctx, slot, files, flags), flags, fade);
  return 2;
}

void AdvVoiceStopSlots(GameContext& ctx, i32 slot) noexcept {
  SoundState& s = ctx.sound;
  if (slot < -1 || slot >= static_cast<i32>(kVoiceSlots)) return;
  AdvVoiceCallEnd(ctx);
  if (slot == -1) {
    for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
      if (s.voice[i].handle != 0) SlotRelease(s.voice[i]);
    }
  } else if (s.voice[slot].handle != 0) {
    SlotRelease(s.voice[slot]);
  }
  if (slot != static_cast<i32>(kVoiceOrdinarySlots)) AdvBgvPauseByName(s, nullptr);
}

void AdvVoiceSlotsRelease(GameContext& ctx) noexcept {
  SoundState& s = ctx.sound;
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) SlotRelease(s.voice[i]);
  AdvBgvPauseByName(s, nullptr);
}

void AdvVoiceCutRelease(GameContext& ctx) noexcept {
  if (ctx.sound.voiceCut == 0) return;
  AdvVoiceCallEnd(ctx);
  AdvVoiceSlotsRelease(ctx);
}

u32 AdvVoiceCutIs() noexcept {
  const GameContext* ctx = AdvGameContextGet();
  return ctx != nullptr ? ctx->sound.voiceCut : 0;
}

void AdvVoiceCutSet(u32 on) noexcept {
  if (GameContext* ctx = AdvGameContextGet()) ctx->sound.voiceCut = on;
}

void AdvVoiceWaitHold(GameContext& ctx) noexcept {
  if (AdvPcBack(ctx) != 0) g_voiceWaitPc = ctx.run.pc;
  ctx.run.yield.store(1, std::memory_order_relaxed);
}

u32 AdvVoiceWaitUpdate(GameContext& ctx) noexcept {
  SoundState& s = ctx.sound;
  u32 mask = s.voiceWaitMask;
  if (mask == 0) {
    // The command that moved back already took its arguments: when a button
    // routine's voice_stop or another voice emptied the mask, its re-run
    // ends the wait instead of taking more values off the stack.
    const bool rerun = g_voiceWaitPc != 0 && g_voiceWaitPc == ctx.curPc;
    g_voiceWaitPc = 0;
    if (!rerun) return 0;
    ctx.buttons.invalidTime = 0;
    ctx.run.yield.store(1, std::memory_order_relaxed);
    return 1;
  }
  const u32 bits = AdvSkipIs(ctx);
  const u32 keys = ctx.buttons.clickOnRelease != 0 ? QelInputGetKeyPull() : QelInputGetKeyPush();
  const bool cut = bits != 0 || (keys & kWaitCutKeys) != 0;
  for (u32 i = 0; i < kVoiceSlots; ++i) {
    const u32 bit = 1u << i;
    if ((mask & bit) == 0) continue;
    VoiceSlot& v = s.voice[i];
    if (QelSoundPlayIs(v.handle) != 0) {
      if (cut) {
        mask &= ~bit;
        QelSoundStopFade(v.handle, kWaitCutFadeMs);
      }
      continue;
    }
    mask &= ~bit;
    const bool had = v.handle != 0;
    SlotRelease(v);
    // The housekeeping never sees this voice end, so the background voices
    // it paused are resumed here, as the housekeeping would.
    if (had && i < kVoiceOrdinarySlots) AdvBgvPauseByName(s, nullptr);
  }
  s.voiceWaitMask = mask;
  if (mask == 0) {
    g_voiceWaitPc = 0;
    ctx.buttons.invalidTime = 0;
    ctx.run.yield.store(1, std::memory_order_relaxed);
  } else {
    AdvVoiceWaitHold(ctx);
  }
  return 1;
}

// ------------------------------------------------------------------ volume and pan

void AdvVoiceApplyCharacterVolume(SoundState& state, u32 handle, const char* name) noexcept {
  if (state.characterTableOn == 0 || name == nullptr || !CharacterVoiceName(name)) {
    QelSoundSetVolumeChannel(handle, 10000);
    return;
  }
  const VolumeEntry* e = CharacterEntryFind(state, name);
  QelSoundSetVolumeChannel(handle, EntryChannelVolume(e != nullptr ? *e : state.characterDefault));
}

bool AdvVoiceCharacterPlays(const GameContext& ctx, const char* name) noexcept {
  const SoundState& s = ctx.sound;
  // Without the table every voice plays; a fresh system.dat has it off and
  // every entry unused.
  if (s.characterTableOn == 0 || name == nullptr) return true;
  const VolumeEntry* e = CharacterEntryFind(s, name);
  if (e == nullptr) {
    e = &s.characterDefault;
    if (e->used == 0) return false;
  }
  return e->enable != 0 && e->volume > 0;
}

void AdvAutoPanLookup(const SoundState& state, const char* name, VoicePanState& pan) noexcept {
  pan = VoicePanState{};
  if (name == nullptr) return;
  for (const AutoPanEntry& e : state.autoPan) {
    if (AdvSoundNameLength(e.prefix) != 0 && AdvSoundPrefixIs(e.prefix, name, true)) {
      pan = VoicePanState{e.target, e.stepFlag, 0, 2};
      return;
    }
  }
}

i32 AdvPanFromX(const SoundState& state, f32 x) noexcept { return PanMap(state, x); }

i32 AdvPanFromStep(const SoundState& state, i32 step) noexcept {
  const i32 width = ScreenWidth;
  const i32 unit = width / 20;
  i64 x;
  if (step < 0) {
    x = -i64{unit};
  } else if (step >= 21) {
    x = i64{unit} + width;
  } else {
    x = i64{unit} * step;
  }
  return PanMap(state, static_cast<f32>(x));
}

void AdvVoiceAutoPanApply(GameContext& ctx, u32 handle, VoicePanState& pan) noexcept {
  const SoundState& s = ctx.sound;
  i32 value;
  if (pan.stepFlag != 0) {
    value = AdvPanFromStep(s, pan.target);
  } else {
    // A target from a save or a script may name no slot of the pool.
    if (pan.target < 0 || static_cast<u32>(pan.target) >= kGraphicSlotCount) return;
    const GraphicSlot* slot = AdvGraphicSlotFromIndex(pan.target);
    if (slot == nullptr || slot->index == 0 || slot->sprite == 0) return;
    QelSpriteInfo info{};
    QelSpriteGetInfo(slot->sprite, &info);
    const f32 x = static_cast<f32>(info.shownW / 2) + std::trunc(info.x);
    value = AdvPanFromX(s, x);
  }
  if (value != pan.pan) {
    pan.pan = value;
    QelSoundSetPanChannel(handle, value);
  }
}

// ------------------------------------------------------------------ background voices

void AdvBgvPauseByName(SoundState& state, const char* name) noexcept {
  for (BgvSlot& b : state.bgv) {
    if (b.handle == 0 || b.keySet == 0 || b.pausedByScript != 0) continue;
    if (name != nullptr) {
      if (AdvSoundPrefixIs(b.key, name, true)) QelSoundPause(b.handle, 1, 100);
    } else {
      QelSoundPause(b.handle, 0, 1000);
    }
  }
}

// ------------------------------------------------------------------ hooks

void AdvVoiceCallStart(GameContext& ctx) noexcept {
  const i32 i = VoiceCallFind(ctx);
  if (i < 0) return;
  VoiceCallEntry& e = ctx.sound.voiceCall[i];
  e.armed = 0;
  if (e.startOffset == 0) return;
  e.armed = 1;
  HookRun(ctx, e.startOffset);
}

void AdvVoiceCallEnd(GameContext& ctx) noexcept {
  if (AdvVoiceSlotsPlayIs(ctx)) return;
  const i32 i = VoiceCallFind(ctx);
  if (i < 0) return;
  VoiceCallEntry& e = ctx.sound.voiceCall[i];
  if (e.armed == 0) return;
  e.armed = 0;
  if (e.endOffset != 0) HookRun(ctx, e.endOffset);
}

// ------------------------------------------------------------------ queries

bool AdvVoiceSlotsPlayIs(const GameContext& ctx) noexcept {
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
    const u32 h = ctx.sound.voice[i].handle;
    if (h != 0 && QelSoundPlayIs(h) != 0) return true;
  }
  return false;
}

bool AdvIsVoicePlaying(const GameContext& ctx) noexcept { return AdvVoiceSlotsPlayIs(ctx); }

bool AdvIsVoiceAudible(const GameContext& ctx) noexcept {
  const SoundVolumes& v = ctx.sound.volumes;
  auto audible = [&](u32 slot) { return v.enable[slot] != 0 && v.volume[slot] >= 1; };
  if (!audible(kSoundMaster) || !audible(kSoundVoice)) return false;
  for (u32 i = 0; i < kVoiceOrdinarySlots; ++i) {
    const u32 h = ctx.sound.voice[i].handle;
    if (h != 0 && QelSoundGetVolumeChannel(h) > 0) return true;
  }
  return false;
}

bool AdvVoiceSpecialMissing(const GameContext& ctx, const char* name) noexcept {
  return name != nullptr && ctx.sound.voicePackPresent == 0 && VoicePackName(name);
}

// ------------------------------------------------------------------ save block

bool AdvBgvSave(GameContext& ctx) noexcept {
  const SoundState& s = ctx.sound;
  u8 block[kBgvBlockBytes];
  BlockCursor c{block};
  for (const AutoPanEntry& e : s.autoPan) {
    c.put(static_cast<u32>(e.target));
    c.put(e.stepFlag);
    c.put(e.prefix);
  }
  for (const BgvSlot& b : s.bgv) {
    c.put(b.handle);
    c.put(b.fileValue);
    c.put(b.flags);
    for (u32 r : b.reserved) c.put(r);
    c.put(b.enable);
    c.put(b.pausedByScript);
    c.put(b.keySet);
    c.put(b.key);
  }
  return AdvSaveBufferWrite(ctx.save, block, sizeof block);
}

bool AdvBgvLoad(GameContext& ctx) noexcept {
  u8 block[kBgvBlockBytes];
  if (!AdvSaveBufferRead(ctx.save, block, sizeof block)) return false;
  SoundState& s = ctx.sound;
  BlockCursor c{block};
  for (AutoPanEntry& e : s.autoPan) {
    e.target = static_cast<i32>(c.get());
    e.stepFlag = c.get();
    c.get(e.prefix);
  }
  for (BgvSlot& b : s.bgv) {
    // A voice still playing would be lost under the record read over it.
    if (b.handle != 0) QelSoundRelease(b.handle);
    c.get();  // the saved run's handle means nothing now
    b.handle = 0;
    b.fileValue = c.get();
    b.flags = c.get();
    for (u32& w : b.reserved) w = c.get();
    b.enable = c.get();
    b.pausedByScript = c.get();
    b.keySet = c.get();
    c.get(b.key);
  }
  for (BgvSlot& b : s.bgv) {
    if (b.fileValue == 0 || (b.flags & kSoundFlagLoop) == 0) continue;
    char name[kSoundNameSize] = {};
    BgvNameGet(b, name);
    if (name[0] == '\0') {
      u8 record[kSoundNameSize + 1] = {};
      AdvFileArgFetch(ctx, record, b.fileValue, 1);
      AdvSoundNameCopy(name, reinterpret_cast<const char*>(record));
    }
    if (name[0] == '\0') continue;
    b.handle = AdvSoundLoad(name, kQelSoundBgv, nullptr);
    if (b.handle == 0) {
      VoiceMissingLog(name);
      continue;
    }
    QelSoundPlayFade(b.handle, 1, kBgvReloadFadeMs);
    // Paused by the script when saved: it must come back paused, or a later
    // bgv_pause of the slot would see nothing to change.
    if (b.pausedByScript != 0) QelSoundPause(b.handle, 1, 0);
  }
  return true;
}
