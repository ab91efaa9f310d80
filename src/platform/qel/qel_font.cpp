// The font state, the walk over CP932 units, measuring, and drawing glyph
// masks into straight-alpha pixels.  Faces and the glyph cache are in
// qel_font_face.cpp; the box font is built here, from the nominal widths.
#include "platform/qel/qel_font.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font_face.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/codepage.h"

namespace qel {
namespace {

using font::Glyph;

// Measures CP932 text and draws it into straight-alpha pixels, using one shared font state guarded
// by a mutex. Both jobs go through Walk: NextUnit cuts the string into units, Advance gives each
// its width, and, when there is a surface, a picture cell, a box mask or a cached face glyph is
// blended in by BlendTexel. The setters change only the state, so they must run before the measure
// or draw they are meant for. The mutex also covers the calls made here into the face and cache
// code. It is not recursive, so the sprite functions call the locking functions without holding
// it.
constexpr u32 kStartSize = 24;
constexpr u32 kMaxSize = 512;
constexpr i32 kMaxSpriteSide = 16384;

// Holds the cells drawn for "%n" units. A cell count of 0 means no picture font, and then NextUnit
// treats '%' as an ordinary byte.
struct PictureFont {
  Image image;
  i32 cell = 0;   // side of a square cell
  u32 cells = 0;  // 16 per row
};

// Helpers that take an FontState& expect the caller to hold m already; locking again inside them
// would deadlock.
struct FontState {
  std::mutex m;
  u32 type = 0;
  u32 size = kStartSize;
  u32 effect = 0;
  u32 text = 0xFFFFFF;
  u32 edge = 0x000000;
  // Switches widths and shapes to BoxGlyph. ResetState leaves it alone.
  bool box = false;
  PictureFont picture;
  bool hasRect = false;
  QelRect rect{0, 0, 0, 0};
  // Holds 0x10000 entries once filled; 0xFFFFFFFF marks a pair not looked up yet and 0 a pair
  // without a character.
  std::vector<u32> unicode;  // CP932 pair -> code point, filled on first use
  Glyph boxGlyph;            // scratch for the box font
};

FontState& S() {
  static FontState s;
  return s;
}

i32 StepX(u32 effect) noexcept {
  switch (effect) {
    case 1: return 1;
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

// ---- units ----------------------------------------------------------------

enum class UnitKind { Byte, Pair, Picture };

struct Unit {
  UnitKind kind;
  u32 code;  // the byte, lead << 8 | trail, or the picture glyph number
};

// NUL lies below this range, so a lead byte at the end of a string cannot swallow the terminator.
bool IsTrail(unsigned char c) noexcept { return c >= 0x40 && c <= 0xFC; }
bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// Next unit of a NUL-terminated string; p moves past it.  Never reads beyond
// the terminating NUL.
Unit NextUnit(const unsigned char*& p, bool pictureFont) noexcept {
  const unsigned char c = p[0];
  // An escaped byte loses any special meaning: "\%5" gives the units '%' and '5' even with a
  // picture font. A backslash just before the NUL falls through and is an ordinary byte. A pair
  // whose trail byte is 0x5C is not mistaken for an escape, because both its bytes are consumed
  // together below.
  if (c == '\\' && p[1] != 0) {
    p += 2;
    return {UnitKind::Byte, p[-1]};
  }
  if (c == '%' && pictureFont && IsDigit(p[1])) {
    u32 n = 0;
    ++p;
    while (IsDigit(*p)) {
      // The cap keeps the next step within 32 bits: 0x0FFFFFFF * 10 + 9 is still below 2^32. All
      // digits are consumed, so an oversized number becomes one unit that DrawPicture rejects.
      n = std::min<u32>(n * 10 + (*p - '0'), 0x0FFFFFFF);
      ++p;
    }
    return {UnitKind::Picture, n};
  }
  if (win32::IsCp932Lead(c) && IsTrail(p[1])) {
    p += 2;
    return {UnitKind::Pair, static_cast<u32>(c) << 8 | p[-1]};
  }
  ++p;
  return {UnitKind::Byte, c};
}

// Decodes the first UTF-8 character of s (already well-formed).
u32 FirstCodePoint(const std::string& s) noexcept {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<u32>(static_cast<unsigned char>(s[i])); };
  const u32 c = b(0);
  if (c < 0x80) return c;
  // Each length test keeps a short string from being read past its end; it ends in 0 instead. For
  // three bytes, E3 81 82 gives 0x3000 | 0x40 | 0x02 = 0x3042.
  if (c < 0xE0 && s.size() >= 2) return (c & 0x1F) << 6 | (b(1) & 0x3F);
  if (c < 0xF0 && s.size() >= 3) return (c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  if (s.size() >= 4) return (c & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  return 0;
}

// 0 when CP932 has no character for the unit.
u32 ToUnicode(FontState& s, const Unit& u) noexcept {
  if (u.kind == UnitKind::Byte) {
    if (u.code < 0x80) return u.code;
    // Single-byte katakana lie in the same order as the Unicode half-width block: 0xB1 becomes
    // 0xFF61 + 0x10 = 0xFF71.
    if (u.code >= 0xA1 && u.code <= 0xDF) return 0xFF61 + (u.code - 0xA1);
    return 0;
  }
  try {
    // The table is allocated at the first pair, so plain ASCII text never needs it. If the
    // allocation throws, the unit counts as having no character and a later call tries again.
    if (s.unicode.empty()) s.unicode.assign(0x10000, 0xFFFFFFFF);
    u32& slot = s.unicode[u.code & 0xFFFF];
    if (slot == 0xFFFFFFFF) {
      const char bytes[2] = {static_cast<char>(u.code >> 8), static_cast<char>(u.code & 0xFF)};
      std::string utf8;
      // A failed conversion is stored as 0, so the same bad pair is not converted again.
      slot = win32::Cp932ToUtf8(std::string_view(bytes, 2), utf8) ? FirstCodePoint(utf8) : 0;
    }
    return slot;
  } catch (...) {
    return 0;
  }
}

// ---- glyphs ---------------------------------------------------------------

// The box font: the cell (w + step) x size holds the whole glyph.  Edges
// ring a body inset by the radius; the shadow is the body moved by (1, 1).
const Glyph& BoxGlyph(FontState& s, i32 w) {
  // The result lives in the state's scratch glyph and is overwritten by the next call, so it must
  // be used at once and under the lock.
  Glyph& g = s.boxGlyph;
  const i32 size = static_cast<i32>(s.size);
  const i32 step = StepX(s.effect);
  g.left = 0;
  g.top = 0;
  g.w = w + step;
  g.h = size;
  g.advance = w;
  g.mapped = true;
  const auto n = static_cast<std::size_t>(g.w) * static_cast<std::size_t>(g.h);
  g.body.assign(n, 0);
  g.under.clear();
  // Clips the half-open rectangle to the glyph, so an inset larger than the glyph fills nothing
  // instead of writing outside the mask.
  const auto fill = [&](std::vector<u8>& mask, i32 x0, i32 y0, i32 x1, i32 y1) {
    for (i32 y = std::max(0, y0); y < std::min(g.h, y1); ++y)
      for (i32 x = std::max(0, x0); x < std::min(g.w, x1); ++x)
        mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.w) + static_cast<std::size_t>(x)] = 255;
  };
  const i32 r = font::EdgeRadius(s.effect);
  if (r > 0) {
    g.under.assign(n, 0);
    fill(g.under, 0, 0, g.w, g.h);
    fill(g.body, r, r, g.w - r, g.h - r);
  } else if (font::HasShadow(s.effect)) {
    g.under.assign(n, 0);
    // With w 12, size 24 and a step of 1 the mask is 13 wide: the body covers columns 0 to 11 and
    // rows 0 to 22, the shadow columns 1 to 12 and rows 1 to 23.
    fill(g.body, 0, 0, w, size - 1);
    fill(g.under, 1, 1, w + 1, size);
  } else {
    fill(g.body, 0, 0, w, size);
  }
  return g;
}

// Advance of a unit in the current state.
i32 Advance(FontState& s, const Unit& u) noexcept {
  const i32 size = static_cast<i32>(s.size);
  if (u.kind != UnitKind::Byte) return size;
  if (!s.box) {
    const u32 cp = ToUnicode(s, u);
    if (cp != 0) {
      const font::Glyph* g = font::GetGlyph(s.type, s.size, s.effect, cp);
      if (g != nullptr && g->mapped) return g->advance;
    }
  }
  return size / 2;
}

// ---- blending -------------------------------------------------------------

// Straight-alpha "over" of a source whose colour is the body colour over the
// under colour, with coverages a and e, onto the texel d.
inline void BlendTexel(u32& d, u32 ct, u32 a, u32 ce, u32 e) noexcept {
  // The body hides part of the edge, so the edge counts only for the 255 - a left over. With a 128
  // and e 255 the sum is 32640 + 32385 = 65025, fully opaque.
  const u32 sa = a * 255 + e * (255 - a);  // source alpha, scale 255^2
  if (sa == 0) return;
  // A fully covered body hides both the edge and the old texel, so no mixing is needed.
  if (a == 255) {
    d = 0xFF000000u | (ct & 0xFFFFFF);
    return;
  }
  const u32 da = d >> 24;
  // The old colour is ignored here; weighing it in would let the hidden colour of a transparent
  // texel tint the text.
  if (da == 0) {
    // Over a transparent texel (a fresh text sprite): alpha is the coverage;
    // only texels where body and edge overlap mix two colours.
    if (e == 0) {
      d = a << 24 | (ct & 0xFFFFFF);
    } else if (a == 0) {
      d = e << 24 | (ce & 0xFFFFFF);
    } else {
      // The text colour's share of the mix in 1/256ths: one division per texel.
      const u32 t = (a * 255 * 256 + sa / 2) / sa;
      u32 out = ((sa + 127) / 255) << 24;
      for (int shift = 0; shift <= 16; shift += 8) {
        const u32 cs = (ct >> shift) & 0xFF, cu = (ce >> shift) & 0xFF;
        out |= ((cs * t + cu * (256 - t) + 128) >> 8) << shift;
      }
      d = out;
    }
    return;
  }
  if (sa == 65025 || da == 255) {
    // An opaque result, the common case: 32-bit sums over a constant divisor.
    const u32 left = da == 255 ? 65025 - sa : 0;
    u32 out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const u32 cs = (ct >> shift) & 0xFF, cu = (ce >> shift) & 0xFF, cd = (d >> shift) & 0xFF;
      out |= ((cs * a * 255 + cu * e * (255 - a) + cd * left + 65025 / 2) / 65025) << shift;
    }
    d = out;
    return;
  }
  const u64 keep = u64{da} * (65025 - sa);  // destination alpha left, scale 255^3
  // Cannot be 0, since sa is above 0 here, so the divisions below are defined. Coverage 128 over
  // alpha 128 gives 12468480, which scales back to an alpha of 192.
  const u64 outA = u64{sa} * 255 + keep;    // scale 255^3
  u32 out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const u64 cs = (ct >> shift) & 0xFF, cu = (ce >> shift) & 0xFF, cd = (d >> shift) & 0xFF;
    const u64 num = (cs * a * 255 + cu * e * (255 - a)) * 255 + cd * keep;
    out |= static_cast<u32>(std::min<u64>((num + outA / 2) / outA, 255)) << shift;
  }
  const u64 alpha = (outA + 65025 / 2) / 65025;
  d = out | static_cast<u32>(std::min<u64>(alpha, 255)) << 24;
}

// A borrowed view of the caller's pixels: a is both the width and the row pitch in pixels, b the
// number of rows.
struct Surface {
  u32* pixels;
  i32 a, b;
};

void DrawMasks(const Surface& sf, const Glyph& g, i32 x0, i32 y0, u32 text, u32 edge) noexcept {
  // Clips in glyph coordinates. A glyph 10 wide at x0 -3 on a surface 5 wide draws its columns 3
  // to 7 into texels 0 to 4. The 64-bit subtraction keeps far-off positions from overflowing.
  const i32 cx0 = std::max(0, -x0), cy0 = std::max(0, -y0);
  const i32 cx1 = static_cast<i32>(std::min<i64>(g.w, i64{sf.a} - x0));
  const i32 cy1 = static_cast<i32>(std::min<i64>(g.h, i64{sf.b} - y0));
  const bool under = !g.under.empty();
  for (i32 gy = cy0; gy < cy1; ++gy) {
    const std::size_t row = static_cast<std::size_t>(gy) * static_cast<std::size_t>(g.w);
    u32* dst = sf.pixels + (i64{y0} + gy) * sf.a + (i64{x0} + cx0);
    for (i32 gx = cx0; gx < cx1; ++gx) {
      const u32 a = g.body[row + static_cast<std::size_t>(gx)];
      const u32 e = under ? g.under[row + static_cast<std::size_t>(gx)] : 0;
      // Texels that neither mask covers are left untouched, including their alpha.
      if ((a | e) != 0) BlendTexel(dst[gx - cx0], text, a, edge, e);
    }
  }
}

// Cell n of the picture font scaled to size x size (nearest texel).
void DrawPicture(const Surface& sf, const PictureFont& pf, u32 n, i32 x, i32 y, i32 size) noexcept {
  // A number past the last cell draws nothing, but Walk still advances the pen and counts the cell
  // in the rectangle.
  if (pf.cell <= 0 || n >= pf.cells) return;
  // Glyph 18 is column 2 of row 1, so with cells of 32 its source starts at (64, 32).
  const i64 sx0 = i64{n % 16} * pf.cell, sy0 = i64{n / 16} * pf.cell;
  const i32 px0 = std::max(0, -x);
  for (i32 py = std::max(0, -y); py < size && i64{y} + py < sf.b; ++py) {
    const i64 srcY = sy0 + i64{py} * pf.cell / size;
    u32* dst = sf.pixels + (i64{y} + py) * sf.a + (i64{x} + px0);
    for (i32 px = px0; px < size && i64{x} + px < sf.a; ++px) {
      const i64 srcX = sx0 + i64{px} * pf.cell / size;
      const u32 p = pf.image.pixels[static_cast<std::size_t>(srcY * pf.image.width + srcX)];
      // The picture's own alpha serves as coverage and its own colour is drawn; the text and edge
      // colours play no part.
      BlendTexel(dst[px - px0], p & 0xFFFFFF, p >> 24, 0, 0);
    }
  }
}

void Unite(QelRect& r, bool& any, const QelRect& add) noexcept {
  // The first rectangle replaces r instead of joining it; otherwise the zero start value would
  // stretch the union to the origin.
  if (!any) {
    r = add;
    any = true;
    return;
  }
  r.l = std::min(r.l, add.l);
  r.t = std::min(r.t, add.t);
  r.r = std::max(r.r, add.r);
  r.b = std::max(r.b, add.b);
}

// Measures (sf null) or draws text with its top-left at (x, y); the pen moves
// by the advances.  Returns the width; rect gets the union of the cells and
// the ink when anything was laid out.
i32 Walk(FontState& s, const char* text, const Surface* sf, i32 x, i32 y, QelRect* rect, bool* any) noexcept {
  if (text == nullptr) return 0;
  // Far enough off any surface, and far from overflowing with a glyph added.
  constexpr i32 kFar = 1 << 30;
  x = std::clamp(x, -kFar, kFar);
  y = std::clamp(y, -kFar, kFar);
  const bool pictureFont = s.picture.cells > 0;
  const i32 size = static_cast<i32>(s.size);
  const i32 step = StepX(s.effect);
  // The pen is 64-bit so that a long string cannot overflow it; only the position handed to the
  // drawing code is clamped.
  i64 pen = x;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const Unit u = NextUnit(p, pictureFont);
    const i32 adv = Advance(s, u);
    const i32 px = static_cast<i32>(std::clamp<i64>(pen, -kFar, kFar));
    // A measuring call skips this block, so rect and any may be null then. With a surface both
    // must be valid.
    if (sf != nullptr) {
      // Units that leave no ink, such as spaces or unmapped pairs, still add this cell to the
      // rectangle. It is not clipped to the surface.
      QelRect cell{px, y, px + adv + step, y + size};
      if (u.kind == UnitKind::Picture) {
        DrawPicture(*sf, s.picture, u.code, px, y, size);
      } else if (s.box) {
        try {
          DrawMasks(*sf, BoxGlyph(s, adv), px, y, s.text, s.edge);
        } catch (...) {
          // Out of memory for the masks: the cell is laid out, nothing drawn.
        }
      } else if (const u32 cp = ToUnicode(s, u); cp != 0) {
        // Fetched again rather than kept from Advance, because the pointer lasts only until the
        // cache is cleared.
        const font::Glyph* g = font::GetGlyph(s.type, s.size, s.effect, cp);
        if (g != nullptr && g->w > 0 && g->h > 0) {
          DrawMasks(*sf, *g, px + g->left, y + g->top, s.text, s.edge);
          const QelRect ink{px + g->left, y + g->top, px + g->left + g->w, y + g->top + g->h};
          // Ink may stick out of the advance cell, for example to the left of the pen, so the cell
          // grows to cover it.
          cell = {std::min(cell.l, ink.l), std::min(cell.t, ink.t), std::max(cell.r, ink.r),
                  std::max(cell.b, ink.b)};
        }
      }
      Unite(*rect, *any, cell);
    }
    pen += adv;
  }
  return static_cast<i32>(std::clamp<i64>(pen - x, 0, kFar));
}

