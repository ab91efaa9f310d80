#include "graphics/draw_queue.h"

#include <atomic>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/operands.h"
#include "core/run_context.h"
#include "core/startup_values.h"
#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_hooks.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

namespace {

// "run error : 既に消されたレイヤーを表示しようとしています。drawlayer = %d"
constexpr char kMsgShowClearedLayer[] =
    "run error : \x8a\xf9\x82\xc9\x8f\xc1\x82\xb3\x82\xea\x82\xbd\x83\x8c\x83\x43\x83\x84\x81\x5b\x82\xf0\x95\x5c"
    "\x8e\xa6\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42"
    "drawlayer = %d";
// "run error : 既に消されたレイヤーを表示しようとしています。tran layer = %d"
constexpr char kMsgTransitionClearedLayer[] =
    "run error : \x8a\xf9\x82\xc9\x8f\xc1\x82\xb3\x82\xea\x82\xbd\x83\x8c\x83\x43\x83\x84\x81\x5b\x82\xf0\x95\x5c"
    "\x8e\xa6\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42"
    "tran layer = %d";
constexpr i32 kForcedBlackLayer = 65;
constexpr u32 kButtonSlotBase = kSystemSlotCount + kLayerSlotCount;  // pool index of button 0 of group 0

// Set: the next flush gives layer transitions their own recorded time (the
// script goes on while they play); clear: time 0, since the full-screen
// effect of `run` carries the change.  Process-wide; every flush clears it.
// The forced run at the end of a history skip may set it on the work process.
std::atomic<u32> g_transitionTime{0};

void StartParkedAnime(u32 animeSlot) noexcept {
  if (animeSlot != 0 && AdvAnimeStateGet(animeSlot) == kAnimeStateParked) AdvAnimeResume(animeSlot);
}

// The layer record an entry names, null (entry skipped) beyond the 128 layers.
LayerRecord* EntryLayer(GameContext& ctx, u32 layer) noexcept {
  return layer < kLayerCount ? &ctx.layers[layer] : nullptr;
}

void ShowLayer(GameContext& ctx, u32 layer, u32 visibility) noexcept {
  LayerRecord* record = EntryLayer(ctx, layer);
  if (record == nullptr) return;
  GraphicSlot* slot = record->slot;
  if (slot == nullptr) {
    QelDebugPrintf(0, 0, kMsgShowClearedLayer, static_cast<int>(layer));
    g_graphicsHooks.textLogCurrent(ctx);
    return;
  }
  QelSpriteViewCtrl(slot->sprite, visibility);
  StartParkedAnime(slot->anime);
}

void StartLayerTransition(GameContext& ctx, u32 render, u32 code, u32 layer) noexcept {
  LayerRecord* record = EntryLayer(ctx, layer);
  if (record == nullptr || record->transitionState == kLayerTransitionNone) return;
  GraphicSlot* slot = record->slot;
  if (slot == nullptr) {
    QelDebugPrintf(0, 0, kMsgTransitionClearedLayer, static_cast<int>(layer));
    g_graphicsHooks.textLogCurrent(ctx);
    // The words are zeroed below: a held old picture would stay up for good.
    QelSpriteRelease(render, record->oldSprite);
  } else {
    u32 newSprite = record->newSprite;
    if (code == kDrawQueuePictureTransition) {
      // A picture set on the layer since the transition was prepared replaced
      // (and released) the recorded new sprite: lead to what the slot shows.
      newSprite = slot->sprite;
      QelSpriteViewCtrl(slot->sprite, 1);
      StartParkedAnime(slot->anime);
    }
    u32 time = 0;
    if (g_transitionTime.load(std::memory_order_relaxed) != 0) {
      time = record->transitionTime;
    } else {
      record->transitionTime = 0;
    }
    u32 handle = record->transitionHandle != 0 ? record->transitionHandle : AdvLayerTransitionHandle(*record);
    if (QelSpriteSetTransition(render, newSprite, record->oldSprite, record->transitionKind, QeltimeGetTime(),
                               time, handle) == 0) {
      // Nothing owns the old picture now: release it, or it would stay up.
      QelSpriteRelease(render, record->oldSprite);
    }
  }
  record->holder = 0;
  record->newSprite = 0;
  record->oldSprite = 0;
}

// The button's graphic slot, null when the group or item is out of range or
// the slot holds no sprite.
GraphicSlot* ButtonSlot(u32 group, u32 item) noexcept {
  if (group >= kButtonGroupCount || item >= kButtonItemCount) return nullptr;
  GraphicSlot* slot = AdvGraphicSlotFromIndex(static_cast<i32>(kButtonSlotBase + group * kButtonItemCount + item));
  return slot != nullptr && slot->sprite != 0 ? slot : nullptr;
}

// The text window shows and hides its own button group with itself.  A
// window not set up has no group (its zeroed word would name group 0).
bool TextWindowButtonGroup(const GameContext& ctx, u32 group) noexcept {
  return ctx.text.initialised != 0 && (ctx.text.buttonGroup & 0xFFFF) == group;
}

void Apply(GameContext& ctx, u32 render, const u32* e) noexcept {
  switch (e[0]) {
    case kDrawQueueShowSet:
    case kDrawQueueShowSetEx:
    case kDrawQueueShowText:
    case kDrawQueueShowDraw:
    case 0xA0005:
    case 0xA0006:
    case 0xA000D:
    case 0xA000E:
    case 0xA0010:
      ShowLayer(ctx, e[1], 1);
      break;
    case kDrawQueueShowFace:
      ShowLayer(ctx, e[1], g_graphicsHooks.textWindowShownIs(ctx));
      break;
    case kDrawQueueSpriteRelease:
      QelSpriteRelease(render, e[1]);
      break;
    case kDrawQueueClearTransition:
    case kDrawQueuePictureTransition:
      StartLayerTransition(ctx, render, e[0], e[1]);
      break;
    case kDrawQueueViewShow:
    case kDrawQueueViewHide:
      QelSpriteViewCtrl(e[1], e[2]);
      break;
    case kDrawQueueButtonShow:
      if (GraphicSlot* slot = ButtonSlot(e[1], e[2])) {
        if (!TextWindowButtonGroup(ctx, e[1])) QelSpriteViewCtrl(slot->sprite, 1);
        StartParkedAnime(slot->anime);
      }
      break;
    case kDrawQueueButtonView:
    case kDrawQueueButtonView2:
      if (GraphicSlot* slot = ButtonSlot(e[1], e[2])) QelSpriteViewCtrl(slot->sprite, e[3]);
      break;
    case kDrawQueueButtonMove:
      // A toggle or mode value selects a cell triple of the strip.
      if (GraphicSlot* slot = ButtonSlot(e[1], e[2]))
        QelButtonSetPos(ctx.buttons.groups[e[1]].object, slot->sprite, e[3] * 3);
      break;
    case kDrawQueueAnimeStart:
      StartParkedAnime(e[1]);
      break;
    default:
      break;
  }
}

}  // namespace

