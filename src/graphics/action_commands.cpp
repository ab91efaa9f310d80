// Category 17: a script builds actions step by step on the lines of the
// active action slot, then starts, waits for, stops, clears, puts aside and
// restores slots, and asks about them.  The engine in actions.cpp runs them.
#include <cstring>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "graphics/actions.h"
#include "graphics/graphic_slots.h"
#include "graphics/graphics_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_time.h"
#include "platform/win32/message_box.h"

namespace {

// "メモリ不足の可能性があります。" / "警告"
constexpr char kMsgPushNoMemory[] =
    "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xcc\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb7\x81\x42";
constexpr char kCapPushNoMemory[] = "\x8c\x78\x8d\x90";
constexpr UINT kPushNoMemoryFlags = 0x40030;

constexpr u32 kSlotActive = 0xFFFFFFFFu;  // a slot argument that stands for the active slot
constexpr u32 kModeRun = 1;
constexpr u32 kModeSync = 2;
constexpr u32 kModeLoop = 3;
// Skip bits that end a started run at once: action_run looks at the skip
// key only, the _all variants at the skip key and the skip mode.
constexpr u32 kSkipRunNow = 0x10;
constexpr u32 kSkipAllNow = 0x30;
constexpr u32 kStepArgsMax = 11;  // the circles: image, eight values, time, ease

int I(u32 v) noexcept { return static_cast<int>(v); }

// How the popped step arguments (after the line) fill the step's words.
enum class Layout {
  Plain,           // target -> 0, the values -> 1.., the last (the time) -> 17
  Wait,            // the time alone
  WaitRandom,      // a random time between two bounds
  Circle,          // 0..8, the time, the ease -> 9, the keep word -> 10
  StraightDecele,  // 0..8; the duration is both phases' times
  EaseMove,        // 0..4, the time -> 17 and 5
};

u32 WaitRandomTime(i32 a, i32 b) noexcept {
  const i32 lo = a < b ? a : b;
  const i32 hi = a < b ? b : a;
  if (lo < 0 || hi <= lo) return 0;
  const u32 span = static_cast<u32>(hi) - static_cast<u32>(lo);
  return static_cast<u32>(lo) + QelRandom() % span;
}

ActionStep BuildStep(u32 kind, Layout layout, const u32 (&v)[kStepArgsMax], u32 argc, u32 keep) noexcept {
  ActionStep step{};
  u32* w = step.word;
  switch (layout) {
    case Layout::Plain:
      for (u32 i = 0; i + 1 < argc; ++i) w[i] = v[i];
      w[kActionStepDuration] = v[argc - 1];
      break;
    case Layout::Wait: w[kActionStepDuration] = v[0]; break;
    case Layout::WaitRandom:
      w[kActionStepDuration] = WaitRandomTime(static_cast<i32>(v[0]), static_cast<i32>(v[1]));
      break;
    case Layout::Circle:
      for (u32 i = 0; i < 9; ++i) w[i] = v[i];
      w[kActionStepDuration] = v[9];
      w[9] = v[10];
      w[10] = keep;
      break;
    case Layout::StraightDecele:
      for (u32 i = 0; i < 9; ++i) w[i] = v[i];
      w[kActionStepDuration] = v[4] + v[8];
      break;
    case Layout::EaseMove:
      for (u32 i = 0; i < 5; ++i) w[i] = v[i];
      w[kActionStepDuration] = v[5];
      w[5] = v[5];
      break;
  }
  w[kActionStepKind] = kind;
  if (AdvActionTargetIsSlot(kind)) w[0] = static_cast<u32>(AdvImageNoToSlot(w[0]));
  return step;
}

// A step command: the line and argc values are all popped before anything
// is checked, so a refused step leaves the value stack as a taken one does.
u32 StepCommand(GameContext& ctx, u32 kind, u32 argc, Layout layout = Layout::Plain, u32 keep = 0) noexcept {
  const u32 line = static_cast<u32>(AdvStackPop(ctx));
  u32 v[kStepArgsMax] = {};
  for (u32 i = 0; i < argc; ++i) v[i] = static_cast<u32>(AdvStackPop(ctx));
  if (line >= kActionLines) {
    QelDebugPrintf(0, 0, "action line over [%d]", I(line));
    return 1;
  }
  const ActionManager& m = ctx.actions;
  if (m.activeSlot >= kActionSlots) return 1;
  const u32 count = m.slots[m.activeSlot].lines[line].count;
  if (count >= kActionStepsPerLine) {
    QelDebugPrintf(0, 0, "action section over [%d]", I(count));
    return 1;
  }
  AdvActionStepAppend(ctx, m.activeSlot, line, BuildStep(kind, layout, v, argc, keep));
  return 1;
}

// The slot a slot argument names (-1: the active one); false after
// "<what> count over [%d]" for one beyond the slots.
bool SlotArg(const GameContext& ctx, u32 arg, const char* what, u32& slot) noexcept {
  slot = arg == kSlotActive ? ctx.actions.activeSlot : arg;
  if (slot < kActionSlots) return true;
  QelDebugPrintf(0, 0, "%s count over [%d]", what, I(slot));
  return false;
}

void Yield(GameContext& ctx) noexcept { ctx.run.yield.store(1, std::memory_order_relaxed); }

void SlotStart(GameContext& ctx, u32 slot, u32 durationOrLoops, u32 mode) noexcept {
  ActionSlot& s = ctx.actions.slots[slot];
  s.durationOrLoops = durationOrLoops;
  s.mode = mode;
  AdvActionSlotStart(ctx, slot);
}

// Holds the script until the synchronous slot ends; the slot's end pops the
// point only if this pushed it.
void SyncPointPush(GameContext& ctx, u32 slot) noexcept {
  if ((AdvSkipIs(ctx) & kSkipAllNow) != 0) return;
  ctx.actions.pointPushed[slot] = AdvScriptPointPush(ctx) > 0 ? 1 : 0;
}

// Ends a synchronous slot at once when its steps are not to be seen.
bool SyncEndsAtOnce(const GameContext& ctx, u32 time) noexcept {
  return QelEffectEnableIs() == 0 || AdvSkipIs(ctx) != 0 || time == 0;
}

void SlotClear(GameContext& ctx, u32 slot) noexcept {
  if (ctx.actions.slots[slot].active != 0) AdvActionUninit(ctx, slot);
  std::memset(&ctx.actions.slots[slot], 0, sizeof(ActionSlot));
}

// Ends whatever the slot the held copy came from holds and puts the copy
// back there; the copy's buffer stays the caller's.
void PushedCopyRestore(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  if (m.pushedSlotIndex >= kActionSlots) m.pushedSlotIndex = 0;
  AdvActionUninit(ctx, m.pushedSlotIndex);
  std::memcpy(&m.slots[m.pushedSlotIndex], m.pushedCopy, sizeof(ActionSlot));
}

bool IsLayerKind(u32 kind) noexcept {
  switch (kind) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 8:
    case 10:
    case 15:
    case 18:
    case 19: return true;
    default: return false;
  }
}

}  // namespace

