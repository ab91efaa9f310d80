// Voices and background voices.  Not built yet.
#pragma once

#include "core/game_context.h"

void AdvVoiceReleaseAll(GameContext& ctx) noexcept;
// The special voice probe and the eight background-voice slots, at set-up.
void AdvVoiceProbeInit(GameContext& ctx) noexcept;
// Zeroes the voice hooks (a reset).
void AdvVoiceHooksReset(GameContext& ctx) noexcept;