// The conversion table is kept, since it depends on neither font nor style. The caller must hold
// the lock.
void ResetState(FontState& s) noexcept {
  s.type = 0;
  s.size = kStartSize;
  s.effect = 0;
  s.text = 0xFFFFFF;
  s.edge = 0x000000;
  s.picture = PictureFont{};
  s.hasRect = false;
  s.rect = {0, 0, 0, 0};
  font::UnloadFont();
}

std::string WithDatExtension(const char* file) {
  std::string name(file);
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  // A dot inside a directory name does not count: "fonts.v2/title" becomes "fonts.v2/title.dat",
  // while "title.ttf" stays as it is.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".dat";
  return name;
}

}  // namespace
}  // namespace qel

using qel::S;

BOOL QelFontLoad(const char* file) noexcept {
  if (file == nullptr || *file == 0) return 0;
  try {
    std::vector<u8> bytes;
    if (!qel::ReadWholeFile(qel::WithDatExtension(file).c_str(), bytes)) {
      QelDebugPrintf(0, 0, "QelFontLoad: cannot read %s", file);
      return 0;
    }
    // The lock is taken only after the file has been read, so other text calls do not wait for the
    // disk.
    auto& s = S();
    std::lock_guard lock(s.m);
    if (!qel::font::LoadFontBytes(std::move(bytes))) {
      QelDebugPrintf(0, 0, "QelFontLoad: %s is not a font file", file);
      return 0;
    }
    // Reached only on success; a rejected file leaves the current type and any earlier loaded font
    // in use.
    s.type = 2;
    return 1;
  } catch (...) {
    return 0;
  }
}

