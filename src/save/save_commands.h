// The save commands of category 10: save and load, history files, the
// save screen's data (texts, dates, times, titles, thumbnails drawn into
// layers) and the management of the slot files.
#pragma once

#include "core/game_context.h"

// Bind each file's handlers to their catalogue names; the game calls these
// at start.
void RegisterSaveCommands() noexcept;        // save_commands.cpp: files, saving and loading
void RegisterSaveScreenCommands() noexcept;  // save_screen_commands.cpp: the save screen and thumbnails
