// Files the script opens with the file commands, kept in the open-file list.
#pragma once

#include "core/game_context.h"

// Frees every open file's buffer and entry and releases the list.
void AdvOpenFileListRelease(GameContext& ctx) noexcept;