bool AdvActionStepAppend(GameContext& ctx, u32 slot, u32 line, const ActionStep& step) noexcept {
  if (slot >= kActionSlots || line >= kActionLines) return false;
  ActionLine& l = ctx.actions.slots[slot].lines[line];
  if (l.count >= kActionStepsPerLine) return false;
  l.steps[l.count] = step;
  ++l.count;
  return true;
}

// ---- the slot commands --------------------------------------------------------

static u32 action_run(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  const u32 time = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "action_run", slot)) return 1;
  if (ctx.actions.slots[slot].active != 0) return 1;
  QelUpdateTime();
  SlotStart(ctx, slot, time, kModeRun);
  if (QelEffectEnableIs() == 0 || (AdvSkipIs(ctx) & kSkipRunNow) != 0) AdvActionUninit(ctx, slot);
  QelDebugPrintf(10, 0, "action_run %d, %d", I(slot), I(time));
  return 1;
}

static u32 action_sync_run(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  u32 time = static_cast<u32>(AdvStackPop(ctx));
  // A thread must never wait: its run ends at once.
  if (AdvThreadCallIs(ctx)) {
    QelDebugPrintf(0, 0, "** error action_sync_run method from thread call %d, %d", I(arg), I(time));
    time = 0;
  }
  u32 slot;
  if (!SlotArg(ctx, arg, "action_sync_run", slot)) return 1;
  if (ctx.actions.slots[slot].active != 0) return 1;
  QelUpdateTime();
  SlotStart(ctx, slot, time, kModeSync);
  SyncPointPush(ctx, slot);
  if (SyncEndsAtOnce(ctx, time)) AdvActionUninit(ctx, slot);
  Yield(ctx);
  QelDebugPrintf(10, 0, "action_sync_run %d, %d", I(slot), I(time));
  return 1;
}

