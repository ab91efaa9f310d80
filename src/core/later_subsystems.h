// Entry points the interpreter calls into subsystems that are not built yet
// (save buffer and snapshot, save files).  Each does what the
// state that exists so far allows, counts its call in ctx.pending, and is
// filled in by its subsystem under the same name.
#pragma once

#include "core/game_context.h"
#include "graphics/draw_queue.h"

// Appends a snapshot at the save-buffer position.
void AdvSnapshotWrite(GameContext& ctx) noexcept;
// Restores the state from the save buffer, position 0 to size.
void AdvSnapshotRead(GameContext& ctx) noexcept;
// Writes the last snapshot as the next history file.
void AdvHistoryFileSave(GameContext& ctx) noexcept;

