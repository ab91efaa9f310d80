/*
 * Walks Shift-JIS text with "<...>" markup and draws, measures, expands or wraps it. AdvTextRender
 * goes through the text once: tags change the font, position or link state, and each other unit is
 * measured, moved to a new line if needed and drawn into the locked sprite. It calls
 * AdvTextMeasureLine to centre a line and AdvTextDrawRuby for readings, records links in
 * g_tipLinks, and collects glyph rectangles from which it returns a reveal length. AdvTextExpand
 * and AdvTextWrapToBuffer draw nothing: one puts values into a text, the other makes a plain,
 * broken copy. Layout settings and the font's size, type and colours are shared state, so the
 * order of font calls matters.
 */
#include "text/text_render.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/advance_state.h"
#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "text/player_name.h"
#include "text/text_links.h"

// AdvTextRender empties and refills this when it has a record. The earlier list is just read here,
// ahead of this one, so both must be in drawing order.
GlyphRectList g_currentGlyphRects;
GlyphRectList g_earlierGlyphRects;
TextLayoutSettings g_textLayout;

namespace {

using uc = unsigned char;

// The renderer's Shift-JIS: a lead byte pairs with any trail 40..FC.  Other
// parts of the engine read Shift-JIS differently; this one is the markup's.
constexpr bool IsMarkupLead(uc c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool IsMarkupTrail(uc c) noexcept { return c >= 0x40 && c <= 0xFC; }
// p[0] is not the terminating NUL, so p[1] may be read.
bool IsMarkupPair(const char* p) noexcept { return IsMarkupLead(uc(p[0])) && IsMarkupTrail(uc(p[1])); }
constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr i32 kMinFontSize = 1;
constexpr i32 kMaxFontSize = 512;
// The glyph unit buffer: "%", at most six digits and the NUL; longer digit
// runs go on as plain characters.
constexpr u32 kUnitBufferSize = 8;
// With the "%" these fill seven bytes, which leaves the eighth for the NUL.
constexpr u32 kMaxPercentDigits = kUnitBufferSize - 2;

// Layout sums are done in 64 bits and pass through here before they reach 32-bit font calls or
// stored fields, so an extreme script value sticks at the limit and does not change sign.
i32 Clamp32(i64 v) noexcept {
  return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

bool StartsWith(const char* p, const char* literal) noexcept {
  return std::strncmp(p, literal, std::strlen(literal)) == 0;
}

// Just after the first ">" from p, or the end of the text when there is none.
const char* AfterClose(const char* p) noexcept {
  // A plain byte search works on Shift-JIS here: ">" is 3E, below the lowest trail byte 40, so it
  // cannot be half of a pair.
  const char* close = std::strchr(p, '>');
  return close != nullptr ? close + 1 : p + std::strlen(p);
}

// Decimal digits at p, saturating; *count = the number of digits.
i64 ParseDigits(const char* p, u32* count) noexcept {
  i64 v = 0;
  u32 n = 0;
  // Digits past the saturation point are still counted, so a caller that skips *count bytes clears
  // the whole run. Capping at each turn also keeps v * 10 far inside 64 bits.
  for (; IsDigit(p[n]); ++n) v = std::min<i64>(v * 10 + (p[n] - '0'), std::numeric_limits<i32>::max());
  *count = n;
  return v;
}

// A size tag's number, as the font would take it.
i32 SizeFromTag(const char* digits, u32* count) noexcept {
  // "<s0>" gives 1 and "<s9999>" gives 512.
  return static_cast<i32>(std::clamp<i64>(ParseDigits(digits, count), kMinFontSize, kMaxFontSize));
}

enum class UnitKind { Escape, Percent, Pair, Single };
struct GlyphUnit {
  UnitKind kind;
  u32 length;
};

// The glyph unit at p (not the NUL).  The escape is the walk's alone.
GlyphUnit GlyphUnitAt(const char* p, bool escapes) noexcept {
  if (escapes && p[0] == '\\' && p[1] != 0) return {UnitKind::Escape, 2};
  if (p[0] == '%' && IsDigit(p[1])) {
    // n counts the "%" too. "%12" gives length 3; "%1234567" gives length 7 and leaves the last
    // "7" as a single character.
    u32 n = 1;
    while (n <= kMaxPercentDigits && IsDigit(p[n])) ++n;
    return {UnitKind::Percent, n};
  }
  if (IsMarkupPair(p)) return {UnitKind::Pair, 2};
  return {UnitKind::Single, 1};
}

// The kinsoku code of a unit: lead << 8 | trail for a pair, c << 8 otherwise.
u16 UnitCode(const char* p, const GlyphUnit& u) noexcept {
  // The bytes 81 41 give 0x8141, while "A" gives 0x4100. A single's low byte is zero, which no
  // entry of kKinsoku has, so single bytes are not kinsoku characters.
  return static_cast<u16>(uc(p[0]) << 8 | (u.kind == UnitKind::Pair ? uc(p[1]) : 0));
}

i32 MeasuredWidth(const char* unit) noexcept {
  i32 w = 0, h = 0;
  QelFontGetSize(unit, &w, &h);
  return w;
}

// Rounds down for negative values as well: 3 gives 1 and -3 gives -2, where plain division would
// give -1.
i64 FloorHalf(i64 v) noexcept { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The text after "<r" with every link tag taken out, cut to the buffer.
void RubyCopyMake(const char* text, char (&copy)[kTextBufferSize]) noexcept {
  u32 n = 0;
  const char* p = text;
  while (*p != 0 && n < kTextBufferSize - 1) {
    if (p[0] == '<' && p[1] == 'd') {
      p = AfterClose(p);
    } else if (StartsWith(p, "</d>")) {
      p += 4;
    } else {
      copy[n++] = *p++;
    }
  }
  copy[n] = 0;
}

// Bytes of the reading: up to the first ">", pairs stepped whole.
u32 ReadingLength(const char* copy) noexcept {
  const char* p = copy;
  while (*p != 0 && *p != '>') p += IsMarkupPair(p) ? 2 : 1;
  return static_cast<u32>(p - copy);
}

// Up to six hexadecimal digits from p, not beyond end.
u32 ParseHex6(const char* p, const char* end) noexcept {
  u32 v = 0;
  for (int i = 0; i < 6 && p < end; ++i, ++p) {
    const char c = *p;
    u32 d;
    if (IsDigit(c)) d = static_cast<u32>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<u32>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<u32>(c - 'A' + 10);
    else break;
    v = v << 4 | d;
  }
  return v;
}

// A link text field: the bytes from..to, cut to fit between two characters.
void LinkTextSet(char (&field)[kTipLinkTextSize], const char* from, const char* to) noexcept {
  const std::size_t length = static_cast<std::size_t>(to - from);
  std::size_t n = 0;
  while (n < length) {
    const std::size_t step = IsMarkupLead(uc(from[n])) && n + 1 < length ? 2 : 1;
    if (n + step > kTipLinkTextSize - 1) break;
    n += step;
  }
  std::memcpy(field, from, n);
  field[n] = 0;
}

// Must stay in ascending order, because AdvIsKinsokuChar looks codes up by binary search.
constexpr u16 kKinsoku[] = {0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163,
                            0x816A, 0x8176, 0x8178, 0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
                            0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346,
                            0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};
static_assert(std::size(kKinsoku) == 35);

}  // namespace

bool AdvIsKinsokuChar(u16 code) noexcept {
  return std::binary_search(std::begin(kKinsoku), std::end(kKinsoku), code);
}

// Estimates a width from the byte count and the size without asking the font for glyph sizes.
// AdvTextDrawRuby uses it for both the reading and the base, so the two widths can be compared.
i32 AdvTextRubyWidth(const char* text, i32 size) noexcept {
  const i64 space = g_textLayout.charSpace;
  // For a nonzero font type two bytes make one full cell, and an odd last byte is dropped: 5 bytes
  // at size 20 with no spacing give 40.
  if (QelFontGetType() != 0) return Clamp32((space + size) * static_cast<i64>(std::strlen(text) / 2));
  i64 w = 0;
  for (const char* p = text; *p != 0;) {
    if (IsMarkupPair(p)) {
      w += size + space;
      p += 2;
    } else {
      // With type 0 a single byte takes half a cell: one pair and one "A" at size 20 with no
      // spacing give 30.
      w += size / 2 + space;
      ++p;
    }
  }
  return Clamp32(w);
}

// Estimates the width of the line that starts at text and finds its largest size, for centring. It
// changes no font state: size tags are followed in curSize alone, and a single byte counts as half
// the size.
TextLineMeasure AdvTextMeasureLine(const char* text, i32 fontSize, i32 maxWidth) noexcept {
  const i64 space = g_textLayout.charSpace;
  i64 width = 0;
  i32 maxSize = fontSize, curSize = fontSize;
  const char* p = text;
  while (*p != 0) {
    if (p[0] == '<') {
      if (p[1] == 's' && IsDigit(p[2])) {
        // Skipped as the walk skips it: the digits and one byte more.
        u32 digits = 0;
        curSize = SizeFromTag(p + 2, &digits);
        maxSize = std::max(maxSize, curSize);
        p += 2 + digits;
        if (*p != 0) ++p;
      } else if (StartsWith(p, "</s>")) {
        curSize = fontSize;
        p += 4;
      } else {
        p = AfterClose(p);
      }
      continue;
    }
    const GlyphUnit u = GlyphUnitAt(p, false);
    width += (u.kind == UnitKind::Single ? FloorHalf(curSize) : curSize) + space;
    const u16 code = UnitCode(p, u);
    p += u.length;
    // The unit that crosses the limit is already in width when the loop ends. With maxWidth 100,
    // size 20 and no spacing, the sixth pair makes 120: an ordinary character ends the line there,
    // while a kinsoku character is still accepted, as 120 <= 20 + 100.
    if (width > maxWidth && !(AdvIsKinsokuChar(code) && width <= static_cast<i64>(curSize) + maxWidth)) break;
  }
  return {Clamp32(width), maxSize};
}

// The return value has two meanings. With null pixels it is the width of the reading and nothing
// is drawn; otherwise it is the number of bytes up to and including the ">", so that the caller
// goes on at the base text and draws that itself.
u32 AdvTextDrawRuby(u32* pixels, const char* text, i32 x, i32 y, i32 a, i32 b, i32 rubySize) noexcept {
  char copy[kTextBufferSize];
  RubyCopyMake(text, copy);
  const u32 length = ReadingLength(copy);
  const u32 consumed = length + 1;
  // Without a ">" base points at the NUL, so the search for "</r" fails and nothing is drawn. It
  // must be worked out before the next line cuts the copy.
  char* base = copy + length + (copy[length] != 0 ? 1 : 0);
  copy[length] = 0;  // the reading alone
  if (pixels == nullptr) return static_cast<u32>(AdvTextRubyWidth(copy, rubySize));

  const u32 type = QelFontGetType();
  const u32 size = QelFontGetFontSize();
  char* baseEnd = std::strstr(base, "</r");
  if (baseEnd == nullptr) {
    QelDebugPrintf(0, 0, "ruby error : not </r> : %s", base);
    return consumed;
  }
  *baseEnd = 0;
  // Centres the reading over its base: a base 48 wide and a reading 30 wide give 9. A longer
  // reading gives a negative offset, and the drawing position is then held at 0 or more. Both
  // widths depend on the font type, so they are taken before it is set to 0.
  const i64 offset =
      (static_cast<i64>(AdvTextRubyWidth(base, static_cast<i32>(size))) - AdvTextRubyWidth(copy, rubySize)) >> 1;
  QelFontSetType(0);
  QelFontSetFontSize(static_cast<u32>(rubySize));
  QelFontDrawText(pixels, copy, Clamp32(std::max<i64>(0, x + offset)), y, a, b);
  QelFontSetType(type);
  QelFontSetFontSize(size);
  return consumed;
}

// Returns 0 when fast-forwarding, when a glyph could not be drawn or when record is null;
// otherwise the length the reveal has to cover. While fast-forwarding nothing is touched, not even
// *xp and *yp. With sprite 0 the text is still walked, so positions, links and font state change
// although no glyph is drawn.
u32 AdvTextRender(u32 sprite, const char* text, i32* xp, i32* yp, i32 width, i32 height, i32 fontSize, i32 rubySize,
                  const u32 colours[2], TextRevealBuffer* record) noexcept {
  if ((AdvSkipIs() & kAdvanceFastForward) != 0) return 0;
  if (record != nullptr) g_currentGlyphRects.clear();

  const TextLayoutSettings& layout = g_textLayout;
  u32 defaults[2] = {0, 0};
  if (colours != nullptr) {
    defaults[0] = colours[0];
    defaults[1] = colours[1];
  } else {
    QelFontGetColor(&defaults[0], &defaults[1]);
  }

  // Positions and advances are kept wide: script values and long texts must
  // not overflow them.
  i64 x = xp != nullptr ? *xp : 0;
  i64 y = yp != nullptr ? *yp : 0;
  i32 a = width, b = height;
  u32* pixels = nullptr;
  if (sprite != 0) pixels = QelSpriteLock(sprite, &a, &b);

  // Size and type changes below, and the ruby drawing that makes them, are put between QelFontEnd
  // and QelFontBegin. Colour changes are made without that.
  QelFontBegin();
  // Height kept free above the glyphs for readings: ruby size 10 gives 11 with RubySpacing set and
  // 8 without; ruby size 0 gives none.
  const i64 rubyLine = rubySize == 0 ? 0 : RubySpacing != 0 ? static_cast<i64>(rubySize) + 1 : static_cast<i64>(rubySize) - 2;
  const u32 effect = QelFontGetEffect();
  const i64 step = QelDrawTextStepX(effect);
  const i64 space = layout.charSpace;
  const i64 baseAdvance = static_cast<i64>(layout.interval) + (effect == 3 ? 2 : 0) + fontSize + rubyLine;
  // Grows when a size tag raises the size and goes back at "<reset>" alone; "</s>" leaves it as it
  // is, so later lines keep the larger step.
  i64 advance = baseAdvance;
  i32 curSize = fontSize;
  i64 sizeDrop = 0;

  g_tipLinks.enterFlag = 0;
  bool inLink = false, centred = false, firstGlyph = true, going = true;
  i64 lastRight = 0, sumWidth = 0;
  u32 savedType = 0;
  TipLink* link = nullptr;
  const char* linkStart = nullptr;
  const char* linkSplit = nullptr;

  const char* p = text != nullptr ? text : "";
  while (*p != 0 && going) {
    if (p[0] == '<') {
      if (StartsWith(p, "<br>")) {
        x = 0;
        y += advance;
        p += 4;
      } else if (StartsWith(p, "<center>")) {
        p += 8;
        // p is already past the tag, so the measure starts at the text to be centred. A line of
        // 240 in a width of 600 starts at x 180.
        const TextLineMeasure m = AdvTextMeasureLine(p, curSize, width);
        x = (static_cast<i64>(width) - m.width) >> 1;
        y = ((static_cast<i64>(height) - m.maxSize) >> 1) - rubySize - rubyLine;
        centred = true;
        if (record != nullptr) record->band = static_cast<u32>(height);
      } else if (p[1] == 's' && IsDigit(p[2])) {
        u32 digits = 0;
        const i32 size = SizeFromTag(p + 2, &digits);
        QelFontEnd();
        QelFontSetFontSize(static_cast<u32>(size));
        QelFontBegin();
        // A smaller glyph is moved down by the difference so that it stands on the same bottom
        // line: going from 24 to 16 gives 8.
        sizeDrop = curSize > size ? static_cast<i64>(curSize) - size : 0;
        if (size > curSize) {
          advance += static_cast<i64>(size) - curSize;
          if (record != nullptr) record->band += static_cast<u32>(static_cast<i64>(size) - curSize);
        }
        curSize = size;
        p += 2 + digits;
        if (*p != 0) ++p;  // the ">", but never the terminating NUL
      } else if (StartsWith(p, "</s>")) {
        QelFontEnd();
        QelFontSetFontSize(static_cast<u32>(fontSize));
        QelFontBegin();
        curSize = fontSize;
        sizeDrop = 0;
        p += 4;
      } else if (StartsWith(p, "<g>")) {
        savedType = QelFontGetType();
        QelFontEnd();
        // Types 0 and 1 are kept and others become 0 until "</g>". There is one saved value, so a
        // second "<g>" replaces it.
        QelFontSetType(savedType < 2 ? savedType : 0);
        QelFontBegin();
        p += 3;
      } else if (StartsWith(p, "</g>")) {
        QelFontEnd();
        QelFontSetType(savedType);
        QelFontBegin();
        p += 4;
      } else if (StartsWith(p, "<reset>")) {
        // This tag must be tested before the ruby branch, which takes anything that starts with
        // "<r". In the same way "<center>" comes before the "<c" colours.
        advance = baseAdvance;
        QelFontSetColor(defaults[0], defaults[1]);
        p += 7;
      } else if (p[1] == 'r') {
        const char* reading = p + 2;
        QelFontEnd();
        // The width comes back through an unsigned return value; the cast to i32 restores a
        // negative one.
        const i64 w = static_cast<i32>(AdvTextDrawRuby(nullptr, reading, 0, 0, 0, 0, rubySize));
        // The reading alone decides whether the ruby moves to a new line: x 580 and a reading of
        // 30 exceed a width of 600.
        if (x + w > width) {
          x = 0;
          y += advance;
        }
        u32 n;
        if (pixels != nullptr) {
          n = AdvTextDrawRuby(pixels, reading, Clamp32(x), Clamp32(y), a, b, rubySize);
        } else {
          // With null pixels AdvTextDrawRuby gives a width, not a count, so the count is worked
          // out here in the same way.
          char copy[kTextBufferSize];
          RubyCopyMake(reading, copy);
          n = ReadingLength(copy) + 1;
        }
        // The count is taken in the copy without link tags: never step past
        // the end of the text itself.
        p = reading + std::min<std::size_t>(n, std::strlen(reading));
        QelFontBegin();
      } else if (p[1] == 'c') {
        const char* close = std::strchr(p, '>');
        const char* end = close != nullptr ? close : p + std::strlen(p);
        const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<std::size_t>(end - p)));
        // Both searches end at the ">", so a "#" in the following text is not taken as a colour.
        // Without a "#" the colours stay; with just one, the edge gets its default.
        if (hash != nullptr) {
          const u32 textColour = ParseHex6(hash + 1, end);
          u32 edgeColour = defaults[1];
          const char* hash2 =
              static_cast<const char*>(std::memchr(hash + 1, '#', static_cast<std::size_t>(end - (hash + 1))));
          if (hash2 != nullptr) edgeColour = ParseHex6(hash2 + 1, end);
          QelFontSetColor(textColour, edgeColour);
        }
        p = close != nullptr ? close + 1 : end;
      } else if (StartsWith(p, "</c>")) {
        QelFontSetColor(defaults[0], defaults[1]);
        p += 4;
      } else if (p[1] == 'd') {
        u32 digits = 0;
        const i64 number = ParseDigits(p + 2, &digits);
        const i32 id = digits != 0 ? static_cast<i32>(number) : -1;
        p = AfterClose(p);
        if (g_backlogOpen == 0) {
          // Opening at the last index starts again at 0, so this walk fills slots 0 to
          // kTipLinkCount - 2. The index moves on at "</d>", so a link left open has its slot
          // reused by the next one.
          if (g_tipLinks.index >= kTipLinkCount - 1) g_tipLinks.index = 0;
          link = &g_tipLinks.links[g_tipLinks.index];
          link->id = id;
          link->x = Clamp32(x);
          link->y = Clamp32(y);
          link->wrapped = 0;
          if (g_tipLinks.colourOn != 0) QelFontSetColor(g_tipLinks.linkColour, g_tipLinks.linkEdgeColour);
          link->startType = QelFontGetType();
          link->startSize = QelFontGetFontSize();
          link->startEffect = QelFontGetEffect();
          inLink = true;
          linkStart = p;
          linkSplit = nullptr;
        }
      } else if (StartsWith(p, "</d>")) {
        // A "</d>" with no link open in this text has nothing to close.
        if (g_backlogOpen == 0 && inLink) {
          inLink = false;
          // Slots are reused, so all three texts are cleared; text1 and text2 stay empty for a
          // link on one line.
          std::memset(link->text, 0, sizeof link->text);
          std::memset(link->text1, 0, sizeof link->text1);
          std::memset(link->text2, 0, sizeof link->text2);
          LinkTextSet(link->text, linkStart, p);
          // For a wrapped link the line break has already stored the end of the first row and the
          // shift of x; just the second row is left to close.
          if (link->wrapped != 0) {
            link->endX2 = Clamp32(x + space);
            link->bottom2 = Clamp32(y + advance);
            LinkTextSet(link->text1, linkStart, linkSplit);
            LinkTextSet(link->text2, linkSplit, p);
          } else {
            link->bottom = Clamp32(y + advance);
            // A link that begins at the left edge keeps x at 0 and gets no character spacing
            // added.
            if (link->x > 0) link->x = Clamp32(link->x + space);
            link->endX = Clamp32(x + space);
          }
          link->endSize = curSize;
          link->endAdvance = Clamp32(advance);
          if (++g_tipLinks.index >= kTipLinkCount) g_tipLinks.index = 1;
          g_tipLinks.enterFlag = 1;
          g_tipLinks.leaveFlag = 1;
          if (g_tipLinks.colourOn != 0) QelFontSetColor(defaults[0], defaults[1]);
        }
        p += 4;
      } else {
        p = AfterClose(p);
      }
      continue;
    }

    const GlyphUnit u = GlyphUnitAt(p, true);
    char unit[kUnitBufferSize];
    std::memcpy(unit, p, u.length);
    unit[u.length] = 0;
    // Pairs and percent units take the full current size without asking the font; the other kinds
    // are measured.
    const i64 w = u.kind == UnitKind::Escape || u.kind == UnitKind::Single ? MeasuredWidth(unit) : curSize;

    bool lineBreak;
    // The first mode counts the glyph's own width from the right edge last drawn; the other just
    // asks whether the pen has reached the width. At 590 of 600, with no spacing or step, a glyph
    // 24 wide breaks in the first mode and is still placed in the second.
    if (layout.wrapMode != 0) {
      const i64 pen = x > 0 ? lastRight - step : 0;
      lineBreak = w + pen + space > width;
    } else {
      lineBreak = x + space >= width;
    }
    // A character that may not begin a line hangs into the right margin.
    if (lineBreak && AdvIsKinsokuChar(UnitCode(p, u)) &&
        x + w - layout.widthOffset <= static_cast<i64>(width) + curSize) {
      // The overhang is limited to one character size. With width 600, size 24 and no offset, a
      // glyph 24 wide at x 600 ends at 624 and may stay; one at x 624 breaks even if it is a
      // kinsoku character.
      lineBreak = false;
    }
    if (lineBreak) {
      if (inLink) {
        link->wrapped = 1;
        if (link->x > 0) link->x = Clamp32(link->x + space);
        link->endX = Clamp32(x + space);
        link->bottom = Clamp32(y + advance);
        linkSplit = p;
      }
      y += advance;
      x = 0;
      // No room for another line ends the walk, but going stays true, so a full box still returns
      // its reveal length. The y handed back is that of the line that did not fit.
      if (y + advance > height) break;
      if (inLink) {
        link->x2 = 0;
        link->y2 = Clamp32(y);
      }
    }

    if (sprite != 0) {
      if (pixels == nullptr) {  // nothing to draw into: QEL would refuse the glyph
        going = false;
        break;
      }
      // The pen normally snaps to the right edge of the last drawn glyph, less the effect's step.
      // After "<center>" that edge belongs to older text, and before the first glyph there is
      // none, so these two cases keep their own x.
      if (centred) {
        x -= step;
        centred = false;
      } else if (x > 0 && !firstGlyph) {
        x = lastRight - step;
      }
      // Readings are drawn at y itself, so the glyph goes below them by rubyLine.
      going = QelFontDrawText(pixels, unit, Clamp32(x), Clamp32(y + rubyLine + sizeDrop), a, b) != 0;
      firstGlyph = false;
      if (QelFontHasDrawTextRect()) {
        QelRect r{};
        QelFontGetDrawTextRect(&r);
        // The rectangle reaches up over the ruby line and right over the spacing, so neighbouring
        // rectangles leave no gap there. Its right edge becomes the next pen position.
        const GlyphRect g{r.l, Clamp32(std::max<i64>(0, r.t - rubyLine)), Clamp32(r.r + space), r.b};
        if (record != nullptr) g_currentGlyphRects.push_back(g);
        sumWidth += static_cast<i64>(g.right) - g.left;
        lastRight = g.right;
      }
      if (!going) break;
    }
    // When glyphs are drawn this is replaced by lastRight before the next one; with sprite 0 it is
    // what moves the pen.
    x += w;
    p += u.length;
  }

  QelFontEnd();
  QelSpriteUnlock(sprite);
  // Puts back the size and colours, so a tag left open in this text does not change them for the
  // next.
  QelFontSetFontSize(static_cast<u32>(fontSize));
  QelFontSetColor(defaults[0], defaults[1]);
  // The extra curSize on the right leaves room for a hanging kinsoku character.
  const QelRect shown{0, 0, Clamp32(static_cast<i64>(layout.widthOffset) + width + curSize),
                      Clamp32(layout.heightOffset + y + advance)};
  QelSpriteSetRect(sprite, &shown);
  if (xp != nullptr) *xp = Clamp32(x);
  if (yp != nullptr) *yp = Clamp32(y);

  if (!going || record == nullptr) return 0;
  const TextRevealMode& mode = g_textRevealMode;
  // In these modes the length is the sum of the glyph widths, not a path over whole lines.
  if (mode.type != 0 || mode.fade == 0 || mode.spaceskip != 0) return static_cast<u32>(sumWidth + 64);
  // Line-ordered: every line before the last counts the whole buffer width.
  i64 sum = 0;
  const GlyphRect* prev = nullptr;
  for (const GlyphRectList* list : {&g_earlierGlyphRects, &g_currentGlyphRects}) {
    for (const GlyphRect& g : *list) {
      // A glyph whose top is at or below the bottom of the one before starts a new line. With a
      // buffer width of 600 and three lines, the last ending at 120, the result is 600 + 600 + 120
      // + 64 = 1384.
      if (prev != nullptr && g.top >= prev->bottom) sum += record->width;
      prev = &g;
    }
  }
  return static_cast<u32>(sum + (prev != nullptr ? prev->right : 0) + 64);
}

// Copies src with "/n" replaced by the player's name and "&" references by memory values in
// full-width digits. The first piece that does not fit ends the copy, and nothing shorter after it
// is tried. A zero destSize writes nothing, not even the NUL; a null src gives an empty text.
void AdvTextExpand(GameContext& ctx, char* dest, u32 destSize, const char* src) noexcept {
  if (dest == nullptr || destSize == 0) return;
  const u32 room = destSize - 1;
  u32 n = 0;
  // Whole pieces only: a cut never leaves half a character or half a value.
  auto put = [&](const char* bytes, std::size_t length) {
    if (length > room - n) return false;
    std::memcpy(dest + n, bytes, length);
    n += static_cast<u32>(length);
    return true;
  };
  const char* p = src != nullptr ? src : "";
  while (*p != 0) {
    if (p[0] == '/' && p[1] == 'n') {
      u32 length = 0;
      const char* name = AdvPlayerNameText(ctx, &length);
      if (!put(name, length)) break;
      p += 2;
      continue;
    }
    if (p[0] == '&') {
      // Without a "]" the "&" is copied as an ordinary character.
      const char* close = std::strchr(p, ']');
      if (close != nullptr) {
        // "&" letter "[" number "]": the number from the fourth byte.
        const char* q = p + std::min<std::ptrdiff_t>(3, close - p);
        bool negative = false;
        if (q < close && (*q == '-' || *q == '+')) negative = *q++ == '-';
        i64 number = 0;
        // The cap is above any 32-bit count, so an overlong number fails the range check below and
        // cannot wrap round to a valid index.
        for (; q < close && IsDigit(*q); ++q) number = std::min<i64>(number * 10 + (*q - '0'), 1LL << 40);
        if (negative) number = -number;
        const i32* words = nullptr;
        u32 count = 0;
        switch (p[1]) {
          case 'f': words = ctx.memory.SystemMemory; count = kSystemMemoryWords; break;
          case 'm': words = ctx.memory.UserMemory; count = kUserMemoryWords; break;
          case 't': words = ctx.memory.TempMemory; count = kTempMemoryWords; break;
          default: break;
        }
        // Another letter or a word outside the memory shows nothing.
        if (words != nullptr && number >= 0 && number < count) {
          // Held in 64 bits so that the lowest 32-bit value can be negated. The longest result is
          // a sign and ten digits, 22 bytes of the 24.
          const i64 value = words[number];
          char digits[24];
          u32 d = 0;
          u64 magnitude = static_cast<u64>(value < 0 ? -value : value);
          char reversed[12];
          u32 r = 0;
          // Runs at least once, so 0 gives one digit. -37 is collected as "73" and then written
          // from the back as 81 7C, 82 52, 82 56.
          do {
            reversed[r++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
          } while (magnitude != 0);
          if (value < 0) {
            digits[d++] = static_cast<char>(0x81);  // "－"
            digits[d++] = static_cast<char>(0x7C);
          }
          while (r != 0) {
            digits[d++] = static_cast<char>(0x82);  // "０".."９"
            digits[d++] = static_cast<char>(0x4F + (reversed[--r] - '0'));
          }
          if (!put(digits, d)) break;
        }
        p = close + 1;
        continue;
      }
    }
    if (p[0] == '<') {
      // Tags are copied whole, so a "/n" or "&" inside one is not expanded.
      const char* next = AfterClose(p);
      if (!put(p, static_cast<std::size_t>(next - p))) break;
      p = next;
      continue;
    }
    const u32 length = IsMarkupPair(p) ? 2 : 1;
    if (!put(p, length)) break;
    p += length;
  }
  dest[n] = 0;
}

// Makes a plain copy for a box: tags are dropped, line ends become newlines, and text beyond the
// last line is cut with "…". Both ways out return 1.
u32 AdvTextWrapToBuffer(char (&dest)[kTextBufferSize], const char* src, i32 maxWidth, i32 maxHeight,
                        i32 fontSize) noexcept {
  // This fill also ends the string: no NUL is written later, and room keeps the last byte
  // untouched.
  std::memset(dest, 0, sizeof dest);
  constexpr u32 room = kTextBufferSize - 1;
  i64 lineWidth = 0, y = 0;
  const i64 lineStep = static_cast<i64>(fontSize) + 2;
  u32 n = 0;
  // Starts of the last two pieces written, so the cut replaces whole
  // characters and never leaves a lone lead byte before the "…".
  u32 lastStart = 0, prevStart = 0, pieces = 0;
  auto mark = [&](u32 at) {
    prevStart = lastStart;
    lastStart = at;
    ++pieces;
  };
  const char* p = src != nullptr ? src : "";
  while (*p != 0) {
    if (p[0] == '<') {
      p = AfterClose(p);
      continue;
    }
    const GlyphUnit u = GlyphUnitAt(p, false);
    if (u.length > room - n) break;
    mark(n);
    std::memcpy(dest + n, p, u.length);
    n += u.length;
    i64 w = fontSize;
    if (u.kind == UnitKind::Single) {
      const char single[2] = {p[0], 0};
      w = MeasuredWidth(single);
    }
    p += u.length;
    lineWidth += w;
    // Breaks after a piece when another of the same width would not fit: with size 24 and maxWidth
    // 100, three pairs reach 72 and go on, while the fourth reaches 96 and ends the line.
    if (lineWidth + w > maxWidth) {
      y += lineStep;
      lineWidth = 0;
      // With size 24 a line takes 26, so maxHeight 60 holds two lines: the first break gives 26 +
      // 26 = 52, the second 52 + 26 = 78 and the cut.
      if (y + lineStep > maxHeight) {
        u32 cut = lastStart;
        // "…" needs two bytes. If the last piece is a single byte, the cut goes back to the piece
        // before it, which may be a newline.
        if (n - cut < 2) cut = pieces >= 2 ? prevStart : 0;
        std::memset(dest + cut, 0, n - cut);
        dest[cut] = static_cast<char>(0x81);  // "…"
        dest[cut + 1] = static_cast<char>(0x63);
        return 1;
      }
      if (n >= room) break;
      // The newline counts as a piece, so the cut can replace it too.
      mark(n);
      dest[n++] = '\n';
    }
  }
  return 1;
}
