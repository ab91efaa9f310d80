#include "core/interpreter.h"

#include <atomic>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/core_hooks.h"
#include "core/opcodes.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_time.h"

namespace {

std::atomic<u32> g_runState{kRunStateMain};
std::atomic<AdvAsyncFunc> g_asyncFunc{nullptr};

constexpr u32 kButtonInvalidAfterSkipMs = 100;

void ButtonInputInvalid(GameContext& ctx, u32 ms) noexcept {
  ctx.buttons.invalidStart = QeltimeGetTime();
  ctx.buttons.invalidTime = ms;
}

[[gnu::cold]] void LogPastEnd(u32 pc, u32 size) noexcept {
  QelDebugPrintf(0, 0, "[%d]script position out of range : size = %d", static_cast<int>(pc),
                 static_cast<int>(size));
}

}  // namespace

void AdvRunStateSet(u32 state) noexcept { g_runState.store(state, std::memory_order_relaxed); }
u32 AdvRunStateGet() noexcept { return g_runState.load(std::memory_order_relaxed); }

u32 AdvEffectEnableIs() noexcept { return QelEffectEnableIs(); }
void AdvEffectEnableSet(u32 on) noexcept { QelEffectEnable(on); }

void AdvAsyncFuncSet(AdvAsyncFunc fn) noexcept { g_asyncFunc.store(fn, std::memory_order_release); }
AdvAsyncFunc AdvAsyncFuncGet() noexcept { return g_asyncFunc.load(std::memory_order_acquire); }
bool AdvAsyncFuncIs() noexcept { return g_asyncFunc.load(std::memory_order_relaxed) != nullptr; }
void AdvAsyncFuncCall(GameContext& ctx) noexcept {
  if (AdvAsyncFunc fn = AdvAsyncFuncGet()) fn(ctx);
}

namespace {

// The loop keeps the position, the code and its size in registers: a store
// through an operand's address could alias them and force reloads.  Words
// that call out (commands, returns, resets) see the position in the
// RunContext as usual.
struct LocalCursor {
  GameContext& ctx;
  const u8* code;
  u32 size;
  u32 pc;

  [[gnu::always_inline]] i32* Operand() noexcept {
    u32 at = pc;
    pc = at + 4;
    if (u64{at} + 4 > size) [[unlikely]] return adv::detail::OperandOutOfRange(ctx, pc, 0);
    return AdvOperandAt(ctx, adv::detail::LoadLe32(code + at), pc);
  }
  [[gnu::always_inline]] u32 Word() noexcept {
    u32 at = pc;
    pc = at + 4;
    if (u64{at} + 4 > size) [[unlikely]] return 0;
    return adv::detail::LoadLe32(code + at);
  }
  u32 Pc() const noexcept { return pc; }
  void Jump(u32 target) noexcept { pc = target; }
};

// Runs one opcode; those that only compute and jump run on the cursor.
[[gnu::always_inline]] inline u32 RunOpcode(GameContext& ctx, LocalCursor& cur, u32 op) noexcept {
  using namespace adv::detail;
  switch (op) {
    case kOpMov: return Binary<MovOp>(cur);
    case kOpAdd: return Binary<AddOp>(cur);
    case kOpSub: return Binary<SubOp>(cur);
    case kOpMul: return Binary<MulOp>(cur);
    case kOpDiv: return Binary<DivOp>(cur);
    case kOpAnd: return Binary<AndOp>(cur);
    case kOpOr: return Binary<OrOp>(cur);
    case kOpXor: return Binary<XorOp>(cur);
    case kOpEq: return Binary<EqOp>(cur);
    case kOpNe: return Binary<NeOp>(cur);
    case kOpLe: return Binary<LeOp>(cur);
    case kOpGe: return Binary<GeOp>(cur);
    case kOpLt: return Binary<LtOp>(cur);
    case kOpGt: return Binary<GtOp>(cur);
    case kOpLor: return Binary<LorOp>(cur);
    case kOpLand: return Binary<LandOp>(cur);
    case kOpMod: return Binary<ModOp>(cur);
    case kOpShl: return Binary<ShlOp>(cur);
    case kOpSar: return Binary<SarOp>(cur);
    case kOpJmp: return Jmp(ctx, cur);
    case kOpJz: return Jz(ctx, cur);
    case kOpPop: return Pop(ctx, cur);
    case kOpPush: return Push(ctx, cur);
    case kOpNop: return 1;
    default: {
      RunContext& r = ctx.run;
      r.pc = cur.pc;
      u32 result = AdvOpcodeRun(ctx, op);
      cur.pc = r.pc;
      cur.code = r.code;  // a command may load other code
      cur.size = r.size;
      return result;
    }
  }
}

}  // namespace

