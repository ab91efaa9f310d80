// Mask wipes.  The pictures are locked straight-alpha 0xAARRGGBB pixels; the
// lock itself tells the compositor that the texels change.  Every loop runs
// over the rows and columns all locked pictures have, each with its own
// pitch, so that pictures of different sizes are never read or written
// beyond their pixels.
#include "graphics/action_mask_wipe.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/graphic_slots.h"
#include "graphics/graphics_hooks.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"

namespace {

enum : u32 { kFrom = 0, kMask = 1, kTo = 2, kPictures = 3 };

struct MaskState {
  i32 slot[kPictures];  // pool indices of from, mask and to
  u32 reveal;           // kind 20
  u32 startTime;
  u32 duration;
};

u32 SpriteOf(i32 index) noexcept {
  const GraphicSlot* slot = AdvGraphicSlotFromIndex(index);
  return slot != nullptr ? slot->sprite : 0;
}

// The pixels of some pictures locked together; unlocked in the order they
// were locked when it goes.
struct LockedPictures {
  u32 sprite[kPictures] = {};
  u32* pixels[kPictures] = {};
  i32 pitch[kPictures] = {};
  u32 count = 0;
  i32 width = 0, height = 0;  // what every locked picture has

  bool Lock(u32 handle) noexcept {
    i32 rows = 0;
    u32* p = QelSpriteLock(handle, &pitch[count], &rows);
    if (p == nullptr) return false;
    width = count == 0 ? pitch[count] : std::min(width, pitch[count]);
    height = count == 0 ? rows : std::min(height, rows);
    sprite[count] = handle;
    pixels[count] = p;
    ++count;
    return true;
  }
  u32* Row(u32 n, i32 y) const noexcept {
    return pixels[n] + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch[n]);
  }
  ~LockedPictures() {
    for (u32 n = 0; n < count; ++n) QelSpriteUnlock(sprite[n]);
  }
};

// to = from, with alpha 0 when clearAlpha.
void CopyPicture(u32 fromSprite, u32 toSprite, bool clearAlpha) noexcept {
  LockedPictures locked;
  if (!locked.Lock(fromSprite) || !locked.Lock(toSprite)) return;
  const u32 keep = clearAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
  for (i32 y = 0; y < locked.height; ++y) {
    const u32* from = locked.Row(0, y);
    u32* to = locked.Row(1, y);
    for (i32 x = 0; x < locked.width; ++x) to[x] = from[x] & keep;
  }
}

bool AllPicturesLive(const MaskState& s) noexcept {
  return SpriteOf(s.slot[kFrom]) != 0 && SpriteOf(s.slot[kMask]) != 0 && SpriteOf(s.slot[kTo]) != 0;
}

void Wipe(const MaskState& s) noexcept {
  if (!AllPicturesLive(s)) return;
  const float p = AdvActionProgress(QeltimeGetTime() - s.startTime, s.duration);
  const u32 level = static_cast<u32>(AdvTruncToI32(static_cast<double>(p) * 255.0)) & 0xFF;
  LockedPictures locked;
  for (u32 n = 0; n < kPictures; ++n)
    if (!locked.Lock(SpriteOf(s.slot[n]))) return;
  for (i32 y = 0; y < locked.height; ++y)
    AdvMaskWipeRow(locked.Row(kFrom, y), locked.Row(kMask, y), locked.Row(kTo, y), static_cast<u32>(locked.width),
                   level, s.reveal != 0);
}

template <bool kReveal>
void WipeRow(const u32* from, const u32* mask, u32* to, u32 count, i32 level) noexcept {
  const i32 edge = std::min(level + 31, 255);
  u32 x = 0;
#if defined(__SSE2__)
  // Four pixels at a time, the same arithmetic as the plain loop below: the
  // weight (at most 32) times the alpha fits a 16-bit product.
  const __m128i low = _mm_set1_epi32(0xFF), colours = _mm_set1_epi32(0x00FFFFFF), whole = _mm_set1_epi32(32);
  const __m128i levelV = _mm_set1_epi32(level), edgeV = _mm_set1_epi32(edge);
  for (; x + 4 <= count; x += 4) {
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
    const __m128i a = _mm_srli_epi32(f, 24);
    const __m128i v = _mm_sub_epi32(low, _mm_and_si128(m, low));
    const __m128i below = _mm_cmpgt_epi32(levelV, v);
    const __m128i over = _mm_sub_epi32(edgeV, v);
    const __m128i fading = _mm_andnot_si128(_mm_srai_epi32(over, 31), over);  // max(over, 0)
    const __m128i weight = _mm_or_si128(_mm_and_si128(below, whole), _mm_andnot_si128(below, fading));
    const __m128i shown = _mm_srli_epi32(_mm_mullo_epi16(weight, a), 5);
    const __m128i alpha = kReveal ? shown : _mm_sub_epi32(a, shown);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                     _mm_or_si128(_mm_and_si128(t, colours), _mm_slli_epi32(alpha, 24)));
  }
