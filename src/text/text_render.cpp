#include "text/text_render.h"

// Not built yet.
GlyphRectList g_currentGlyphRects;
GlyphRectList g_earlierGlyphRects;
TextLayoutSettings g_textLayout;

u32 AdvTextRender(u32, const char*, i32*, i32*, i32, i32, i32, i32, const u32[2], TextRevealBuffer*) noexcept {
  return 0;
}
TextLineMeasure AdvTextMeasureLine(const char*, i32 fontSize, i32) noexcept { return {0, fontSize}; }
u32 AdvTextDrawRuby(u32*, const char*, i32, i32, i32, i32, i32) noexcept { return 0; }
i32 AdvTextRubyWidth(const char*, i32) noexcept { return 0; }
bool AdvIsKinsokuChar(u16) noexcept { return false; }
void AdvTextExpand(GameContext&, char* dest, u32 destSize, const char*) noexcept {
  if (destSize != 0) dest[0] = 0;
}
u32 AdvTextWrapToBuffer(char (&dest)[kTextBufferSize], const char*, i32, i32, i32) noexcept {
  dest[0] = 0;
  return 1;
}
