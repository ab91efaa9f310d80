// Inside the font module: FreeType faces for the three font types and the
// rendered-glyph cache.  Not thread-safe: qel_font.cpp calls it under its lock.
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

namespace qel::font {

// One rendered glyph for a (face, size, effect): coverage masks of w x h,
// placed at (pen x + left, line top + top).  `under` is the edge or the
// shadow (empty for the plain effect), drawn below `body`.
struct Glyph {
  i32 left = 0, top = 0;
  i32 w = 0, h = 0;
  i32 advance = 0;      // pixels
  bool mapped = false;  // the face has the character
  std::vector<u8> body, under;
};

// Font type 0/1 faces come from these files when set, else (headless) from
// the default IPA paths, else (real time) from fontconfig.
void SetFaceFiles(const std::string& gothic, const std::string& mincho) noexcept;
// Type 2: a font file's bytes; false (and nothing kept) when FreeType refuses it.
bool LoadFontBytes(std::vector<u8> bytes) noexcept;
void UnloadFont() noexcept;

// Opens the face of the type and sets the size; false when there is none.
bool Prepare(u32 type, u32 size) noexcept;
// The glyph of a Unicode character, or null without a face.  Valid until the
// next call into this module.
const Glyph* GetGlyph(u32 type, u32 size, u32 effect, u32 codepoint) noexcept;
void ClearCache() noexcept;

// A CJK gothic or mincho face through fontconfig: the first IPA family that
// is installed, else what fontconfig gives for the generic family in Japanese.
bool LookUpFamily(bool mincho, std::string& file, int& index) noexcept;

// Effect widths: the edge radius (0, 1, 0, 2) and the shadow offset (0, 0, 1, 0).
constexpr i32 EdgeRadius(u32 effect) noexcept { return effect == 1 ? 1 : effect == 3 ? 2 : 0; }
constexpr bool HasShadow(u32 effect) noexcept { return effect == 2; }

}  // namespace qel::font
