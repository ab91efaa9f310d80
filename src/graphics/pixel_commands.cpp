// The pixel commands that act on the live sprite only: paint, alpha fill,
// single pixels, raw access to a locked pixel buffer, and the target render
// list.
//
// A script never sees an address.  sp_lock_ptr hands out a token for the
// layer's locked buffer (a number that only that lock made) and the buffer's
// pitch in bytes; every peek, poke and copy names the layer and the token,
// and is checked against the buffer's pitch x height bytes before it reads or
// writes.  A token from another lock, one forged by the script, or one used
// after sp_unlock_ptr, after the layer changed its picture or after a load,
// is refused (result 0, nothing read or written).
#include <cstdlib>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layer_internal.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render_list.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

namespace {

bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

u32 LayerSprite(const GameContext& ctx, i32 layer) noexcept {
  const GraphicSlot* slot = ctx.layers[layer].slot;
  return slot != nullptr ? slot->sprite : 0;
}

// ---- raw buffers -------------------------------------------------------------

struct BufferLock {
  u32 token;   // 0: not locked
  u32 sprite;  // the sprite the lock was made on
};
// One lock per layer: a layer has one sprite.  Process-wide, like the
// sprites themselves; a load or a new game makes every token stale because
// the layers' sprites are new.
BufferLock g_locks[kLayerCount];
u32 g_nextToken = 0x5A000000u;

u32 NewToken() noexcept {
  do {
    g_nextToken += 0x9E3779B1u;  // distinct for 2^32 locks, and not a small number a script would guess
  } while (g_nextToken == 0);
  return g_nextToken;
}

// The locked buffer a token names, checked against the layer's current
// sprite; null when any of it does not hold.
struct Buffer {
  u8* bytes;
  i64 size;
};
Buffer Resolve(const GameContext& ctx, i32 layer, u32 token) noexcept {
  if (layer < 0 || layer >= static_cast<i32>(kLayerCount) || token == 0) return {};
  const BufferLock& lock = g_locks[layer];
  const u32 sprite = LayerSprite(ctx, layer);
  if (lock.token != token || sprite == 0 || lock.sprite != sprite) return {};
  // Asked again each time: the texture's storage is QEL's, and may move.
  i32 pitch = 0, rows = 0;
  u32* pixels = QelSpriteLock(sprite, &pitch, &rows);
  if (pixels == nullptr) return {};
  return {reinterpret_cast<u8*>(pixels), i64{pitch} * 4 * rows};
}

// Whether [offset, offset + length) lies inside the buffer.
bool Inside(const Buffer& b, i64 offset, i64 length) noexcept {
  return b.bytes != nullptr && offset >= 0 && length >= 0 && offset <= b.size && length <= b.size - offset;
}

u32 Refuse(GameContext& ctx) noexcept {
  AdvResultSet(ctx, 0);
  return 1;
}

u32 Peek(GameContext& ctx, u32 width) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 token = static_cast<u32>(AdvStackPop(ctx));
  const i32 offset = AdvStackPop(ctx);
  const Buffer b = Resolve(ctx, layer, token);
  if (!Inside(b, offset, width)) return Refuse(ctx);
  u32 value = 0;
  std::memcpy(&value, b.bytes + offset, width);  // little-endian, as the texels are laid out
  AdvResultSet(ctx, static_cast<i32>(value));
  return 1;
}

u32 Poke(GameContext& ctx, u32 width) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 token = static_cast<u32>(AdvStackPop(ctx));
  const i32 offset = AdvStackPop(ctx);
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  const Buffer b = Resolve(ctx, layer, token);
  if (!Inside(b, offset, width)) return Refuse(ctx);
  std::memcpy(b.bytes + offset, &value, width);
  AdvResultSet(ctx, 1);
  return 1;
}

struct CopyArgs {
  i32 destLayer;
  u32 destToken;
  i32 destOffset;
  i32 srcLayer;
  u32 srcToken;
  i32 srcOffset;
  i32 count;
};

CopyArgs PopCopy(GameContext& ctx) noexcept {
  CopyArgs a{};
  a.destLayer = AdvStackPop(ctx);
  a.destToken = static_cast<u32>(AdvStackPop(ctx));
  a.destOffset = AdvStackPop(ctx);
  a.srcLayer = AdvStackPop(ctx);
  a.srcToken = static_cast<u32>(AdvStackPop(ctx));
  a.srcOffset = AdvStackPop(ctx);
  a.count = AdvStackPop(ctx);
  return a;
}

}  // namespace

