// The argument checks the button commands share, how they take a button
// away, and how they place a new one.
//
// The signed check (group 0..15, number 0..127) is for commands that log
// their own "over ID" / "over NO" line and still return 1; the unsigned one
// logs "btn group over error" / "btn count over error" and returns false, so
// the command returns 0 and the interpreter reports it.
#pragma once

#include "core/game_context.h"

inline bool AdvButtonGroupInRange(i32 group) noexcept {
  return group >= 0 && group < static_cast<i32>(kButtonGroups);
}
inline bool AdvButtonNumberInRange(i32 number) noexcept {
  return number >= 0 && number < static_cast<i32>(kButtonsPerGroup);
}

// The unsigned check, with its lines.
bool AdvButtonCheckUnsigned(i32 group, i32 number) noexcept;

// The button (group, number) when it exists (its slot has a GraphicSlot);
// null otherwise, and for numbers outside the ranges.
ButtonSlot* AdvButtonFind(GameContext& ctx, i32 group, i32 number) noexcept;

// Takes the button out of its group's object and frees its slot (the sprite
// goes at the next run); the rest of the ButtonSlot stays.
void AdvButtonDelete(GameContext& ctx, ButtonGroup& group, ButtonSlot& b) noexcept;
// Deletes button n when it exists; a hover on it ends with its mouse-off
// routine.  The slot is zeroed either way.
void AdvButtonRelease(GameContext& ctx, ButtonGroup& group, i32 n) noexcept;
// Before a new button is made in the slot: the old one is deleted, and a
// hover on it is dropped silently (its look does not belong to the new one).
void AdvButtonDropForNew(GameContext& ctx, ButtonGroup& group, ButtonSlot& b) noexcept;

// The slot's base position (truncated and exact) and its local offset (with
// its float copy), as a new button takes them.
void AdvButtonSlotPlace(GraphicSlot& slot, float x, float y, i32 localX, i32 localY) noexcept;
void AdvButtonSlotLocalSet(GraphicSlot& slot, i32 x, i32 y) noexcept;
