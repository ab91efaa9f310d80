// The action engine: the per-frame advance of the 16 slots, the ending of a
// slot, the reserved clears and the reset.  Everything works in place in the
// manager; the only allocations are the kinds' state objects.
#include "graphics/actions.h"

#include <cstring>

#include "core/advance_state.h"
#include "core/interpreter.h"
#include "graphics/action_kinds.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_time.h"

namespace {

const ActionKindTable* g_override = nullptr;

constexpr u32 kModeRun = 1;
constexpr u32 kModeSync = 2;
constexpr u32 kModeLoop = 3;
constexpr u32 kLoopEndless = 0xFFFFFFFFu;

// Kinds whose start does its work at once and may return null for it.
bool StartsAtOnce(u32 kind) noexcept { return kind == 11 || kind == 12; }

// A state object the kind functions may be handed (not none, not the marker).
bool RealState(const void* state) noexcept { return state != nullptr && state != kActionMarker; }

u32 StepKind(const ActionStep& step) noexcept { return step.word[kActionStepKind]; }

// Hands a running step's state back: to its end function, or, for a kind
// without one that still returned an object, straight to the allocator.
void ReleaseState(GameContext& ctx, const ActionKindTable& t, u32 kind, void* state, u32 stop) noexcept {
  if (!RealState(state)) return;
  if (kind < kActionKinds && t.end[kind] != nullptr)
    t.end[kind](ctx, state, stop);
  else
    QelMemoryFree(state);
}

u32 LineCount(const ActionLine& line) noexcept {
  return line.count < kActionStepsPerLine ? line.count : kActionStepsPerLine;
}

// Runs one line for this frame: updates the running step while its time
// lasts, ends it when the slot's time cursor has passed, and starts the
// next; a zero-duration step ends at once and the one after it starts in the
// same frame.
void AdvanceLine(GameContext& ctx, const ActionKindTable& t, ActionLineState& st, ActionLine& line,
                 u32 elapsed) noexcept {
  const u32 count = LineCount(line);
  for (;;) {
    if (st.current >= count) return;
    if (st.running != 0) {
      const u32 kind = StepKind(line.steps[st.current]);
      if (static_cast<i32>(st.timeCursor - elapsed) > 0) {
        if (kind < kActionKinds && t.update[kind] != nullptr && RealState(line.runningState))
          t.update[kind](ctx, line.runningState);
        return;
      }
      ReleaseState(ctx, t, kind, line.runningState, 0);
      line.runningState = nullptr;
      ++st.current;
      st.running = 0;
      if (st.current >= count) return;
    }
    const ActionStep& step = line.steps[st.current];
    const u32 kind = StepKind(step);
    const u32 duration = step.word[kActionStepDuration];
    if (kind < kActionKinds && t.start[kind] != nullptr) {
      const ActionStep copy = step;
      void* state = t.start[kind](ctx, copy);
      if (state == nullptr) {
        // Tried again next frame; the line waits here, the others go on.
        if (!StartsAtOnce(kind)) return;
        state = kActionMarker;
      }
      line.runningState = state;
    }
    st.timeCursor += duration;
    st.running = 1;
    if (duration != 0) return;
  }
}

bool AllLinesDone(const ActionSlot& s) noexcept {
  for (u32 l = 0; l < kActionLines; ++l) {
    const u32 count = LineCount(s.lines[l]);
    if (count != 0 && s.lineState[l].current < count) return false;
  }
  return true;
}

// Ends a slot: running steps end (with the stop flag), the steps not started
// are applied or dropped, every pending delta is folded and a synchronous
// slot lets its script point go.  The slot's bytes are left to the caller.
void EndSlot(GameContext& ctx, u32 slot) noexcept {
  QelDebugPrintf(10, 0, "action_uninit");
  ActionManager& m = ctx.actions;
  ActionSlot& s = m.slots[slot];
  const u32 stop = m.stopFlag[slot];
  const ActionKindTable& t = AdvActionKindTable();
  for (u32 l = 0; l < kActionLines; ++l) {
    ActionLineState& st = s.lineState[l];
    ActionLine& line = s.lines[l];
    const u32 count = LineCount(line);
    if (st.current >= count) continue;
    if (st.running != 0) {
      const u32 kind = StepKind(line.steps[st.current]);
      ++st.current;
      ReleaseState(ctx, t, kind, line.runningState, stop);
      line.runningState = nullptr;
    }
    if (stop != 0) continue;
    for (u32 i = st.current; i < count; ++i) {
      const u32 kind = StepKind(line.steps[i]);
      if (kind < kActionKinds && t.apply[kind] != nullptr) t.apply[kind](ctx, line.steps[i]);
    }
  }
  AdvGraphicSlotCommitAll();
  // Only a point this slot pushed is popped: a push that failed (the stack
  // was full) or a slot loaded from a save holds none, and popping anyway
  // would release another holder's point.  While fast-forwarding none was
  // pushed.
  if (s.mode == kModeSync && (AdvSkipIs(ctx) & kAdvanceFastForward) == 0 && m.pointPushed[slot] != 0)
    AdvScriptPointPop(ctx);
  m.pointPushed[slot] = 0;
}

bool SlotHoldsSteps(const ActionSlot& s) noexcept {
  for (const ActionLine& line : s.lines)
    if (line.count != 0) return true;
  return false;
}

void ZeroSlot(ActionManager& m, u32 slot) noexcept {
  std::memset(&m.slots[slot], 0, sizeof m.slots[slot]);
  m.stopFlag[slot] = 0;
}

const char* ModeName(u32 mode) noexcept {
  switch (mode) {
    case kModeRun: return "run";
    case kModeSync: return "sync_run";
    case kModeLoop: return "loop_run";
    default: return "";
  }
}

}  // namespace

