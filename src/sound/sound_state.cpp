#include "sound/sound_state.h"

void AdvSoundFrameUpdate(GameContext& ctx) noexcept { ++ctx.pending.soundFrameUpdate; }

void AdvSoundDebugViewsSet(GameContext&) noexcept {}
