// Action kinds 16..27: the eased rectangle change, the colour change, the
// circles, the mask wipes (action_mask_wipe.cpp), showing and hiding a
// layer, the pinned alpha, the two-phase move and the eased move and fade.
//
// Running steps add to the target's per-frame offsets; ends and applies add
// to its pending deltas.  Script values can be anything, so every integer
// sum wraps instead of overflowing.
#include <algorithm>

#include "graphics/action_kinds.h"
#include "graphics/action_mask_wipe.h"
#include "graphics/easing.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_hooks.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

namespace {

// What a started step keeps: the step itself (word 0 the target's pool
// index) and when it started.
struct StepState {
  ActionStep step;
  u32 startTime;
};

// "Action...のレイヤーがない": the target of a running step lost its sprite.
#define ADV_NO_LAYER "\x82\xcc\x83\x8c\x83\x43\x83\x84\x81\x5b\x82\xaa\x82\xc8\x82\xa2"
constexpr char kMoveRectLost[] = "ActionMoveRect" ADV_NO_LAYER;
constexpr char kColorLost[] = "ActionColor" ADV_NO_LAYER;
constexpr char kCircleLost[] = "ActionCircle" ADV_NO_LAYER;
constexpr char kStraightDeceleLost[] = "ActionStraightDecele" ADV_NO_LAYER;
constexpr char kEaseMoveLost[] = "ActionEaseMove" ADV_NO_LAYER;
#undef ADV_NO_LAYER

i32 Word(const ActionStep& step, u32 n) noexcept { return static_cast<i32>(step.word[n]); }
i16 Low16(const ActionStep& step, u32 n) noexcept { return static_cast<i16>(step.word[n] & 0xFFFF); }
u32 Duration(const ActionStep& step) noexcept { return step.word[kActionStepDuration]; }

void Add(i32& to, i32 v) noexcept { to = static_cast<i32>(static_cast<u32>(to) + static_cast<u32>(v)); }
void Add16(i16& to, i32 v) noexcept { to = static_cast<i16>(static_cast<u16>(to) + static_cast<u16>(v)); }

// trunc((v + r(v)) * e) and its float twin; trunc(v * e) without the bias.
i32 Biased(i32 v, float e) noexcept { return AdvTruncToI32((static_cast<float>(v) + AdvActionBias(v)) * e); }
float BiasedF(i32 v, float e) noexcept { return (static_cast<float>(v) + AdvActionBias(v)) * e; }
i32 Scaled(i32 v, float e) noexcept { return AdvTruncToI32(static_cast<float>(v) * e); }

void* StateStart(const ActionStep& step) noexcept {
  auto* s = static_cast<StepState*>(QelMemoryAlloc(sizeof(StepState), 1));
  if (s == nullptr) return nullptr;
  s->step = step;
  s->startTime = QeltimeGetTime();
  return s;
}
const StepState& StateOf(const void* state) noexcept { return *static_cast<const StepState*>(state); }
u32 Elapsed(const StepState& s) noexcept { return QeltimeGetTime() - s.startTime; }
// min(t, d), the time the eased kinds hand to their curve.
u32 ClampedElapsed(const StepState& s) noexcept { return std::min(Elapsed(s), Duration(s.step)); }
float EaseAt(const StepState& s, u32 type) noexcept { return AdvEase(type, ClampedElapsed(s), Duration(s.step)); }
float ProgressAt(const StepState& s) noexcept { return AdvActionProgress(Elapsed(s), Duration(s.step)); }

// The step's target; null when it names no object.
GraphicSlot* Target(const ActionStep& step) noexcept { return AdvGraphicSlotFromIndex(Word(step, 0)); }

// The target of a running step while it has a sprite.  A lost sprite logs
// `lost` with the current text line, when the kind tells of it.
GraphicSlot* LiveTarget(GameContext& ctx, const StepState& s, const char* lost) noexcept {
  GraphicSlot* slot = Target(s.step);
  if (slot == nullptr || slot->sprite != 0) return slot;
  if (lost != nullptr) {
    QelDebugPrintf(0, 0, "%s", lost);
    g_graphicsHooks.textLogCurrent(ctx);
  }
  return nullptr;
}

void EndFree(GameContext&, void* state, u32) noexcept { QelMemoryFree(state); }

// ---- MoveRect (16): words 2..5 the left, top, right, bottom changes -------------

// The rectangle's ease takes the elapsed time one millisecond ahead.
float MoveRectEase(const StepState& s) noexcept {
  const u32 t = Elapsed(s), d = Duration(s.step);
  return AdvEase(s.step.word[1] & 0xFFFF, t < d ? t + 1 : d, d);
}

void ActionMoveRectUpdate(GameContext& ctx, void* state) noexcept {
  const StepState& s = StateOf(state);
  GraphicSlot* slot = LiveTarget(ctx, s, kMoveRectLost);
  if (slot == nullptr) return;
  const float e = MoveRectEase(s);
  for (u32 i = 0; i < 4; ++i) Add(slot->frame.rect[i], Biased(Word(s.step, 2 + i), e));
}

void ActionMoveRectEnd(GameContext&, void* state, u32 stop) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = Target(s.step)) {
    const float e = MoveRectEase(s);
    for (u32 i = 0; i < 4; ++i) {
      const i32 v = Word(s.step, 2 + i);
      Add(slot->pending.rect[i], stop == 0 ? v : Biased(v, e));
    }
  }
  QelMemoryFree(state);
}