void QelFontUnload() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // The type is not changed: if it is 2, OpenFace falls back to the gothic face.
  qel::font::UnloadFont();
}

BOOL QelExFontLoad(const char* tgaFile) noexcept {
  if (tgaFile == nullptr) return 0;
  try {
    qel::LoadedPicture pic;
    if (!qel::LoadPicture(tgaFile, pic, false)) return 0;
    qel::PictureFont pf;
    pf.cell = pic.image.width / 16;
    if (pf.cell <= 0) {
      QelDebugPrintf(0, 0, "QelExFontLoad: %s is narrower than 16 cells", tgaFile);
      return 0;
    }
    // Only whole rows count. A 512 x 100 picture has cells of 32 and three rows, so 48 cells, and
    // its last 4 pixel rows are unused.
    pf.cells = 16 * static_cast<u32>(pic.image.height / pf.cell);
    if (pf.cells == 0) {
      QelDebugPrintf(0, 0, "QelExFontLoad: %s is shorter than one row of cells", tgaFile);
      return 0;
    }
    pf.image = std::move(pic.image);
    auto& s = S();
    std::lock_guard lock(s.m);
    // The new font is swapped in only once complete, so a failed load keeps the previous one.
    s.picture = std::move(pf);
    return 1;
  } catch (...) {
    return 0;
  }
}

