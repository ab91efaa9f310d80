// Background music: two channels.  Not built yet.
#pragma once

#include "core/game_context.h"

void AdvBgmReleaseAll(GameContext& ctx) noexcept;
