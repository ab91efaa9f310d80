// The script thread's region of the game context.
#pragma once

#include "platform/qel/qel_types.h"

struct ThreadBlock {
  u32 exists;
  u32 enabled;
  u32 depth;   // runs started and not yet returned
  u32 target;  // code offset (from base) where a run starts
  u32 label;
};
