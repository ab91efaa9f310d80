// Choices.  Not built yet.
#pragma once

#include "core/game_context.h"

// Closes an open choice and releases its items.
void AdvSelectRelease(GameContext& ctx) noexcept;
