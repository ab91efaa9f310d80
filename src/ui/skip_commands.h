// Category 9, its skip and auto group: skip mode, auto mode and its time,
// skip-unread, and the scene and history skips.
#pragma once

// Binds the handlers to their catalogue names; the game calls this at start.
void RegisterSkipCommands() noexcept;