#endif
  for (; x < count; ++x) {
    const i32 a = static_cast<i32>(from[x] >> 24);
    const i32 v = 255 - static_cast<i32>(mask[x] & 0xFF);
    // from's alpha in 32nds: whole below the level, fading over the edge.
    const i32 weight = v < level ? 32 : std::max(edge - v, 0);
    const i32 shown = (weight * a) >> 5;
    const u32 alpha = static_cast<u32>(kReveal ? shown : a - shown);
    to[x] = (to[x] & 0x00FFFFFFu) | alpha << 24;
  }
}

}  // namespace

void AdvMaskWipeRow(const u32* from, const u32* mask, u32* to, u32 count, u32 level, bool reveal) noexcept {
  const i32 l = static_cast<i32>(std::min(level, 255u));
  if (reveal)
    WipeRow<true>(from, mask, to, count, l);
  else
    WipeRow<false>(from, mask, to, count, l);
}

void* ActionSetMaskStart(GameContext& ctx, const ActionStep& step) noexcept {
  static const char* const kMissing[kPictures] = {
      "action_set_mask not [from] Image",
      "action_set_mask not [msak] Image",
      "action_set_mask not [to] Image",
  };
  i32 slot[kPictures];
  for (u32 n = 0; n < kPictures; ++n) slot[n] = AdvImageNoToSlot(step.word[n]);
  for (u32 n = 0; n < kPictures; ++n) {
    if (SpriteOf(slot[n]) == 0) {
      QelDebugPrintf(0, 0, "%s", kMissing[n]);
      g_graphicsHooks.textLogCurrent(ctx);
      return nullptr;
    }
  }
  QelSpriteInfo mask{}, to{};
  QelSpriteGetInfo(SpriteOf(slot[kMask]), &mask);
  QelSpriteGetInfo(SpriteOf(slot[kTo]), &to);
  if (mask.textureW != to.textureW || mask.textureH != to.textureH) {
    QelDebugPrintf(0, 0, "action_set_mask size error w=[%d]!=[%d] h=[%d]!=[%d]", static_cast<i32>(mask.textureW),
                   static_cast<i32>(to.textureW), static_cast<i32>(mask.textureH), static_cast<i32>(to.textureH));
    g_graphicsHooks.textLogCurrent(ctx);
  }
  auto* s = static_cast<MaskState*>(QelMemoryAlloc(sizeof(MaskState), 1));
  if (s == nullptr) return nullptr;
  for (u32 n = 0; n < kPictures; ++n) s->slot[n] = slot[n];
  s->reveal = step.word[kActionStepKind] == 20 ? 1 : 0;
  s->startTime = QeltimeGetTime();
  s->duration = step.word[kActionStepDuration];
  // A reveal starts from nothing, a hide from the whole picture.
  CopyPicture(SpriteOf(slot[kFrom]), SpriteOf(slot[kTo]), s->reveal != 0);
  return s;
}

void ActionSetMaskUpdate(GameContext&, void* state) noexcept { Wipe(*static_cast<const MaskState*>(state)); }

void ActionSetMaskEnd(GameContext&, void* state, u32 stop) noexcept {
  const MaskState& s = *static_cast<const MaskState*>(state);
  if (stop != 0)
    Wipe(s);
  else if (AllPicturesLive(s))
    CopyPicture(SpriteOf(s.slot[kFrom]), SpriteOf(s.slot[kTo]), s.reveal == 0);
  QelMemoryFree(state);
}
