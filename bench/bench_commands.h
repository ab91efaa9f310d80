// Benchmarks call command handlers directly, without a game running: the
// game's commands are installed first.
#pragma once

#include <string_view>

#include "core/command_table.h"
#include "game/game_install.h"

// The handler of a command by its catalogue name; null when it has none.
inline CommandHandler BenchCommand(std::string_view name) {
  AdvGameInstall();
  return AdvCommandFind(name);
}
