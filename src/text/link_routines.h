// The routines of in-text links that a message wait enters and leaves.
// Inert until the links are built.
#pragma once

#include "core/game_context.h"

// Called each frame a message waits for a click.
void AdvTipsLinkEnter(GameContext& ctx) noexcept;
// Called when the message is advanced.
void AdvTipsLinkLeave(GameContext& ctx) noexcept;
