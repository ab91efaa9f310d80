// The layer transition commands: sp_cls_transition, sp_set_transition and
// the three-step sp_copy_image -> sp_set -> sp_transition.  They only prepare
// the layer record; the flush at the next `run` starts the transition, and
// the layer update ends it.
#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_internal.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite.h"

namespace {

// Script types 0 and 1 and the kinds QEL knows them by.
constexpr u32 kTransitionKinds[] = {0, 1};

// The kind of a script type; any other type is refused with the range line.
bool TransitionKind(i32 type, u32& kind) noexcept {
  if (type < 0 || static_cast<std::size_t>(type) >= std::size(kTransitionKinds)) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, type);
    return false;
  }
  kind = kTransitionKinds[type];
  return true;
}

// The layer, type and time each transition command pops after its own
// arguments, and the type's kind.
struct TransitionArgs {
  i32 layer;
  i32 type;
  u32 time;
  u32 kind;
};

// Pops them; false when the layer or the type is refused (either logged).
bool TransitionArgsPop(GameContext& ctx, TransitionArgs& args) noexcept {
  args.layer = AdvStackPop(ctx);
  args.type = AdvStackPop(ctx);
  args.time = static_cast<u32>(AdvStackPop(ctx));
  if (!AdvLayerCheck(args.layer)) return false;
  args.kind = 0;
  return TransitionKind(args.type, args.kind);
}

// While skipping or with the player's effects off no transition is made.
bool TransitionsPlay(const GameContext& ctx) noexcept { return AdvSkipIs(ctx) == 0 && QelEffectEnableIs() != 0; }

// The old sprite a record holds is about to be replaced by another: it is
// still on screen, so it leaves at the next `run` like any replaced picture.
void DropHeldOldSprite(GameContext& ctx, LayerRecord& r, u32 keep) noexcept {
  if (r.holder != 0 && r.oldSprite != 0 && r.oldSprite != keep)
    AdvDrawQueuePush(ctx, kDrawQueueSpriteRelease, r.oldSprite);
  r.oldSprite = 0;
}

// A load still running for the layer would store its sprite into the slot
// these commands are taking apart: let it end first (at most 3 s), and
// forget it should it not.
void SettleLoad(LayerRecord& r) noexcept {
  if ((r.flags & kLayerFlagAsync) == 0) return;
  AdvLayerAsyncWait(r);
  AdvLayerAsyncForget(r);
}

}  // namespace

static u32 sp_cls_transition(GameContext& ctx) noexcept {
  TransitionArgs args{};
  if (!TransitionArgsPop(ctx, args)) return 0;
  const auto [layer, type, time, kind] = args;
  QelDebugPrintf(10, 0, "sp_cls_transition  %d, %d, %d", layer, type, static_cast<i32>(time));
  LayerRecord& r = ctx.layers[layer];
  if (r.slot == nullptr || r.transitionState == kLayerTransitionClear) return 1;

  if (!TransitionsPlay(ctx)) {
    if (AdvLayerRelease(ctx, r) == 0) QelDebugPrintf(0, 0, "sprite cls error [%d]", layer);
    return 1;
  }
  if (AdvLayerTransitionHandle(r) == 0) {
    QelDebugPrintf(0, 0, "sprite create transition handle error [cls]");
    return 0;
  }
  SettleLoad(r);
  AdvLayerCancelTransition(r);
  if (r.slot == nullptr) return 1;  // the cancel ended a clear and emptied the layer
  GraphicSlot& slot = *r.slot;
  DropHeldOldSprite(ctx, r, slot.sprite);
  r.transitionState = kLayerTransitionClear;
  r.holder = 1;
  r.newSprite = 0;
  r.oldSprite = slot.sprite;
  r.transitionKind = kind;
  r.transitionTime = time;
  slot.sprite = 0;
  AdvDrawQueuePush(ctx, kDrawQueueClearTransition, static_cast<u32>(layer));
  return 1;
}