void ActionMoveRectApply(GameContext&, const ActionStep& step) noexcept {
  if (GraphicSlot* slot = Target(step))
    for (u32 i = 0; i < 4; ++i) Add(slot->pending.rect[i], Word(step, 2 + i));
}

// ---- Color (17): words 1..3 the red, green, blue changes (16 bits) ---------------

void ActionColorUpdate(GameContext& ctx, void* state) noexcept {
  const StepState& s = StateOf(state);
  GraphicSlot* slot = LiveTarget(ctx, s, kColorLost);
  if (slot == nullptr) return;
  const float p = ProgressAt(s);
  for (u32 c = 0; c < 3; ++c) Add16(slot->frame.actionColour[1 + c], Scaled(Low16(s.step, 1 + c), p));
}

void ActionColorEnd(GameContext&, void* state, u32 stop) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = Target(s.step)) {
    const float p = ProgressAt(s);
    for (u32 c = 0; c < 3; ++c) {
      const i16 v = Low16(s.step, 1 + c);
      Add16(slot->pending.colour[1 + c], stop == 0 ? v : Scaled(v, p));
    }
  }
  QelMemoryFree(state);
}

void ActionColorApply(GameContext&, const ActionStep& step) noexcept {
  if (GraphicSlot* slot = Target(step))
    for (u32 c = 0; c < 3; ++c) Add16(slot->pending.colour[1 + c], Low16(step, 1 + c));
}

// ---- Circle (18 keeps its final offset, 19 does not: word 10) -----------------------
//
// Words 1, 2 the angles (1/512 turns), 3, 4 the radii, 5..8 their changes,
// 9 the EaseType.  x follows the sine of the x angle, y the cosine of the y
// angle.

struct CircleOffset {
  i32 x, y;
};

CircleOffset CirclePlace(u32 angleX, u32 angleY, i32 radiusX, i32 radiusY) noexcept {
  return {AdvTruncToI32(static_cast<float>(radiusX) * SineTable512[angleX & 511]),
          AdvTruncToI32(static_cast<float>(radiusY) * SineTable512[(angleY + 128) & 511])};
}

u32 Sum(i32 a, i32 b) noexcept { return static_cast<u32>(a) + static_cast<u32>(b); }