void QelExFontUnload() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  s.picture = qel::PictureFont{};
}

void QelFontBegin() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Opens and sizes the face ahead of drawing. The result can be dropped because GetGlyph does the
  // same on demand.
  if (!s.box) qel::font::Prepare(s.type, s.size);
}

void QelFontEnd() noexcept {}

void QelFontSetType(u32 type) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Stored unchecked and returned as set; OpenFace treats an unknown type as gothic.
  s.type = type;
}

u32 QelFontGetType() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  return s.type;
}

void QelFontSetFontSize(u32 size) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Size 0 becomes 1. The upper bound also keeps the size within its 10 bits of the glyph cache
  // key.
  s.size = std::clamp<u32>(size, 1, qel::kMaxSize);
}

u32 QelFontGetFontSize() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  return s.size;
}

void QelFontSetEffect(u32 effect) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Unknown effects become plain, which keeps the value within the key's two bits.
  s.effect = effect <= 3 ? effect : 0;
}

u32 QelFontGetEffect() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  return s.effect;
}

void QelFontSetColor(u32 text, u32 edge) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Colours are applied at blending time and are not part of the cache key, so changing them
  // renders no glyph again.
  s.text = text & 0xFFFFFF;
  s.edge = edge & 0xFFFFFF;
}

void QelFontGetColor(u32* text, u32* edge) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  if (text != nullptr) *text = s.text;
  if (edge != nullptr) *edge = s.edge;
}

