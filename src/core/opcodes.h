// The 33 opcodes of category 1.  Operands are decoded in order (a, the
// destination, first) before the operation.  Signed arithmetic wraps, so it is
// computed on u32.  Every opcode gives 1 except op_call, which gives its
// command's result.
#pragma once

#include "core/command_table.h"
#include "core/operands.h"

constexpr u32 kCategoryOpcode = 1;
constexpr u32 kOpcodeCount = 34;  // slot 0 is empty

enum Opcode : u32 {
  kOpMov = 1,
  kOpAdd = 2,
  kOpSub = 3,
  kOpMul = 4,
  kOpDiv = 5,
  kOpAnd = 6,
  kOpOr = 7,
  kOpXor = 8,
  kOpJmp = 9,
  kOpJz = 10,
  kOpGosub = 11,
  kOpEq = 12,
  kOpNe = 13,
  kOpLe = 14,
  kOpGe = 15,
  kOpLt = 16,
  kOpGt = 17,
  kOpLor = 18,
  kOpLand = 19,
  kOpNot = 20,
  kOpEnd = 21,
  kOpNop = 22,
  kOpCall = 23,
  kOpRet = 24,
  kOpRunReset = 25,
  kOpMod = 26,
  kOpShl = 27,
  kOpSar = 28,
  kOpNeg = 29,
  kOpPop = 30,
  kOpPush = 31,
  kOpEnter = 32,
  kOpLeave = 33,
};

constexpr u32 OpcodeWord(u32 op) { return kCategoryOpcode << 16 | op; }

// Out of line: they log, allocate or reset.
u32 op_gosub(GameContext& ctx) noexcept;
u32 op_end(GameContext& ctx) noexcept;
u32 op_ret(GameContext& ctx) noexcept;
u32 op_run_reset(GameContext& ctx) noexcept;
u32 op_not(GameContext& ctx) noexcept;
u32 op_neg(GameContext& ctx) noexcept;
u32 op_enter(GameContext& ctx) noexcept;
u32 op_leave(GameContext& ctx) noexcept;

namespace adv::detail {

// Where an opcode reads its operand words: at the RunContext's position, or
// (in the interpreter loop) at a copy of it held in a register.
struct RunCursor {
  GameContext& ctx;
  i32* Operand() noexcept { return AdvOperandFetch(ctx); }
  u32 Word() noexcept { return AdvCodeWord(ctx); }
  u32 Pc() const noexcept { return ctx.run.pc; }
  void Jump(u32 target) noexcept { ctx.run.pc = target; }
};

inline i32 Wrap(u32 v) noexcept { return static_cast<i32>(v); }

struct MovOp {
  i32 operator()(i32, i32 b) const noexcept { return b; }
};
struct AddOp {
  i32 operator()(i32 a, i32 b) const noexcept { return Wrap(static_cast<u32>(a) + static_cast<u32>(b)); }
};
struct SubOp {
  i32 operator()(i32 a, i32 b) const noexcept { return Wrap(static_cast<u32>(a) - static_cast<u32>(b)); }
};
struct MulOp {
  i32 operator()(i32 a, i32 b) const noexcept { return Wrap(static_cast<u32>(a) * static_cast<u32>(b)); }
};
// b = 0 leaves a; INT_MIN / -1 wraps to INT_MIN instead of trapping.
struct DivOp {
  i32 operator()(i32 a, i32 b) const noexcept {
    if (b == 0) return a;
    if (b == -1) return Wrap(0u - static_cast<u32>(a));
    return a / b;
  }
};
// The sign of a; b = 0 leaves a; INT_MIN mod -1 is 0.
struct ModOp {
  i32 operator()(i32 a, i32 b) const noexcept {
    if (b == 0) return a;
    if (b == -1) return 0;
    return a % b;
  }
};
// A divisor known to be neither 0 nor -1 (an immediate).
struct DivByOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a / b; }
};
struct ModByOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a % b; }
};
struct AndOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a & b; }
};
struct OrOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a | b; }
};
struct XorOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a ^ b; }
};
struct ShlOp {
  i32 operator()(i32 a, i32 b) const noexcept { return Wrap(static_cast<u32>(a) << (static_cast<u32>(b) & 31)); }
};
struct SarOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a >> (static_cast<u32>(b) & 31); }
};
struct EqOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a == b ? 1 : 0; }
};
struct NeOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a != b ? 1 : 0; }
};
struct LeOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a <= b ? 1 : 0; }
};
struct GeOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a >= b ? 1 : 0; }
};
struct LtOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a < b ? 1 : 0; }
};
struct GtOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a > b ? 1 : 0; }
};
struct LorOp {
  i32 operator()(i32 a, i32 b) const noexcept { return (a | b) != 0 ? 1 : 0; }
};
struct LandOp {
  i32 operator()(i32 a, i32 b) const noexcept { return a != 0 && b != 0 ? 1 : 0; }
};

