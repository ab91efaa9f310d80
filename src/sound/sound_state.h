// Sound state: the volume model over the game's sound records
// (sound_record.h), the one routine that loads a sound, the sound settings
// kept in "system.dat", and the frame's sound housekeeping.
#pragma once

#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_types.h"
#include "sound/sound_record.h"

struct GameContext;
struct SystemSoundSettings;

// A loaded sound's handle is at least this.
inline constexpr u32 kSoundHandleMin = 0x10000000;

// SE type 0..6 -> QelSoundKind.
inline constexpr i32 kSeTypeKind[7] = {5, 4, 6, 1, 2, 3, 4};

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
