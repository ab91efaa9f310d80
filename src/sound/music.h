// Background music: two channels with fades, cross-fades, volume ramps, BGM
// ducking while voices play, the master volume, and the BGM save block.
#pragma once

#include "core/game_context.h"

// One step of a channel's volume ramp (housekeeping and bgm_set_volume_users).
void AdvBgmRampStep(BgmChannel& channel) noexcept;
// BGM ducking while a voice plays (on 1) and its end (on 0); nothing unless
// the auto volume is on.
void AdvBgmAutoVolume(SoundState& state, u32 on) noexcept;
// Both channels released and zeroed, the BGM kind volume put back.
void AdvBgmReleaseAll(GameContext& ctx) noexcept;

inline constexpr u32 kBgmBlockBytes = 2 * 92;
// The 184-byte block at ctx.save.position.  False when the buffer is full.
bool AdvBgmSave(GameContext& ctx) noexcept;
// Reads it back and restarts the music (unless `history_load` runs, see
// AdvBgmRestartSuppressSet).  False only when the block is cut short.
bool AdvBgmLoad(GameContext& ctx) noexcept;
// Set by history_load around its read: the channels load but do not start.
void AdvBgmRestartSuppressSet(u32 on) noexcept;
