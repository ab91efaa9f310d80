// The choice's region of the game context: the items of the open choice,
// its look, its event routines and its key state.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kSelectItems = 16;  // slots; a block holds at most 15 items
constexpr u32 kSelectTextSize = 260;

struct SelectState {
  u32 shown;  // the choice is on screen and takes input
  u32 lock;   // select_lock: every item uses cell 0
  i32 count;  // items shown, 0..15
  i32 cursor;  // item chosen with up and down, -1 none
  u32 picture;  // file argument of the item base picture
  u32 normalColour;
  u32 hoverColour;
  u32 thirdColour;
  u32 keyState;  // previous << 16 | current: 0, item + 1, or (item + 1) | 0x200 decided
  u32 decideRoutine;  // code offsets; 0 none
  u32 hoverRoutine;
  u32 leaveRoutine;
  u32 baseSprites[kSelectItems];
  u32 textSprites[kSelectItems];
  u32 labels[kSelectItems];  // code offsets
  i32 cells[kSelectItems];
  u32 flags[kSelectItems];  // bit 0 shown, bit 1 enabled
  char texts[kSelectItems][kSelectTextSize];
  // end_select with no item to take has said so since the last select.
  u32 emptyLogged;
};