static u32 action_loop_run(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  const u32 count = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "action_loop_run", slot)) return 1;
  if (ctx.actions.slots[slot].active != 0) return 1;
  SlotStart(ctx, slot, count, kModeLoop);
  QelDebugPrintf(10, 0, "action_loop_run %d, %d", I(slot), I(count));
  return 1;
}

static u32 action_clear(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "action_clear", slot)) return 1;
  QelDebugPrintf(10, 0, "action_clear %d", I(slot));
  SlotClear(ctx, slot);
  return 1;
}

// Stops the script for this frame only; a script that waits for the slot
// asks is_action_run itself.
static u32 action_sync_wait(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "action_sync_wait", slot)) return 1;
  if (AdvSkipIs(ctx) != 0) return 1;
  const ActionSlot& s = ctx.actions.slots[slot];
  if (s.active != 0 && s.finished == 0 && AdvThreadCallIs(ctx)) {
    QelDebugPrintf(0, 0, "** error action_sync_wait(%d) method from thread call", I(slot));
    AdvActionUninit(ctx, slot);
  }
  Yield(ctx);
  return 1;
}

// Puts the running active slot aside, so that a new action can be built and
// run in it; a copy already held goes back to its slot first.
static u32 action_push(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  if (m.activeSlot >= kActionSlots || m.slots[m.activeSlot].active == 0) return 1;
  ActionSlot* buffer = m.pushedCopy;
  if (buffer != nullptr) {
    PushedCopyRestore(ctx);
  } else {
    buffer = static_cast<ActionSlot*>(QelMemoryAlloc(sizeof(ActionSlot)));
    if (buffer == nullptr) {
      MessageBoxA(GetActiveWindow(), kMsgPushNoMemory, kCapPushNoMemory, kPushNoMemoryFlags);
      return 0;
    }
  }
  m.pushedSlotIndex = m.activeSlot;
  // The running steps' state objects go with the copy.
  std::memcpy(buffer, &m.slots[m.activeSlot], sizeof(ActionSlot));
  std::memset(&m.slots[m.activeSlot], 0, sizeof(ActionSlot));
  m.pushedCopy = buffer;
  QelDebugPrintf(10, 0, "action_push");
  return 1;
}

// The held copy goes on where it was: its start times are absolute, so the
// time spent aside counts as elapsed.
static u32 action_pop(GameContext& ctx) noexcept {
  ActionManager& m = ctx.actions;
  if (m.pushedCopy == nullptr) return 1;
  PushedCopyRestore(ctx);
  QelMemoryFree(m.pushedCopy);
  m.pushedCopy = nullptr;
  m.pushedSlotIndex = 0;
  QelDebugPrintf(10, 0, "action_pop");
  return 1;
}

static u32 set_active_action(GameContext& ctx) noexcept {
  const u32 slot = static_cast<u32>(AdvStackPop(ctx));
  ActionManager& m = ctx.actions;
  if (slot >= kActionSlots) {
    QelDebugPrintf(0, 0, "action count over [%d][old=%d]", I(slot), I(m.activeSlot));
    return 1;
  }
  AdvResultSet(ctx, static_cast<i32>(m.activeSlot));
  m.activeSlot = slot;
  QelDebugPrintf(10, 0, "set_active_action %d", I(slot));
  return 1;
}

static u32 get_active_action(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(ctx.actions.activeSlot));
  QelDebugPrintf(10, 0, "[%d]get_active_action", I(ctx.actions.activeSlot));
  return 1;
}

static u32 action_run_all(GameContext& ctx) noexcept {
  const u32 time = static_cast<u32>(AdvStackPop(ctx));
  QelUpdateTime();
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    if (ctx.actions.slots[slot].active != 0) continue;
    SlotStart(ctx, slot, time, kModeRun);
    if (QelEffectEnableIs() == 0 || (AdvSkipIs(ctx) & kSkipAllNow) != 0) AdvActionUninit(ctx, slot);
  }
  QelDebugPrintf(10, 0, "action_run_all %d", I(time));
  return 1;
}

