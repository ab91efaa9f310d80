// Engine messages as the game context holds them; posting and fetching are
// in engine_messages.h.
#pragma once

#include "platform/qel/qel_types.h"

// Eight numbered slots parts of the engine post into; the script's message
// routine runs the next frame and fetches them.
constexpr u32 kMessageSlots = 8;
struct MessageSlot {
  u32 posted;
  u32 param;
};
struct MessageBlock {
  u32 pending;  // a slot was posted since the routine last ran
  u32 target;   // code offset (from base) of the message routine; 0 none
  MessageSlot slots[kMessageSlots];
};