template <class F, class C>
[[gnu::always_inline]] inline u32 Binary(C& c) noexcept {
  i32* a = c.Operand();
  i32* b = c.Operand();
  *a = F{}(*a, *b);
  return 1;
}

// The operand's value is a label number: a computed goto when it is not an
// immediate.
template <class C>
[[gnu::always_inline]] inline u32 Jmp(GameContext& ctx, C& c) noexcept {
  u32 label = static_cast<u32>(*c.Operand());
  u32 target = 0;
  if (AdvLabelTarget(ctx, label, target, c.Pc())) c.Jump(target);
  return 1;
}

// A raw label word, then the condition operand.
template <class C>
[[gnu::always_inline]] inline u32 Jz(GameContext& ctx, C& c) noexcept {
  u32 label = c.Word();
  i32 cond = *c.Operand();
  u32 target = 0;
  if (cond == 0 && AdvLabelTarget(ctx, label, target, c.Pc())) c.Jump(target);
  return 1;
}

template <class C>
[[gnu::always_inline]] inline u32 Pop(GameContext& ctx, C& c) noexcept {
  i32* a = c.Operand();
  *a = AdvStackPop(ctx);
  return 1;
}

template <class C>
[[gnu::always_inline]] inline u32 Push(GameContext& ctx, C& c) noexcept {
  AdvStackPush(ctx, *c.Operand());
  return 1;
}

}  // namespace adv::detail

#define ADV_BINARY_OPCODE(name, Op)                               \
  [[gnu::always_inline]] inline u32 name(GameContext& ctx) noexcept { \
    adv::detail::RunCursor c{ctx};                                \
    return adv::detail::Binary<adv::detail::Op>(c);               \
  }
ADV_BINARY_OPCODE(op_mov, MovOp)
ADV_BINARY_OPCODE(op_add, AddOp)
ADV_BINARY_OPCODE(op_sub, SubOp)
ADV_BINARY_OPCODE(op_mul, MulOp)
ADV_BINARY_OPCODE(op_div, DivOp)
ADV_BINARY_OPCODE(op_mod, ModOp)
ADV_BINARY_OPCODE(op_and, AndOp)
ADV_BINARY_OPCODE(op_or, OrOp)
ADV_BINARY_OPCODE(op_xor, XorOp)
ADV_BINARY_OPCODE(op_shl, ShlOp)
ADV_BINARY_OPCODE(op_sar, SarOp)
ADV_BINARY_OPCODE(op_eq, EqOp)
ADV_BINARY_OPCODE(op_ne, NeOp)
ADV_BINARY_OPCODE(op_le, LeOp)
ADV_BINARY_OPCODE(op_ge, GeOp)
ADV_BINARY_OPCODE(op_lt, LtOp)
ADV_BINARY_OPCODE(op_gt, GtOp)
ADV_BINARY_OPCODE(op_lor, LorOp)
ADV_BINARY_OPCODE(op_land, LandOp)
#undef ADV_BINARY_OPCODE

