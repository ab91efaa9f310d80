#include "core/interpreter.h"

#include <atomic>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/core_hooks.h"
#include "core/decoded_script.h"
#include "core/opcodes.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_time.h"

namespace {

std::atomic<u32> g_runState{kRunStateMain};
std::atomic<AdvAsyncFunc> g_asyncFunc{nullptr};
// The word budget left to the innermost script run on this thread; null
// outside any run.
thread_local u32* t_runBudget = nullptr;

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

namespace {

enum class StepEnd { kGoOn, kStop };

[[gnu::cold]] void BudgetOut(GameContext& ctx, u32 pc) noexcept {
  if (ctx.budgetLogged == 0) {
    QelDebugPrintf(0, 0, "[%d]script runs %u words without yielding; the frame goes on", static_cast<int>(pc),
                   ctx.wordBudget != 0 ? ctx.wordBudget : kScriptWordBudget);
    ctx.budgetLogged = 1;
  }
}

// A history skip held by a script point (one pushed before the skip began:
// fast-forwarding never pops it) cannot reach its target: it ends there, at
// the point or at the end of the code the point holds.  Otherwise the game
// would stay there fast-forwarding for ever.
[[gnu::cold]] void HistorySkipStuck(GameContext& ctx, LocalCursor& cur, const char* where) noexcept {
  QelDebugPrintf(0, 0, "[%d]history_skip target %x not reached; the skip ends at %s", static_cast<int>(cur.pc),
                 ctx.flags.historySkipTarget, where);
  ctx.run.pc = cur.pc;
  AdvHistorySkipEnd(ctx);
  cur.pc = ctx.run.pc;
}

// One word of the plain word loop at cur.pc, with the checks before and
// after it.  kStop when the run ends here (ranOut: the word budget).
[[gnu::always_inline]] inline StepEnd Step(GameContext& ctx, LocalCursor& cur, u32& budget, bool& ranOut) noexcept {
  RunContext& r = ctx.run;
  const u32 pc = cur.pc;
  // A word must lie wholly inside the code.
  if (u64{pc} + 4 > cur.size) [[unlikely]] {
    if (pc != cur.size) LogPastEnd(pc, cur.size);
    // Without a point held the game ends here (the frame driver sees to it).
    if (ctx.flags.historySkip != 0 && r.pointCount != 0) HistorySkipStuck(ctx, cur, "the end of the code");
    return StepEnd::kStop;
  }
  ctx.curPc = pc;
  // One test for the two rare stops that watch the position.
  if ((r.pointCount | ctx.flags.historySkip) != 0) [[unlikely]] {
    if (r.pointCount != 0 && pc == r.points[r.pointCount - 1]) {
      if (ctx.flags.historySkip != 0) HistorySkipStuck(ctx, cur, "a script point");
      return StepEnd::kStop;
    }
    if (ctx.flags.historySkip != 0 && pc - ctx.flags.historySkipTarget < 12) {
      r.pc = pc;
      AdvHistorySkipEnd(ctx);
      cur.pc = r.pc;
      return StepEnd::kStop;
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
      if (ctx.endCalled != 0) return StepEnd::kStop;
      if (pending) {
        QelDebugPrintf(0, 0, "%s", kMsgAsyncWhileSkipping);
        return StepEnd::kStop;
      }
    } else {
      return StepEnd::kStop;  // a yield, or a continuation now pending
    }
  }
  // A run nested in the word may have spent the budget to 0.
  if (budget-- <= 1) [[unlikely]] {
    budget = 0;
    BudgetOut(ctx, cur.pc);
    ranOut = true;
    return StepEnd::kStop;
  }
  return StepEnd::kGoOn;
}

// The stops that watch the position, put on the records they would stop at
// for one stretch of the decoded run: the top script point and the
// history-skip target become word records, whose checks stop there.
class StopMarks {
 public:
  StopMarks(GameContext& ctx, DecodedScript& d) noexcept : d_(d) {
    const RunContext& r = ctx.run;
    if (r.pointCount != 0) Mark(r.points[r.pointCount - 1]);
    if (ctx.flags.historySkip != 0) {
      for (u32 k = 0; k < 12; ++k) Mark(ctx.flags.historySkipTarget + k);
    }
  }
  ~StopMarks() {
    while (count_ != 0) {
      --count_;
      d_.ins[index_[count_]].handler = saved_[count_];
    }
  }
  StopMarks(const StopMarks&) = delete;
  StopMarks& operator=(const StopMarks&) = delete;

