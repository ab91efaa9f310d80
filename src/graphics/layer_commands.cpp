// The layer commands that load, clear, show and ask; the transition commands
// are in layer_transition_commands.cpp.
#include "graphics/layer_commands.h"

#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/animation.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layer_internal.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

namespace {

using PictureName = AdvFileName;

bool NamesRegister(u32 picture) noexcept { return (picture & adv::kValueRegisterBit) != 0; }

// The slot takes the picture argument; a string-register picture keeps its
// name, since the register may hold something else by the time it is saved.
void SlotSetPicture(GraphicSlot& slot, u32 picture, const PictureName& name) noexcept {
  slot.picture = picture;
  if (NamesRegister(picture))
    std::memcpy(slot.name, name, sizeof slot.name);
  else
    std::memset(slot.name, 0, sizeof slot.name);
}

void SlotSetPosition(GraphicSlot& slot, i32 x, i32 y, i32 z, float fx, float fy, float fz) noexcept {
  slot.pos[0] = x, slot.pos[1] = y, slot.pos[2] = z;
  slot.fpos[0] = fx, slot.fpos[1] = fy, slot.fpos[2] = fz;
}

LayerRecord& Layer(GameContext& ctx, i32 layer) noexcept { return ctx.layers[layer]; }

// Where sp_set and sp_set_ex place the new picture.
struct Placement {
  bool codes;  // sp_set: x and y are position codes
  i32 x, y, z;
};
constexpr i32 kOwnPosition = 0xFFFF;  // sp_set_ex: x and y both this keep the picture's stored position

// Drops the entries of the image-operation log that hold an operation: they
// were made on the picture being replaced.  Entries that are only child links
// stay.
void ClearOperationEntries(LayerRecord& r) noexcept {
  if ((r.flags & kLayerFlagOpLog) == 0) return;
  for (ImageOp& op : r.ops)
    if ((op.kind & kImageOpKindMask) != 0) op = ImageOp{};
}

u32 LoadIntoLayer(GameContext& ctx, u32 picture, i32 layer, const Placement& at, u32 showCode) noexcept {
  if (!AdvLayerCheck(layer)) return 0;
  LayerRecord& r = Layer(ctx, layer);
  if (AdvLayerReleaseForPicture(ctx, r) && !at.codes) ClearOperationEntries(r);
  if (picture == kPictureNone) return 1;

  PictureName name;
  AdvFileNameFetch(ctx, picture, 1, name);
  PictureName file;
  std::memcpy(file, name, sizeof file);
  GraphicDatRecord record{};
  const bool found = AdvGraphicDatFind(name, &record) != 0;
  if (found) std::memcpy(file, record.file, sizeof file);
  const i32 z = AdvLayerPriority(ctx, layer, found ? record.priority : 0);

  QelSpriteInfo info{};
  GraphicSlot* slot = AdvLayerSlotLoad(ctx, layer, file, z, info);
  if (slot == nullptr) return 0;

  if (at.codes) {
    i32 x = 0, y = 0;
    float fx = 0, fy = 0;
    AdvPosCodeToPixel(slot->sprite, at.x, at.y, x, y);
    AdvPosCodeToPixelF(slot->sprite, at.x, at.y, fx, fy);
    SlotSetPosition(*slot, x, y, 0, fx, fy, 0);
  } else if (at.x == kOwnPosition && at.y == kOwnPosition) {
    SlotSetPosition(*slot, static_cast<i32>(info.x), static_cast<i32>(info.y), 0, info.x, info.y, 0);
  } else {
    SlotSetPosition(*slot, at.x, at.y, at.z, static_cast<float>(at.x), static_cast<float>(at.y),
                    static_cast<float>(at.z));
  }
  // The record's offset applies whatever its flags say.
  slot->pos[0] += record.x;
  slot->pos[1] += record.y;
  slot->fpos[0] += static_cast<float>(record.x);
  slot->fpos[1] += static_cast<float>(record.y);

  AdvGraphicSlotTakePictureLook(*slot, info, record);
  slot->colour = (record.flags & kGraphicDatColour) != 0 ? record.colour : info.colour;

  SlotSetPicture(*slot, picture, name);
  AdvGraphicDatApply(*slot, record, kGraphicDatApplyAll);
  // Kept even for a record without flags: its priority is in z, and a later
  // transition must take it out again.
  if (found) slot->datRecord = record;
  r.slot = slot;
  r.pictureSet = 1;
  AdvGraphicSlotSync(ctx, *slot);

  AdvDrawQueuePush(ctx, showCode, static_cast<u32>(layer));
  if (r.transitionState == kLayerTransitionClear) {
    // The layer fades its old picture out while a new one is set: that is a
    // change of picture now, or the end of the fade would clear the new one.
    r.transitionState = kLayerTransitionPicture;
  }
  if (at.codes) {
    QelDebugPrintf(10, 0, "sp_set  %s, %d, %d", file, layer, at.x);
  } else {
    QelDebugPrintf(10, 0, "sp_set_ex  %s, %d, %d, %d, %d", file, layer, at.x, at.y, at.z);
  }
  return 1;
}

// Layers that hold something a release must let go of.
bool LayerInUse(const LayerRecord& r) noexcept { return r.slot != nullptr || r.holder != 0; }

// sp_lock and sp_unlock: whether the layer's picture stays put while the
// screen shakes.  A layer without a picture keeps its flags.
u32 LayerShakeLockSet(GameContext& ctx, bool locked, const char* command) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  LayerRecord& r = Layer(ctx, layer);
  if (r.slot != nullptr) {
    if (locked)
      r.flags |= kLayerFlagShakeLocked;
    else
      r.flags &= ~kLayerFlagShakeLocked;
  }
  QelDebugPrintf(10, 0, "%s %d", command, layer);
  return 1;
}