CircleOffset CircleAt(const ActionStep& step, float e) noexcept {
  return CirclePlace(Sum(Scaled(Word(step, 5), e), Word(step, 1)), Sum(Scaled(Word(step, 6), e), Word(step, 2)),
                     static_cast<i32>(Sum(Scaled(Word(step, 7), e), Word(step, 3))),
                     static_cast<i32>(Sum(Scaled(Word(step, 8), e), Word(step, 4))));
}

// Where the whole change ends, taken without multiplying.
CircleOffset CircleFinal(const ActionStep& step) noexcept {
  return CirclePlace(Sum(Word(step, 1), Word(step, 5)), Sum(Word(step, 2), Word(step, 6)),
                     static_cast<i32>(Sum(Word(step, 3), Word(step, 7))),
                     static_cast<i32>(Sum(Word(step, 4), Word(step, 8))));
}

void ActionCircleUpdate(GameContext& ctx, void* state) noexcept {
  const StepState& s = StateOf(state);
  GraphicSlot* slot = LiveTarget(ctx, s, kCircleLost);
  if (slot == nullptr) return;
  const CircleOffset o = CircleAt(s.step, EaseAt(s, s.step.word[9]));
  Add(slot->frame.motionPos[0], o.x);
  Add(slot->frame.motionPos[1], o.y);
}

void ActionCircleEnd(GameContext&, void* state, u32 stop) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = Target(s.step)) {
    const CircleOffset o = stop == 0 ? CircleFinal(s.step) : CircleAt(s.step, EaseAt(s, s.step.word[9]));
    // Kept: the offset stays after the action.  Otherwise it lasts for the
    // rest of this frame only and the target is back in its place next frame.
    i32* to = s.step.word[10] != 0 ? slot->pending.pos : slot->frame.motionPos;
    Add(to[0], o.x);
    Add(to[1], o.y);
  }
  QelMemoryFree(state);
}

void ActionCircleApply(GameContext&, const ActionStep& step) noexcept {
  GraphicSlot* slot = Target(step);
  if (slot == nullptr || step.word[10] == 0) return;
  const CircleOffset o = CircleFinal(step);
  Add(slot->pending.pos[0], o.x);
  Add(slot->pending.pos[1], o.y);
}

// ---- GraphShow (22) and GraphHide (23): word 0 a layer number -------------------

void* GraphViewStart(GameContext& ctx, const ActionStep& step, u32 show) noexcept {
  const i32 layer = Word(step, 0);
  if (!AdvLayerCheck(layer)) return nullptr;
  // An empty layer (or one whose picture is not there yet) waits silently.
  const GraphicSlot* slot = ctx.layers[layer].slot;
  if (slot == nullptr || slot->sprite == 0) return nullptr;
  QelSpriteViewCtrl(slot->sprite, show);
  return kActionMarker;
}

void* ActionGraphShowStart(GameContext& ctx, const ActionStep& step) noexcept { return GraphViewStart(ctx, step, 1); }
void* ActionGraphHideStart(GameContext& ctx, const ActionStep& step) noexcept { return GraphViewStart(ctx, step, 0); }

// ---- SetAlpha (24): word 0 an ImageNo, word 1 the alpha (8 bits) -----------------

// The alpha is the base alpha alone: every other alpha term is dropped, so
// a fade running at the same time on the same target is overridden.
void PinAlpha(GraphicSlot& slot, u32 alpha) noexcept {
  slot.colour = (slot.colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
  slot.localColour[0] = 0;
  slot.frame.actionColour[0] = 0;
  slot.pending.colour[0] = 0;
  slot.animeOffsets.colour[0] = 0;
}

void* ActionSetAlphaStart(GameContext& ctx, const ActionStep& step) noexcept {
  const i32 index = AdvImageNoToSlot(step.word[0]);
  GraphicSlot* slot = AdvGraphicSlotFromIndex(index);
  if (slot == nullptr || slot->sprite == 0) {
    QelDebugPrintf(0, 0, "action_set_alpha not Image");
    g_graphicsHooks.textLogCurrent(ctx);
    return nullptr;
  }
  ActionStep converted = step;
  converted.word[0] = static_cast<u32>(index);
  void* state = StateStart(converted);
  if (state != nullptr) PinAlpha(*slot, step.word[1]);
  return state;
}

void ActionSetAlphaUpdate(GameContext& ctx, void* state) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = LiveTarget(ctx, s, nullptr)) PinAlpha(*slot, s.step.word[1]);
}

