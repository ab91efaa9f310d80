/*
 * Keeps the fixed pool of graphic slots, which hold how sprites are placed, and turns each slot
 * into one placement for its sprite. Live slots form a linked list behind the pool's anchor, and
 * the per-frame walks follow that list. Base values, local values, frame offsets, pending deltas
 * and animation offsets stay apart in a slot; composing sums them, syncing passes the sum on.
 * Committing folds pending deltas into the base, and a separate clear ends the frame offsets.
 * Saving and loading carry the base and local values in one fixed order.
 */
#include "graphics/graphic_slots.h"

#include <cstring>

#include "core/game_task.h"
#include "core/startup_values.h"
#include "graphics/animation.h"
#include "graphics/draw_queue.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"

// The per-frame walks run these short fixed loops for every live slot; -O2
// leaves them rolled.
#define ADV_UNROLL _Pragma("GCC unroll 32")

namespace {

// All zero is the valid empty state: the anchor's null next ends a walk at once, and a null prev
// marks a slot as free.
GraphicSlotPool g_pool;

// Indexed by the GraphicSlotKind value. The ranges lie end to end, so each base is the sum of the
// counts before it.
constexpr u32 kKindBase[3] = {0, kSystemSlotCount, kSystemSlotCount + kLayerSlotCount};
constexpr u32 kKindCount[3] = {kSystemSlotCount, kLayerSlotCount, kButtonGroupCount * kButtonItemCount};

// Sums the channel terms in 32 bits and clamps.  Adding in 16 bits, as the
// old engine did, made large positive deltas wrap round to transparent.
u32 ClampChannel(i32 sum) noexcept { return sum < 0 ? 0u : sum > 255 ? 255u : static_cast<u32>(sum); }

// For 0x80402010, c = 1 shifts by 16 and gives 0x40.
u32 ChannelOf(u32 colour, int c) noexcept { return colour >> (24 - 8 * c) & 0xFF; }  // c: 0 a, 1 r, 2 g, 3 b

// The first live slot has the anchor as its prev, so the head needs no case of its own. The slot's
// own links are left for FreeCommon to wipe.
void Unlink(GraphicSlot& slot) noexcept {
  if (slot.prev != nullptr) slot.prev->next = slot.next;
  if (slot.next != nullptr) slot.next->prev = slot.prev;
}

bool IsLive(const GraphicSlot& slot) noexcept { return slot.prev != nullptr; }

// Whether a slot has any frame offset set: a word-wise look at the bytes
// (a float -0 counts as set, and is cleared like any other).
bool FrameOffsetsSet(const FrameOffsets& f) noexcept {
  // The loop copies eight bytes at a time; with any other size the last copy would run past the
  // end.
  static_assert(sizeof(FrameOffsets) % sizeof(u64) == 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
  u64 any = 0;
  ADV_UNROLL for (std::size_t at = 0; at < sizeof f; at += sizeof(u64)) {
    u64 word;
    std::memcpy(&word, bytes + at, sizeof word);
    any |= word;
  }
  return any != 0;
}

// The order matters: the wipe destroys both the animation handle and the links, so these are used
// first. It also nulls prev, which is what makes IsLive false. The sprite handle is lost here too,
// so callers must have queued or released it.
void FreeCommon(GraphicSlot& slot) noexcept {
  if (slot.anime != 0 && AdvAnimeStateGet(slot.anime) != 0) AdvAnimeFree(slot.anime);
  Unlink(slot);
  std::memset(&slot, 0, sizeof slot);
}

}  // namespace

GraphicSlotPool& AdvGraphicSlotPool() noexcept { return g_pool; }

// Only memory is cleared: sprites and animations the slots still refer to are not released here.
void AdvGraphicSlotPoolReset() noexcept { std::memset(&g_pool, 0, sizeof g_pool); }

i32 AdvImageNoToSlot(u32 imageNo) noexcept {
  // Bits 24 to 27 hold the kind, 20 to 23 the group and 0 to 15 the number. 0x02300005 splits into
  // kind 2, group 3, number 5. The group counts for buttons only.
  const u32 kind = imageNo >> 24 & 0xF;
  const u32 group = imageNo >> 20 & 0xF;
  const u32 number = imageNo & 0xFFFF;
  i32 index = -1;
  switch (static_cast<ImageNoKind>(kind)) {
    case ImageNoKind::Layer:
      if (number < kLayerSlotCount) index = static_cast<i32>(kSystemSlotCount + number);
      break;
    case ImageNoKind::System:
      if (number < kSystemSlotCount) index = static_cast<i32>(number);
      break;
    case ImageNoKind::Button:
      if (number < kButtonItemCount)
        index = static_cast<i32>(kSystemSlotCount + kLayerSlotCount + group * kButtonItemCount + number);
      break;
  }
  if (index < 0) QelDebugPrintf(0, 0, "fail original image no : 0x%08X", imageNo);
  return index;
}

u32 AdvImageNoMakeButton(u32 group, u32 item) noexcept {
  if (group >= kButtonGroupCount || item >= kButtonItemCount) return 0xFFFFFFFFu;
  // The 32 puts 2 into the kind bits and leaves the group bits free: group 3, item 5 gives
  // 0x02300005.
  return ((group + 32) << 20) + item;
}

GraphicSlot* AdvGraphicSlotFromIndex(i32 index) noexcept {
  // Takes the -1 of AdvImageNoToSlot as well, so the two can be chained with a single null check
  // at the end.
  if (index < 0 || static_cast<u32>(index) >= kGraphicSlotCount) return nullptr;
  return &g_pool.slots[index];
}

GraphicSlot* AdvGraphicSlotAlloc(GameContext& ctx, GraphicSlotKind kind, u32 n) noexcept {
  const u32 k = static_cast<u32>(kind);
  if (k > 2 || n >= kKindCount[k]) return nullptr;
  const u32 index = kKindBase[k] + n;
  GraphicSlot& slot = g_pool.slots[index];
  if (IsLive(slot)) {
    QelDebugPrintf(0, 0, "graphic slot %u allocated while in use: the old sprite is released", index);
    // The old sprite's release goes through the draw queue, so its picture can stay on screen
    // until the next flush.
    AdvGraphicSlotFree(ctx, &slot);
  }
  std::memset(&slot, 0, sizeof slot);
  slot.index = index;
  // Zero suits the terms that are added on top, but a base needs neutral values: scale 1 and
  // opaque white. The sprite handle is still 0 and is the caller's to fill in.
  slot.scale[0] = slot.scale[1] = 1.0f;
  slot.colour = 0xFFFFFFFFu;
  GraphicSlot& anchor = g_pool.anchor;
  // New slots go in right behind the anchor, so walks meet the newest first. Setting prev is also
  // what makes the slot live.
  slot.next = anchor.next;
  slot.prev = &anchor;
  if (anchor.next != nullptr) anchor.next->prev = &slot;
  anchor.next = &slot;
  return &slot;
}

void AdvGraphicSlotFree(GameContext& ctx, GraphicSlot* slot) noexcept {
  if (slot == nullptr) return;
  // The handle is copied into the entry before FreeCommon wipes the slot. The arguments not listed
  // are zero.
  const u32 entry[kDrawQueueEntryWords] = {kDrawQueueSpriteRelease, slot->sprite};
  if (slot->sprite != 0) AdvDrawQueuePush(ctx, entry);
  FreeCommon(*slot);
}

void AdvGraphicSlotRelease(GraphicSlot* slot) noexcept {
  if (slot == nullptr) return;
  // Released at once, without the draw queue, for cases where nothing has to wait for the next
  // `run`.
  if (slot->sprite != 0) QelSpriteRelease(QelRenderGetActive(), slot->sprite);
  FreeCommon(*slot);
}

namespace {
// One loop per field, each a straight run of adds (the shake apart) and
// unrolled, and inlined into the per-frame sync, which runs it for every
// live slot.
[[gnu::always_inline]] inline GraphicSlotComposed Compose(const GraphicSlot& s, bool withShake) noexcept {
  // Starts at zero because the colour is put together by OR, one channel at a time.
  GraphicSlotComposed c{};
  const FrameOffsets& f = s.frame;
  const DeltaBlock& p = s.pending;
  const DeltaBlock& a = s.animeOffsets;
  ADV_UNROLL for (int i = 0; i < 3; ++i)
    c.pos[i] = s.pos[i] + s.localPos[i] + f.actionPos[i] + f.motionPos[i] + p.pos[i] + a.pos[i];
  // Shake moves only the integer x and y. Leaving it out lets callers read where a slot stands
  // without the momentary jolt.
  if (withShake) {
    c.pos[0] += f.shake[0];
    c.pos[1] += f.shake[1];
  }
  ADV_UNROLL for (int i = 0; i < 3; ++i)
    c.rot[i] = s.rot[i] + s.localRot[i] + f.actionRot[i] + f.motionRot[i] + p.rot[i] + a.rot[i];
  ADV_UNROLL for (int i = 0; i < 3; ++i)
    c.frot[i] = s.frot[i] + s.localFrot[i] + f.actionFrot[i] + f.motionFrot[i] + p.frot[i] + a.frot[i];
  ADV_UNROLL for (int i = 0; i < 3; ++i)
    c.fpos[i] = s.fpos[i] + s.localFpos[i] + f.actionFpos[i] + f.motionFpos[i] + p.fpos[i] + a.fpos[i];
  // Scales add up, they do not multiply: base 1 with an action offset of 0.5 gives 1.5. The
  // pending and animation parts have one scale for both axes.
  ADV_UNROLL for (int i = 0; i < 2; ++i)
    c.scale[i] = s.scale[i] + s.localScale[i] + f.actionScale[i] + f.motionScale[i] + p.scale + a.scale;
  ADV_UNROLL for (int ch = 0; ch < 4; ++ch) {
    // The channel is clamped only after all terms are in, so a large rise and a large fall can
    // cancel out: 200 + 100 - 80 gives 220, not 175.
    const i32 sum = static_cast<i32>(ChannelOf(s.colour, ch)) + s.localColour[ch] + f.actionColour[ch] +
                    f.motionColour[ch] + p.colour[ch] + a.colour[ch];
    c.colour |= ClampChannel(sum) << (24 - 8 * ch);
  }
  ADV_UNROLL for (int i = 0; i < 4; ++i) c.rect[i] = s.rect[i] + f.rect[i] + p.rect[i] + a.rect[i];
  return c;
}
}  // namespace

GraphicSlotComposed AdvGraphicSlotCompose(const GraphicSlot& s, bool withShake) noexcept { return Compose(s, withShake); }

// The position getters leave the shake out. Scale and colour have no shake term, so for them the
// default makes no difference.
i32 AdvGraphicSlotGetX(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s, false).pos[0]; }
i32 AdvGraphicSlotGetY(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s, false).pos[1]; }
i32 AdvGraphicSlotGetZ(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s, false).pos[2]; }
float AdvGraphicSlotGetScaleX(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s).scale[0]; }
float AdvGraphicSlotGetScaleY(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s).scale[1]; }
u32 AdvGraphicSlotGetColor(const GraphicSlot& s) noexcept { return AdvGraphicSlotCompose(s).colour; }