// sp_show and sp_hide: the visibility change waits in the draw queue for the
// next run.
u32 LayerViewQueue(GameContext& ctx, u32 code, u32 visible, const char* command) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (const GraphicSlot* slot = Layer(ctx, layer).slot) AdvDrawQueuePush(ctx, code, slot->sprite, visible);
  QelDebugPrintf(10, 0, "%s %d", command, layer);
  return 1;
}

}  // namespace

bool AdvLayerReleaseForPicture(GameContext& ctx, LayerRecord& r) noexcept {
  if (r.holder == 0) {
    if (r.slot != nullptr) AdvLayerRelease(ctx, r);
    return false;
  }
  // A transition is prepared: keep the record with its old sprite and put
  // the new picture into a fresh slot.  A load still running for the layer
  // must not store into the slot released here.
  AdvLayerAsyncForget(r);
  if (r.slot != nullptr) {
    // The released sprite must not reach the transition at the next run.
    if (r.slot->sprite == r.newSprite) r.newSprite = 0;
    AdvGraphicSlotRelease(r.slot);
    r.slot = nullptr;
    r.pictureSet = 0;
  }
  return true;
}

GraphicSlot* AdvLayerSlotLoad(GameContext& ctx, i32 layer, const char* file, i32 z, QelSpriteInfo& info) noexcept {
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
  if (slot == nullptr) return nullptr;
  slot->sprite = AdvSpriteLoadThreadSafe(file, ScreenWidth, ScreenHeight, z);
  if (slot->sprite == 0) {
    AdvGraphicSlotRelease(slot);
    return nullptr;
  }
  QelSpriteGetInfo(slot->sprite, &info);
  return slot;
}

static u32 sp_set(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 layer = AdvStackPop(ctx);
  const i32 xCode = AdvStackPop(ctx);
  const i32 yCode = AdvStackPop(ctx);
  return LoadIntoLayer(ctx, picture, layer, Placement{true, xCode, yCode, 0}, kDrawQueueShowSet);
}

static u32 sp_set_ex(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 layer = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 z = AdvStackPop(ctx);
  return LoadIntoLayer(ctx, picture, layer, Placement{false, x, y, z}, kDrawQueueShowSetEx);
}

static u32 sp_cls(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (layer == -1) {
    for (LayerRecord& r : ctx.layers)
      if (LayerInUse(r)) AdvLayerRelease(ctx, r);
  } else {
    if (!AdvLayerCheck(layer)) return 0;
    AdvLayerRelease(ctx, Layer(ctx, layer));
  }
  QelDebugPrintf(10, 0, "sp_cls  %d", layer);
  return 1;
}

