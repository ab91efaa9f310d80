#include "sound/sound_effects.h"

// Not built yet.
void AdvSeReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.seReleaseAll; }
void AdvSeApplyVolume(SoundState&, u32, const char*) noexcept {}
void AdvSeApplyChannelSettings(SoundState&, u32) noexcept {}
u32 AdvSeWaitPoll(GameContext&) noexcept { return 0; }
i32 AdvSeFindFreeChannel(const SoundState&) noexcept { return -1; }
void AdvSeActionPlay(GameContext&, i32, u32, u32) noexcept {}
bool AdvSeSave(GameContext&) noexcept { return true; }
bool AdvSeLoad(GameContext&) noexcept { return true; }
