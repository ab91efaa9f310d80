// The commands bound in the game floor: those that reach the start-up's
// archive list, the text window or the save machinery besides the platform.
#pragma once

void RegisterDisplayCommands() noexcept;  // display_commands.cpp: category 9's window, display and cursor
void RegisterInputCommands() noexcept;    // input_commands.cpp: category 9's input
void RegisterDebugCommands() noexcept;    // debug_commands.cpp: category 15 and the formatter's category-18 pair
