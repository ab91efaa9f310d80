#include "text/text_reveal.h"

#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/game_context.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_texture.h"
#include "text/text_render.h"
#include "text/text_window.h"

#define ADV_KERNELS_FILE "text/text_reveal_kernels.inc"
#include "platform/qel/kernel_variants.inc"

TextRevealMode g_textRevealMode{0, 1, 0};

namespace {

// A sprite side is at most 16,384 pixels; a buffer larger than that is a
// wild size, not a text.
constexpr u32 kMaxSide = 16384;

using ApplyRowFn = void (*)(u32*, const u8*, const u32*, u32, u32, u32, bool) noexcept;
using CaptureRowFn = void (*)(u32*, u8*, u32*, u32, u32) noexcept;

ApplyRowFn ApplyRowPick() noexcept {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return kernels_avx2::ApplyRow;
#endif
  return kernels_base::ApplyRow;
}

CaptureRowFn CaptureRowPick() noexcept {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return kernels_avx2::CaptureRow;
#endif
  return kernels_base::CaptureRow;
}

const ApplyRowFn g_applyRow = ApplyRowPick();
const CaptureRowFn g_captureRow = CaptureRowPick();

bool LineOrdered() noexcept {
  const TextRevealMode& m = g_textRevealMode;
  return m.type == 0 && m.fade != 0 && m.spaceskip == 0;
}

// The locked sprite and the part of the buffer that lies inside it: a
// buffer row may be wider than the sprite's, and never goes past it.
struct Locked {
  u32* pixels;
  u32 pitch;
  u32 columns;
  u32 rows;
};

Locked Lock(u32 sprite, const TextRevealBuffer& b) noexcept {
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(sprite, &pitch, &rows);
  if (px == nullptr) return {nullptr, 0, 0, 0};
  const u32 p = static_cast<u32>(std::max(pitch, 0));
  return {px, p, std::min(b.width, p), std::min(b.rows, static_cast<u32>(std::max(rows, 0)))};
}

struct Margins {
  i32 left, bottom, right;
};

Margins MarginsOfEffect(u32 effect) noexcept {
  switch (effect) {
    case 0: return {-1, 1, 4};
    case 1:
    case 2: return {-2, 2, 4};
    case 3: return {-3, 4, 4};
    default: return {0, 0, 0};
  }
}

bool NewLine(const GlyphRect* prev, const GlyphRect& r) noexcept { return prev == nullptr || r.top >= prev->bottom; }

// Takes the alpha of r's pixels into the buffer with the stamp start (plus
// the column's distance from r's left edge when sweeping).  A pixel an
// earlier rectangle already took keeps its alpha and stamp: margins overlap
// the neighbours, whose alpha is already out of the sprite.
void TakeRect(TextRevealBuffer& b, const Locked& s, const GlyphRect& r, u32 start, bool sweep) noexcept {
  const i32 left = std::max(r.left, 0), top = std::max(r.top, 0);
  const i32 right = static_cast<i32>(std::min<i64>(r.right, s.columns));
  const i32 bottom = static_cast<i32>(std::min<i64>(r.bottom, s.rows));
  for (i32 y = top; y < bottom; ++y) {
    u32* px = s.pixels + static_cast<std::size_t>(y) * s.pitch;
    u8* alpha = b.alpha + static_cast<std::size_t>(y) * b.width;
    u32* stamps = b.stamps + static_cast<std::size_t>(y) * b.width;
    for (i32 x = left; x < right; ++x) {
      if (alpha[x] == 0) {
        alpha[x] = static_cast<u8>(px[x] >> 24);
        stamps[x] = start + (sweep ? static_cast<u32>(x - left) : 0);
      }
      px[x] &= 0x00FFFFFFu;
    }
  }
}

// Whole glyphs or glyph sweep: the text shown before (text_cat) at once,
// then each new glyph in turn, each costing its own width.
void CaptureGlyphs(TextRevealBuffer& b, const Locked& s, bool sweep) noexcept {
  const Margins m = MarginsOfEffect(QelFontGetEffect());
  std::memset(b.alpha, 0, b.pixels);
  std::memset(b.stamps, 0, static_cast<std::size_t>(b.pixels) * sizeof *b.stamps);
  const GlyphRect* prev = nullptr;
  for (const GlyphRect& g : g_earlierGlyphRects) {
    GlyphRect r = g;
    if (NewLine(prev, g)) r.left += m.left;
    r.bottom += m.bottom;
    TakeRect(b, s, r, 0, false);
    prev = &g;
  }
  u32 stamp = g_earlierGlyphRects.empty() ? 0 : kTextRevealEdge;
  const GlyphRectList& current = g_currentGlyphRects;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const GlyphRect& g = current[i];
    GlyphRect r = g;
    if (NewLine(prev, g)) r.left += m.left;
    if (i + 1 == current.size() || NewLine(&g, current[i + 1])) r.right += m.right;
    r.bottom += m.bottom;
    TakeRect(b, s, r, stamp, sweep);
    stamp += static_cast<u32>(g.right - g.left);
    prev = &g;
  }
}

}  // namespace

