#include "sound/music.h"

// Not built yet.
void AdvBgmRampStep(BgmChannel&) noexcept {}
void AdvBgmAutoVolume(SoundState&, u32) noexcept {}
void AdvBgmReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.bgmReleaseAll; }
bool AdvBgmSave(GameContext&) noexcept { return true; }
bool AdvBgmLoad(GameContext&) noexcept { return true; }
void AdvBgmRestartSuppressSet(u32) noexcept {}
