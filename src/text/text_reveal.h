// The timed reveal of rendered text: the text's alpha is captured with a
// time stamp per pixel and put back as the reveal position advances.  The
// reveal itself comes later; until then nothing is captured, so text shows
// whole at once while the timing that drives it runs as it will.
#pragma once

#include "platform/qel/qel_types.h"
#include "text/text_reveal_record.h"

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
