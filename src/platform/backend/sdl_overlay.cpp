/*
 * Draws text, the edit control and the text-entry dialog with an SDL renderer. SdlDrawText is the
 * base of it all: it has the font code rasterise a line into memory, copies that to the output
 * through a short-lived texture and returns the line's width, from which the callers place the
 * composition and the caret. The dialog is split in two: SdlEditDialogLayoutOf computes the
 * rectangles, and SdlDrawEditDialog paints them, so that clicks can be tested against the same
 * layout. Nothing here presents the frame.
 */
#include "platform/backend/sdl_overlay.h"

#include <algorithm>
#include <vector>

#include "platform/qel/qel_font.h"
#include "platform/win32/codepage.h"

namespace qel {
namespace {

void Fill(SDL_Renderer* r, const SDL_Rect& rect, SDL_Color c) {
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderFillRect(r, &rect);
}

void Frame(SDL_Renderer* r, const SDL_Rect& rect, SDL_Color c) {
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
  SDL_RenderDrawRect(r, &rect);
}

constexpr SDL_Color kBlack{0, 0, 0, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr SDL_Color kFace{236, 236, 236, 255};
constexpr SDL_Color kShade{128, 128, 128, 255};
constexpr SDL_Color kFocus{0, 90, 200, 255};
constexpr SDL_Color kGrey{150, 150, 150, 255};

// A button's face with its label centred.
void Button(SDL_Renderer* r, const SDL_Rect& b, const char* label, bool enabled, i32 size) {
  Fill(r, b, kFace);
  Frame(r, b, enabled ? kBlack : kGrey);
  // Without a pixel buffer the call serves only to measure the label.
  const i32 w = FontDrawOverlayText(nullptr, 0, 0, label, 0, 0, 0, static_cast<u32>(size), 0);
  SdlDrawText(r, label, b.x + (b.w - w) / 2, b.y + (b.h - size) / 2, size, false, enabled ? kBlack : kGrey);
}

}  // namespace

i32 SdlDrawText(SDL_Renderer* r, const std::string& cp932, i32 x, i32 y, i32 size, bool mincho, SDL_Color colour,
                i32 clipW) noexcept {
  if (cp932.empty() || size <= 0) return 0;
  const u32 type = mincho ? 1 : 0;
  const u32 rgb = (u32{colour.r} << 16) | (u32{colour.g} << 8) | colour.b;
  const i32 width = FontDrawOverlayText(nullptr, 0, 0, cp932.c_str(), 0, 0, type, static_cast<u32>(size), rgb);
  // The clip works by making the texture narrower, so the cut needs no clip rectangle. The value
  // returned is still the full width of the text.
  i32 w = clipW > 0 ? std::min(width, clipW) : width;
  // A quarter more than the font size leaves room below the line: size 20 gives 25 rows.
  const i32 h = size + size / 4;
  // Sizes beyond these limits are not drawn, but the width is still returned, so callers place
  // what follows as usual.
  if (w <= 0 || w > 8192 || h > 2048) return width;
  try {
    // A zero pixel has alpha 0, so with blending on, what lies under the text shows wherever no
    // glyph is drawn.
    std::vector<u32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    FontDrawOverlayText(pixels.data(), w, h, cp932.c_str(), 0, 0, type, static_cast<u32>(size), rgb);
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t == nullptr) return width;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    const SDL_Rect to{x, y, w, h};
    SDL_RenderCopy(r, t, nullptr, &to);
    SDL_DestroyTexture(t);
  } catch (...) {
  }
  return width;
}

SDL_Rect SdlDrawEditControl(SDL_Renderer* r, const backend::EditControlView& view, float scale) noexcept {
  const auto& l = view.layout;
  const SDL_Rect box{static_cast<i32>(static_cast<float>(l.x) * scale), static_cast<i32>(static_cast<float>(l.y) * scale),
                     std::max(1, static_cast<i32>(static_cast<float>(l.w) * scale)),
                     std::max(1, static_cast<i32>(static_cast<float>(l.h) * scale))};
  Fill(r, box, kWhite);
  Frame(r, box, view.focused ? kFocus : kShade);
  const i32 size = std::clamp(static_cast<i32>(static_cast<float>(l.fontHeight) * scale), 1, 512);
  const i32 pad = std::max(2, size / 8);
  // When the font is taller than the box, the text starts at its top edge instead of above it.
  const i32 y = box.y + std::max(0, (box.h - size) / 2);
  // Long text must not run over the game's picture. The clip stays set on the renderer, so it has
  // to be removed before returning.
  SDL_RenderSetClipRect(r, &box);
  i32 x = box.x + pad;
  x += SdlDrawText(r, view.text, x, y, size, l.mincho, kBlack);
  if (!view.compositionUtf8.empty()) {
    const std::string shown = win32::Utf8ToCp932Lossy(view.compositionUtf8);
    const i32 w = SdlDrawText(r, shown, x, y, size, l.mincho, kFocus);
    const SDL_Rect under{x, y + size, w, std::max(1, size / 16)};
    Fill(r, under, kFocus);
    x += w;
  }
  // x has moved past the text and any composition by now, so the caret sits behind both.
  const SDL_Rect caret{x, y, std::max(1, size / 16), size};
  if (view.focused) Fill(r, caret, kBlack);
  SDL_RenderSetClipRect(r, nullptr);
  return caret;
}

// The dialog template in dialog units: 309 x 56, at two pixels a unit.
SdlEditDialogLayout SdlEditDialogLayoutOf(i32 outW, i32 outH) noexcept {
  SdlEditDialogLayout l;
  // An 800 x 600 output gives min(800 / 320, 600 / 90) = 2, so a panel of 618 x 144 at (91, 228).
  // Very small outputs keep unit 1, where the panel may be larger than the output.
  const i32 unit = std::clamp(std::min(outW / 320, outH / 90), 1, 4);
  const i32 captionH = 12 * unit;
  // Four units below the buttons, which end at the template's bottom edge.
  const i32 w = 309 * unit, h = 60 * unit + captionH;
  const i32 x0 = (outW - w) / 2, y0 = (outH - h) / 2;
  auto at = [&](i32 x, i32 y, i32 cw, i32 ch) { return SDL_Rect{x0 + x * unit, y0 + captionH + y * unit, cw * unit, ch * unit}; };
  l.panel = {x0, y0, w, h};
  l.caption = {x0, y0, w, captionH};
  l.field = at(7, 7, 295, 33);
  l.counter = at(8, 45, 93, 8);
  l.ok = at(198, 42, 50, 14);
  l.cancel = at(252, 42, 50, 14);
  l.fontSize = 7 * unit;
  return l;
}

SDL_Rect SdlDrawEditDialog(SDL_Renderer* r, const SdlEditDialogLayout& l, const backend::EditDialogFields& f,
                           const std::string& compositionUtf8) noexcept {
  const i32 size = l.fontSize;
  Fill(r, l.panel, kFace);
  Frame(r, l.panel, kBlack);
  Fill(r, l.caption, kFocus);
  SdlDrawText(r, f.caption, l.caption.x + size / 2, l.caption.y + (l.caption.h - size) / 2, size, false, kWhite,
              l.caption.w - size);
  Fill(r, l.field, kWhite);
  Frame(r, l.field, kShade);
  // The field's lines; the last ones that fit are shown, with the caret.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < f.text.size(); ++i) {
    const auto c = static_cast<unsigned char>(f.text[i]);
    // A lead byte takes its trail byte along, so the second half of a character is not judged by
    // itself. A lead byte at the very end is kept as a single byte.
    if (win32::IsCp932Lead(c) && i + 1 < f.text.size()) {
      lines.back() += f.text.substr(i, 2);
      ++i;
    } else if (c == '\n') {
      // CR is dropped and LF alone breaks the line, so CR LF gives one break. Text that ends in LF
      // leaves an empty last line for the caret.
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += static_cast<char>(c);
    }
  }
  const i32 lineH = size + size / 4;
  const std::size_t fit = static_cast<std::size_t>(std::max(1, (l.field.h - 4) / lineH));
  const std::size_t first = lines.size() > fit ? lines.size() - fit : 0;
  SDL_RenderSetClipRect(r, &l.field);
  i32 y = l.field.y + 2;
  i32 caretX = l.field.x + 3, caretY = y;
  for (std::size_t i = first; i < lines.size(); ++i, y += lineH) {
    caretY = y;
    // Each round overwrites the caret, so after the loop it stands at the end of the last line.
    caretX = l.field.x + 3 + SdlDrawText(r, lines[i], l.field.x + 3, y, size, false, kBlack);
  }
  if (!compositionUtf8.empty()) {
    const i32 w = SdlDrawText(r, win32::Utf8ToCp932Lossy(compositionUtf8), caretX, caretY, size, false, kFocus);
    const SDL_Rect under{caretX, caretY + size, w, 1};
    Fill(r, under, kFocus);
    caretX += w;
  }
  const SDL_Rect caret{caretX, caretY, 1, size};
  Fill(r, caret, kBlack);
  SDL_RenderSetClipRect(r, nullptr);
  // Twice the layout's width reaches from unit 8 to 194, just short of the OK button at 198.
  SdlDrawText(r, f.counter, l.counter.x, l.counter.y, size, false, kBlack, l.counter.w * 2);
  Button(r, l.ok, "OK", f.okEnabled, size);
  Button(r, l.cancel, "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b", true, size);  // キャンセル
  return caret;
}

}  // namespace qel
