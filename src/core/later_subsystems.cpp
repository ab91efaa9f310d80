/*
 * Counts each snapshot or history request in ctx.pending; no file work happens here.
 */
#include "core/later_subsystems.h"

void AdvSnapshotWrite(GameContext& ctx) noexcept { ++ctx.pending.snapshotWrite; }

void AdvSnapshotRead(GameContext& ctx) noexcept { ++ctx.pending.snapshotRead; }

void AdvHistoryFileSave(GameContext& ctx) noexcept { ++ctx.pending.historyFileSave; }