static u32 get_filename(GameContext& ctx) noexcept {
  const u32 object = static_cast<u32>(AdvStackPop(ctx));
  const u32 target = static_cast<u32>(AdvStackPop(ctx));
  const GraphicSlot* slot = AdvGraphicSlotFromIndex(AdvImageNoToSlot(object));
  if (slot == nullptr) {
    QelDebugPrintf(0, 0, "not image : get_filename %d", static_cast<i32>(object));
    AdvResultSet(ctx, -1);
    return 1;
  }
  PictureName name;
  if (AdvLayerImageName(ctx, object, name) == 0) name[0] = '\0';
  // A value without the register bit names no register: the getter logs it
  // and hands out its sink.
  const u32 n = NamesRegister(target) ? target & ~adv::kValueRegisterBit : 0xFFFFFFFFu;
  char* dest = AdvStringRegisterGet(ctx, n);
  // The scratch string is far smaller than a register.
  const std::size_t room = n == kScratchStringIndex ? 16 : kStringRegisterSize;
  const std::size_t len = strnlen(name, std::min(room - 1, sizeof name - 1));
  std::memcpy(dest, name, len);
  dest[len] = '\0';
  AdvResultSet(ctx, static_cast<i32>(slot->picture));
  return 1;
}

static u32 sp_cls_ex(GameContext& ctx) noexcept {
  const i32 first = AdvStackPop(ctx);
  const i32 count = AdvStackPop(ctx);
  if (!AdvLayerCheck(first)) return 0;
  // In 64 bits: a huge count must not wrap round to nothing.
  i64 end = i64{first} + count;
  if (end > static_cast<i64>(kLayerCount)) end = kLayerCount;
  for (i64 layer = first; layer < end; ++layer) AdvLayerRelease(ctx, ctx.layers[layer]);
  QelDebugPrintf(10, 0, "sp_cls_ex  %d, %d", first, count);
  return 1;
}

static u32 sp_create(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  LayerRecord& r = Layer(ctx, layer);
  if (r.slot != nullptr) AdvLayerRelease(ctx, r);
  if (picture == kPictureNone) return 1;
  // Beyond what a texture can be: refused before anything is allocated.
  constexpr i32 kMaxSide = 16384;
  for (const i32 side : {w, h}) {
    if (side < 1 || side > kMaxSide) {
      QelDebugPrintf(0, 0, kGraphRangeErrorFormat, side);
      return 0;
    }
  }
  PictureName name;
  AdvFileNameFetch(ctx, picture, 1, name);
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
  if (slot == nullptr) return 0;
  slot->sprite = AdvSpriteLoadThreadSafe(name, w, h, AdvLayerPriority(ctx, layer));
  if (slot->sprite == 0) {
    AdvGraphicSlotRelease(slot);
    return 0;
  }
  SlotSetPicture(*slot, picture, name);
  SlotSetPosition(*slot, x, y, 0, static_cast<float>(x), static_cast<float>(y), 0);
  r.slot = slot;
  r.pictureSet = 1;
  AdvDrawQueuePush(ctx, kDrawQueueViewShow, slot->sprite, 1);
  QelDebugPrintf(10, 0, "sp_create %d, %s, %d, %d, %d, %d", layer, name, x, y, w, h);
  return 1;
}

static u32 sp_anime_clear(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  if (GraphicSlot* slot = Layer(ctx, layer).slot) {
    if (slot->anime != 0 && AdvAnimeStateGet(slot->anime) != 0) AdvAnimeFree(slot->anime);
    slot->anime = 0;
  }
  QelDebugPrintf(10, 0, "sp_anime_clear %d", layer);
  return 1;
}

static u32 sp_load(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 layer = AdvStackPop(ctx);
  const u32 wait = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  if (picture == kPictureNone) return 1;
  LayerRecord& r = Layer(ctx, layer);
  if (LayerInUse(r)) AdvLayerRelease(ctx, r);
  GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, static_cast<u32>(layer));
  if (slot == nullptr) return 0;
  r.slot = slot;
  if (AdvLayerLoadAsync(ctx, layer, picture, wait) == 0) {
    // No request: the layer is left empty, as after a failed load.
    if (r.slot == slot) {
      AdvGraphicSlotRelease(slot);
      r.slot = nullptr;
    }
    r.flags = 0;
    return 0;
  }
  return 1;
}

static u32 sp_load_wait(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  const u32 waited = AdvLayerLoadWait(ctx, layer);
  QelDebugPrintf(10, 0, "sp_load_wait  %d : time %d", layer, static_cast<i32>(waited));
  return 1;
}

static u32 sp_draw(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  QelDebugPrintf(10, 0, "sp_draw  %d", layer);
  const GraphicSlot* slot = Layer(ctx, layer).slot;
  if (slot != nullptr && slot->sprite != 0) {
    AdvDrawQueuePush(ctx, kDrawQueueShowDraw, static_cast<u32>(layer));
  } else {
    QelDebugPrintf(10, 0, "sp_draw skip");
  }
  return 1;
}

