#include "text/text_reveal.h"

#include "platform/qel/qel_memory.h"

TextRevealMode g_textRevealMode{0, 1, 0};

// Sizes only: with nothing captured the text shows whole.
void AdvTextRevealBufferAlloc(u32 width, u32 rows, u32, u32, TextRevealBuffer& buffer) noexcept {
  AdvTextRevealBufferFree(buffer);
  buffer.width = ((width + 3) & ~3u) + 8;
  buffer.rows = rows;
  buffer.pixels = buffer.width * rows;
  buffer.captured = 0;
}

void AdvTextRevealBufferFree(TextRevealBuffer& buffer) noexcept {
  QelMemoryFree(buffer.alpha);
  QelMemoryFree(buffer.stamps);
  buffer.alpha = nullptr;
  buffer.stamps = nullptr;
  buffer.captured = 0;
}

u32 AdvTextRevealCapture(u32, TextRevealBuffer&) noexcept { return 1; }

u32 AdvTextRevealApply(u32, TextRevealBuffer&, u32) noexcept { return 1; }