static u32 sp_set_transition(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  TransitionArgs args{};
  if (!TransitionArgsPop(ctx, args)) return 0;
  const auto [layer, type, time, kind] = args;
  LayerRecord& r = ctx.layers[layer];
  r.movieParam = 0;
  for (ImageOp& op : r.ops) op.kind &= ~kImageOpKindMask;
  if (picture == kPictureNone) return 1;
  if (r.slot == nullptr) {
    QelDebugPrintf(0, 0, "sprite transition error : no image [%d]", layer);
    return 0;
  }

  u8 fetched[adv::kFileRecordSize];
  AdvFileArgFetch(ctx, fetched, picture, 1);
  char name[33];
  std::memcpy(name, fetched, sizeof fetched);
  name[32] = '\0';
  QelDebugPrintf(10, 0, "sp_set_transition  %s, %d, %d, %d", name, layer, type, static_cast<i32>(time));
  if (AdvLayerTransitionHandle(r) == 0) {
    QelDebugPrintf(0, 0, "sprite create transition handle error [%s]", name);
    return 0;
  }
  SettleLoad(r);
  AdvLayerCancelTransition(r);
  if (r.slot == nullptr) {
    // The cancel ended a clear transition, which empties the layer.
    QelDebugPrintf(0, 0, "sprite transition error : no image [%d]", layer);
    return 0;
  }
  GraphicSlot& slot = *r.slot;
  const u32 oldSprite = slot.sprite;
  const QelRect oldRect = QelSpriteGetRect(oldSprite);
  // After sp_copy_image the slot holds no sprite: there is no old depth, size
  // or render mode to inherit, so the picture is placed as a new one.
  QelSpriteInfo oldInfo{};
  const bool inherit = QelSpriteGetInfo(oldSprite, &oldInfo) != 0;

  // What a failed load must give back.
  const u32 prevHolder = r.holder, prevOld = r.oldSprite, prevKind = r.transitionKind, prevTime = r.transitionTime;
  const GraphicDatRecord prevRecord = slot.datRecord;
  r.holder = 1;
  r.oldSprite = oldSprite;
  r.transitionKind = kind;
  r.transitionTime = time;

  // The old picture's record priority is taken out before the new one's is
  // put in, so that transitions back and forth keep the layer's depth.
  i32 z = inherit ? oldInfo.priority : AdvLayerPriority(ctx, layer, slot.datRecord.priority);
  char file[33];
  std::memcpy(file, name, sizeof file);
  GraphicDatRecord record{};
  if (AdvGraphicDatFind(name, &record) != 0) {
    std::memcpy(file, record.file, sizeof file);
    z += (record.priority - slot.datRecord.priority) * kLayerPriorityStep;
    slot.datRecord = record;
  }

  const u32 newSprite = AdvSpriteLoadThreadSafe(file, ScreenWidth, ScreenHeight, z);
  if (newSprite == 0) {
    r.holder = prevHolder;
    r.oldSprite = prevOld;
    r.transitionKind = prevKind;
    r.transitionTime = prevTime;
    slot.datRecord = prevRecord;
    return 0;
  }
  // An old sprite held from an earlier preparation is replaced now.
  if (prevHolder != 0 && prevOld != 0 && prevOld != oldSprite)
    AdvDrawQueuePush(ctx, kDrawQueueSpriteRelease, prevOld);
  slot.sprite = newSprite;
  r.newSprite = newSprite;
  r.pictureSet = 1;
  slot.picture = picture;
  if ((picture & adv::kValueRegisterBit) != 0) std::memcpy(slot.name, name, sizeof slot.name);
  else std::memset(slot.name, 0, sizeof slot.name);

  if (inherit) QelSpriteSetRenderMode(newSprite, oldInfo.renderMode);
  const QelRect newRect = QelSpriteGetRect(newSprite);
  if (slot.rectOn != 0) {
    slot.rect[0] = newRect.l;
    slot.rect[1] = newRect.t;
    slot.rect[2] = newRect.r;
    slot.rect[3] = newRect.b;
  }
  if (inherit) {
    // Keep the picture's centre where the old one had it.
    const i32 dx = (newRect.r - oldRect.r) >> 1;
    const i32 dy = ((newRect.b - newRect.t) - (oldRect.b - oldRect.t)) >> 1;
    slot.pos[0] -= dx;
    slot.pos[1] -= dy;
    slot.fpos[0] -= static_cast<float>(dx);
    slot.fpos[1] -= static_cast<float>(dy);
  }

  AdvGraphicSlotSync(ctx, slot);
  // A running animation keeps going: the record may not load its program again.
  AdvGraphicDatApply(slot, slot.datRecord, slot.anime != 0 ? kGraphicDatApplyAll & ~kGraphicDatAnime
                                                           : kGraphicDatApplyAll);

  if (TransitionsPlay(ctx)) {
    r.transitionState = kLayerTransitionPicture;
    AdvDrawQueuePush(ctx, kDrawQueuePictureTransition, static_cast<u32>(layer));
  } else {
    AdvDrawQueuePush(ctx, kDrawQueueSpriteRelease, r.oldSprite);
    r.oldSprite = 0;
    r.holder = 0;
    r.transitionState = kLayerTransitionNone;
    AdvDrawQueuePush(ctx, kDrawQueueShowSet, static_cast<u32>(layer));
  }
  return 1;
}

