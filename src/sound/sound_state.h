// Sound state: the game's record of every sound channel it uses, the volume
// model, the one routine that loads a sound, the sound settings kept in
// "system.dat", and the frame's sound housekeeping.
//
// The records below hold the words the save blocks store, in block order; the
// blocks are written and read field by field (little-endian), never as raw
// memory.
#pragma once

#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_types.h"

struct GameContext;
struct SystemSoundSettings;

inline constexpr u32 kSoundNameSize = 32;  // every kept name, key and prefix
inline constexpr u32 kSeChannels = 16;
inline constexpr u32 kBgmChannels = 2;
inline constexpr u32 kVoiceSlots = 9;       // 0..7 ordinary, 8 the extra slot
inline constexpr u32 kVoiceOrdinarySlots = 8;
inline constexpr u32 kBgvSlots = 8;
inline constexpr u32 kAutoPanEntries = 16;
inline constexpr u32 kVoiceCallEntries = 8;
inline constexpr u32 kCharacterVolumes = 64;
inline constexpr u32 kSeNamedVolumes = 4;

// A loaded sound's handle is at least this.
inline constexpr u32 kSoundHandleMin = 0x10000000;

// SoundVolumes indexes (memory order).
enum SoundVolumeSlot : u32 {
  kSoundMaster = 0,
  kSoundBgm = 1,
  kSoundVoice = 2,
  kSoundBgv = 3,
  kSoundSe0 = 4,  // SE type 0
  kSoundSe1 = 5,
  kSoundSe2 = 6,
  kSoundVolumeSlots = 7,
};

struct SoundVolumes {
  i32 volume[kSoundVolumeSlots];  // script value x 100
  i32 enable[kSoundVolumeSlots];  // 1 audible, 0 muted
};

// SE type 0..6 -> QelSoundKind.
inline constexpr i32 kSeTypeKind[7] = {5, 4, 6, 1, 2, 3, 4};

// Channel flag bits shared by the records.
inline constexpr u32 kSoundFlagLoop = 0x1;
inline constexpr u32 kSoundFlagPaused = 0x10000000;        // BGM: bgm_pause
inline constexpr u32 kSoundFlagLoadedNotStarted = 0x20000000;
inline constexpr u32 kBgmFlagRamp = 0x40020000;            // both bits set and cleared together

// One BGM channel, 23 words; the save block stores the same words.
struct BgmChannel {
  u32 handle;
  u32 fileValue;   // File.dat entry, or a string value (bit 28); 0 = no track
  u32 flags;
  i32 volume;      // percent
  u32 reserved[4];
  char name[kSoundNameSize];  // kept for a string value
  u32 paramFlag;   // words 16..19: the load-parameter block
  u32 param[3];
  i32 rampDelta;   // percent
  u32 rampDuration;  // ms
  u32 rampStart;     // ms (QeltimeGetTime)
};
inline constexpr u32 kBgmChannelBytes = 92;

// One SE channel, 16 words; the save block stores the same words.
struct SeChannel {
  u32 handle;
  u32 fileValue;
  u32 flags;       // low 16: play flags as last given; bit 29 loaded-not-started
  u32 type;        // 0..6
  u32 reserved[3];
  i32 pan;
  char name[kSoundNameSize];
};
inline constexpr u32 kSeChannelBytes = 64;

struct SeChannelSetting {
  u32 flags;  // 1 volume set, 2 frequency set
  i32 volume;  // 0..100
  i32 frequency;
};
inline constexpr u32 kSeChannelSettingBytes = 12;

// A character voice volume (64 plus a default, kept in "system.dat") or a
// named SE volume (4, saved with the game).
struct VolumeEntry {
  u32 used;
  u32 enable;
  i32 volume;  // 0..100
  char name[kSoundNameSize];
};
inline constexpr u32 kVolumeEntryBytes = 44;

struct VoicePanState {
  i32 target;   // graphic slot, or a step 0..20 with the step flag
  u32 stepFlag;
  i32 pan;      // the pan applied now
  u32 state;    // 2: follows an auto-pan entry; 0: not
};

struct VoiceSlot {
  u32 handle;
  char name[kSoundNameSize];
  VoicePanState pan;
};

