// Graphic slots: the pool of 2192 slots (16 system sprites, 128 layers,
// 16 x 128 buttons) whose composed values are handed to their QEL sprites
// once per frame, after every updater has written its offsets.
#pragma once

#include "core/game_context.h"
#include "platform/byte_io.h"

constexpr u32 kSystemSlotCount = 16;
constexpr u32 kLayerSlotCount = 128;
constexpr u32 kButtonGroupCount = 16;
constexpr u32 kButtonItemCount = 128;
constexpr u32 kGraphicSlotCount = kSystemSlotCount + kLayerSlotCount + kButtonGroupCount * kButtonItemCount;
constexpr u32 kGraphicSlotBlockSize = 148;  // the slot's saved fields, in the layer save entry

// The kind bits (24..27) of an ImageNo as scripts give it.
enum class ImageNoKind : u32 { Layer = 0, System = 1, Button = 2 };
// The kind AdvGraphicSlotAlloc takes: a different order from ImageNoKind.
enum class GraphicSlotKind : u32 { System = 0, Layer = 1, Button = 2 };

// Deltas folded into the base by the commit (pending), or kept by finished
// animation nodes until the animation is freed.
struct DeltaBlock {
  i32 pos[3];
  i32 rot[3];
  i32 rect[4];  // left, top, right, bottom
  float scale;  // both axes
  i16 colour[4];  // a, r, g, b
  float fpos[3];
  float frot[3];
};

// Zeroed at the start of every frame.  "action" is written by running
// actions, "motion" by animation nodes and circle actions, shake by layer
// and screen shake.
struct FrameOffsets {
  i32 actionPos[3];
  i32 motionPos[3];
  i32 shake[2];
  i32 actionRot[3];
  i32 motionRot[3];
  i32 rect[4];
  float actionScale[2];
  float motionScale[2];
  i16 actionColour[4];  // a, r, g, b
  i16 motionColour[4];
  float actionFpos[3];
  float motionFpos[3];
  float actionFrot[3];
  float motionFrot[3];
};

// One record of "graphic.dat" as the slot keeps it; names are NUL-terminated
// here (the file's 32-byte fields may fill all 32).
struct GraphicDatRecord {
  char key[33];
  u32 flags;
  char file[33];
  char anime[33];
  i32 priority;  // in steps of 134
  i32 renderMode;
  i32 x, y;
  i32 scalePercent;
  u32 colour;
  i32 centreX, centreY;
};

// The fields every frame reads (the sync) come first and the rest last, so
// that a frame's walk over the live slots touches as few cache lines as it
// can.
struct alignas(64) GraphicSlot {
  u32 sprite;
  u32 picture;  // File.dat index, or 0x10000000 | n for string register n
  u32 anime;    // attached AnimeSlot 1..128, 0 none
  u32 index;
  GraphicSlot* prev;
  GraphicSlot* next;
  u32 spriteHint;  // where the sync found `sprite` last (SpritePlacementBatch)
  // The saved block, fields in their saved order.
  i32 pos[3];
  i32 localPos[3];
  i32 rot[3];
  i32 localRot[3];
  u32 rectOn;
  i32 rect[4];
  float scale[2];
  float localScale[2];
  u32 colour;  // 0xAARRGGBB
  i16 localColour[4];  // a, r, g, b
  u32 aspectType;
  float fpos[3];
  float localFpos[3];
  float frot[3];
  float localFrot[3];
  // Not saved.
  FrameOffsets frame;
  DeltaBlock pending;
  DeltaBlock animeOffsets;
  GraphicDatRecord datRecord;
  char name[32];
};

// The sums every frame hands to the sprite.
struct GraphicSlotComposed {
  i32 pos[3];
  i32 rot[3];
  float frot[3];
  float fpos[3];
  float scale[2];
  u32 colour;
  i32 rect[4];
};

// Process-wide: zero at start; anchor.next is the newest live slot.
struct GraphicSlotPool {
  GraphicSlot slots[kGraphicSlotCount];
  GraphicSlot anchor;
};
GraphicSlotPool& AdvGraphicSlotPool() noexcept;
// Zeroes the whole pool without touching sprites (start of a process, tests).
void AdvGraphicSlotPoolReset() noexcept;

// Pool index of an ImageNo, -1 for none.  An unknown kind logs "fail
// original image no : 0x%08X"; a number beyond its kind's range (layer 128,
// system 16, button item 128) is refused the same way, since the pool has no
// room for it.
i32 AdvImageNoToSlot(u32 imageNo) noexcept;
// 0x02000000 | group << 20 | item, or -1 (as u32) beyond 16 groups or 128 items.
u32 AdvImageNoMakeButton(u32 group, u32 item) noexcept;
GraphicSlot* AdvGraphicSlotFromIndex(i32 index) noexcept;

// Zeroes the slot, scale 1, colour 0xFFFFFFFF, linked at the head of the live
// list.  Null for n beyond the kind's range.  A slot still live is freed
// first (its sprite queued for release) so the list never links it twice.
GraphicSlot* AdvGraphicSlotAlloc(GameContext& ctx, GraphicSlotKind kind, u32 n) noexcept;
// Unlinks and zeroes the slot; its sprite is released at the next `run`
// (draw queue 0x30005), so the old picture stays up until the transition.
void AdvGraphicSlotFree(GameContext& ctx, GraphicSlot* slot) noexcept;
// The same, with the sprite released at once.
void AdvGraphicSlotRelease(GraphicSlot* slot) noexcept;

// Composition.  withShake false: the getters' position, used to place one
// object relative to another.
GraphicSlotComposed AdvGraphicSlotCompose(const GraphicSlot& slot, bool withShake = true) noexcept;
i32 AdvGraphicSlotGetX(const GraphicSlot& slot) noexcept;
i32 AdvGraphicSlotGetY(const GraphicSlot& slot) noexcept;
i32 AdvGraphicSlotGetZ(const GraphicSlot& slot) noexcept;
float AdvGraphicSlotGetScaleX(const GraphicSlot& slot) noexcept;
float AdvGraphicSlotGetScaleY(const GraphicSlot& slot) noexcept;
u32 AdvGraphicSlotGetColor(const GraphicSlot& slot) noexcept;

// Clears the per-frame offsets of every live slot, before the script runs.
void AdvGraphicSlotFrameOffsetClear(GameContext& ctx) noexcept;
// Hands one slot's composed values to its sprite.
void AdvGraphicSlotSync(const GameContext& ctx, const GraphicSlot& slot) noexcept;
// Every live slot, newest first, at the end of the frame.
void AdvGraphicSlotSyncAll(GameContext& ctx) noexcept;
// Folds the pending deltas of every live slot into its base (pending z is
// dropped: an ended action keeps its x and y move, not its depth).
void AdvGraphicSlotCommitAll() noexcept;
// The child takes the parent's composed placement, scale, rotation and
// colour, its distance from the parent's centre scaled with the parent.
void AdvGraphicSlotFollow(GraphicSlot& child, const GraphicSlot& parent) noexcept;

// The 148-byte saved block, little-endian, field by field.
void AdvGraphicSlotBlockWrite(const GraphicSlot& slot, adv::SpanWriter& out) noexcept;
bool AdvGraphicSlotBlockRead(adv::ByteReader& in, GraphicSlot& slot) noexcept;
// Whether a saved block and the sprite description saved with it hold
// placement values a game can have made; anything beyond them (or not a
// number) is a corrupt stream.
bool AdvGraphicSlotSavedSane(const GraphicSlot& block, const QelSpriteInfo& info) noexcept;
