// The choice's state outside its commands: showing and hiding the items with
// the message window, the release at a reset, and the choice's save block.
#pragma once

#include "core/game_context.h"
#include "platform/byte_io.h"

// The save block: picture, normal, hover and third colour, hover, leave and
// decide routine, seven little-endian words.
inline constexpr u32 kSelectBlockBytes = 28;

// shown = show.  Hidden, every item's sprites get colour 0; shown, an
// enabled item takes the normal colour on its base and white on its text, a
// disabled one both at half alpha.
void AdvSelectItemsShow(GameContext& ctx, u32 show) noexcept;

// Releases every item sprite the choice still holds and zeroes the state.
void AdvSelectRelease(GameContext& ctx) noexcept;

void AdvSelectSave(const SelectState& s, adv::SpanWriter& out) noexcept;
// Reads the block into a state the reset has zeroed; the caller has checked
// the routines (words 4..6) against the code.
void AdvSelectLoad(SelectState& s, adv::ByteReader& in) noexcept;