namespace qel {

i32 FontDrawOverlayText(u32* pixels, i32 a, i32 b, const char* text, i32 x, i32 y, u32 type, u32 size,
                        u32 colour) noexcept {
  auto& s = S();
  // Held from saving the state to restoring it, so no other locked call sees the temporary
  // settings.
  std::lock_guard lock(s.m);
  const u32 keptType = s.type, keptSize = s.size, keptEffect = s.effect, keptText = s.text, keptEdge = s.edge;
  const bool keptHasRect = s.hasRect;
  const QelRect keptRect = s.rect;
  PictureFont keptPicture = std::move(s.picture);
  // Moving copies the plain cell count and leaves the old one in place; without this reset Walk
  // would still read "%5" as a picture.
  s.picture = PictureFont{};
  s.type = type <= 1 ? type : 0;
  s.size = std::clamp<u32>(size, 1, 512);
  s.effect = 0;
  s.text = colour & 0xFFFFFF;
  s.edge = 0;
  QelRect r{0, 0, 0, 0};
  bool any = false;
  const bool draw = pixels != nullptr && a > 0 && b > 0;
  const Surface sf{pixels, a, b};
  const i32 width = Walk(s, text, draw ? &sf : nullptr, x, y, &r, &any);
  s.type = keptType;
  s.size = keptSize;
  s.effect = keptEffect;
  s.text = keptText;
  s.edge = keptEdge;
  s.hasRect = keptHasRect;
  s.rect = keptRect;
  s.picture = std::move(keptPicture);
  return width;
}

}  // namespace qel

