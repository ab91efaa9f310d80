// The WaitState record as the game context holds it; the wait commands are
// in waits.h.
#pragma once

#include "platform/qel/qel_types.h"

// A duration that runs until the wait is cleared or skipped.
constexpr u32 kWaitForever = 0xFFFFFFFFu;

// Times in milliseconds of QeltimeGetTime.  Zeroed by the game reset; not saved.
struct WaitState {
  u32 start;         // when the running wait began
  u32 duration;      // its length; 0 none running; kWaitForever until cleared or skipped
  u32 syncDuration;  // the target of a running wait_sync; 0 none
  u32 syncStart;     // the mark of wait_sync_begin
  u32 pushMark;      // the duration saved by the last wait_time_push (0 after a pop)
  u32 pushedStart, pushedDuration;  // the wait parked by wait_time_push
  u32 skippable;     // wait's second argument
  u32 cleared;       // wait_clear broke a running wait; the next wait consumes it
};
