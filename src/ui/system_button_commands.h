// Category 12: the system-button commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterSystemButtonCommands() noexcept;
