// Texts on layers.  sp_text draws plain text in the current font and keeps
// it with the layer, so a load draws it again; on an empty layer it makes a
// transparent text sprite that a load rebuilds at its saved size.  draw_text
// renders marked-up text into the layer's sprite once and keeps nothing.
#include <cstring>
#include <new>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_sprite.h"
#include "text/text_commands.h"
#include "text/text_render.h"

namespace {

constexpr u32 kTextPictureName = 0x10000000u;  // a string-register picture: its name is the slot's
constexpr char kTransparentName[] = "#00000000";
// A layer holding this many texts is a script redrawing without clearing:
// every one of them is saved and drawn again at each load.
constexpr std::size_t kLayerTextWarnCount = 1000;

struct FetchedText {
  u8 arg[kTextArgHeaderSize + kLayerTextMax + 1];
  const char* text() const noexcept { return AdvTextArgText(arg); }
};

void Fetch(GameContext& ctx, u32 value, FetchedText& out) noexcept {
  AdvTextArgFetch(ctx, out.arg, value, sizeof out.arg);
}

bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

u32 CreateError(const char* text) noexcept {
  QelDebugPrintf(0, 0, "sp_text create error[%s]", text);
  return 0;
}

// The text with the font state it is drawn in now.
LayerExText TextItem(const char* text, i32 x, i32 y) {
  LayerExText t{};
  t.one = 1;
  t.fontType = QelFontGetType();
  t.fontEffect = QelFontGetEffect();
  t.fontSize = QelFontGetFontSize();
  QelFontGetColor(&t.colourGet, &t.colourSet);
  t.x = x;
  t.y = y;
  t.text = text;
  return t;
}

// Appends the text to the layer's list; false when memory ran out.
bool Remember(LayerRecord& r, i32 layer, const char* text, i32 x, i32 y) noexcept {
  if (r.texts == nullptr) return false;
  try {
    r.texts->push_back(TextItem(text, x, y));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (r.texts->size() == kLayerTextWarnCount)
    QelDebugPrintf(0, 0, "sp_text : layer %d holds %u texts (cleared only by sp_cls or sp_paint)", layer,
                   static_cast<unsigned>(kLayerTextWarnCount));
  return true;
}

// An empty layer gets a sprite made to the text's size.
u32 TextSprite(GameContext& ctx, LayerRecord& r, i32 layer, const char* text, i32 x, i32 y, i32 z) noexcept {
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
  if (slot == nullptr) return CreateError(text);
  slot->sprite = QelSpriteCreateText(0, text, AdvLayerPriority(ctx, layer), 0xFFFFFFFFu);
  if (slot->sprite == 0) {
    AdvGraphicSlotRelease(slot);
    return CreateError(text);
  }
  if (!Remember(r, layer, text, 0, 0)) {
    AdvGraphicSlotRelease(slot);
    return CreateError(text);
  }
  // The load makes a transparent sprite of the saved size and draws the
  // texts into it again.
  std::memcpy(slot->name, kTransparentName, sizeof kTransparentName);
  slot->picture = kTextPictureName;
  slot->pos[0] = x, slot->pos[1] = y, slot->pos[2] = z;
  slot->fpos[0] = static_cast<float>(x), slot->fpos[1] = static_cast<float>(y), slot->fpos[2] = static_cast<float>(z);
  QelSpriteInfo info{};
  QelSpriteGetInfo(slot->sprite, &info);
  AdvGraphicSlotTakePictureLook(*slot, info, GraphicDatRecord{});
  slot->colour = info.colour;
  r.slot = slot;
  r.pictureSet = 1;
  AdvDrawQueuePush(ctx, kDrawQueueShowText, static_cast<u32>(layer));
  return 1;
}

}  // namespace

static u32 sp_text(GameContext& ctx) noexcept {
  const i32 target = AdvStackPop(ctx);
  const u32 textArg = static_cast<u32>(AdvStackPop(ctx));
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 z = AdvStackPop(ctx);
  FetchedText fetched;
  Fetch(ctx, textArg, fetched);
  const char* text = fetched.text();
  QelDebugPrintf(10, 0, "sp_text  %d, %s, %d, %d, %d", target, text, x, y, z);

  if (target < 0 || target >= static_cast<i32>(kLayerCount)) {
    // Any other object: drawn once, not kept.
    const GraphicSlot* slot = AdvGraphicSlotFromIndex(AdvImageNoToSlot(static_cast<u32>(target)));
    if (slot == nullptr || slot->sprite == 0 || !QelSpriteCreateTextEx(slot->sprite, text, x, y, 0xFFFFFFFFu))
      return CreateError(text);
    return 1;
  }
  LayerRecord& r = ctx.layers[target];
  if (r.slot == nullptr) return TextSprite(ctx, r, target, text, x, y, z);
  // While fast-forwarding the text is only kept: the load after draws it.
  if (!FastForwarding(ctx) && !QelSpriteCreateTextEx(r.slot->sprite, text, x, y, 0xFFFFFFFFu)) return CreateError(text);
  if (!Remember(r, target, text, x, y)) return CreateError(text);
  return 1;
}

static u32 draw_text(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 textArg = static_cast<u32>(AdvStackPop(ctx));
  i32 x = AdvStackPop(ctx);
  i32 y = AdvStackPop(ctx);
  const i32 logged = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  FetchedText fetched;
  Fetch(ctx, textArg, fetched);
  const GraphicSlot* slot = ctx.layers[layer].slot;
  if (slot == nullptr) return 1;
  const u32 sprite = slot->sprite;
  const i32 w = QelSpriteGetWidth(sprite), h = QelSpriteGetHeight(sprite);
  // The renderer's clipping must not leave the sprite's shown part changed.
  const QelRect rect = QelSpriteGetRect(sprite);
  const u32 colours[2] = {ctx.text.textColour, ctx.text.edgeColour};
  AdvTextRender(sprite, fetched.text(), &x, &y, w, h, ctx.text.fontSize, ctx.text.rubySize, colours, nullptr);
  QelSpriteSetRect(sprite, &rect);
  QelDebugPrintf(10, 0, "draw_text  %d, %s, %d, %d, %d", layer, fetched.text(), x, y, logged);
  return 1;
}

static u32 sp_nop(GameContext& ctx) noexcept {
  AdvStackPop(ctx);
  AdvStackPop(ctx);
  return 1;
}

static u32 sp_text_get_size(GameContext& ctx) noexcept {
  FetchedText fetched;
  Fetch(ctx, static_cast<u32>(AdvStackPop(ctx)), fetched);
  i32 w = 0, h = 0;
  QelFontGetSize(fetched.text(), &w, &h);
  const u32 size = static_cast<u32>(h) << 16 ^ (static_cast<u32>(w) & 0xFFFFu);
  AdvResultSet(ctx, static_cast<i32>(size));
  QelDebugPrintf(10, 0, "sp_text_get_size  %s, (w=%d [%08X], h=%d [%08X]) / ret=&H%08X", fetched.text(), w,
                 static_cast<u32>(w), h, static_cast<u32>(h), size);
  return 1;
}

void RegisterLayerTextCommands() noexcept {
  ADV_COMMAND(sp_text);
  ADV_COMMAND(draw_text);
  ADV_COMMAND(sp_nop);
  ADV_COMMAND(sp_text_get_size);
}
