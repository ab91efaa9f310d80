// The sound region of the game context: the game's record of every sound
// channel it uses and the volume model.  Loading, the settings kept in
// "system.dat" and the frame's housekeeping are in sound_state.h.
//
// The records hold the words the save blocks store, in block order; the
// blocks are written and read field by field (little-endian), never as raw
// memory.
#pragma once

#include "platform/qel/qel_types.h"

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