void AdvTextRevealBufferAlloc(u32 width, u32 rows, u32 fontSize, u32 rubySize, TextRevealBuffer& buffer) noexcept {
  AdvTextRevealBufferFree(buffer);
  // Sizes come from script values cast to u32: a negative one is huge.
  width = std::min(width, kMaxSide);
  rows = std::min(rows, kMaxSide);
  buffer.width = ((width + 3) & ~3u) + 8;
  buffer.rows = rows;
  buffer.pixels = buffer.width * rows;
  i64 band = static_cast<i64>(g_textLayout.interval) + (QelFontGetEffect() == 3 ? 2 : 0) + std::min(fontSize, kMaxSide);
  if (rubySize != 0) band += std::min(rubySize, kMaxSide) + (AdvTextRubySpacing() != 0 ? 1 : -2);
  buffer.baseBand = static_cast<u32>(std::clamp<i64>(band, 0, kMaxSide));
  buffer.band = buffer.baseBand;
  if (buffer.pixels != 0) {
    buffer.alpha = static_cast<u8*>(QelMemoryAlloc(buffer.pixels));
    buffer.stamps = static_cast<u32*>(QelMemoryAlloc(buffer.pixels * static_cast<u32>(sizeof *buffer.stamps)));
    if (buffer.alpha == nullptr || buffer.stamps == nullptr) AdvTextRevealBufferFree(buffer);
  }
  buffer.captured = 0;
}

void AdvTextRevealBufferFree(TextRevealBuffer& buffer) noexcept {
  QelMemoryFree(buffer.alpha);
  QelMemoryFree(buffer.stamps);
  buffer.alpha = nullptr;
  buffer.stamps = nullptr;
  buffer.captured = 0;
}

u32 AdvTextRevealCapture(u32 sprite, TextRevealBuffer& buffer) noexcept {
  const GameContext* ctx = AdvGameContextGet();
  if (ctx != nullptr && AdvFastForwardIs(*ctx) != 0) return 1;
  const Locked s = Lock(sprite, buffer);
  if (s.pixels == nullptr) return 0;
  // Without its arrays the buffer captures nothing and the text stays whole.
  if (buffer.alpha == nullptr || buffer.stamps == nullptr) {
    QelSpriteUnlock(sprite);
    return 1;
  }
  if (LineOrdered()) {
    // The line is counted in whole bands of rows; a band of 0 (a negative
    // line interval) counts as 1.
    const u32 band = std::max(buffer.band, 1u);
    for (u32 y = 0; y < s.rows; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * buffer.width;
      g_captureRow(s.pixels + static_cast<std::size_t>(y) * s.pitch, buffer.alpha + row, buffer.stamps + row, s.columns,
                   (y / band) * buffer.width);
    }
  } else {
    CaptureGlyphs(buffer, s, g_textRevealMode.type == 0);
  }
  QelSpriteUnlock(sprite);
  buffer.captured = 1;
  return 1;
}

u32 AdvTextRevealApply(u32 sprite, TextRevealBuffer& buffer, u32 position) noexcept {
  if (buffer.captured == 0 || buffer.alpha == nullptr || buffer.stamps == nullptr) return 1;
  const Locked s = Lock(sprite, buffer);
  if (s.pixels == nullptr) return 0;
  const u32 edge = position > kTextRevealEdge ? position - kTextRevealEdge : 0;
  const bool fade = g_textRevealMode.fade != 0;
  for (u32 y = 0; y < s.rows; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * buffer.width;
    g_applyRow(s.pixels + static_cast<std::size_t>(y) * s.pitch, buffer.alpha + row, buffer.stamps + row, s.columns,
               edge, position, fade);
  }
  QelSpriteUnlock(sprite);
  return 1;
}