static u32 sp_lock_ptr(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 bufferVar = AdvStackPop(ctx);
  const i32 pitchVar = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  i32* buffer = AdvTempMemoryRef(ctx, bufferVar);
  i32* pitchWord = AdvTempMemoryRef(ctx, pitchVar);
  if (buffer == nullptr || pitchWord == nullptr) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, buffer == nullptr ? bufferVar : pitchVar);
    return 0;
  }
  *buffer = 0;
  *pitchWord = 0;
  if (FastForwarding(ctx)) return 1;
  const u32 sprite = LayerSprite(ctx, layer);
  if (sprite == 0) return 1;
  i32 pitch = 0;
  if (QelSpriteLock(sprite, &pitch, nullptr) == nullptr) return 1;
  g_locks[layer] = BufferLock{NewToken(), sprite};
  *buffer = static_cast<i32>(g_locks[layer].token);
  *pitchWord = pitch * 4;  // bytes per row
  return 1;
}

static u32 sp_unlock_ptr(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (FastForwarding(ctx)) return 1;
  g_locks[layer] = BufferLock{};
  if (const u32 sprite = LayerSprite(ctx, layer)) QelSpriteUnlock(sprite);
  return 1;
}

static u32 sp_peek8(GameContext& ctx) noexcept { return Peek(ctx, 1); }

static u32 sp_peek32(GameContext& ctx) noexcept { return Peek(ctx, 4); }

static u32 sp_poke8(GameContext& ctx) noexcept { return Poke(ctx, 1); }

static u32 sp_poke32(GameContext& ctx) noexcept { return Poke(ctx, 4); }

static u32 sp_mem_copy(GameContext& ctx) noexcept {
  const CopyArgs a = PopCopy(ctx);
  const Buffer dest = Resolve(ctx, a.destLayer, a.destToken);
  const Buffer src = Resolve(ctx, a.srcLayer, a.srcToken);
  if (!Inside(dest, a.destOffset, a.count) || !Inside(src, a.srcOffset, a.count)) return Refuse(ctx);
  std::memmove(dest.bytes + a.destOffset, src.bytes + a.srcOffset, static_cast<std::size_t>(a.count));
  AdvResultSet(ctx, 1);
  return 1;
}

// Byte 0 of each 4-byte pixel, count pixels: the source is a ring of its
// shown size (cut to its buffer) and wraps pixel by pixel; a destination
// run that does not fit is refused whole.
static u32 sp_copy_pixels(GameContext& ctx) noexcept {
  const CopyArgs a = PopCopy(ctx);
  const Buffer dest = Resolve(ctx, a.destLayer, a.destToken);
  const Buffer src = Resolve(ctx, a.srcLayer, a.srcToken);
  if (dest.bytes == nullptr || src.bytes == nullptr || a.destOffset < 0 || a.srcOffset < 0 || a.count < 0)
    return Refuse(ctx);
  QelSpriteInfo info{};
  QelSpriteGetInfo(LayerSprite(ctx, a.srcLayer), &info);
  i64 ring = i64{info.shownW} * info.shownH * 4;
  if (ring > src.size) ring = src.size;
  i64 from = a.srcOffset;
  if (from >= ring) from -= ring;
  if (ring < 4 || from >= ring) return Refuse(ctx);
  if (a.count > 0 && !Inside(dest, a.destOffset, (i64{a.count} - 1) * 4 + 1)) return Refuse(ctx);
  u8* to = dest.bytes + a.destOffset;
  for (i32 i = 0; i < a.count; ++i) {
    if (from + 4 > ring) from = 0;  // no whole pixel left before the end: go round
    to[static_cast<std::size_t>(i) * 4] = src.bytes[from];
    from += 4;
  }
  AdvResultSet(ctx, 1);
  return 1;
}

// ---- paint and single pixels -------------------------------------------------

static u32 sp_paint(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const QelRect rect{AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx), AdvStackPop(ctx)};
  if (!AdvLayerCheck(layer)) return 0;
  u32 colour = 0;
  if (picture != kPictureNone) {
    // A colour name: "#" and AARRGGBB.
    AdvFileName name;
    AdvFileNameFetch(ctx, picture, 1, name);
    if (name[0] != '\0') colour = static_cast<u32>(std::strtoul(name + 1, nullptr, 16));
  }
  LayerRecord& r = ctx.layers[layer];
  if (r.slot != nullptr) {
    const bool whole = rect.l == 0 && rect.t == 0 && rect.r == 0 && rect.b == 0;
    QelSpritePaint(r.slot->sprite, whole ? nullptr : &rect, colour);
  }
  if (r.texts != nullptr) r.texts->clear();
  QelDebugPrintf(10, 0, "sp_paint %d, 0x%08X, %d, %d, %d, %d", layer, colour, rect.l, rect.t, rect.r, rect.b);
  return 1;
}