void QelFontGetSize(const char* text, i32* w, i32* h) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  const i32 width = qel::Walk(s, text, nullptr, 0, 0, nullptr, nullptr);
  if (w != nullptr) *w = width;
  // Null text has height 0, while an empty string has width 0 and the full line height.
  if (h != nullptr) *h = text != nullptr ? static_cast<i32>(s.size) : 0;
}

BOOL QelFontDrawText(u32* pixels, const char* unit, i32 x, i32 y, i32 a, i32 b) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // Cleared before the checks, so a refused draw does not leave the previous rectangle marked as
  // valid. Null or empty text returns 1 but also leaves no rectangle.
  s.hasRect = false;
  if (pixels == nullptr || a <= 0 || b <= 0) return 0;
  const qel::Surface sf{pixels, a, b};
  QelRect r{0, 0, 0, 0};
  bool any = false;
  qel::Walk(s, unit, &sf, x, y, &r, &any);
  s.hasRect = any;
  if (any) s.rect = r;
  return 1;
}

BOOL QelFontHasDrawTextRect() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  return s.hasRect ? 1 : 0;
}

// Copies the last stored rectangle even when the latest draw made none, so ask
// QelFontHasDrawTextRect first.
void QelFontGetDrawTextRect(QelRect* rect) noexcept {
  if (rect == nullptr) return;
  auto& s = S();
  std::lock_guard lock(s.m);
  *rect = s.rect;
}

