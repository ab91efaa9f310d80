// Category 14: the history window's commands.
#pragma once

// Binds the handlers to their catalogue names; the game calls it at start.
void RegisterBacklogCommands() noexcept;
