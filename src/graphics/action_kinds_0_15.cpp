// Action kinds 0..15: straight moves along four curves, the move to a
// standing position, rotations, scalings, the alpha fade, two shakes, the
// timed wait, the sound cue and the two sprite-rectangle changes.
//
// A running step adds its value at this moment to the target's per-frame
// offsets; its end (or the apply of a step that never ran) adds the final
// value to the pending deltas.  Sums wrap as 32-bit (16-bit for alpha)
// integers: a script may give any change, and an overflow must not be
// undefined.
#include <cmath>
#include <iterator>
#include <new>

#include "graphics/action_kinds.h"
#include "graphics/easing.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_hooks.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"

namespace {

enum Kind : u32 {
  kStraight = 0,
  kShake = 1,
  kAlphaFade = 2,
  kRotate = 4,
  kScale = 5,
  kMovepos = 6,
  kDecele = 7,
  kAccele = 8,
  kSound = 9,
  kShake2 = 10,
  kAnimation = 11,
  kAnimationEx = 12,
  kScaleEx = 13,
  kRotateEx = 14,
  kStraight2 = 15,
};

// "<kind>のレイヤーがない": the target has lost its sprite.
#define ADV_NO_LAYER "\x82\xcc\x83\x8c\x83\x43\x83\x84\x81\x5b\x82\xaa\x82\xc8\x82\xa2"
const char* const kLostSprite[16] = {
    "ActionStraight" ADV_NO_LAYER,
    "ActionShake" ADV_NO_LAYER,
    nullptr,
    nullptr,
    "ActionRotate" ADV_NO_LAYER,
    "ActionScale" ADV_NO_LAYER,
    "ActionMovepos" ADV_NO_LAYER,
    "ActionDecele" ADV_NO_LAYER,
    "ActionAccele" ADV_NO_LAYER,
    nullptr,
    "ActionShake2" ADV_NO_LAYER,
    "ActionAnimation" ADV_NO_LAYER,
    "ActionAnimationEx" ADV_NO_LAYER,
    "ActionScaleEx" ADV_NO_LAYER,
    "ActionRotateEx" ADV_NO_LAYER,
    "ActionStraight2" ADV_NO_LAYER,
};
#undef ADV_NO_LAYER

// What a started step keeps until its end.
struct KindState {
  GraphicSlot* slot;  // null: the step names no object
  u32 kind;
  u32 start;
  u32 duration;
  u32 ease;         // EaseType of the eased kinds
  i32 value[3];     // the whole change, per axis
  float scaled[3];  // its float form, with the rounding bias where the kind has one
  float exact;      // Movepos: the float distance
  i32 mode;         // shakes
  i32 amplitude;
  u32 period;  // Shake2, ms
  u32 periodStart;
};

i32 Add(i32 a, i32 b) noexcept { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
i32 Sub(i32 a, i32 b) noexcept { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
i16 Add16(i16 a, i16 b) noexcept { return static_cast<i16>(a + b); }  // modular
i32 Word(const ActionStep& step, u32 n) noexcept { return static_cast<i32>(step.word[n]); }
u32 MinU(u32 a, u32 b) noexcept { return a < b ? a : b; }

KindState* NewState(const ActionStep& step) noexcept {
  void* mem = QelMemoryAlloc(sizeof(KindState), 1);
  if (mem == nullptr) return nullptr;
  KindState* s = new (mem) KindState{};
  s->slot = AdvGraphicSlotFromIndex(Word(step, 0));
  s->kind = step.word[kActionStepKind];
  s->start = QeltimeGetTime();
  s->duration = step.word[kActionStepDuration];
  return s;
}

// The change of words first..first+2, as integers and biased floats.
void TakeAxes(KindState& s, const ActionStep& step, u32 first, bool bias) noexcept {
  for (u32 i = 0; i < 3; ++i) {
    s.value[i] = Word(step, first + i);
    s.scaled[i] = static_cast<float>(s.value[i]) + (bias ? AdvActionBias(s.value[i]) : 0.0f);
  }
}

void EndFree(void* state) noexcept {
  static_cast<KindState*>(state)->~KindState();
  QelMemoryFree(state);
}

// The step's progress now, by the curve of its kind.
float Progress(const KindState& s) noexcept {
  const u32 t = QeltimeGetTime() - s.start;
  const u32 d = s.duration;
  // Decele and Accele look one millisecond ahead.
  const u32 ahead = t >= d ? d : t + 1;
  switch (s.kind) {
    case kDecele: return AdvEaseLog80(ahead, d);
    case kAccele: return AdvEaseLog55(ahead, d);
    case kStraight2: return AdvEaseSine(MinU(t, d), d);
    case kMovepos:
    case kScaleEx:
    case kRotateEx: return AdvEase(s.ease, MinU(t, d), d);
    default: return AdvActionProgress(t, d);
  }
}

// slot when it still has its sprite; otherwise the kind's line and the
// message shown are logged and the answer is null.
GraphicSlot* WithSprite(GameContext& ctx, GraphicSlot* slot, u32 kind) noexcept {
  if (slot == nullptr || slot->sprite != 0) return slot;
  if (kind < std::size(kLostSprite) && kLostSprite[kind] != nullptr) QelDebugPrintf(0, 0, "%s", kLostSprite[kind]);
  g_graphicsHooks.textLogCurrent(ctx);
  return nullptr;
}

// The running target, or null when there is none or (logged) it lost its sprite.
GraphicSlot* Running(GameContext& ctx, const KindState& s) noexcept { return WithSprite(ctx, s.slot, s.kind); }

// ---- three-axis changes: the moves and the rotations --------------------------

// The change reached at progress e, added to an integer and a float triple.
void AxesAddAt(const KindState& s, float e, i32 (&n)[3], float (&f)[3]) noexcept {
  for (u32 i = 0; i < 3; ++i) {
    const float v = s.scaled[i] * e;
    n[i] = Add(n[i], AdvTruncToI32(v));
    f[i] += v;
  }
}

// An end: the whole change (stop 0), or what was reached now.
void AxesAddEnd(const KindState& s, u32 stop, i32 (&n)[3], float (&f)[3]) noexcept {
  if (stop != 0) return AxesAddAt(s, Progress(s), n, f);
  for (u32 i = 0; i < 3; ++i) {
    n[i] = Add(n[i], s.value[i]);
    f[i] += static_cast<float>(s.value[i]);
  }
}

// An apply: the whole change of words first..first+2.
void AxesApply(const ActionStep& step, u32 first, i32 (&n)[3], float (&f)[3]) noexcept {
  for (u32 i = 0; i < 3; ++i) {
    n[i] = Add(n[i], Word(step, first + i));
    f[i] += static_cast<float>(Word(step, first + i));
  }
}

// Straight, and Decele, Accele and Straight2 through the same functions with
// the curve of their kind.
void* ActionStraightStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s != nullptr) TakeAxes(*s, step, 1, true);
  return s;
}

void ActionStraightUpdate(GameContext& ctx, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (GraphicSlot* slot = Running(ctx, s); slot != nullptr)
    AxesAddAt(s, Progress(s), slot->frame.actionPos, slot->frame.actionFpos);
}

void ActionStraightEnd(GameContext&, void* state, u32 stop) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (s.slot != nullptr) AxesAddEnd(s, stop, s.slot->pending.pos, s.slot->pending.fpos);
  EndFree(state);
}

