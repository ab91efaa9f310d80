// The gesture block of the game context: the routine of each gesture code,
// the last gesture the player made, and a routine waiting to be entered.
// Not saved.
#pragma once

#include "platform/qel/qel_types.h"
#include "platform/win32/gesture_info_record.h"

constexpr u32 kGestureFirstCode = 3;  // zoom
constexpr u32 kGestureLastCode = 7;   // press and tap
constexpr u32 kGestureCodes = kGestureLastCode - kGestureFirstCode + 1;

struct GestureBlock {
  u32 address[kGestureCodes];  // code offsets from base; 0 none
  GESTUREINFO event;           // the last gesture, as the script reads it
  // The latest gesture QEL reported, taken over by the script driver when
  // the script is its own (never under the asynchronous block).
  GESTUREINFO incoming;
  u32 incomingPending;
};