static u32 sp_fill_alpha(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 alpha = static_cast<u32>(AdvStackPop(ctx)) & 0xFFu;
  if (!AdvLayerCheck(layer)) return 0;
  const u32 sprite = LayerSprite(ctx, layer);
  if (sprite == 0) return 1;
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(sprite, &pitch, &rows);
  if (px != nullptr) {
    QelSpriteInfo info{};
    QelSpriteGetInfo(sprite, &info);
    const i32 w = static_cast<i32>(info.textureW) < pitch ? static_cast<i32>(info.textureW) : pitch;
    const i32 h = static_cast<i32>(info.textureH) < rows ? static_cast<i32>(info.textureH) : rows;
    // Row by row: a padded texture keeps its padding.
    for (i32 y = 0; y < h; ++y) {
      u32* row = px + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
      for (i32 x = 0; x < w; ++x) row[x] = (row[x] & 0x00FFFFFFu) | alpha << 24;
    }
  }
  // The lock of a raw buffer on this layer stays in force.
  if (g_locks[layer].token == 0 || g_locks[layer].sprite != sprite) QelSpriteUnlock(sprite);
  return 1;
}

static u32 sp_get_pixel(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  const u32 sprite = LayerSprite(ctx, layer);
  if (sprite == 0) {
    QelDebugPrintf(0, 0, "error, sp_get_pixel  %d, %d, %d", layer, x, y);
    return 0;
  }
  AdvResultSet(ctx, FastForwarding(ctx) ? 0 : static_cast<i32>(QelGetPixel(sprite, x, y)));
  QelDebugPrintf(10, 0, "sp_get_pixel  %d, %d, %d", layer, x, y);
  return 1;
}

static u32 sp_set_pixel(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const u32 colour = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  const u32 sprite = LayerSprite(ctx, layer);
  if (sprite == 0) {
    QelDebugPrintf(0, 0, "error, sp_set_pixel  %d, %d, %d, (hex)%08X", layer, x, y, colour);
    return 0;
  }
  if (!FastForwarding(ctx)) QelSetPixel(sprite, x, y, colour);
  QelDebugPrintf(10, 0, "sp_set_pixel  %d, %d, %d, (hex)%08X", layer, x, y, colour);
  return 1;
}

// ---- the target render list -------------------------------------------------

static u32 render_list_clear(GameContext&) noexcept {
  QelTargetRenderListClear();
  return 1;
}

// A layer, or another object's image number.
static u32 render_list_add(GameContext& ctx) noexcept {
  const i32 object = AdvStackPop(ctx);
  if (object < 0) return 0;
  const GraphicSlot* slot = object < static_cast<i32>(kLayerCount)
                                ? ctx.layers[object].slot
                                : AdvGraphicSlotFromIndex(AdvImageNoToSlot(static_cast<u32>(object)));
  if (slot == nullptr || slot->sprite == 0) return 0;
  QelTargetRenderListAdd(slot->sprite);
  AdvGraphicSlotSync(ctx, *slot);
  return 1;
}

static u32 render_list_draw(GameContext&) noexcept { return QelTargetRenderListDraw() != FALSE ? 1 : 0; }

void RegisterPixelCommands() noexcept {
  ADV_COMMAND(sp_lock_ptr);
  ADV_COMMAND(sp_unlock_ptr);
  ADV_COMMAND(sp_peek8);
  ADV_COMMAND(sp_peek32);
  ADV_COMMAND(sp_poke8);
  ADV_COMMAND(sp_poke32);
  ADV_COMMAND(sp_mem_copy);
  ADV_COMMAND(sp_copy_pixels);
  ADV_COMMAND(sp_paint);
  ADV_COMMAND(sp_fill_alpha);
  ADV_COMMAND(sp_get_pixel);
  ADV_COMMAND(sp_set_pixel);
  ADV_COMMAND(render_list_clear);
  ADV_COMMAND(render_list_add);
  ADV_COMMAND(render_list_draw);
}