void ActionStraightApply(GameContext&, const ActionStep& step) noexcept {
  GraphicSlot* slot = AdvGraphicSlotFromIndex(Word(step, 0));
  if (slot != nullptr) AxesApply(step, 1, slot->pending.pos, slot->pending.fpos);
}

// Rotate is linear without the rounding bias; RotateEx eased, with it.
void* ActionRotateStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s != nullptr) TakeAxes(*s, step, 1, false);
  return s;
}

void* ActionRotateExStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s == nullptr) return nullptr;
  s->ease = step.word[1];
  TakeAxes(*s, step, 2, true);
  return s;
}

void ActionRotateUpdate(GameContext& ctx, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (GraphicSlot* slot = Running(ctx, s); slot != nullptr)
    AxesAddAt(s, Progress(s), slot->frame.actionRot, slot->frame.actionFrot);
}

void ActionRotateEnd(GameContext&, void* state, u32 stop) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (s.slot != nullptr) AxesAddEnd(s, stop, s.slot->pending.rot, s.slot->pending.frot);
  EndFree(state);
}

void RotateApply(const ActionStep& step, u32 first) noexcept {
  GraphicSlot* slot = AdvGraphicSlotFromIndex(Word(step, 0));
  if (slot != nullptr) AxesApply(step, first, slot->pending.rot, slot->pending.frot);
}
void ActionRotateApply(GameContext&, const ActionStep& step) noexcept { RotateApply(step, 1); }
void ActionRotateExApply(GameContext&, const ActionStep& step) noexcept { RotateApply(step, 2); }

// ---- scalings: Scale (linear, the motion scale), ScaleEx (eased, the action scale)

void* ActionScaleStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s != nullptr) s->value[0] = Word(step, 1);
  return s;
}

void* ActionScaleExStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s == nullptr) return nullptr;
  s->ease = step.word[1];
  s->value[0] = Word(step, 2);
  return s;
}

float ScaleAt(const KindState& s, float e) noexcept { return static_cast<float>(s.value[0]) * e / 100.0f; }

void ActionScaleUpdate(GameContext& ctx, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  GraphicSlot* slot = Running(ctx, s);
  if (slot == nullptr) return;
  const float v = ScaleAt(s, Progress(s));
  float* scale = s.kind == kScale ? slot->frame.motionScale : slot->frame.actionScale;
  scale[0] += v;
  scale[1] += v;
}

void ActionScaleEnd(GameContext&, void* state, u32 stop) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (s.slot != nullptr) s.slot->pending.scale += ScaleAt(s, stop != 0 ? Progress(s) : 1.0f);
  EndFree(state);
}

void ScaleApply(const ActionStep& step, u32 word) noexcept {
  GraphicSlot* slot = AdvGraphicSlotFromIndex(Word(step, 0));
  if (slot != nullptr) slot->pending.scale += static_cast<float>(Word(step, word)) / 100.0f;
}
void ActionScaleApply(GameContext&, const ActionStep& step) noexcept { ScaleApply(step, 1); }
void ActionScaleExApply(GameContext&, const ActionStep& step) noexcept { ScaleApply(step, 2); }

// ---- AlphaFade -----------------------------------------------------------------

i16 FadeChange(const ActionStep& step) noexcept { return static_cast<i16>(step.word[1] & 0xFFFF); }
i16 FadeAt(const KindState& s, float e) noexcept {
  return static_cast<i16>(AdvTruncToI32(static_cast<float>(s.value[0]) * e));
}

void* ActionAlphaFadeStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s != nullptr) s->value[0] = FadeChange(step);
  return s;
}

void ActionAlphaFadeUpdate(GameContext&, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  // A fade whose picture is gone waits silently.
  if (s.slot == nullptr || s.slot->sprite == 0) return;
  i16& alpha = s.slot->frame.actionColour[0];
  alpha = Add16(alpha, FadeAt(s, Progress(s)));
}

void ActionAlphaFadeEnd(GameContext&, void* state, u32 stop) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (s.slot != nullptr) {
    const i16 v = stop != 0 ? FadeAt(s, Progress(s)) : static_cast<i16>(s.value[0]);
    s.slot->pending.colour[0] = Add16(s.slot->pending.colour[0], v);
  }
  EndFree(state);
}

void ActionAlphaFadeApply(GameContext&, const ActionStep& step) noexcept {
  GraphicSlot* slot = AdvGraphicSlotFromIndex(Word(step, 0));
  if (slot != nullptr) slot->pending.colour[0] = Add16(slot->pending.colour[0], FadeChange(step));
}

// ---- Movepos: a horizontal move to a standing position -------------------------

i32 StandingX(const GraphicSlot& slot, i32 code) noexcept {
  i32 x = 0, y = 0;
  AdvPosCodeToPixel(slot.sprite, code, 0, x, y);
  return x;
}

// The distance from the slot's x as it stands (no shake, motion or animation
// terms) to x.
i32 DistanceX(const GraphicSlot& slot, i32 x) noexcept {
  return Sub(x, Add(Add(slot.pos[0], slot.localPos[0]), Add(slot.frame.actionPos[0], slot.pending.pos[0])));
}
float DistanceFx(const GraphicSlot& slot, i32 x) noexcept {
  return static_cast<float>(x) - (slot.fpos[0] + slot.localFpos[0] + slot.frame.actionFpos[0] + slot.pending.fpos[0]);
}

void* ActionMoveposStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s == nullptr) return nullptr;
  s->ease = step.word[2];
  if (s->slot != nullptr) {
    const i32 x = StandingX(*s->slot, Word(step, 1));
    s->value[0] = DistanceX(*s->slot, x);
    s->scaled[0] = static_cast<float>(s->value[0]) + AdvActionBias(s->value[0]);
    s->exact = DistanceFx(*s->slot, x);
  }
  return s;
}

void ActionMoveposUpdate(GameContext& ctx, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  GraphicSlot* slot = Running(ctx, s);
  if (slot == nullptr) return;
  // The float position follows only at the end.
  slot->frame.actionPos[0] = Add(slot->frame.actionPos[0], AdvTruncToI32(s.scaled[0] * Progress(s)));
}

