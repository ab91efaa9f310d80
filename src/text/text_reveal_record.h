// The text window's reveal buffer as the window record holds it; capture
// and apply are in text_reveal.h.
#pragma once

#include "platform/qel/qel_types.h"

struct TextRevealBuffer {
  u32 captured;  // 1 once a capture filled the buffer; apply does nothing while 0
  u8* alpha;     // saved alpha of each pixel
  u32* stamps;   // time stamp of each pixel; 32 bits, as line-ordered stamps pass 65,535
  u32 width;     // pixels per row: the text width rounded up to 4, plus 8
  u32 rows;
  u32 band;      // height of one text line for the line-ordered capture
  u32 baseBand;  // the normal line height
  u32 pixels;    // width x rows
};