// Every started slot holds a script point of its own, so the script goes on
// when the last of them has ended.
static u32 action_sync_run_all(GameContext& ctx) noexcept {
  u32 time = static_cast<u32>(AdvStackPop(ctx));
  if (AdvThreadCallIs(ctx)) {
    QelDebugPrintf(0, 0, "** error action_sync_run_all(%d) method from thread call", I(time));
    time = 0;
  }
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    if (ctx.actions.slots[slot].active != 0) continue;
    SlotStart(ctx, slot, time, kModeSync);
    SyncPointPush(ctx, slot);
    if (SyncEndsAtOnce(ctx, time)) AdvActionUninit(ctx, slot);
  }
  Yield(ctx);
  QelDebugPrintf(10, 0, "action_sync_run_all %d", I(time));
  return 1;
}

static u32 action_loop_run_all(GameContext& ctx) noexcept {
  const u32 count = static_cast<u32>(AdvStackPop(ctx));
  for (u32 slot = 0; slot < kActionSlots; ++slot) {
    if (ctx.actions.slots[slot].active == 0) SlotStart(ctx, slot, count, kModeLoop);
  }
  QelDebugPrintf(10, 0, "action_loop_run_all %d", I(count));
  return 1;
}

static u32 action_clear_all(GameContext& ctx) noexcept {
  for (u32 slot = 0; slot < kActionSlots; ++slot) SlotClear(ctx, slot);
  QelDebugPrintf(10, 0, "action_clear_all");
  return 1;
}

// The slot is ended and cleared when the current message advances.
static u32 set_action_clear(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "set_action_clear", slot)) return 1;
  ctx.actions.clearReserved[slot] = 1;
  QelDebugPrintf(10, 0, "set_action_clear %d", I(slot));
  return 1;
}

// With the flag set, the slot's end leaves every running step where it is.
static u32 set_action_stop(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  const u32 flag = static_cast<u32>(AdvStackPop(ctx));
  u32 slot;
  if (!SlotArg(ctx, arg, "set_action_stop", slot)) return 1;
  ctx.actions.stopFlag[slot] = flag != 0 ? 1 : 0;
  QelDebugPrintf(10, 0, "set_action_stop %d %d", I(slot), I(flag));
  return 1;
}

static u32 is_action_run(GameContext& ctx) noexcept {
  const u32 arg = static_cast<u32>(AdvStackPop(ctx));
  const u32 slot = arg == kSlotActive ? ctx.actions.activeSlot : arg;
  if (slot >= kActionSlots) {
    AdvResultSet(ctx, 0);
    QelDebugPrintf(0, 0, "is_action_run [%d]", I(slot));
    return 1;
  }
  AdvResultSet(ctx, ctx.actions.slots[slot].active != 0 ? 1 : 0);
  return 1;
}

// Whether an active slot moves or shakes the picture: every appended step
// counts, ended ones too.
static u32 is_action_layer(GameContext& ctx) noexcept {
  const u32 target = static_cast<u32>(AdvImageNoToSlot(static_cast<u32>(AdvStackPop(ctx))));
  for (const ActionSlot& s : ctx.actions.slots) {
    if (s.active == 0) continue;
    for (const ActionLine& line : s.lines) {
      const u32 count = line.count < kActionStepsPerLine ? line.count : kActionStepsPerLine;
      for (u32 i = 0; i < count; ++i) {
        const ActionStep& step = line.steps[i];
        if (IsLayerKind(step.word[kActionStepKind]) && step.word[0] == target) {
          AdvResultSet(ctx, 1);
          return 1;
        }
      }
    }
  }
  AdvResultSet(ctx, 0);
  return 1;
}

// ---- the step commands --------------------------------------------------------

