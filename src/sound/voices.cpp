#include "sound/voices.h"

void AdvVoiceReleaseAll(GameContext& ctx) noexcept { ++ctx.pending.voiceReleaseAll; }

void AdvVoiceProbeInit(GameContext& ctx) noexcept { ++ctx.pending.voiceProbe; }

void AdvVoiceHooksReset(GameContext&) noexcept {}
