// The routines of in-text links: a message that drew links runs the game's
// enter routine once while it waits, and the leave routine when it advances.
// Both are ordinary subroutine calls from the held script position.
#pragma once

#include "core/game_context.h"

// Called each frame a message waits for a click.
void AdvTipsLinkEnter(GameContext& ctx) noexcept;
// Called when the message is advanced.
void AdvTipsLinkLeave(GameContext& ctx) noexcept;

// The tips_* commands that read and steer the link ring.
void RegisterTipsCommands() noexcept;