u32 AdvScriptRun(GameContext& ctx) noexcept {
#ifdef ADV_COMMAND_POP_CHECK
  AdvStackPopScope pops;  // a command may run script code of its own
#endif
  RunContext& r = ctx.run;
  if (AdvAsyncFuncIs() || r.workMode.load(std::memory_order_acquire) != 0 ||
      ctx.workerBusy.load(std::memory_order_acquire) != 0) {
    return 1;
  }
  r.running.store(1, std::memory_order_relaxed);
  ctx.endCalled = 0;
  u32 budget = ctx.wordBudget != 0 ? ctx.wordBudget : kScriptWordBudget;
  bool ranOut = false;
  LocalCursor cur{ctx, r.code, r.size, r.pc};
  for (;;) {
    const u32 pc = cur.pc;
    // A word must lie wholly inside the code.
    if (u64{pc} + 4 > cur.size) [[unlikely]] {
      if (pc != cur.size) LogPastEnd(pc, cur.size);
      break;
    }
    ctx.curPc = pc;
    // One test for the two rare stops that watch the position.
    if ((r.pointCount | ctx.flags.historySkip) != 0) [[unlikely]] {
      if (r.pointCount != 0 && pc == r.points[r.pointCount - 1]) break;
      if (ctx.flags.historySkip != 0 && pc - ctx.flags.historySkipTarget < 12) {
        r.pc = pc;
        AdvHistorySkipEnd(ctx);
        cur.pc = r.pc;
        break;
      }
    }
    r.yield.store(0, std::memory_order_relaxed);
    const u32 word = adv::detail::LoadLe32(cur.code + pc);
    cur.pc = pc + 4;
    r.command = word;
    if ((word >> 16) == kCategoryOpcode) [[likely]] {
      if (RunOpcode(ctx, cur, word & 0xFFFF) == 0) [[unlikely]] {
        QelDebugPrintf(0, 0, kMsgInternalError, static_cast<int>(cur.pc), r.command);
      }
    } else {
      QelDebugPrintf(0, 0, kMsgInternalCommandError1, static_cast<int>(cur.pc), word);
      QelDebugPrintf(10, 0, kMsgInternalCommandError1, static_cast<int>(cur.pc), word);
    }
    // While fast-forwarding yields are ignored; op_end is not.  Only a
    // command changes what the bits depend on besides the frame's input (the
    // modes and latches), the latches' updates repeat harmlessly while
    // nothing changes, and the frame driver asks once per frame: after any
    // other word the flags give the same answer, without the input read.
    const u32 bits = word == (kCategoryOpcode << 16 | kOpCall) ? AdvSkipIs(ctx) : AdvFastForwardIs(ctx);
    const u32 fastForward = bits & (ctx.flags.sceneSkip != 0 ? 0x10u : 0x20u);
    const u32 yielded = r.yield.load(std::memory_order_relaxed);
    const bool pending = AdvAsyncFuncIs();
    if ((fastForward | yielded | static_cast<u32>(pending)) != 0) [[unlikely]] {
      if (fastForward != 0) {
        if (ctx.endCalled != 0) break;
        if (pending) {
          QelDebugPrintf(0, 0, "%s", kMsgAsyncWhileSkipping);
          break;
        }
      } else {
        break;  // a yield, or a continuation now pending
      }
    }
    if (--budget == 0) [[unlikely]] {
      if (ctx.budgetLogged == 0) {
        QelDebugPrintf(0, 0, "[%d]script runs %u words without yielding; the frame goes on",
                       static_cast<int>(cur.pc), ctx.wordBudget != 0 ? ctx.wordBudget : kScriptWordBudget);
        ctx.budgetLogged = 1;
      }
      ranOut = true;
      break;
    }
  }
  r.pc = cur.pc;
  if (!ranOut) ctx.budgetLogged = 0;
  r.running.store(0, std::memory_order_release);
  return r.workMode.load(std::memory_order_acquire) == 0 ? 1 : 0;
}

i32 AdvScriptPointPush(GameContext& ctx) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0) return 0;
  RunContext& r = ctx.run;
  if (r.pointCount >= kScriptPointMax) {
    QelDebugPrintf(0, 0, "[%d]script point push stack over", static_cast<int>(r.pc));
    return -1;
  }
  r.points[r.pointCount++] = r.pc;
  return static_cast<i32>(r.pc);
}

void AdvScriptPointPop(GameContext& ctx) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0) return;
  RunContext& r = ctx.run;
  if (r.pointCount == 0) {
    QelDebugPrintf(0, 0, "[%d]script point pop stack none", static_cast<int>(r.pc));
    return;
  }
  r.points[--r.pointCount] = 0;
}

void AdvHistorySkipEnd(GameContext& ctx) noexcept {
  RunContext& r = ctx.run;
  QelDebugPrintf(10, 0, "history_skip end [%x:%x]", ctx.flags.historySkipTarget, r.pc);
  AdvReturnListLog(ctx);
  ctx.save.previousRawSize = 0;
  if (ctx.save.savePointLock == 0) {
    ctx.save.resumePc = r.pc;
    ctx.save.position = 0;
    g_coreHooks.snapshotWrite(ctx);
  }
  if (ctx.history.jumpRoutine != 0) {
    // Back to the state just written, then into the backlog's jump routine.
    u32 written = ctx.save.position;
    u32 routine = ctx.history.jumpRoutine;
    // A snapshot that overflowed (or none at all) is not read back: the
    // reset would leave the game with nothing to return to.
    if (ctx.save.snapshotValid != 0) {
      g_coreHooks.scriptReset(ctx);
      ctx.save.size = written;
      ctx.save.position = 0;
      ctx.save.snapshotValid = g_coreHooks.snapshotRead(ctx) ? 1 : 0;
    }
    ButtonInputInvalid(ctx, kButtonInvalidAfterSkipMs);
    AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryPlain);
    r.pc = r.base + routine;
  }
  ctx.flags.historySkip = 0;
  g_coreHooks.forceRunNoWait(ctx);
  ButtonInputInvalid(ctx, kButtonInvalidAfterSkipMs);
  if (ctx.save.afterLoadLabel == -1) {
    r.yield.store(1, std::memory_order_relaxed);
  } else {
    AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryPlain);
    r.pc = r.base + static_cast<u32>(ctx.save.afterLoadLabel);
  }
}

void AdvLastProcessRun(GameContext& ctx) noexcept {
  RunContext& r = ctx.run;
  if (r.lastProcess == 0) return;
  ctx.flags.sceneSkip = 0;
  ctx.flags.historySkip = 0;
  AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryEvent);
  r.pc = r.base + r.lastProcess;
  AdvScriptRun(ctx);
}
