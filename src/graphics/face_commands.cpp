// The speaker-face commands: eight face slots, each bound once to a layer,
// an anchor (the picture's bottom centre) and a priority, then given only
// the picture.  A face is shown with the text window: at `run` it takes the
// window's shown flag, and the window shows and hides it after.
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layer_commands.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"

namespace {

// On either axis this switches the anchor off for both, and face_set then starts from the
// picture's own position.
constexpr i32 kNoAnchor = -1;

// The face slot's bound layer, or -1 (logged with the graph error line) for
// a slot number outside 0..7 or a slot face_init never bound.
i32 FaceLayer(const GameContext& ctx, i32 face) noexcept {
  // Tested before the number is used as an index into ctx.faces.
  if (face < 0 || face >= static_cast<i32>(kFaceSlotCount)) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, face);
    return -1;
  }
  const i32 layer = ctx.faces[face].layer;
  if (layer < 0 || layer >= static_cast<i32>(kLayerCount)) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, layer);
    return -1;
  }
  return layer;
}

}  // namespace

// All five operands are popped before anything is checked, so a refused call takes as much from
// the stack as a good one. Nothing is stored until both the slot and the layer have passed, so a
// refusal keeps the earlier binding.
static u32 face_init(GameContext& ctx) noexcept {
  const i32 face = AdvStackPop(ctx);
  const i32 layer = AdvStackPop(ctx);
  const i32 anchorX = AdvStackPop(ctx);
  const i32 anchorY = AdvStackPop(ctx);
  const i32 priority = AdvStackPop(ctx);
  if (face < 0 || face >= static_cast<i32>(kFaceSlotCount)) {
    QelDebugPrintf(0, 0, kGraphRangeErrorFormat, face);
    return 0;
  }
  if (!AdvLayerCheck(layer)) return 0;
  FaceSlot& f = ctx.faces[face];
  f.layer = layer;
  f.anchorX = anchorX;
  f.anchorY = anchorY;
  // Multiplied as unsigned, because signed overflow would be undefined. The stored value is
  // negative for a positive priority, and face_set subtracts it: priority 2 raises z by two steps.
  f.priorityOffset = static_cast<i32>(static_cast<u32>(priority) * static_cast<u32>(-kLayerPriorityStep));
  QelDebugPrintf(10, 0, "face_init  %d, %d, %d, %d, %d", face, layer, anchorX, anchorY, priority);
  return 1;
}

static u32 face_set(GameContext& ctx) noexcept {
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 face = AdvStackPop(ctx);
  const i32 offsetX = AdvStackPop(ctx);
  const i32 offsetY = AdvStackPop(ctx);
  const i32 layer = FaceLayer(ctx, face);
  if (layer < 0) return 0;
  const FaceSlot& f = ctx.faces[face];
  LayerRecord& r = ctx.layers[layer];
  // The old picture goes first, so kPictureNone can return right after this with the face simply
  // emptied.
  AdvLayerReleaseForPicture(ctx, r);
  if (picture == kPictureNone) return 1;

  AdvFileName name;
  AdvFileNameFetch(ctx, picture, 1, name);
  QelDebugPrintf(10, 0, "face_set  %s, %d, %d, %d", name, face, offsetX, offsetY);
  // A higher layer number gives a lower z; a graphic record found below can still move it by whole
  // priority steps.
  i32 z = ctx.layerPriorityBase - f.priorityOffset - layer + 4999;
  AdvFileName file;
  std::memcpy(file, name, sizeof file);
  // Zeroed so that the local offsets and flags read further down have a value when no record is
  // found.
  GraphicDatRecord record{};
  const bool found = AdvGraphicDatFind(name, &record) != 0;
  if (found) {
    std::memcpy(file, record.file, sizeof file);
    z += record.priority * kLayerPriorityStep;
  }

  QelSpriteInfo info{};
  GraphicSlot* slot = AdvLayerSlotLoad(ctx, layer, file, z, info);
  if (slot == nullptr) return 0;
  i32 px = static_cast<i32>(info.x), py = static_cast<i32>(info.y);
  if (f.anchorX != kNoAnchor && f.anchorY != kNoAnchor) {
    // Turns the bottom centre into a top left corner: anchor 400, 600 with a picture shown at 200
    // by 300 gives 300, 300. The script's offsets are added after.
    px = f.anchorX - static_cast<i32>(info.shownW >> 1);
    py = f.anchorY - static_cast<i32>(info.shownH);
  }
  slot->pos[0] = px + offsetX, slot->pos[1] = py + offsetY;
  // Integer and float positions are summed separately when the slot is composed, so both must hold
  // the same place.
  slot->fpos[0] = static_cast<float>(slot->pos[0]), slot->fpos[1] = static_cast<float>(slot->pos[1]);
  slot->localPos[0] = record.x, slot->localPos[1] = record.y;
  slot->localFpos[0] = static_cast<float>(record.x), slot->localFpos[1] = static_cast<float>(record.y);

  AdvGraphicSlotTakePictureLook(*slot, info, record);
  slot->colour = (record.flags & kGraphicDatColour) != 0 ? record.colour : info.colour;
  slot->picture = picture;
  if ((picture & adv::kValueRegisterBit) != 0) std::memcpy(slot->name, name, sizeof slot->name);
  AdvGraphicDatApply(*slot, record, kGraphicDatApplyAll);
  if (found) slot->datRecord = record;
  r.slot = slot;
  r.pictureSet = 1;
  // The sprite gets its placement before the show entry is queued, so it is already in position
  // when the flush reveals it.
  AdvGraphicSlotSync(ctx, *slot);
  AdvDrawQueuePush(ctx, kDrawQueueShowFace, static_cast<u32>(layer));
  return 1;
}

static u32 face_cls(GameContext& ctx) noexcept {
  const i32 face = AdvStackPop(ctx);
  const i32 layer = FaceLayer(ctx, face);
  if (layer < 0) return 0;
  // Only the layer is cleared here. The face slot keeps its binding, so face_set can follow
  // without another face_init.
  AdvLayerClear(ctx.layers[layer]);
  QelDebugPrintf(10, 0, "face_cls  %d", face);
  return 1;
}

void RegisterFaceCommands() noexcept {
  ADV_COMMAND(face_init);
  ADV_COMMAND(face_set);
  ADV_COMMAND(face_cls);
}
