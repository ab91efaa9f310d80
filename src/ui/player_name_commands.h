// Category 18: the player-name entry commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterPlayerNameCommands() noexcept;
