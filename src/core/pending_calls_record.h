// How often entry points of the script driver were called, for the tests of
// the frame loop: what there is to observe of a frame that ran no script.
#pragma once

#include "platform/qel/qel_types.h"

struct PendingSubsystemCalls {
  // The script driver's own step: the screen effects' poll.
  u32 effectPoll;
};
