// Fonts and text drawing: one global font state (type, size, effect, text
// and edge colour) that every measure and draw uses, on FreeType.
//
// Text is CP932 (Shift-JIS).  Type 0 is a gothic face, 1 a mincho face, 2 a
// font file the game loaded (QelFontLoad).  Sizes are pixels, clamped to
// 1..512.  Effects: 0 plain, 1 a 1-pixel edge, 2 a drop shadow, 3 a 2-pixel
// edge.  Colours are 0x00RRGGBB (the alpha byte is ignored).  Drawing blends
// glyph coverage over the texels in straight alpha.
#pragma once

#include <string>

#include "platform/qel/qel_types.h"

BOOL QelFontLoad(const char* file) noexcept;
void QelFontUnload() noexcept;
// A picture font for "%n" units: glyph n is cell n of the picture, row-major,
// square cells of side picture width / 16.
BOOL QelExFontLoad(const char* tgaFile) noexcept;
void QelExFontUnload() noexcept;

void QelFontBegin() noexcept;
void QelFontEnd() noexcept;
void QelFontSetType(u32 type) noexcept;
u32 QelFontGetType() noexcept;
void QelFontSetFontSize(u32 size) noexcept;
u32 QelFontGetFontSize() noexcept;
void QelFontSetEffect(u32 effect) noexcept;
u32 QelFontGetEffect() noexcept;
void QelFontSetColor(u32 text, u32 edge) noexcept;
void QelFontGetColor(u32* text, u32* edge) noexcept;

// Width and height of a unit or a whole string in the current state.
void QelFontGetSize(const char* text, i32* w, i32* h) noexcept;
// Draws the unit's bytes at (x, y) = top of the line box into pixels of
// pitch a (pixels) and b rows, clipped.  0 only for a bad surface.
BOOL QelFontDrawText(u32* pixels, const char* unit, i32 x, i32 y, i32 a, i32 b) noexcept;
// After a draw that produced a glyph cell: its rectangle, covering every
// pixel it wrote (effect included) and at least its advance cell.
BOOL QelFontHasDrawTextRect() noexcept;
void QelFontGetDrawTextRect(QelRect* rect) noexcept;
// Pixels the effect widens a glyph by: 0, 1, 1, 2.
i32 QelDrawTextStepX(u32 effect) noexcept;

// A sprite sized to the text in the current font state, the text drawn; 0
// on failure.  opt 0xFFFFFFFF: the default (current colours, no width limit).
u32 QelSpriteCreateText(u32 render, const char* text, i32 z, u32 opt) noexcept;
// Draws text into an existing sprite at (x, y).
BOOL QelSpriteCreateTextEx(u32 sprite, const char* text, i32 x, i32 y, u32 opt) noexcept;

namespace qel {
// Tests: a deterministic "box font" in place of the real faces: every glyph
// is a filled box of its nominal width (a pair or a full-width character
// size x size, a single byte size/2 x size), the edge drawn per effect.
void FontUseBoxFont(bool on) noexcept;
// Faces for types 0 and 1 from font files (real paths) instead of the
// family lookup: headless runs and goldens pin them so frames are the same
// on every machine.  Without pinned files a headless run takes the IPA
// files at their Debian paths and never asks fontconfig; a real-time run
// looks the families up through fontconfig.
void FontSetFaceFiles(const std::string& gothic, const std::string& mincho) noexcept;
// Back to the start state: type 0, size 24, effect 0, white on black, no
// loaded fonts (QelInit / QelUninit, tests).  The box-font switch and the
// pinned face files stay as they are.
void FontReset() noexcept;
// What the platform draws over the frame (the edit control, the text-entry
// dialog): a CP932 line in font type 0 or 1 at its own size and colour,
// plain, into 0xAARRGGBB pixels of pitch a and b rows, clipped; the font
// state the game set is left as it was.  Returns the width; pixels null
// only measures.
i32 FontDrawOverlayText(u32* pixels, i32 a, i32 b, const char* text, i32 x, i32 y, u32 type, u32 size,
                        u32 colour) noexcept;
}  // namespace qel
