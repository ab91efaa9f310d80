// The timed reveal of rendered text: once drawn whole, the text's alpha is
// taken out of its sprite into a buffer with a time stamp per pixel, and put
// back, with a soft edge of 64 units, as the reveal position passes it.
#pragma once

#include "platform/qel/qel_types.h"
#include "text/text_reveal_record.h"

// The reveal switches of text_animation_set_mode (process-wide).
// Line-ordered: type 0, fade on, spaceskip 0; whole glyphs: type not 0;
// glyph sweep: any other combination.  fade also makes the edge soft.
struct TextRevealMode {
  u32 type;       // 0
  u32 fade;       // 1
  u32 spaceskip;  // 0
};
extern TextRevealMode g_textRevealMode;

constexpr u32 kTextRevealEdge = 64;

// Sizes the buffer for width x rows pixels (width rounded up to 4, plus 8)
// and its line band from the font effect and the layout.  When the arrays
// cannot be had the buffer stays without them: nothing is captured and the
// text shows whole.
void AdvTextRevealBufferAlloc(u32 width, u32 rows, u32 fontSize, u32 rubySize, TextRevealBuffer& buffer) noexcept;
void AdvTextRevealBufferFree(TextRevealBuffer& buffer) noexcept;
// Moves the sprite's alpha into the buffer and stamps every pixel.  1 done
// (also when fast-forwarding, which captures nothing), 0 when the sprite
// cannot be locked.
u32 AdvTextRevealCapture(u32 sprite, TextRevealBuffer& buffer) noexcept;
// Puts back the alpha of the pixels the position has reached (0 up to the
// reveal length + 64).  1 done or nothing captured, 0 when the sprite cannot
// be locked.
u32 AdvTextRevealApply(u32 sprite, TextRevealBuffer& buffer, u32 position) noexcept;
