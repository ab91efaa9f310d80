// Sound effects: 16 channels.  Not built yet.
#pragma once

#include "core/game_context.h"

// Every SE channel: QelSoundRelease, and the channel zeroed.
void AdvSeReleaseAll(GameContext& ctx) noexcept;