// One background-voice slot, 23 words; the save block stores the same words.
struct BgvSlot {
  u32 handle;
  u32 fileValue;
  u32 flags;        // bit 0 loop, bit 2 fade in
  u32 reserved[9];  // words 3..11; 3..10 keep a string value's name (see voices.h)
  u32 enable;       // word 12
  u32 pausedByScript;  // word 13
  u32 keySet;       // word 14
  char key[kSoundNameSize];  // words 15..22
};
inline constexpr u32 kBgvSlotBytes = 92;

struct AutoPanEntry {
  i32 target;
  u32 stepFlag;
  char prefix[kSoundNameSize];
};
inline constexpr u32 kAutoPanEntryBytes = 40;

struct VoiceCallEntry {
  u32 armed;
  u32 startOffset;  // code offsets; 0 = none
  u32 endOffset;
  char prefix[kSoundNameSize];
};

struct SoundState {
  u32 voiceWaitMask;     // bit i: a command waits for voice slot i
  i32 seWaitChannel;     // waited SE channel + 1; 0 = none
  i32 sePendingPan;      // se_set_pan, used by the next play with flag bit 5
  SeChannel se[kSeChannels];
  BgmChannel bgm[kBgmChannels];
  VoiceSlot voice[kVoiceSlots];
  BgvSlot bgv[kBgvSlots];
  AutoPanEntry autoPan[kAutoPanEntries];
  SoundVolumes volumes;
  VoiceCallEntry voiceCall[kVoiceCallEntries];
  i32 bgmAutoOn;
  i32 bgmAutoLevel;
  i32 bgmAutoMuteFactor;
  u32 voiceCut;         // enable_voice_cut
  u32 characterTableOn; // voice_info_enable
  VolumeEntry character[kCharacterVolumes];
  VolumeEntry characterDefault;
  u32 autoPanOn;
  i32 autoPanRange;     // script value x 100
  VolumeEntry seNamed[kSeNamedVolumes];
  SeChannelSetting seSetting[kSeChannels];
  // The special voice pack probe (start-up).
  u32 voicePackPresent;
};

// The sound block of "system.dat" (2,944 bytes at file offset 818) is parsed by
// the system data format into SystemSoundSettings; these move it into and out
// of the state.  Read applies it to QEL: the primary volume, then kinds 3, 1,
// 4, 6, 5, each volume x enable (the background voice is not applied).
// Names read get a NUL at byte 31.
void AdvSoundConfigRead(SoundState& state, const SystemSoundSettings& in) noexcept;
void AdvSoundConfigWrite(const SoundState& state, SystemSoundSettings& out) noexcept;
// The first-run defaults, applied to QEL: the primary volume, then kinds 1,
// 3, 5, 4, 6.
void AdvSoundConfigDefault(SoundState& state) noexcept;

// Loads name + ".ogg", else name + ".wav", as the kind.  While fast-forwarding
// (AdvSkipIs & 0x30) nothing is opened: BGM gets a reserved handle, other
// kinds 0.  When neither loads: "sound load error [%s]" on channel 0, except
// for voices; 0.  A name whose path would not fit 260 bytes counts as missing.
u32 AdvSoundLoad(const char* name, i32 kind, const u32* params) noexcept;

// What QEL receives for volume x enable: 0 when muted (any non-zero enable
// counts as 1), else the volume clamped to 0..10000.
i32 AdvSoundKindVolume(i32 volume, i32 enable) noexcept;
// QelSoundSetVolume (volume x enable) of a SoundVolumes slot, to its kind.
void AdvSoundVolumeApply(const SoundState& state, u32 slot) noexcept;

// The frame's sound housekeeping: releases finished SE, BGM, voice and
// background-voice channels, steps BGM volume ramps, keeps auto-pan and BGM
// ducking; voices wait while a voice load runs on the work process.
void AdvSoundFrameUpdate(GameContext& ctx) noexcept;
// The debug views of the SE channels (id 14, 100) and the BGM channels (id 15, 16).
void AdvSoundDebugViewsSet(GameContext& ctx) noexcept;
// Teardown and script reset: the SE channels released and zeroed, then the
// BGM and the voices (AdvBgmReleaseAll, AdvVoiceReleaseAll); the SE wait and
// the pending pan cleared.  The settings stay.
void AdvSoundReset(GameContext& ctx) noexcept;

// The byte flag of a running text* voice load on the work process.
void AdvVoiceAsyncSet(u32 on) noexcept;
u32 AdvVoiceAsyncIs() noexcept;