void AdvGraphicSlotFrameOffsetClear(GameContext&) noexcept {
  // Most slots have no offsets: writing only where some are set leaves the
  // other slots' cache lines clean.
  for (GraphicSlot* s = g_pool.anchor.next; s != nullptr; s = s->next)
    if (FrameOffsetsSet(s->frame)) s->frame = FrameOffsets{};
}

namespace {
bool AspectOn(const GameContext& ctx) noexcept {
  const GameTaskData* task = AdvGameTaskDataGet();
  // The setting belongs to the running game task, so it applies only when ctx is that task's own
  // context; for any other the answer is false.
  return task != nullptr && &task->ctx == &ctx && task->settings.word[kSettingAspect] != 0;
}

qel::SpritePlacement PlacementOf(const GraphicSlot& slot, bool aspect, bool threeD) noexcept {
  const GraphicSlotComposed c = Compose(slot, true);
  qel::SpritePlacement p{};
  // The placement takes the integer position; the composed float position is not passed on. Both
  // kinds of rotation are, with floatRotation telling them apart.
  p.x = static_cast<float>(c.pos[0]);
  p.y = static_cast<float>(c.pos[1]);
  p.z = static_cast<float>(c.pos[2]);
  p.aspect = aspect;
  p.aspectType = slot.aspectType;
  p.floatRotation = threeD;
  for (int i = 0; i < 3; ++i) {
    p.rot[i] = c.rot[i];
    p.frot[i] = c.frot[i];
  }
  p.scaleX = c.scale[0];
  p.scaleY = c.scale[1];
  p.colour = c.colour;
  p.rect = slot.rectOn != 0;
  p.rectValue = QelRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
  return p;
}
}  // namespace

