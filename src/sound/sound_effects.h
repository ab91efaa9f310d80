// Sound effects: sixteen channels, loaded then played or loaded and played at
// once, with waits, loops, fades, pan, per-channel volume and frequency, four
// named volumes, and the SE save block.
#pragma once

#include "core/game_context.h"

// Every SE channel: QelSoundRelease, and the channel zeroed.
void AdvSeReleaseAll(GameContext& ctx) noexcept;
// The named-volume rule after an SE load (last matching prefix wins, case
// sensitive), else the channel's own setting.
void AdvSeApplyVolume(SoundState& state, u32 handle, const char* name) noexcept;
// The SeChannelSetting of the channel holding handle.
void AdvSeApplyChannelSettings(SoundState& state, u32 handle) noexcept;
// 1 while an SE wait runs (the calling command must not pop its arguments).
u32 AdvSeWaitPoll(GameContext& ctx) noexcept;
// First channel without a handle, -1 when none.
i32 AdvSeFindFreeChannel(const SoundState& state) noexcept;
// Action kind 9: plays the prepared channel ch and sets its loop and fade bits.
void AdvSeActionPlay(GameContext& ctx, i32 ch, u32 loop, u32 fadeMs) noexcept;

inline constexpr u32 kSeBlockBytes = 1396;
bool AdvSeSave(GameContext& ctx) noexcept;
// Reads it back; looping and loaded channels come back.  False only when the
// block is cut short.
bool AdvSeLoad(GameContext& ctx) noexcept;
