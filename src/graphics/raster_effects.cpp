// Layer raster effects (category 19).
//
// The pool's list runs newest first from an anchor; a layer's record points
// at its node.  A start on a layer that has a node replaces it, and a start
// with all 8 nodes taken is refused, so no node is ever orphaned.
#include "graphics/raster_effects.h"

#include <cstring>

#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "graphics/layers.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_fx.h"
#include "platform/qel/qel_memory.h"

namespace {

// The whole shared state of the effect. All zero is a valid empty state: no wait held, no list and
// each pool node free. The anchor sits inside the struct so that the newest node has a real prev
// and unlinking needs no special case for the head.
struct FxState {
  u32 waiting;
  u32 waitLayer;
  FxNode anchor;  // anchor.next is the newest node
  FxNode pool[kFxNodeCount];
};
FxState g_fx;

// Room for three i32: p1, p2 and p3.
constexpr u32 kParamsBytes = 12;

// The picture's first word, the sprite, is what the platform's effect names.
const u32* TargetOf(GameContext& ctx, u32 layer) noexcept {
  // The layer is unsigned here, so a negative script value cast to u32 becomes huge and also gives
  // null.
  if (layer >= kLayerCount) return nullptr;
  const GraphicSlot* slot = ctx.layers[layer].slot;
  return slot != nullptr ? &slot->sprite : nullptr;
}

// Layers outside the table are refused with the range line, as every layer
// command refuses them.
bool LayerOk(i32 layer) noexcept { return AdvLayerCheck(layer); }

// Takes a node out of the list, frees its parameter buffer, which the node owns, and clears it.
// Clearing sets the state to 0, which is what marks the node free for the next start.
void Unlink(FxNode& node) noexcept {
  if (node.prev != nullptr) node.prev->next = node.next;
  if (node.next != nullptr) node.next->prev = node.prev;
  if (node.params != nullptr) QelMemoryFree(node.params);
  node = FxNode{};
}

// Overwrites both links of the node, so it must not be in the list already.
void LinkAtHead(FxNode& node) noexcept {
  node.prev = &g_fx.anchor;
  node.next = g_fx.anchor.next;
  if (node.next != nullptr) node.next->prev = &node;
  g_fx.anchor.next = &node;
}

// Frees the stopping nodes whose effect the platform reports finished.
void Sweep(GameContext& ctx) noexcept {
  for (FxNode& node : g_fx.pool) {
    if (node.state != kEffectStopping) continue;
    const u32* target = TargetOf(ctx, node.layer);
    // A stopping node whose layer no longer has a picture has no effect to ask about and is freed
    // at once.
    if (target != nullptr && QelSpriteGetFxEffectState(*target) != 0) continue;
    // The layer's pointer is cleared before the node becomes free, and only if it still names this
    // node.
    if (node.layer < kLayerCount && ctx.layers[node.layer].fx == &node) ctx.layers[node.layer].fx = nullptr;
    Unlink(node);
  }
}

// The start fx_raster_start and the load share.  0 only when the
// parameters cannot be had.
u32 RasterStart(GameContext& ctx, i32 layer, i32 p1, i32 p2, i32 p3) noexcept {
  // A refused layer or one without a picture returns 1, so a start that does nothing does not
  // count as a failure.
  if (!LayerOk(layer)) return 1;
  LayerRecord& record = ctx.layers[layer];
  const u32* target = TargetOf(ctx, static_cast<u32>(layer));
  if (target == nullptr) return 1;
  // The old effect goes before anything else can fail, which keeps one node per layer. If the
  // allocation below fails, the layer is left with no effect.
  if (record.fx != nullptr) {
    AdvFxRelease(record.fx);
    record.fx = nullptr;
  }
  auto* params = static_cast<i32*>(QelMemoryAlloc(kParamsBytes, 1));
  if (params == nullptr) return 0;
  params[0] = p1;
  params[1] = p2;
  params[2] = p3;
  // Stopped effects are collected only here, just before a free node is looked for, so one that
  // has finished can supply it.
  Sweep(ctx);
  FxNode* node = nullptr;
  for (FxNode& n : g_fx.pool)
    if (n.state == kEffectOff) {
      node = &n;
      break;
    }
  // No node took ownership of the buffer, so it has to be given back here.
  if (node == nullptr) {
    QelDebugPrintf(0, 0, "fx_raster_start: no free effect [%d]", layer);
    QelMemoryFree(params);
    return 1;
  }
  *node = FxNode{static_cast<u32>(layer), kEffectRunning, 0, params, nullptr, nullptr};
  // Linking follows the assignment above, which sets both links to null.
  LinkAtHead(*node);
  record.fx = node;
  // p1 and p2 are hundredths: 50 becomes 0.5. p3 goes through unscaled, both in the block and as
  // the call's time argument.
  const QelFxParams fx{static_cast<u32>(p3), static_cast<float>(static_cast<u32>(p1)) * 0.01f,
                       static_cast<float>(static_cast<u32>(p2)) * 0.01f};
  QelSetFxEffect(target, kQelFxSprite, kQelFxStart, static_cast<u32>(p3), &fx);
  QelDebugPrintf(10, 0, "fx_raster_start %d, %d, %d, %d", layer, p1, p2, p3);
  return 1;
}

}  // namespace