void AdvGraphicSlotSync(const GameContext& ctx, const GraphicSlot& slot) noexcept {
  qel::SpriteSetPlacement(slot.sprite, PlacementOf(slot, AspectOn(ctx), Adv3DFlagGet() != 0));
}

void AdvGraphicSlotSyncAll(GameContext& ctx) noexcept {
  // Both switches are read once before the walk, since they are the same for every slot.
  const bool aspect = AspectOn(ctx);
  const bool threeD = Adv3DFlagGet() != 0;
  qel::SpritePlacementBatch batch;
  for (GraphicSlot* s = g_pool.anchor.next; s != nullptr; s = s->next)
    batch.Set(s->sprite, s->spriteHint, PlacementOf(*s, aspect, threeD));
}

// Moves deltas from pending into the base. The composed position does not jump: base 100 with
// pending 10 becomes 110 with pending 0.
void AdvGraphicSlotCommitAll() noexcept {
  for (GraphicSlot* s = g_pool.anchor.next; s != nullptr; s = s->next) {
    DeltaBlock& p = s->pending;
    s->pos[0] += p.pos[0];
    s->pos[1] += p.pos[1];
    for (int i = 0; i < 3; ++i) s->rot[i] += p.rot[i];
    s->scale[0] += p.scale;
    s->scale[1] += p.scale;
    s->fpos[0] += p.fpos[0];
    s->fpos[1] += p.fpos[1];
    for (int i = 0; i < 3; ++i) s->frot[i] += p.frot[i];
    u32 colour = 0;
    for (int ch = 0; ch < 4; ++ch)
      colour |= ClampChannel(static_cast<i32>(ChannelOf(s->colour, ch)) + p.colour[ch]) << (24 - 8 * ch);
    s->colour = colour;
    if (s->rectOn != 0)
      for (int i = 0; i < 4; ++i) s->rect[i] += p.rect[i];
    // Without this reset Compose would add the same deltas again on top of the new base.
    p = DeltaBlock{};
  }
}

