// The interpreter's own commands of category 18, bound to their catalogue
// names.  The game calls this at start.
#pragma once

void RegisterInterpreterCommands() noexcept;  // interpreter_commands.cpp