 private:
  void Mark(u32 pc) noexcept {
    const u32 k = d_.IndexAt(pc);
    if (k == kNoDecodedIns) return;
    // A fused run that would step over the record runs unfused.
    for (u32 back = 1; back < kDecMaxSpan && back <= k; ++back) {
      if (DecodedSpan(d_.ins[k - back].handler) > back) Set(k - back, d_.ins[k - back].plain);
    }
    Set(k, kDecWord);
  }
  void Set(u32 k, u16 handler) noexcept {
    index_[count_] = k;
    saved_[count_] = d_.ins[k].handler;
    ++count_;
    d_.ins[k].handler = handler;
  }
  // Each marked position sets at most kDecMaxSpan records.
  static constexpr u32 kMaxSet = kDecMaxSpan * 13;
  DecodedScript& d_;
  u32 index_[kMaxSet] = {};
  u16 saved_[kMaxSet] = {};
  u32 count_ = 0;
};

enum class FastEnd { kWord, kBudget };

// Runs decoded records from record k until one that the word loop must run,
// or the budget runs out; pc is then the position of the next word.  None of
// these records changes what the checks around a word look at (yield, the
// fast-forward flags, a pending continuation, script points), so the checks
// run only in the word loop, around the words that can change them.
//
// clang's pointer-overflow, alignment and null checks on every record step
// of this one large function make the sanitizer build spend five minutes on
// this file; AddressSanitizer still checks every access it makes.
#if defined(__clang__)
#define ADV_FEWER_UB_CHECKS __attribute__((no_sanitize("pointer-overflow", "alignment", "null")))
#else
#define ADV_FEWER_UB_CHECKS
#endif
ADV_FEWER_UB_CHECKS FastEnd RunDecoded(GameContext& ctx, DecodedScript& d, u32 k, u32& pc, u32& budgetLeft) noexcept {
  using namespace adv::detail;
  StopMarks marks(ctx, d);
  const DecodedIns* ip = &d.ins[k];
  if (ip->handler == kDecWord) {
    pc = ip->pc;
    return FastEnd::kWord;
  }
  ctx.run.yield.store(0, std::memory_order_relaxed);
  ScriptMemory& m = ctx.memory;
  char* const mem = reinterpret_cast<char*>(&m);
  const DecodedIns* const first = d.ins.data();
  const DecodedIns* last = nullptr;  // the last record run
  FastEnd end = FastEnd::kWord;
  // In a register: a store through an operand could alias the caller's word.
  u32 budget = budgetLeft;

#define ADV_F(off) (*reinterpret_cast<i32*>(mem + (off)))
#define ADV_G(word, after) (*AdvOperandAt(ctx, (word), ip->pc + (after)))

  static void* const kLabels[] = {
      &&word_record, &&nop, &&jmp, &&jmp_computed, &&jz_f, &&jz_g, &&push_f, &&push_g, &&pop_f, &&pop_g,
#define ADV_DECODED_LABELS(name, f, op) &&bin_##name##_ff, &&bin_##name##_fi, &&bin_##name##_gg,
      ADV_DECODED_BINARY_OPS(ADV_DECODED_LABELS)
#undef ADV_DECODED_LABELS
#define ADV_DECODED_LABELS(name, f, op)                                                               \
  &&mov_##name##_f, &&mov_##name##_i, &&jz_##name##_f, &&jz_##name##_i, &&mov_jz_##name##_f, \
      &&mov_jz_##name##_i,
      ADV_DECODED_BINARY_OPS(ADV_DECODED_LABELS)
#undef ADV_DECODED_LABELS
#define ADV_DECODED_LABELS(name, f, op) &&loop_##name##_f, &&loop_##name##_i,
      ADV_DECODED_BINARY_OPS(ADV_DECODED_LABELS)
#undef ADV_DECODED_LABELS
#define ADV_DECODED_LABELS(name, f, op) &&op_jmp_##name##_f, &&op_jmp_##name##_i,
      ADV_DECODED_BINARY_OPS(ADV_DECODED_LABELS)
#undef ADV_DECODED_LABELS
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] == kDecHandlerCount);

#define ADV_DISPATCH() goto* kLabels[ip->handler]
#define ADV_NEXT_AT(rec)                                \
  do {                                                  \
    last = ip;                                          \
    ip = (rec);                                         \
    if (--budget == 0) [[unlikely]] goto out_of_budget; \
    ADV_DISPATCH();                                     \
  } while (0)
#define ADV_NEXT() ADV_NEXT_AT(ip + 1)
// A fused record runs its n instructions when the budget has more than n
// words left, else only its own.
#define ADV_FUSED(n)                                        \
  if (budget <= (n)) [[unlikely]] goto* kLabels[ip->plain]; \
  budget -= (n);                                            \
  ip += (n) - 1
// After ADV_FUSED: the budget is charged and has words left.
#define ADV_GO_AT(rec) \
  do {                 \
    last = ip;         \
    ip = (rec);        \
    ADV_DISPATCH();    \
  } while (0)
#define ADV_GO() ADV_GO_AT(ip + 1)