static u32 action_straight(GameContext& ctx) noexcept { return StepCommand(ctx, 0, 5); }
static u32 action_movepos(GameContext& ctx) noexcept { return StepCommand(ctx, 6, 4); }
static u32 action_shake(GameContext& ctx) noexcept { return StepCommand(ctx, 1, 4); }
static u32 action_alpha_fade(GameContext& ctx) noexcept { return StepCommand(ctx, 2, 3); }
static u32 action_wait(GameContext& ctx) noexcept { return StepCommand(ctx, 3, 1, Layout::Wait); }
static u32 action_rotate(GameContext& ctx) noexcept { return StepCommand(ctx, 4, 5); }
static u32 action_scale(GameContext& ctx) noexcept { return StepCommand(ctx, 5, 3); }
static u32 action_decele(GameContext& ctx) noexcept { return StepCommand(ctx, 7, 5); }
static u32 action_accele(GameContext& ctx) noexcept { return StepCommand(ctx, 8, 5); }
static u32 action_sound(GameContext& ctx) noexcept { return StepCommand(ctx, 9, 4); }
static u32 action_shake2(GameContext& ctx) noexcept { return StepCommand(ctx, 10, 5); }
static u32 action_animation(GameContext& ctx) noexcept { return StepCommand(ctx, 11, 4); }
static u32 action_animation_ex(GameContext& ctx) noexcept { return StepCommand(ctx, 12, 6); }
static u32 action_scale_ex(GameContext& ctx) noexcept { return StepCommand(ctx, 13, 4); }
static u32 action_rotate_ex(GameContext& ctx) noexcept { return StepCommand(ctx, 14, 6); }
static u32 action_straight2(GameContext& ctx) noexcept { return StepCommand(ctx, 15, 5); }
static u32 action_move_rect(GameContext& ctx) noexcept { return StepCommand(ctx, 16, 7); }
static u32 action_color(GameContext& ctx) noexcept { return StepCommand(ctx, 17, 5); }
static u32 action_circle_keep(GameContext& ctx) noexcept { return StepCommand(ctx, 18, 11, Layout::Circle, 1); }
static u32 action_circle(GameContext& ctx) noexcept { return StepCommand(ctx, 19, 11, Layout::Circle, 0); }
static u32 action_set_mask(GameContext& ctx) noexcept { return StepCommand(ctx, 20, 4); }
static u32 action_set_mask_out(GameContext& ctx) noexcept { return StepCommand(ctx, 21, 4); }
static u32 action_graph_show(GameContext& ctx) noexcept { return StepCommand(ctx, 22, 2); }
static u32 action_graph_hide(GameContext& ctx) noexcept { return StepCommand(ctx, 23, 2); }
static u32 action_set_alpha(GameContext& ctx) noexcept { return StepCommand(ctx, 24, 3); }
static u32 action_straight_decele(GameContext& ctx) noexcept { return StepCommand(ctx, 25, 9, Layout::StraightDecele); }
static u32 action_ease_move(GameContext& ctx) noexcept { return StepCommand(ctx, 26, 6, Layout::EaseMove); }
static u32 action_ease_fade(GameContext& ctx) noexcept { return StepCommand(ctx, 27, 4); }
static u32 action_wait_random(GameContext& ctx) noexcept { return StepCommand(ctx, 3, 2, Layout::WaitRandom); }

void RegisterActionCommands() noexcept {
  ADV_COMMAND(action_run);
  ADV_COMMAND(action_sync_run);
  ADV_COMMAND(action_loop_run);
  ADV_COMMAND(action_clear);
  ADV_COMMAND(action_sync_wait);
  ADV_COMMAND(action_straight);
  ADV_COMMAND(action_movepos);
  ADV_COMMAND(action_shake);
  ADV_COMMAND(action_alpha_fade);
  ADV_COMMAND(action_wait);
  ADV_COMMAND(action_rotate);
  ADV_COMMAND(action_scale);
  ADV_COMMAND(action_push);
  ADV_COMMAND(action_pop);
  ADV_COMMAND(action_decele);
  ADV_COMMAND(action_accele);
  ADV_COMMAND(action_sound);
  ADV_COMMAND(action_shake2);
  ADV_COMMAND(action_animation);
  ADV_COMMAND(action_animation_ex);
  ADV_COMMAND(action_scale_ex);
  ADV_COMMAND(action_rotate_ex);
  ADV_COMMAND(set_active_action);
  ADV_COMMAND(get_active_action);
  ADV_COMMAND(action_run_all);
  ADV_COMMAND(action_sync_run_all);
  ADV_COMMAND(action_loop_run_all);
  ADV_COMMAND(action_clear_all);
  ADV_COMMAND(action_straight2);
  ADV_COMMAND(set_action_clear);
  ADV_COMMAND(action_move_rect);
  ADV_COMMAND(action_color);
  ADV_COMMAND(action_circle_keep);
  ADV_COMMAND(action_circle);
  ADV_COMMAND(action_set_mask);
  ADV_COMMAND(is_action_run);
  ADV_COMMAND(action_set_mask_out);
  ADV_COMMAND(action_graph_show);
  ADV_COMMAND(action_graph_hide);
  ADV_COMMAND(action_set_alpha);
  ADV_COMMAND(action_straight_decele);
  ADV_COMMAND(set_action_stop);
  ADV_COMMAND(action_ease_move);
  ADV_COMMAND(action_ease_fade);
  ADV_COMMAND(action_wait_random);
  ADV_COMMAND(is_action_layer);
}