u32 AdvDrawQueueFlush(GameContext& ctx) noexcept {
  const u32 render = QelRenderGetActive();
  while (void* block = QelListPop(ctx.callList, kCallListDrawQueue)) {
    Apply(ctx, render, static_cast<const u32*>(block));
    QelMemoryFree(block);
  }
  g_graphicsHooks.textWindowForceAdvanceClear(ctx);
  g_transitionTime.store(0, std::memory_order_relaxed);
  return 1;
}

void AdvDrawQueueDiscard(GameContext& ctx) noexcept {
  const u32 render = QelRenderGetActive();
  while (void* block = QelListPop(ctx.callList, kCallListDrawQueue)) {
    const u32* entry = static_cast<const u32*>(block);
    if (entry[0] == kDrawQueueSpriteRelease) QelSpriteRelease(render, entry[1]);
    QelMemoryFree(block);
  }
}

u32 AdvDrawQueuePush(GameContext& ctx, const u32 (&entry)[kDrawQueueEntryWords]) noexcept {
  auto* block = static_cast<u32*>(QelMemoryAlloc(kDrawQueueEntryWords * 4, 1));
  if (block == nullptr) {
    // "メモリ不足発生 : code[0x%08X]"
    QelErrorLogPrintf("\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x94\xad\x90\xb6 : code[0x%08X]", entry[0]);
    return 0;
  }
  for (u32 i = 0; i < kDrawQueueEntryWords; ++i) block[i] = entry[i];
  QelListPushLast(ctx.callList, block, kCallListDrawQueue);
  return 1;
}

u32 AdvDrawQueuePush(GameContext& ctx, u32 code, u32 arg0, u32 arg1, u32 arg2) noexcept {
  const u32 entry[kDrawQueueEntryWords] = {code, arg0, arg1, arg2};
  return AdvDrawQueuePush(ctx, entry);
}

// The end of a history skip: a black screen-size picture on layer 65 covers
// what the skip left behind, and the queue is applied at once with the
// layers' own transition times.
void AdvDrawQueueTransitionTimesKeep() noexcept { g_transitionTime.store(1, std::memory_order_relaxed); }

void AdvForceRunNoWait(GameContext& ctx) noexcept {
  LayerRecord& record = ctx.layers[kForcedBlackLayer];
  AdvLayerRelease(ctx, record);
  if (GraphicSlot* slot = AdvGraphicSlotAlloc(ctx, GraphicSlotKind::Layer, kForcedBlackLayer)) {
    slot->sprite = AdvSpriteLoadThreadSafe("#FF000000", ScreenWidth, ScreenHeight,
                                           AdvLayerPriority(ctx, kForcedBlackLayer));
    slot->pos[0] = 0;
    slot->pos[1] = 0;
    record.slot = slot;
    AdvDrawQueuePush(ctx, kDrawQueueShowSetEx, static_cast<u32>(kForcedBlackLayer));
  }
  ctx.forceNoWait = 1;
  g_transitionTime.store(1, std::memory_order_relaxed);
  QelDebugPrintf(10, 0, "force run_no_wait");
  AdvDrawQueueFlush(ctx);
}

