// What the layer files share among themselves: the process-wide text lists
// and the asynchronous-load bookkeeping the lifecycle must consult.
#pragma once

#include "core/game_context.h"
#include "graphics/layer_record.h"

// The 128 text lists, one per layer.
LayerTextList* AdvLayerTextTable() noexcept;
// Zeroes the record and binds it to its text list (emptied).
void AdvLayerZero(LayerRecord& record, i32 layer) noexcept;
// The record's layer number from its text list, its slot or the current game
// context; -1 when none tells.
i32 AdvLayerNumberOf(const LayerRecord& record) noexcept;

// Whether an asynchronous load for the record is still running.
bool AdvLayerAsyncRunning(const LayerRecord& record) noexcept;
// Waits (at most 3000 ms, the render lock left meanwhile) for the record's
// running load; the ms waited, 0 at once when none runs.
u32 AdvLayerAsyncWait(const LayerRecord& record) noexcept;
// Makes a running load of the record stale: its sprite is released when it
// arrives and nothing is written to the layer.
void AdvLayerAsyncForget(const LayerRecord& record) noexcept;
