// Entry points the interpreter calls into the save subsystem: the snapshot
// and the history files.
#pragma once

#include "core/game_context.h"
#include "graphics/draw_queue.h"
#include "save/snapshot.h"