void AdvGraphicSlotFollow(GraphicSlot& child, const GraphicSlot& parent) noexcept {
  // The child's base takes the parent's full sum, so the parent's running motion carries over
  // while its shake does not. The child's local values are left alone and act as its offset from
  // the parent.
  const GraphicSlotComposed pc = AdvGraphicSlotCompose(parent, false);
  child.colour = pc.colour;
  child.scale[0] = pc.scale[0];
  child.scale[1] = pc.scale[1];
  for (int i = 0; i < 3; ++i) {
    child.pos[i] = pc.pos[i];
    child.rot[i] = pc.rot[i];
    child.fpos[i] = pc.fpos[i];
    child.frot[i] = pc.frot[i];
  }
  child.aspectType = parent.aspectType;

  // Scale the child's distance from the parent's centre with the parent.
  const GraphicSlotComposed cc = AdvGraphicSlotCompose(child, false);
  const i32 pw = QelSpriteGetWidth(parent.sprite), ph = QelSpriteGetHeight(parent.sprite);
  const i32 cw = QelSpriteGetWidth(child.sprite), ch = QelSpriteGetHeight(child.sprite);
  // Distance from the child's centre to the parent's. With centres at 175 and 200, dx is 25; at
  // scale 2 the child moves by 25 - 50 = -25, which doubles the distance. At scale 1 nothing
  // moves.
  const i32 dx = (pc.pos[0] + (pw >> 1)) - (cc.pos[0] + (cw >> 1));
  const i32 dy = (pc.pos[1] + (ph >> 1)) - (cc.pos[1] + (ch >> 1));
  child.pos[0] += dx - static_cast<i32>(static_cast<float>(dx) * pc.scale[0]);
  child.pos[1] += dy - static_cast<i32>(static_cast<float>(dy) * pc.scale[1]);
  const float dfx = (pc.fpos[0] + static_cast<float>(pw / 2)) - (cc.fpos[0] + static_cast<float>(cw / 2));
  const float dfy = (pc.fpos[1] + static_cast<float>(ph / 2)) - (cc.fpos[1] + static_cast<float>(ch / 2));
  child.fpos[0] += dfx - dfx * pc.scale[0];
  child.fpos[1] += dfy - dfy * pc.scale[1];
}

