// How often the entry points of subsystems not built yet were called; they
// have no state of their own yet, so this is what there is to observe.  A
// counter goes when its subsystem is built.
#pragma once

#include "platform/qel/qel_types.h"

struct PendingSubsystemCalls {
  // The script driver's own step.
  u32 effectPoll;
  // Release and reset.
  u32 effectReset;
};
