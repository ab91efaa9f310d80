// The main task's region of the game context.
#pragma once

#include "platform/qel/qel_types.h"

// The main task's own words: how far the first frame got, and what the
// runner and the tests observe.
struct FrameDriverState {
  u32 ready;           // AdvGameInit completed: frames may run the game
  u32 initFailed;      // the first frame stopped the game (system data or AdvGameInit)
  u32 systemDataReady; // system.dat was read or built: release writes it back
  u32 frames;          // main-task frames run, the first one included
  u32 lastKeyEx;       // QelInputGetKeyEx of the previous frame: the window key is an edge
};