namespace {

// Placement values a game can have made.  Anything beyond them (or not a
// number at all) is a corrupt stream: the per-frame arithmetic on slots
// would overflow with it.
constexpr i32 kPlaceMax = 1 << 20;
// 2^20 is exact in single precision, so the integer and float limits are the same.
constexpr float kPlaceMaxF = static_cast<float>(kPlaceMax);
constexpr float kScaleMax = 64.0f;

bool SaneInts(const i32* v, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    if (v[i] < -kPlaceMax || v[i] > kPlaceMax) return false;
  return true;
}
bool SaneFloats(const float* v, std::size_t n, float max) noexcept {
  for (std::size_t i = 0; i < n; ++i)
    if (!(v[i] >= -max && v[i] <= max)) return false;  // false for NaN too
  return true;
}

}  // namespace

bool AdvGraphicSlotSavedSane(const GraphicSlot& b, const QelSpriteInfo& in) noexcept {
  // Gathered into arrays so that the sprite's own values go through the same range test as the
  // slot's. The saved colours are not tested: 8-bit and 16-bit terms cannot overflow the 32-bit
  // sum in Compose.
  const float infoPlace[] = {in.x, in.y, in.z, in.rotX, in.rotY, in.rotZ, in.infoX, in.infoY};
  const float infoScale[] = {in.scaleX, in.scaleY};
  return SaneInts(b.pos, 3) && SaneInts(b.localPos, 3) && SaneInts(b.rot, 3) && SaneInts(b.localRot, 3) &&
         SaneInts(b.rect, 4) && SaneFloats(b.scale, 2, kScaleMax) && SaneFloats(b.localScale, 2, kScaleMax) &&
         SaneFloats(b.fpos, 3, kPlaceMaxF) && SaneFloats(b.localFpos, 3, kPlaceMaxF) &&
         SaneFloats(b.frot, 3, kPlaceMaxF) && SaneFloats(b.localFrot, 3, kPlaceMaxF) &&
         SaneFloats(infoPlace, 8, kPlaceMaxF) && SaneFloats(infoScale, 2, kScaleMax);
}

// The field order is the stream format, so a change here needs the same change in
// AdvGraphicSlotBlockRead. Frame offsets, pending deltas, animation offsets and the sprite handle
// are not written.
void AdvGraphicSlotBlockWrite(const GraphicSlot& s, adv::SpanWriter& out) noexcept {
  for (i32 v : s.pos) out.i32(v);
  for (i32 v : s.localPos) out.i32(v);
  for (i32 v : s.rot) out.i32(v);
  for (i32 v : s.localRot) out.i32(v);
  out.u32(s.rectOn);
  for (i32 v : s.rect) out.i32(v);
  for (float v : s.scale) out.f32(v);
  for (float v : s.localScale) out.f32(v);
  out.u32(s.colour);
  // The cast keeps the bits: -5 is written as 0xFFFB and the reader's cast makes it -5 again.
  for (i16 v : s.localColour) out.u16(static_cast<u16>(v));
  out.u32(s.aspectType);
  for (float v : s.fpos) out.f32(v);
  for (float v : s.localFpos) out.f32(v);
  for (float v : s.frot) out.f32(v);
  for (float v : s.localFrot) out.f32(v);
}

bool AdvGraphicSlotBlockRead(adv::ByteReader& in, GraphicSlot& s) noexcept {
  // Reading goes into a copy, so a stream that fails leaves s as it was. The copy starts from s so
  // that the links, index and sprite handle, which the stream lacks, survive the assignment at the
  // end.
  GraphicSlot t = s;
  for (i32& v : t.pos) v = in.i32();
  for (i32& v : t.localPos) v = in.i32();
  for (i32& v : t.rot) v = in.i32();
  for (i32& v : t.localRot) v = in.i32();
  t.rectOn = in.u32();
  for (i32& v : t.rect) v = in.i32();
  for (float& v : t.scale) v = in.f32();
  for (float& v : t.localScale) v = in.f32();
  t.colour = in.u32();
  for (i16& v : t.localColour) v = static_cast<i16>(in.u16());
  t.aspectType = in.u32();
  for (float& v : t.fpos) v = in.f32();
  for (float& v : t.localFpos) v = in.f32();
  for (float& v : t.frot) v = in.f32();
  for (float& v : t.localFrot) v = in.f32();
  // Tested once, after the whole block. The range of the values is a separate question, answered
  // by AdvGraphicSlotSavedSane.
  if (!in.ok()) return false;
  s = t;
  return true;
}
