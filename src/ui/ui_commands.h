// The interaction commands: one registration function per file, which binds
// that file's handlers to their catalogue names.  The game calls them at
// start.
#pragma once

void RegisterButtonCommands() noexcept;  // button_commands.cpp