const ActionKindTable& AdvActionKindTable() noexcept {
  if (g_override != nullptr) return *g_override;
  static const ActionKindTable table = [] {
    ActionKindTable t{};
    AdvActionKindsFill0To15(t);
    AdvActionKindsFill16To27(t);
    return t;
  }();
  return table;
}

void AdvActionKindTableSet(const ActionKindTable* table) noexcept { g_override = table; }

void AdvActionUpdate(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  const ActionKindTable& t = AdvActionKindTable();
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    ActionSlot& s = m.slots[slot];
    if (s.active == 0) continue;
    s.finished = 0;
    const u32 now = QeltimeGetTime();
    const u32 elapsed = now - s.startTime;
    if (s.mode == kModeSync && (AdvSkipIs(ctx) != 0 || elapsed >= s.durationOrLoops)) {
      AdvActionUninit(ctx, slot);
      continue;
    }
    for (u32 l = 0; l < kActionLines; ++l) {
      ActionLine& line = s.lines[l];
      if (line.count == 0 || s.lineState[l].current == line.count) continue;
      AdvanceLine(ctx, t, s.lineState[l], line, elapsed);
    }
    if (s.mode == kModeRun) {
      if (elapsed >= s.durationOrLoops) {
        s.finished = 1;
        AdvActionUninit(ctx, slot);
      }
    } else if (s.mode == kModeLoop && AllLinesDone(s)) {
      s.startTime = now;
      if (s.durationOrLoops == kLoopEndless) {
        s.finished = 1;
      } else if (--s.durationOrLoops == 0) {
        AdvActionUninit(ctx, slot);
      }
      std::memset(s.lineState, 0, sizeof s.lineState);
    }
  }
}

void AdvActionSlotStart(GameContext& ctx, u32 slot) noexcept {
  if (slot >= kActionSlots) return;
  ActionSlot& s = ctx.actions.slots[slot];
  s.active = 1;
  s.startTime = QeltimeGetTime();
}

void AdvActionUninit(GameContext& ctx, u32 slot) noexcept {
  if (slot >= kActionSlots) return;
  EndSlot(ctx, slot);
  ZeroSlot(ctx.actions, slot);
}

void AdvActionUninitAll(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  if (ActionSlot* copy = m.pushedCopy) {
    // The held copy's steps are not ended, but the state objects of those
    // that were running are still the copy's to give back.
    for (ActionLine& line : copy->lines)
      if (RealState(line.runningState)) QelMemoryFree(line.runningState);
    QelMemoryFree(copy);
    m.pushedCopy = nullptr;
  }
  // Each slot is ended in turn; the zeroing is done once for the whole
  // manager afterwards.  A slot that is idle and holds no step has nothing
  // to end, apply or fold (a slot that wrote pending deltas is active or
  // holds steps, and its end folds every graphic slot), so it is passed
  // over without its trace line: a reset would otherwise log sixteen.
  for (u32 slot = 0; slot < kActionSlots; ++slot)
    if (m.slots[slot].active != 0 || SlotHoldsSteps(m.slots[slot])) EndSlot(ctx, slot);
  std::memset(&m, 0, sizeof m);
}

bool AdvActionSyncIs(const GameContext& ctx) noexcept {
  for (const ActionSlot& s : ctx.actions.slots)
    if (s.active != 0 && s.mode == kModeSync) return true;
  return false;
}

void AdvActionClearReserved(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    if (m.clearReserved[slot] == 0) continue;
    AdvActionSlotEnd(ctx, slot);
    m.clearReserved[slot] = 0;
  }
}

void AdvActionSlotEnd(GameContext& ctx, u32 slot) noexcept {
  if (slot >= kActionSlots) return;
  if (ctx.actions.slots[slot].active != 0)
    AdvActionUninit(ctx, slot);
  else
    ZeroSlot(ctx.actions, slot);
}

void AdvActionDebugList(const GameContext& ctx) noexcept {
  QelDebugPrintf(0, 0, "<action list>");
  bool any = false;
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    const ActionSlot& s = ctx.actions.slots[slot];
    if (s.active == 0) continue;
    any = true;
    QelDebugPrintf(0, 0, "  %d) %s(%d)", static_cast<int>(slot), ModeName(s.mode), static_cast<int>(s.durationOrLoops));
  }
  if (!any) QelDebugPrintf(0, 0, "  nothing...");
}

bool AdvActionTargetIsSlot(u32 kind) noexcept {
  switch (kind) {
    case 3:
    case 9:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: return false;
    default: return true;
  }
}

float AdvActionProgress(u32 t, u32 d) noexcept {
  if (d == 0) return 1.0f;
  const float p = static_cast<float>(t < d ? t : d) / static_cast<float>(d);
  return p < 1.0f ? p : 1.0f;
}

i32 AdvTruncToI32(double v) noexcept {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<i32>(v);
}