static u32 fx_effect_cls(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  if (!LayerOk(layer)) return 1;
  LayerRecord& record = ctx.layers[layer];
  // The release clears the node but not the layer's pointer to it, so the caller does that.
  if (record.fx != nullptr) {
    AdvFxRelease(record.fx);
    record.fx = nullptr;
  }
  QelDebugPrintf(10, 0, "fx_effect_cls %d", layer);
  return 1;
}

static u32 fx_raster_stop(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  // Both operands are popped before the layer check, so a refused layer still leaves the stack
  // balanced.
  const i32 time = AdvStackPop(ctx);
  if (!LayerOk(layer)) return 1;
  LayerRecord& record = ctx.layers[layer];
  if (record.fx != nullptr) {
    // The node stays linked and the layer keeps pointing at it while the effect runs out. A later
    // start frees it, through the sweep or by replacing it.
    record.fx->state = kEffectStopping;
    if (const u32* target = TargetOf(ctx, static_cast<u32>(layer)))
      QelSetFxEffect(target, kQelFxSprite, kQelFxEnd, static_cast<u32>(time), nullptr);
  }
  QelDebugPrintf(10, 0, "fx_raster_stop %d, %d", layer, time);
  return 1;
}

static u32 fx_effect_wait(GameContext& ctx) noexcept {
  // The command can run many times for one wait. Only the first pass pops the operand; later
  // passes use the layer kept in waitLayer, since the stack no longer holds it.
  if (g_fx.waiting == 0) {
    g_fx.waiting = 1;
    const i32 layer = AdvStackPop(ctx);
    g_fx.waitLayer = static_cast<u32>(layer);
    QelDebugPrintf(10, 0, "fx_effect_wait %d", layer);
    if (!LayerOk(layer)) {
      g_fx.waiting = 0;
      return 1;
    }
  }
  const u32* target = TargetOf(ctx, g_fx.waitLayer);
  // The wait ends when the picture is gone, on skip, or when the platform reports no effect.
  // AdvPcBack comes last so that it is called only while there is still something to wait for.
  if (target == nullptr || AdvSkipIs(ctx) != 0 || QelGetFxEffectState(target, kQelFxSelectSprite) == 0 ||
      AdvPcBack(ctx) == 0) {
    g_fx.waiting = 0;
    return 1;
  }
  ctx.run.yield.store(1, std::memory_order_relaxed);
  return 1;
}

static u32 fx_raster_start(GameContext& ctx) noexcept {
  const i32 layer = AdvStackPop(ctx);
  const i32 p1 = AdvStackPop(ctx);
  const i32 p2 = AdvStackPop(ctx);
  const i32 p3 = AdvStackPop(ctx);
  return RasterStart(ctx, layer, p1, p2, p3);
}

void RegisterRasterEffectCommands() noexcept {
  ADV_COMMAND(fx_effect_cls);
  ADV_COMMAND(fx_raster_stop);
  ADV_COMMAND(fx_effect_wait);
  ADV_COMMAND(fx_raster_start);
}

