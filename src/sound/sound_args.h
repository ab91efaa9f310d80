// What the sound commands share in reading their arguments: file names from
// file values, and the script's percent volumes against the stored x100 ones.
#pragma once

#include "core/game_context.h"
#include "sound/sound_state.h"

// A file value with this bit names a string register rather than File.dat.
inline constexpr u32 kSoundStringValueBit = 0x10000000;

// A File.dat record may fill all 32 bytes: one more keeps it terminated.
struct SoundFileName {
  char text[kSoundNameSize + 1];
};
SoundFileName AdvSoundFileNameFetch(GameContext& ctx, u32 value, u32 mark) noexcept;

// Saturated to i32; the platform clamps what it is given.
i32 AdvSoundSaturate(i64 v) noexcept;
// A script volume x 100.
inline i32 AdvSoundTimes100(i32 v) noexcept { return AdvSoundSaturate(i64{v} * 100); }
// A stored x 100 volume as the script's percent.
inline i32 AdvSoundPercent(i32 stored) noexcept { return AdvSoundSaturate(i64{stored} * 100 / 10000); }

// The shared shape of the set, get and mute commands of one SoundVolumes slot:
// each pops its argument (set and mute), applies volume x enable to QEL,
// writes its trace line (trace takes the stored volume, the result or the
// mute argument) and returns 1.
u32 AdvSoundVolumeSetCommand(GameContext& ctx, u32 slot, const char* trace) noexcept;
u32 AdvSoundVolumeGetCommand(GameContext& ctx, u32 slot, const char* trace) noexcept;
u32 AdvSoundMuteCommand(GameContext& ctx, u32 slot, const char* trace) noexcept;
