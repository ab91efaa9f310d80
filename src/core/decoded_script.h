// The script as the interpreter's fast path runs it: every instruction the
// code holds from base on, decoded once into a compact record whose operand
// shapes, register slots and jump targets were resolved and checked when the
// script was decoded.  Anything the records do not cover (commands, calls,
// returns, odd operands, labels out of range, words that run past the end)
// is a "word" record: the interpreter runs it with the plain word loop.
//
// The stream belongs to one code buffer and one Point.dat: it is rebuilt when
// either changes (AdvScriptInstall clears the run's ticket), and code is never
// written while the script runs.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/game_context.h"

// The binary opcodes the fast path runs: a name, the operation, the opcode.
// DivBy and ModBy are div and mod by an immediate that is neither 0 nor -1,
// which need no test of the divisor.
#define ADV_DECODED_BINARY_OPS(X) \
  X(Mov, MovOp, kOpMov)           \
  X(Add, AddOp, kOpAdd)           \
  X(Sub, SubOp, kOpSub)           \
  X(Mul, MulOp, kOpMul)           \
  X(Div, DivOp, kOpDiv)           \
  X(And, AndOp, kOpAnd)           \
  X(Or, OrOp, kOpOr)              \
  X(Xor, XorOp, kOpXor)           \
  X(Eq, EqOp, kOpEq)              \
  X(Ne, NeOp, kOpNe)              \
  X(Le, LeOp, kOpLe)              \
  X(Ge, GeOp, kOpGe)              \
  X(Lt, LtOp, kOpLt)              \
  X(Gt, GtOp, kOpGt)              \
  X(Lor, LorOp, kOpLor)           \
  X(Land, LandOp, kOpLand)        \
  X(Mod, ModOp, kOpMod)           \
  X(Shl, ShlOp, kOpShl)           \
  X(Sar, SarOp, kOpSar)           \
  X(DivBy, DivByOp, kOpDiv)       \
  X(ModBy, ModByOp, kOpMod)

// Each binary operation's number, in the order above.
enum DecodedBinary : u32 {
#define ADV_DECODED_NUMBER(name, f, op) kBin##name,
  ADV_DECODED_BINARY_OPS(ADV_DECODED_NUMBER)
#undef ADV_DECODED_NUMBER
};

// What a record does.  "F" operands are a fixed ScriptMemory word (a register,
// a stack slot, ebp) given by its byte offset; "I" an immediate; "G" any
// operand word, decoded on each run by AdvOperandAt with its checks and logs.
//
// A few runs of instructions the compiler emits together are also run as one
// ("fused", on the record of the first; the others keep their own records for
// jumps into the run): mov t, x then op t, y (t = x op y); op t, y then jz L, t;
// the three together; the end of a counted loop, add x, k then those three
// on mov t, x; and op t, y then jmp L.  Their operands are all F or I.
enum DecodedHandler : u16 {
  kDecWord = 0,      // run by the word loop
  kDecNop,
  kDecJmp,           // to record `target`
  kDecJmpComputed,   // a = operand word holding the label number
  kDecJzF,           // a = condition (F), to `target` when it is 0
  kDecJzG,           // a = condition word
  kDecPushF,
  kDecPushG,
  kDecPopF,
  kDecPopG,
  // Three per binary opcode: a F, b F; a F, b I; a G, b G.
  kDecBinaryFirst,
#define ADV_DECODED_COUNT(name, f, op) +3
  kDecFusedFirst = kDecBinaryFirst ADV_DECODED_BINARY_OPS(ADV_DECODED_COUNT),
#undef ADV_DECODED_COUNT
  // Six per binary opcode, y F then y I of: mov + op (a = t, b = x, c = y);
  // op + jz (a = t, b = y); mov + op + jz (a = t, b = x, c = y).
#define ADV_DECODED_COUNT(name, f, op) +6
  kDecLoopFirst = kDecFusedFirst ADV_DECODED_BINARY_OPS(ADV_DECODED_COUNT),
#undef ADV_DECODED_COUNT
  // Two per binary opcode (y F, y I) of add x, k; mov t, x; op t, y; jz L, t,
  // read from the four records.
#define ADV_DECODED_COUNT(name, f, op) +2
  kDecOpJmpFirst = kDecLoopFirst ADV_DECODED_BINARY_OPS(ADV_DECODED_COUNT),
#undef ADV_DECODED_COUNT
  // Two per binary opcode (y F, y I) of op t, y then jmp L (an immediate
  // label), read from the two records.
#define ADV_DECODED_COUNT(name, f, op) +2
  kDecHandlerCount = kDecOpJmpFirst ADV_DECODED_BINARY_OPS(ADV_DECODED_COUNT),
#undef ADV_DECODED_COUNT
};

constexpr u32 kDecBinaryCount = (kDecFusedFirst - kDecBinaryFirst) / 3;

// Instructions a handler runs: 2 to 4 for a fused one, else 1.
constexpr u32 DecodedSpan(u32 handler) noexcept {
  if (handler < kDecFusedFirst) return 1;
  if (handler >= kDecOpJmpFirst) return 2;
  if (handler >= kDecLoopFirst) return 4;
  return (handler - kDecFusedFirst) % 6 < 4 ? 2 : 3;
}
constexpr u32 kDecMaxSpan = 4;

struct DecodedIns {
  u16 handler;  // what runs when the fast path reaches the record
  u16 plain;    // the instruction's own handler, unfused
  u32 pc;       // position of the opcode word
  u32 a;        // operand a: byte offset (F) or operand word (G)
  u32 b;        // operand b: byte offset (F), the value (I) or operand word (G)
  u32 target;   // jumps: index of the target record
  u32 c;        // fused: operand y of the second instruction
};
static_assert(sizeof(DecodedIns) <= 24);

// The opcode index of a record's own handler (0 for a word record).
u32 DecodedOpcode(u32 plain) noexcept;

constexpr u32 kNoDecodedIns = 0xFFFFFFFFu;

struct DecodedScript {
  // What the stream was decoded from.
  const u8* code = nullptr;
  u32 size = 0;
  u32 base = 0;
  const u8* pointDat = nullptr;
  u32 pointSize = 0;
  u32 ticket = 0;

  // The instructions in code order, then a word record at the position after
  // the last one, then word records for jump targets that are no instruction
  // start (past the end, unaligned, inside an instruction).
  std::vector<DecodedIns> ins;
  // Record of each code word from base on that starts an instruction, else
  // kNoDecodedIns.
  std::vector<u32> startOf;

  // The record that starts at position pc, or kNoDecodedIns.
  u32 IndexAt(u32 pc) const noexcept {
    u32 rel = pc - base;
    if (pc < base || (rel & 3) != 0 || rel / 4 >= startOf.size()) return kNoDecodedIns;
    return startOf[rel / 4];
  }
};

// Decodes the code of ctx.run with the labels of ctx.lists.  Null when the
// run has no code at base.
std::unique_ptr<DecodedScript> AdvScriptDecode(const GameContext& ctx);

// The stream for ctx's code, decoded on first use and kept until the code,
// its size or Point.dat change (or the run's ticket is cleared); null when
// there is none or pre-decoding is off.  The pointer holds until the next
// call on this thread.
DecodedScript* AdvDecodedScriptFor(GameContext& ctx) noexcept;

// Frees this thread's streams (the end of a game).
void AdvDecodedScriptsRelease() noexcept;

// Pre-decoding on (the default) or off: off, every word runs in the plain word
// loop.  For comparisons of the two; process-wide.
void AdvScriptPredecodeSet(bool on) noexcept;
bool AdvScriptPredecodeIs() noexcept;
