// The button block of the save stream: groups 0..3 (the others are not
// saved), little-endian:
//
//   per group   u32 initialised (0: nothing more for this group)
//               u32 sound 1, sound 2 (btn_init's file arguments)
//               i32 x 6 style buttons
//               128 records, button 0..127:
//                 u32 picture (0: no button, the record ends here)
//                 u32 x 8 the button: 0, click, mouse-on, mouse-off routine,
//                         0, linked button, tips id, flags
//                 368     sprite description (the hover copy for the
//                         hovered button)
//                 148     the graphic slot's saved block
//                 32      the picture's name, only when the picture names a
//                         string register (bit 28)
//
// The hover, the locks and the last-button numbers are not saved: after a
// load no button is hovered, so the button under the mouse gets its mouse-on
// routine again.
#pragma once

#include "core/game_context.h"
#include "platform/byte_io.h"

constexpr u32 kButtonGroupsSaved = 4;

// Appends the block at the save position, piece by piece under the save
// buffer's fit rule.
void AdvButtonSave(GameContext& ctx) noexcept;
// Reads the block at the save position into groups 0..3 and rebuilds their
// buttons; the position ends after the block.  A group sound that does not
// load leaves that sound 0 (logged) and the rest is read; a routine beyond
// the code becomes 0 (logged); a button with placement values no game makes
// is passed over (logged).  0 when the stream ends inside the block.  The
// input-invalid time is cleared.
u32 AdvButtonLoad(GameContext& ctx) noexcept;
// Walks the block without touching the game: false when the stream ends
// inside it or holds what no save can (a group word other than 0 or 1, a
// style button beyond 127, a picture that is neither a file index nor a
// string register, a routine beyond the code, placement values out of range).
bool AdvButtonBlockWalk(const GameContext& ctx, adv::ByteReader& in) noexcept;