// ---- StraightDecele (25): a linear move, then a decelerating one --------------
//
// Words 1..3 the first move, 4 its time, 5..7 the second move, 8 its time.

struct MoveOffset {
  i32 pos[3];
  float fpos[3];
};

// trunc((m + r(m)) e) and (f32(m) + r(m)) e for the move in words first..first+2.
MoveOffset BiasedMove(const ActionStep& step, u32 first, float e) noexcept {
  MoveOffset o{};
  for (u32 a = 0; a < 3; ++a) {
    o.pos[a] = Biased(Word(step, first + a), e);
    o.fpos[a] = BiasedF(Word(step, first + a), e);
  }
  return o;
}

void AddMove(i32* pos, float* fpos, const MoveOffset& o) noexcept {
  for (u32 a = 0; a < 3; ++a) {
    Add(pos[a], o.pos[a]);
    fpos[a] += o.fpos[a];
  }
}

// The update, end and apply of a move: At is the offset reached now, Final
// the whole move.
template <MoveOffset (*At)(const StepState&), MoveOffset (*Final)(const ActionStep&), const char* kLost>
struct MoveKind {
  static void Update(GameContext& ctx, void* state) noexcept {
    const StepState& s = StateOf(state);
    if (GraphicSlot* slot = LiveTarget(ctx, s, kLost)) AddMove(slot->frame.actionPos, slot->frame.actionFpos, At(s));
  }
  static void End(GameContext&, void* state, u32 stop) noexcept {
    const StepState& s = StateOf(state);
    if (GraphicSlot* slot = Target(s.step))
      AddMove(slot->pending.pos, slot->pending.fpos, stop == 0 ? Final(s.step) : At(s));
    QelMemoryFree(state);
  }
  static void Apply(GameContext&, const ActionStep& step) noexcept {
    if (GraphicSlot* slot = Target(step)) AddMove(slot->pending.pos, slot->pending.fpos, Final(step));
  }
};

// ---- StraightDecele (25): a linear move, then a decelerating one --------------
//
// Words 1..3 the first move, 4 its time, 5..7 the second move, 8 its time.

MoveOffset DeceleAt(const StepState& s) noexcept {
  const ActionStep& step = s.step;
  const u32 t1 = step.word[4], t2 = step.word[8];
  const u32 t = static_cast<u32>(std::min<u64>(Elapsed(s), u64{t1} + t2));
  if (t <= t1) return BiasedMove(step, 1, AdvActionProgress(t, t1));
  // The second phase rides on the whole first move.
  const float e = AdvEaseQuadOut(std::min(t - t1, t2), t2);
  MoveOffset o{};
  for (u32 a = 0; a < 3; ++a) {
    const float f = BiasedF(Word(step, 5 + a), e) + static_cast<float>(Word(step, 1 + a));
    o.pos[a] = AdvTruncToI32(f);
    o.fpos[a] = f;
  }
  return o;
}

// The whole of both moves.
MoveOffset DeceleFinal(const ActionStep& step) noexcept {
  MoveOffset o{};
  for (u32 a = 0; a < 3; ++a) {
    o.pos[a] = static_cast<i32>(Sum(Word(step, 1 + a), Word(step, 5 + a)));
    o.fpos[a] = static_cast<float>(Word(step, 5 + a)) + static_cast<float>(Word(step, 1 + a));
  }
  return o;
}

