// The interpreter's own commands: one registration function per file, which binds that
// file's handlers to their catalogue names.  The game calls them at start.
#pragma once

void RegisterInterpreterCommands() noexcept;  // interpreter_commands.cpp
void RegisterWorkProcessCommands() noexcept;  // work_process.cpp