  ADV_DISPATCH();

nop:
  ADV_NEXT();
jmp:
  m.immediate = ip->a;
  ADV_NEXT_AT(first + ip->target);
jmp_computed: {
  const u32 label = static_cast<u32>(ADV_G(ip->a, 8));
  u32 target = 0;
  if (!AdvLabelTarget(ctx, label, target, ip->pc + 8)) ADV_NEXT();
  const u32 t = d.IndexAt(target);
  if (t != kNoDecodedIns) ADV_NEXT_AT(first + t);
  // Somewhere no instruction starts: the word loop goes on from there.
  last = ip;
  if (--budget == 0) {
    pc = target;
    BudgetOut(ctx, pc);
    end = FastEnd::kBudget;
    goto done;
  }
  pc = target;
  goto done;
}
jz_f:
  if (ADV_F(ip->a) == 0) ADV_NEXT_AT(first + ip->target);
  ADV_NEXT();
jz_g:
  if (ADV_G(ip->a, 12) == 0) ADV_NEXT_AT(first + ip->target);
  ADV_NEXT();
push_f:
  AdvStackPush(ctx, ADV_F(ip->a));
  ADV_NEXT();
push_g:
  AdvStackPush(ctx, ADV_G(ip->a, 8));
  ADV_NEXT();
pop_f:
  ADV_F(ip->a) = AdvStackPop(ctx);
  ADV_NEXT();
pop_g: {
  i32* a = AdvOperandAt(ctx, ip->a, ip->pc + 8);
  *a = AdvStackPop(ctx);
  ADV_NEXT();
}

#define ADV_DECODED_BODIES(name, f, op)                  \
  bin_##name##_ff : {                                    \
    i32& a = ADV_F(ip->a);                               \
    a = f{}(a, ADV_F(ip->b));                            \
    ADV_NEXT();                                          \
  }                                                      \
  bin_##name##_fi : {                                    \
    i32& a = ADV_F(ip->a);                               \
    m.immediate = ip->b;                                 \
    a = f{}(a, static_cast<i32>(ip->b));                 \
    ADV_NEXT();                                          \
  }                                                      \
  bin_##name##_gg : {                                    \
    i32* a = AdvOperandAt(ctx, ip->a, ip->pc + 8);       \
    i32* b = AdvOperandAt(ctx, ip->b, ip->pc + 12);      \
    *a = f{}(*a, *b);                                    \
    ADV_NEXT();                                          \
  }
  ADV_DECODED_BINARY_OPS(ADV_DECODED_BODIES)
#undef ADV_DECODED_BODIES

  // Fused runs: t = x; t = t op y; [jz L, t].  Decoding checked that every
  // operand is F or I, so nothing here logs; an I operand is left in the
  // immediate slot as the words would leave it.  Each comes in two forms, y
  // F and y I: `keep` stores the immediate, `yv` is y's value.
#define ADV_SET_JZ(t, value, to)            \
  do {                                      \
    const i32 v = (value);                  \
    ADV_F(t) = v;                           \
    if (v == 0) ADV_GO_AT(first + (to));    \
    ADV_GO();                               \
  } while (0)