using StraightDecele = MoveKind<DeceleAt, DeceleFinal, kStraightDeceleLost>;

// ---- EaseMove (26): words 1..3 the move, 4 the EaseType -------------------------

MoveOffset EaseMoveAt(const StepState& s) noexcept { return BiasedMove(s.step, 1, EaseAt(s, s.step.word[4])); }

MoveOffset EaseMoveFinal(const ActionStep& step) noexcept {
  MoveOffset o{};
  for (u32 a = 0; a < 3; ++a) {
    o.pos[a] = Word(step, 1 + a);
    o.fpos[a] = static_cast<float>(Word(step, 1 + a));
  }
  return o;
}

using EaseMove = MoveKind<EaseMoveAt, EaseMoveFinal, kEaseMoveLost>;

// ---- EaseFade (27): word 1 the alpha change (16 bits), 2 the EaseType ----------

// Clamped, so that curves that overshoot never take the alpha past the change.
i32 EaseFadeAt(const StepState& s) noexcept {
  const float e = std::clamp(EaseAt(s, s.step.word[2]), 0.0f, 1.0f);
  return Scaled(Low16(s.step, 1), e);
}

void ActionEaseFadeUpdate(GameContext& ctx, void* state) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = LiveTarget(ctx, s, nullptr)) Add16(slot->frame.actionColour[0], EaseFadeAt(s));
}

void ActionEaseFadeEnd(GameContext&, void* state, u32 stop) noexcept {
  const StepState& s = StateOf(state);
  if (GraphicSlot* slot = Target(s.step)) Add16(slot->pending.colour[0], stop == 0 ? Low16(s.step, 1) : EaseFadeAt(s));
  QelMemoryFree(state);
}

void ActionEaseFadeApply(GameContext&, const ActionStep& step) noexcept {
  if (GraphicSlot* slot = Target(step)) Add16(slot->pending.colour[0], Low16(step, 1));
}

void* ActionStateStart(GameContext&, const ActionStep& step) noexcept { return StateStart(step); }

}  // namespace

void AdvActionKindsFill16To27(ActionKindTable& table) noexcept {
  struct Row {
    u32 kind;
    ActionStartFn start;
    ActionUpdateFn update;
    ActionEndFn end;
    ActionApplyFn apply;
  };
  static constexpr Row kRows[] = {
      {16, ActionStateStart, ActionMoveRectUpdate, ActionMoveRectEnd, ActionMoveRectApply},
      {17, ActionStateStart, ActionColorUpdate, ActionColorEnd, ActionColorApply},
      {18, ActionStateStart, ActionCircleUpdate, ActionCircleEnd, ActionCircleApply},
      {19, ActionStateStart, ActionCircleUpdate, ActionCircleEnd, ActionCircleApply},
      {20, ActionSetMaskStart, ActionSetMaskUpdate, ActionSetMaskEnd, nullptr},
      {21, ActionSetMaskStart, ActionSetMaskUpdate, ActionSetMaskEnd, nullptr},
      {22, ActionGraphShowStart, nullptr, nullptr, nullptr},
      {23, ActionGraphHideStart, nullptr, nullptr, nullptr},
      {24, ActionSetAlphaStart, ActionSetAlphaUpdate, EndFree, nullptr},
      {25, ActionStateStart, StraightDecele::Update, StraightDecele::End, StraightDecele::Apply},
      {26, ActionStateStart, EaseMove::Update, EaseMove::End, EaseMove::Apply},
      {27, ActionStateStart, ActionEaseFadeUpdate, ActionEaseFadeEnd, ActionEaseFadeApply},
  };
  for (const Row& row : kRows) {
    table.start[row.kind] = row.start;
    table.update[row.kind] = row.update;
    table.end[row.kind] = row.end;
    table.apply[row.kind] = row.apply;
  }
}