void ActionMoveposEnd(GameContext&, void* state, u32 stop) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (GraphicSlot* slot = s.slot; slot != nullptr) {
    if (stop == 0) {
      slot->pending.pos[0] = Add(slot->pending.pos[0], s.value[0]);
      slot->pending.fpos[0] += s.exact;
    } else {
      const float v = s.scaled[0] * Progress(s);
      slot->pending.pos[0] = Add(slot->pending.pos[0], AdvTruncToI32(v));
      slot->pending.fpos[0] += v;
    }
  }
  EndFree(state);
}

void ActionMoveposApply(GameContext&, const ActionStep& step) noexcept {
  GraphicSlot* slot = AdvGraphicSlotFromIndex(Word(step, 0));
  if (slot == nullptr) return;
  // Measured now, from where the slot stands at the apply.
  const i32 x = StandingX(*slot, Word(step, 1));
  const i32 dx = DistanceX(*slot, x);
  const float fdx = DistanceFx(*slot, x);
  slot->pending.pos[0] = Add(slot->pending.pos[0], dx);
  slot->pending.fpos[0] += fdx;
}

// ---- shakes --------------------------------------------------------------------

void ShakeSet(GraphicSlot& slot, i32 x, i32 y) noexcept {
  slot.frame.shake[0] = x;
  slot.frame.shake[1] = y;
}

void* ActionShakeStart(GameContext&, const ActionStep& step) noexcept {
  KindState* s = NewState(step);
  if (s == nullptr) return nullptr;
  s->mode = Word(step, 1);
  s->amplitude = Word(step, 2);
  s->periodStart = s->start;
  s->period = step.word[3];  // Shake2 only; 0 for Shake
  return s;
}

// A random jitter that dies away over the step.
void ActionShakeUpdate(GameContext& ctx, void* state) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  GraphicSlot* slot = Running(ctx, s);
  if (slot == nullptr) return;
  // A negative amplitude has no use: no shake rather than a wrapped modulus.
  if (s.amplitude < 0) return ShakeSet(*slot, 0, 0);
  const float p = AdvActionProgress(QeltimeGetTime() - s.start, s.duration);
  u32 n = static_cast<u32>(AdvTruncToI32((1.0f - p) * static_cast<float>(s.amplitude))) + 1u;
  if (n == 0) n = 1;
  const auto draw = [n]() noexcept { return static_cast<i32>(QelRandomEx() % n - (n >> 1)); };
  switch (s.mode) {
    case 0: return ShakeSet(*slot, 0, draw());
    case 1: return ShakeSet(*slot, draw(), 0);
    case 2: {
      const i32 x = draw();
      return ShakeSet(*slot, x, draw());
    }
    default: return ShakeSet(*slot, 0, 0);
  }
}

// A sine shake with a period; modes 2 and 3 die away over the step.
void ActionShake2Update(GameContext& ctx, void* state) noexcept {
  KindState& s = *static_cast<KindState*>(state);
  GraphicSlot* slot = Running(ctx, s);
  if (slot == nullptr) return;
  if (s.period == 0) return ShakeSet(*slot, 0, 0);  // no period, no phase
  const u32 now = QeltimeGetTime();
  float ph = static_cast<float>(now - s.periodStart) / static_cast<float>(s.period);
  if (ph > 1.0f) {
    ph = 1.0f;
    s.periodStart = now;
  }
  const i32 degrees = AdvTruncToI32(ph * 360.0f);
  const float sine = static_cast<float>(std::sin(static_cast<double>(degrees) * 3.141592 / 180.0));
  const auto shake = [sine](i32 amplitude) noexcept { return AdvTruncToI32(sine * static_cast<float>(amplitude)); };
  const auto decayed = [&s, now]() noexcept {
    if (s.duration == 0) return 0;
    const float left = 1.0f - static_cast<float>(now - s.start) / static_cast<float>(s.duration);
    return AdvTruncToI32(left * static_cast<float>(s.amplitude));
  };
  switch (s.mode) {
    case 0: return ShakeSet(*slot, 0, shake(s.amplitude));
    case 1: return ShakeSet(*slot, shake(s.amplitude), 0);
    case 2: return ShakeSet(*slot, 0, shake(decayed()));
    case 3: return ShakeSet(*slot, shake(decayed()), 0);
    default: return ShakeSet(*slot, 0, 0);
  }
}

void ActionShakeEnd(GameContext&, void* state, u32) noexcept {
  const KindState& s = *static_cast<KindState*>(state);
  if (s.slot != nullptr) ShakeSet(*s.slot, 0, 0);
  EndFree(state);
}

