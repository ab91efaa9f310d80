// The argument checks the button commands share, how they take a button
// away, and how they place a new one.
//
// The signed check (group 0..15, number 0..127) is for commands that log
// their own "over ID" / "over NO" line and still return 1; the unsigned one
// logs "btn group over error" / "btn count over error" and returns false, so
// the command returns 0 and the interpreter reports it.
#pragma once

#include "core/game_context.h"
#include "core/script_args.h"
#include "graphics/pictures.h"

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
// The picture of a new button (group, number) entered into the group's
// object: `file` gives way to its graphic.dat record's picture when it has
// one (the record is written to `record`), loaded at the button's priority
// into a new graphic slot.  Null, with nothing left behind, when no slot is
// free or the picture does not load.
GraphicSlot* AdvButtonPictureEnter(GameContext& ctx, u32 group, i32 number, AdvFileName& file, u32 reaction,
                                   GraphicDatRecord& record) noexcept;
// Before a new button is made in the slot: the old one is deleted, and a
// hover on it is dropped silently (its look does not belong to the new one).
void AdvButtonDropForNew(GameContext& ctx, ButtonGroup& group, ButtonSlot& b) noexcept;

// The slot's base position (truncated and exact) and its local offset (with
// its float copy), as a new button takes them.
void AdvButtonSlotPlace(GraphicSlot& slot, float x, float y, i32 localX, i32 localY) noexcept;
void AdvButtonSlotLocalSet(GraphicSlot& slot, i32 x, i32 y) noexcept;