static u32 sp_copy_image(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!AdvLayerCheck(layer)) return 0;
  LayerRecord& r = ctx.layers[layer];
  SettleLoad(r);
  if (r.transitionState != kLayerTransitionNone) AdvLayerCancelTransition(r);
  GraphicSlot* slot = r.slot;
  DropHeldOldSprite(ctx, r, slot != nullptr ? slot->sprite : 0);
  r.holder = 1;
  if (slot != nullptr) {
    if (r.newSprite == slot->sprite) r.newSprite = 0;  // it is the old picture now
    r.oldSprite = slot->sprite;
    slot->sprite = 0;
  }
  QelDebugPrintf(10, 0, "sp_copy_image %d", layer);
  return 1;
}

static u32 sp_transition(GameContext& ctx) noexcept {
  TransitionArgs args{};
  if (!TransitionArgsPop(ctx, args)) return 0;
  const auto [layer, type, time, kind] = args;
  LayerRecord& r = ctx.layers[layer];
  if (AdvLayerTransitionHandle(r) == 0) {
    QelDebugPrintf(0, 0, "sprite create transition handle error");
    return 0;
  }
  if (r.slot == nullptr) return 1;
  r.newSprite = r.slot->sprite;
  r.transitionTime = time;
  r.transitionKind = kind;
  if (TransitionsPlay(ctx)) {
    r.transitionState = kLayerTransitionPicture;
    AdvDrawQueuePush(ctx, kDrawQueuePictureTransition, static_cast<u32>(layer));
    QelDebugPrintf(10, 0, "sp_transition %d, %d, %d", layer, type, static_cast<i32>(time));
  } else {
    QelSpriteRelease(QelRenderGetActive(), r.oldSprite);
    r.oldSprite = 0;
    r.holder = 0;
    r.transitionState = kLayerTransitionNone;
    AdvDrawQueuePush(ctx, kDrawQueueShowSet, static_cast<u32>(layer));
    QelDebugPrintf(10, 0, "[skip]sp_transition %d, %d, %d", layer, type, static_cast<i32>(time));
  }
  return 1;
}

void RegisterLayerTransitionCommands() noexcept {
  ADV_COMMAND(sp_cls_transition);
  ADV_COMMAND(sp_set_transition);
  ADV_COMMAND(sp_copy_image);
  ADV_COMMAND(sp_transition);
}
