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

// Category 5.
u32 se_load(GameContext& ctx);
u32 se_play(GameContext& ctx);
u32 se_play_ex(GameContext& ctx);
u32 se_stop(GameContext& ctx);
u32 se_set_volume(GameContext& ctx);
u32 se_get_volume(GameContext& ctx);
u32 se_unload(GameContext& ctx);
u32 se_wait(GameContext& ctx);
u32 set_se_info(GameContext& ctx);
u32 get_se_ex_volume(GameContext& ctx);
u32 set_se_ex_volume(GameContext& ctx);
u32 se_enable(GameContext& ctx);
u32 is_se_enable(GameContext& ctx);
u32 se_set_pan(GameContext& ctx);
u32 se_mute(GameContext& ctx);
u32 se_set_freq(GameContext& ctx);
u32 se_get_ch_freq(GameContext& ctx);
u32 se_play_ch_ex(GameContext& ctx);
u32 se_set_ch_volume(GameContext& ctx);
