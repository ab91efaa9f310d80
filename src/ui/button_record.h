// The buttons' region of the game context: the button manager with its 16
// groups of 128 buttons, the child-button table, and the system-button
// slots.
#pragma once

#include "platform/qel/qel_sprite_info_record.h"
#include "platform/qel/qel_types.h"

struct GraphicSlot;

constexpr u32 kButtonGroups = 16;
constexpr u32 kButtonsPerGroup = 128;
constexpr u32 kButtonStyleSlots = 6;  // style 1, 3, 2, 4 (NAME), 8/9 (REC), 10 (VOICE2)
constexpr u32 kButtonChildren = kButtonGroups * kButtonsPerGroup;

// One button.  Saved as eight little-endian words in this order, the first
// (the slot pointer) written as 0.
struct ButtonSlot {
  GraphicSlot* slot;  // pool index 144 + group * 128 + number; null: no button
  u32 clickRoutine;   // code offsets; 0 none
  u32 onRoutine;
  u32 offRoutine;
  u32 reserved;  // always 0
  i32 link;      // btn_link
  i32 tips;      // btn_set_tips
  u32 flags;     // bit 0: disabled
};
constexpr u32 kButtonDisabled = 0x1;

struct ButtonGroup {
  u32 initialised;
  u32 slideEnded;
  u32 locked;
  i32 lockTime;   // ms until the lock ends by itself; -1 until btn_unlock
  u32 lockStart;  // 0 for an endless lock
  i32 lastClicked;
  i32 lastOn;
  i32 lastOff;
  u32 object;  // QEL button object
  ButtonSlot* hovered;  // mouse-on ran, mouse-off not yet; null none
  u32 sound1, sound2;   // btn_init's file arguments, kept for the save block
  ButtonSlot buttons[kButtonsPerGroup];
  GraphicSlot* hoveredSlot;
  QelSpriteInfo hoverCopy;  // the hovered button's description at its mouse-on
  i32 styleButtons[kButtonStyleSlots];  // -1 none
  i32 toggleValue;
  u32 soundHandle1, soundHandle2;  // the loaded sounds, 0 none
};

// A child button that follows a parent picture.
struct ButtonChild {
  GraphicSlot* child;  // null: entry unused
  u32 parent;          // ImageNo of the parent
};

struct ButtonManager {
  u32 invalidStart;  // start of the input-invalid time (QeltimeGetTime)
  u32 invalidTime;   // its length in ms; 0 none; 0xFFFFFFFF until cleared
  u32 runSkip;       // btn_run_skip: the frame driver does not run the button tasks
  u32 clickOnRelease;  // a click counts in the frame it is released, not pressed
  ButtonGroup groups[kButtonGroups];
  // Zeroed by the interpreter reset, not by releasing the groups.
  ButtonChild children[kButtonChildren];
};

struct SystemButtonSlot {
  u32 set;
  u32 enabled;
  u32 heldMask;
  u32 routine;  // code offset of the slot's label; 0 none
};
constexpr u32 kSystemButtonSlots = 32;