// ---- the sound cue ---------------------------------------------------------------

void* ActionSoundStart(GameContext& ctx, const ActionStep& step) noexcept {
  const i32 ch = Word(step, 0);
  if (ch < 0 || static_cast<std::size_t>(ch) >= std::size(ctx.sound.se)) {
    QelDebugPrintf(0, 0, "action sound channel over [%d]", ch);
  } else {
    const u32 fadeMs = step.word[2] != 0 ? step.word[kActionStepDuration] : 0;
    g_graphicsHooks.seActionPlay(ctx, ch, step.word[1], fadeMs);
  }
  // Started in every case; the duration only holds the line.
  return kActionMarker;
}

// ---- the rectangle changes --------------------------------------------------------

// The target of a rectangle step, or null (its loss logged).
GraphicSlot* RectTarget(GameContext& ctx, const ActionStep& step) noexcept {
  return WithSprite(ctx, AdvGraphicSlotFromIndex(Word(step, 0)), step.word[kActionStepKind]);
}

// The pending rectangle becomes r: with rectOn, r less the base, so that the
// commit makes r the base.
void PendingRectSet(GraphicSlot& slot, const QelRect& r) noexcept {
  const i32 v[4] = {r.l, r.t, r.r, r.b};
  for (u32 i = 0; i < 4; ++i) slot.pending.rect[i] = slot.rectOn != 0 ? Sub(v[i], slot.rect[i]) : v[i];
}

void* ActionAnimationStart(GameContext& ctx, const ActionStep& step) noexcept {
  if (GraphicSlot* slot = RectTarget(ctx, step); slot != nullptr) {
    QelSpriteRectSetPos(slot->sprite, Word(step, 1), Word(step, 2));
    PendingRectSet(*slot, QelSpriteGetRect(slot->sprite));
  }
  return kActionMarker;
}

void* ActionAnimationExStart(GameContext& ctx, const ActionStep& step) noexcept {
  if (GraphicSlot* slot = RectTarget(ctx, step); slot != nullptr) {
    const i32 l = Word(step, 1), t = Word(step, 2);
    const QelRect r{l, t, Add(l, Word(step, 3)), Add(t, Word(step, 4))};
    PendingRectSet(*slot, r);
    // Without rectOn the sync leaves the rectangle alone: set it now.
    if (slot->rectOn == 0) QelSpriteSetRect(slot->sprite, &r);
  }
  return kActionMarker;
}

}  // namespace

void AdvActionKindsFill0To15(ActionKindTable& table) noexcept {
  const auto row = [&table](u32 kind, ActionStartFn start, ActionUpdateFn update, ActionEndFn end,
                            ActionApplyFn apply) noexcept {
    table.start[kind] = start;
    table.update[kind] = update;
    table.end[kind] = end;
    table.apply[kind] = apply;
  };
  // Decele, Accele and Straight2 are Straight along another curve, which the
  // state takes from the step's kind.
  for (u32 kind : {kStraight, kDecele, kAccele, kStraight2}) {
    row(kind, ActionStraightStart, ActionStraightUpdate, ActionStraightEnd, ActionStraightApply);
  }
  row(kShake, ActionShakeStart, ActionShakeUpdate, ActionShakeEnd, nullptr);
  row(kAlphaFade, ActionAlphaFadeStart, ActionAlphaFadeUpdate, ActionAlphaFadeEnd, ActionAlphaFadeApply);
  row(kRotate, ActionRotateStart, ActionRotateUpdate, ActionRotateEnd, ActionRotateApply);
  row(kScale, ActionScaleStart, ActionScaleUpdate, ActionScaleEnd, ActionScaleApply);
  row(kMovepos, ActionMoveposStart, ActionMoveposUpdate, ActionMoveposEnd, ActionMoveposApply);
  row(kSound, ActionSoundStart, nullptr, nullptr, nullptr);
  row(kShake2, ActionShakeStart, ActionShake2Update, ActionShakeEnd, nullptr);
  row(kAnimation, ActionAnimationStart, nullptr, nullptr, nullptr);
  row(kAnimationEx, ActionAnimationExStart, nullptr, nullptr, nullptr);
  row(kScaleEx, ActionScaleExStart, ActionScaleUpdate, ActionScaleEnd, ActionScaleExApply);
  row(kRotateEx, ActionRotateExStart, ActionRotateUpdate, ActionRotateEnd, ActionRotateExApply);
  // Kind 3 (wait) has no functions: its duration only holds the line.
}
