// Sound state and loading.  Not built yet.
#pragma once

#include "core/game_context.h"

// The frame's sound housekeeping: releases finished SE, BGM, voice and
// background-voice channels, steps BGM volume ramps, keeps auto-pan and BGM
// ducking; voices wait while a voice load runs on the work process.
void AdvSoundFrameUpdate(GameContext& ctx) noexcept;
// The debug views of the SE channels (id 14, 100) and the BGM channels (id 15, 16).
void AdvSoundDebugViewsSet(GameContext& ctx) noexcept;