void AdvRasterEffectReset(GameContext&) noexcept {
  // Only the buffers are freed in the loop. The nodes keep their links until the memset, because
  // the walk still needs next.
  for (FxNode* n = g_fx.anchor.next; n != nullptr; n = n->next)
    if (n->params != nullptr) QelMemoryFree(n->params);
  std::memset(&g_fx, 0, sizeof g_fx);
}

void AdvFxRelease(FxNode* node) noexcept {
  // The address check keeps a pointer from outside the pool from being treated as a node.
  if (node == nullptr || node < g_fx.pool || node >= g_fx.pool + kFxNodeCount) return;
  if (node->state == kEffectOff) return;  // freed already (a reset)
  // The platform's effect is released first, because finding its target needs node->layer, which
  // Unlink clears.
  if (GameContext* ctx = AdvGameContextGet())
    if (const u32* target = TargetOf(*ctx, node->layer)) QelReleaseFxEffect(target, kQelFxSelectSprite);
  Unlink(*node);
}

void AdvFxSave(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  for (const FxNode* n = g_fx.anchor.next; n != nullptr; n = n->next) {
    AdvSaveBufferWriteU32(s, n->state);
    // A stopping node leaves just its state word, 4 bytes, against 24 for a running one with flag
    // 0.
    if (n->state != kEffectRunning) continue;
    AdvSaveBufferWriteU32(s, n->layer);
    AdvSaveBufferWriteU32(s, n->flag);
    if (n->flag == 0)
      for (int i = 0; i < 3; ++i) AdvSaveBufferWriteU32(s, static_cast<u32>(n->params != nullptr ? n->params[i] : 0));
  }
  AdvSaveBufferWriteU32(s, kFxBlockEnd);
}

namespace {
// One record: its state and, for a running one with saved parameters, them.
// False at the end mark, past the stream's end or after 8 records.
struct FxRecord {
  u32 state = 0, layer = 0, flag = 0;
  i32 params[3] = {};
};
enum class FxRead { Record, End, Bad };
FxRead ReadRecord(adv::ByteReader& in, u32& records, FxRecord& r) noexcept {
  r = FxRecord{};
  r.state = in.u32();
  if (!in.ok()) return FxRead::Bad;
  if (r.state == kFxBlockEnd) return FxRead::End;
  // The count is kept by the caller across calls, so the ninth record is bad even if the stream
  // has more data.
  if (++records > kFxNodeCount) return FxRead::Bad;
  if (r.state == kEffectRunning) {
    r.layer = in.u32();
    r.flag = in.u32();
    if (r.flag == 0)
      for (i32& p : r.params) p = in.i32();
  }
  // The fields above are read without checks; one test here covers a stream that ended among them.
  return in.ok() ? FxRead::Record : FxRead::Bad;
}
}  // namespace

bool AdvFxBlockValidate(adv::ByteReader& in) noexcept {
  u32 records = 0;
  FxRecord r;
  for (;;) {
    const FxRead got = ReadRecord(in, records, r);
    if (got == FxRead::End) return true;
    if (got == FxRead::Bad) return false;
  }
}

// The pictures must be on their layers before this runs, as a start without one is refused.
// Records come newest first and each start links at the head, so a saved list C, B, A comes back
// as A, B, C.
void AdvFxLoad(GameContext& ctx, adv::ByteReader& in) noexcept {
  u32 records = 0;
  FxRecord r;
  for (;;) {
    const FxRead got = ReadRecord(in, records, r);
    if (got == FxRead::End) return;
    if (got == FxRead::Bad) {
      QelDebugPrintf(0, 0, "load error");
      return;
    }
    // Stopping records are read to keep the stream in step but are not started again. Effects
    // started before a bad record stay.
    if (r.state == kEffectRunning && r.flag == 0)
      RasterStart(ctx, static_cast<i32>(r.layer), r.params[0], r.params[1], r.params[2]);
  }
}

u32 AdvFxNodesInUse() noexcept {
  u32 n = 0;
  for (const FxNode& node : g_fx.pool) n += node.state != kEffectOff ? 1 : 0;
  return n;
}

u32 AdvFxWaiting() noexcept { return g_fx.waiting; }
