// The message renderer: walks Shift-JIS text with inline markup and draws it
// glyph by glyph into a sprite through the platform's font, with line wrap,
// the kinsoku rule, ruby, colours, sizes, font types and in-text links; the
// rectangle of every glyph is kept for the timed reveal.  Beside it: the
// expander (player name, variable values) and the plain wrapped copy used for
// save-slot texts.
#pragma once

#include <vector>

#include "core/game_context.h"
#include "text/text_reveal.h"

struct GlyphRect {
  i32 left, top, right, bottom;
};
using GlyphRectList = std::vector<GlyphRect>;
// The glyphs of the last render given a reveal buffer, and those drawn
// earlier into the same message and already shown (text_cat).
extern GlyphRectList g_currentGlyphRects;
extern GlyphRectList g_earlierGlyphRects;

// Process-wide layout settings of the text commands.
struct TextLayoutSettings {
  u32 wrapMode;      // 0: break once the pen reached the width; else before a glyph would cross it
  i32 interval;      // extra pixels between lines
  i32 widthOffset;   // added to the sprite rectangle's width; narrows the kinsoku overhang
  i32 heightOffset;  // added to the sprite rectangle's height
  i32 charSpace;     // extra pixels after every glyph
};
extern TextLayoutSettings g_textLayout;

// Draws text into sprite (0: walk only) from (*x, *y) (0 for null), within
// width x height, and writes the end position back.  colours: the default
// text and edge colour.  The reveal length, 0 when refused (fast-forward),
// stopped, or without a record.
u32 AdvTextRender(u32 sprite, const char* text, i32* x, i32* y, i32 width, i32 height, i32 fontSize, i32 rubySize,
                  const u32 colours[2], TextRevealBuffer* record) noexcept;

struct TextLineMeasure {
  i32 width;
  i32 maxSize;
};
TextLineMeasure AdvTextMeasureLine(const char* text, i32 fontSize, i32 maxWidth) noexcept;
u32 AdvTextDrawRuby(u32* pixels, const char* text, i32 x, i32 y, i32 a, i32 b, i32 rubySize) noexcept;
i32 AdvTextRubyWidth(const char* text, i32 size) noexcept;
bool AdvIsKinsokuChar(u16 code) noexcept;

constexpr u32 kTextBufferSize = 4096;
// The expanded copy: "/n" the player name, "&f[n]" / "&m[n]" / "&t[n]" the
// memory word in full-width digits; tags copied as they are.  Never writes
// more than destSize bytes (NUL included).
void AdvTextExpand(GameContext& ctx, char* dest, u32 destSize, const char* src) noexcept;
// Plain wrapped text (tags dropped, LF at wrap points, "…" where it is cut).
u32 AdvTextWrapToBuffer(char (&dest)[kTextBufferSize], const char* src, i32 maxWidth, i32 maxHeight,
                        i32 fontSize) noexcept;