#define ADV_FUSED_FORMS(name, Fn, form, keep, yv)                                \
  mov_##name##_##form : {                                                        \
    const u32 t = ip->a, x = ip->b, y = ip->c;                                   \
    ADV_FUSED(2);                                                                \
    keep;                                                                        \
    ADV_F(t) = ADV_F(x);                                                         \
    ADV_F(t) = Fn{}(ADV_F(t), yv);                                                \
    ADV_GO();                                                                    \
  }                                                                              \
  jz_##name##_##form : {                                                         \
    const u32 t = ip->a, y = ip->b, to = ip->target;                             \
    ADV_FUSED(2);                                                                \
    keep;                                                                        \
    ADV_SET_JZ(t, Fn{}(ADV_F(t), yv), to);                                        \
  }                                                                              \
  mov_jz_##name##_##form : {                                                     \
    const u32 t = ip->a, x = ip->b, y = ip->c, to = ip->target;                  \
    ADV_FUSED(3);                                                                \
    keep;                                                                        \
    ADV_F(t) = ADV_F(x);                                                         \
    ADV_SET_JZ(t, Fn{}(ADV_F(t), yv), to);                                        \
  }                                                                              \
  /* x += k; t = x; t = t op y; jz L, t, read from the four records. */         \
  loop_##name##_##form : {                                                       \
    const u32 x = ip[0].a, inc = ip[0].b, t = ip[1].a, y = ip[2].b, to = ip[3].target; \
    ADV_FUSED(4);                                                                \
    m.immediate = inc;                                                           \
    keep;                                                                        \
    ADV_F(x) = AddOp{}(ADV_F(x), static_cast<i32>(inc));                         \
    ADV_F(t) = ADV_F(x);                                                         \
    ADV_SET_JZ(t, Fn{}(ADV_F(t), yv), to);                                        \
  }                                                                              \
  /* t = t op y; jmp L: the jump leaves its label in the immediate slot. */     \
  op_jmp_##name##_##form : {                                                     \
    const u32 t = ip[0].a, y = ip[0].b, label = ip[1].a, to = ip[1].target;      \
    ADV_FUSED(2);                                                                \
    ADV_F(t) = Fn{}(ADV_F(t), yv);                                               \
    m.immediate = label;                                                         \
    ADV_GO_AT(first + to);                                                       \
  }
#define ADV_FUSED_BODIES(name, Fn, op)                                 \
  ADV_FUSED_FORMS(name, Fn, f, (void)0, ADV_F(y))                      \
  ADV_FUSED_FORMS(name, Fn, i, m.immediate = y, static_cast<i32>(y))
  ADV_DECODED_BINARY_OPS(ADV_FUSED_BODIES)
#undef ADV_FUSED_BODIES
#undef ADV_FUSED_FORMS
#undef ADV_SET_JZ

out_of_budget:
  pc = ip->pc;
  BudgetOut(ctx, pc);
  end = FastEnd::kBudget;
  goto done;
word_record:
  pc = ip->pc;
done:
#undef ADV_FUSED
#undef ADV_GO
#undef ADV_GO_AT
#undef ADV_NEXT
#undef ADV_NEXT_AT
#undef ADV_DISPATCH
#undef ADV_G
#undef ADV_F
  if (last != nullptr) {
    // What the word loop leaves after a word.
    ctx.curPc = last->pc;
    ctx.run.command = OpcodeWord(DecodedOpcode(last->plain));
  }
  budgetLeft = budget;
  return end;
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
  // running counts the runs nested in one another (a command may run the
  // script within itself): the work process waits until all have left.
  // Only this thread writes it while it is above 0.
  r.running.store(r.running.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  ctx.endCalled = 0;
  // A nested run spends the budget of the run it is nested in, so the runs
  // a fast-forwarding loop starts within itself cannot multiply it.
  u32* const caller = t_runBudget;
  u32 budget = caller != nullptr ? *caller : ctx.wordBudget != 0 ? ctx.wordBudget : kScriptWordBudget;
  t_runBudget = &budget;
  bool ranOut = false;
  LocalCursor cur{ctx, r.code, r.size, r.pc};
  // Words that only compute and jump run from the decoded stream; the word
  // loop runs the rest, and everything while there is no stream.
  DecodedScript* decoded = AdvDecodedScriptFor(ctx);
  for (;;) {
    if (decoded != nullptr) {
      const u32 k = decoded->IndexAt(cur.pc);
      if (k != kNoDecodedIns && RunDecoded(ctx, *decoded, k, cur.pc, budget) == FastEnd::kBudget) {
        ranOut = true;
        break;
      }
    }
    if (Step(ctx, cur, budget, ranOut) == StepEnd::kStop) break;
    // The word may have loaded other code, or run script code of its own
    // (which may have decoded other code in the stream's place).
    decoded = AdvDecodedScriptFor(ctx);
  }
  r.pc = cur.pc;
  t_runBudget = caller;
  if (caller != nullptr) {
    *caller = budget;
  } else if (!ranOut) {
    ctx.budgetLogged = 0;
  }
  r.running.store(r.running.load(std::memory_order_relaxed) - 1, std::memory_order_release);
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
