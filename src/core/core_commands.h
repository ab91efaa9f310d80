// The commands that belong to the engine core, bound to their catalogue
// names.  The game calls these at start.
#pragma once

void RegisterInterpreterCommands() noexcept;  // interpreter_commands.cpp: category 18's own
void RegisterThreadCommands() noexcept;       // thread_commands.cpp: category 21
void RegisterMessageCommands() noexcept;      // message_commands.cpp: category 23
void RegisterWindowModeCommands() noexcept;   // window_mode_commands.cpp: category 9's window mode
void RegisterFontCommands() noexcept;         // font_commands.cpp: category 9's fonts
void RegisterMemoryStackCommands() noexcept;  // memory_stack_commands.cpp: category 9's memory stack and return list
void RegisterClockCommands() noexcept;        // clock_commands.cpp: category 9's clock