[[gnu::always_inline]] inline u32 op_jmp(GameContext& ctx) noexcept {
  adv::detail::RunCursor c{ctx};
  return adv::detail::Jmp(ctx, c);
}
[[gnu::always_inline]] inline u32 op_jz(GameContext& ctx) noexcept {
  adv::detail::RunCursor c{ctx};
  return adv::detail::Jz(ctx, c);
}
[[gnu::always_inline]] inline u32 op_pop(GameContext& ctx) noexcept {
  adv::detail::RunCursor c{ctx};
  return adv::detail::Pop(ctx, c);
}
[[gnu::always_inline]] inline u32 op_push(GameContext& ctx) noexcept {
  adv::detail::RunCursor c{ctx};
  return adv::detail::Push(ctx, c);
}
inline u32 op_nop(GameContext&) noexcept { return 1; }

// A raw command word and a raw result register; the position ends 12 bytes
// after the opcode word, which is where a waiting command's AdvPcBack counts from.
[[gnu::always_inline]] inline u32 op_call(GameContext& ctx) noexcept {
  u32 command = AdvCodeWord(ctx);
  ctx.memory.resultIndex = AdvCodeWord(ctx);
  ctx.run.command = command;
  return AdvCommandCall(ctx, command);
}

// Runs opcode index op; 0 for an index outside 1..33 (the caller logs it as
// an internal error and goes on with the next word).
[[gnu::always_inline]] inline u32 AdvOpcodeRun(GameContext& ctx, u32 op) noexcept {
  switch (op) {
    case kOpMov: return op_mov(ctx);
    case kOpAdd: return op_add(ctx);
    case kOpSub: return op_sub(ctx);
    case kOpMul: return op_mul(ctx);
    case kOpDiv: return op_div(ctx);
    case kOpAnd: return op_and(ctx);
    case kOpOr: return op_or(ctx);
    case kOpXor: return op_xor(ctx);
    case kOpJmp: return op_jmp(ctx);
    case kOpJz: return op_jz(ctx);
    case kOpGosub: return op_gosub(ctx);
    case kOpEq: return op_eq(ctx);
    case kOpNe: return op_ne(ctx);
    case kOpLe: return op_le(ctx);
    case kOpGe: return op_ge(ctx);
    case kOpLt: return op_lt(ctx);
    case kOpGt: return op_gt(ctx);
    case kOpLor: return op_lor(ctx);
    case kOpLand: return op_land(ctx);
    case kOpNot: return op_not(ctx);
    case kOpEnd: return op_end(ctx);
    case kOpNop: return op_nop(ctx);
    case kOpCall: return op_call(ctx);
    case kOpRet: return op_ret(ctx);
    case kOpRunReset: return op_run_reset(ctx);
    case kOpMod: return op_mod(ctx);
    case kOpShl: return op_shl(ctx);
    case kOpSar: return op_sar(ctx);
    case kOpNeg: return op_neg(ctx);
    case kOpPop: return op_pop(ctx);
    case kOpPush: return op_push(ctx);
    case kOpEnter: return op_enter(ctx);
    case kOpLeave: return op_leave(ctx);
    default: return 0;
  }
}

// What AdvOpcodeStep met at the position.
enum class OpcodeStep : u8 {
  kRan,        // an opcode other than op_call ran
  kCall,       // an op_call, stepped over without running its command
  kNotOpcode,  // a word of another category: nothing ran
  kCodeEnd,    // the word, or op_call's two words, would pass the code end
};

// Runs the one category-1 word at the position as the interpreter would,
// except op_call: for it the position moves past the command and result
// words and `command` gets the command word, which is not run.  A word that
// is not an opcode, or one cut by the code end, leaves the position on it.
// For commands that read the script words after them themselves.
OpcodeStep AdvOpcodeStep(GameContext& ctx, u32& command) noexcept;