i32 QelDrawTextStepX(u32 effect) noexcept { return qel::StepX(effect); }

// The text sits at (step, step): the edge and shadow may reach one step
// beyond the advance cell on every side.
u32 QelSpriteCreateText(u32 render, const char* text, i32 z, u32 /*opt*/) noexcept {
  if (text == nullptr) return 0;
  i32 w = 0, h = 0;
  QelFontGetSize(text, &w, &h);
  const i32 step = QelDrawTextStepX(QelFontGetEffect());
  // Two full-width characters at size 24 with effect 3 give 48 + 4 by 24 + 4, a 52 x 28 sprite.
  // The lower bound gives empty text a sprite one pixel wide.
  const i32 sw = std::clamp(w + 2 * step, 1, qel::kMaxSpriteSide);
  const i32 sh = std::clamp(h + 2 * step, 1, qel::kMaxSpriteSide);
  const u32 sprite = QelSpriteCreate(render, sw, sh, z);
  if (sprite == 0) return 0;
  QelSpriteCreateTextEx(sprite, text, step, step, 0xFFFFFFFF);
  return sprite;
}

BOOL QelSpriteCreateTextEx(u32 sprite, const char* text, i32 x, i32 y, u32 /*opt*/) noexcept {
  if (text == nullptr) return 0;
  i32 a = 0, b = 0;
  u32* pixels = QelSpriteLock(sprite, &a, &b);
  if (pixels == nullptr) return 0;
  const BOOL ok = QelFontDrawText(pixels, text, x, y, a, b);
  // Runs whatever the draw returned, so a successful lock is always released.
  QelSpriteUnlock(sprite);
  return ok;
}

void qel::FontUseBoxFont(bool on) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  // The glyph cache can stay, since box glyphs never enter it.
  s.box = on;
}

void qel::FontSetFaceFiles(const std::string& gothic, const std::string& mincho) noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  font::SetFaceFiles(gothic, mincho);
}

void qel::FontReset() noexcept {
  auto& s = S();
  std::lock_guard lock(s.m);
  ResetState(s);
}
