// The timed reveal of rendered text: the text's alpha is captured with a
// time stamp per pixel and put back as the reveal position advances.  The
// reveal itself comes later; until then nothing is captured, so text shows
// whole at once while the timing that drives it runs as it will.
#pragma once

#include "platform/qel/qel_types.h"

struct TextRevealBuffer {
  u32 captured;  // 1 once a capture filled the buffer; apply does nothing while 0
  u8* alpha;     // saved alpha of each pixel
  u16* stamps;   // time stamp of each pixel
  u32 width;     // pixels per row: the text width rounded up to 4, plus 8
  u32 rows;
  u32 band;      // height of one text line for the line-ordered capture
  u32 baseBand;  // the normal line height
  u32 pixels;    // width x rows
};

// The reveal switches of text_animation_set_mode (process-wide).
struct TextRevealMode {
  u32 type;       // 0
  u32 fade;       // 1
  u32 spaceskip;  // 0
};
extern TextRevealMode g_textRevealMode;

void AdvTextRevealBufferAlloc(u32 width, u32 rows, u32 fontSize, u32 rubySize, TextRevealBuffer& buffer) noexcept;
void AdvTextRevealBufferFree(TextRevealBuffer& buffer) noexcept;
u32 AdvTextRevealCapture(u32 sprite, TextRevealBuffer& buffer) noexcept;
u32 AdvTextRevealApply(u32 sprite, TextRevealBuffer& buffer, u32 position) noexcept;
