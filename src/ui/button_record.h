// The buttons' region of the game context: the button manager's words and
// the system-button slots.
#pragma once

#include "platform/qel/qel_types.h"

struct ButtonManager {
  u32 invalidStart;  // start of the input-invalid time (QeltimeGetTime)
  u32 invalidTime;   // its length in ms; 0 none
  u32 runSkip;       // btn_run_skip: the frame driver does not run the button tasks
  u32 clickOnRelease;  // a click counts in the frame it is released, not pressed
};

struct SystemButtonSlot {
  u32 set;
  u32 enabled;
  u32 heldMask;
  u32 routine;  // code offset of the slot's label; 0 none
};
constexpr u32 kSystemButtonSlots = 32;