static u32 sp_lock(GameContext& ctx) noexcept { return LayerShakeLockSet(ctx, true, "sp_lock"); }

static u32 sp_unlock(GameContext& ctx) noexcept { return LayerShakeLockSet(ctx, false, "sp_unlock"); }

static u32 sp_show(GameContext& ctx) noexcept { return LayerViewQueue(ctx, kDrawQueueViewShow, 1, "sp_show"); }

static u32 sp_hide(GameContext& ctx) noexcept { return LayerViewQueue(ctx, kDrawQueueViewHide, 0, "sp_hide"); }

static u32 is_sp(GameContext& ctx) noexcept {
  const i32 object = AdvStackPop(ctx);
  if (object == -1) {
    QelDebugPrintf(10, 0, "error paramater is_sp %d", object);
    AdvResultSet(ctx, 0);
    return 0;
  }
  if (object < 0) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, object);
    return 0;
  }
  if (object < static_cast<i32>(kLayerCount)) {
    const i32 result = Layer(ctx, object).slot != nullptr ? 1 : 0;
    AdvResultSet(ctx, result);
    QelDebugPrintf(10, 0, "[%d]is_sp %d", result, object);
    return 1;
  }
  const GraphicSlot* slot = AdvGraphicSlotFromIndex(AdvImageNoToSlot(static_cast<u32>(object)));
  const i32 result = slot != nullptr && slot->sprite != 0 ? 1 : 0;
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d]is_sp %x", result, static_cast<u32>(object));
  return 1;
}

static u32 get_backbuffer(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  const GraphicSlot* slot = Layer(ctx, layer).slot;
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) == 0 && slot != nullptr) QelSpriteBackBafferCopy(slot->sprite);
  QelDebugPrintf(10, 0, "get_backbuffer %d", layer);
  return 1;
}

static u32 sp_set_anime(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const u32 program = static_cast<u32>(AdvStackPop(ctx));
  const u32 deferred = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(layer)) return 0;
  PictureName name;
  AdvFileNameFetch(ctx, program, 1, name);
  QelDebugPrintf(10, 0, "sp_set_anime  %d, %s, %d", layer, name, static_cast<i32>(deferred));
  GraphicSlot* slot = Layer(ctx, layer).slot;
  if (slot == nullptr) {
    QelDebugPrintf(0, 0, "not image : sp_set_anime %d", layer);
    return 1;
  }
  if (slot->anime != 0 && AdvAnimeStateGet(slot->anime) != 0) AdvAnimeFree(slot->anime);
  slot->anime = 0;
  GraphicDatRecord& record = slot->datRecord;
  record.flags |= kGraphicDatAnime;
  const std::size_t len = strnlen(name, sizeof record.anime - 2);  // 31 characters at most
  std::memcpy(record.anime, name, len);
  std::memset(record.anime + len, 0, sizeof record.anime - len);
  AdvGraphicDatApply(*slot, record, kGraphicDatAnime);
  if (deferred != 0) {
    AdvDrawQueuePush(ctx, kDrawQueueAnimeStart, slot->anime);
  } else if (slot->anime != 0 && AdvAnimeStateGet(slot->anime) == kAnimeStateParked) {
    AdvAnimeResume(slot->anime);
  }
  return 1;
}

static u32 sp_get_show(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  i32 shown = 0;
  if (const GraphicSlot* slot = Layer(ctx, layer).slot) {
    QelSpriteInfo info{};
    if (QelSpriteGetInfo(slot->sprite, &info)) shown = static_cast<i32>(info.shown);
  }
  AdvResultSet(ctx, shown);
  QelDebugPrintf(10, 0, "sp_get_show %d => %d", layer, shown);
  return 1;
}

void RegisterLayerCommands() noexcept {
  ADV_COMMAND(sp_set);
  ADV_COMMAND(sp_set_ex);
  ADV_COMMAND(sp_cls);
  ADV_COMMAND(get_filename);
  ADV_COMMAND(sp_cls_ex);
  ADV_COMMAND(sp_create);
  ADV_COMMAND(sp_anime_clear);
  ADV_COMMAND(sp_load);
  ADV_COMMAND(sp_load_wait);
  ADV_COMMAND(sp_draw);
  ADV_COMMAND(sp_lock);
  ADV_COMMAND(sp_unlock);
  ADV_COMMAND(sp_show);
  ADV_COMMAND(sp_hide);
  ADV_COMMAND(is_sp);
  ADV_COMMAND(get_backbuffer);
  ADV_COMMAND(sp_set_anime);
  ADV_COMMAND(sp_get_show);
}
