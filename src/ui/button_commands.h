// Category 8: the button commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterButtonCommands() noexcept;
