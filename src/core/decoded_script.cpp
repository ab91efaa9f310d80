#include "core/decoded_script.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <utility>

#include "core/opcodes.h"
#include "core/script_lists.h"

namespace {

std::atomic<bool> g_predecode{true};
std::atomic<u32> g_nextTicket{1};

// Words an instruction takes, the opcode word included, as the opcodes read
// them.  A word of another category, or an opcode index outside 1..33, is one
// word: the interpreter logs it and goes on with the next.
u32 InstructionWords(u32 word) noexcept {
  if ((word >> 16) != kCategoryOpcode) return 1;
  switch (word & 0xFFFF) {
    case kOpMov: case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpAnd: case kOpOr: case kOpXor:
    case kOpEq: case kOpNe: case kOpLe: case kOpGe: case kOpLt: case kOpGt: case kOpLor: case kOpLand:
    case kOpMod: case kOpShl: case kOpSar:
    case kOpJz:
    case kOpCall:
      return 3;
    case kOpJmp: case kOpGosub: case kOpNot: case kOpNeg: case kOpPop: case kOpPush: case kOpEnter:
    case kOpLeave:
      return 2;
    default:
      return 1;
  }
}

// The byte offset of the ScriptMemory word an operand names when that word
// does not depend on the memory's contents: a register, a stack slot, ebp.
bool FixedOperand(u32 w, u32& offset) noexcept {
  const u32 i = w & 0xFFFF;
  switch (w >> 28) {
    case 3:
      if (i >= kValueStackSize) return false;
      offset = static_cast<u32>(offsetof(ScriptMemory, stack) + i * 4);
      return true;
    case 4:
      if (i >= kRegisterCount) return false;
      offset = static_cast<u32>(offsetof(ScriptMemory, registers) + i * 4);
      return true;
    case 9:
      offset = static_cast<u32>(offsetof(ScriptMemory, ebp));
      return true;
    default:
      return false;
  }
}

bool ImmediateOperand(u32 w) noexcept {
  const u32 kind = w >> 28;
  return kind == 0 || kind >= 10;
}

// The first binary operation of the opcode, or kNoDecodedIns.
u32 BinaryIndex(u32 op) noexcept {
#define ADV_DECODED_INDEX(name, f, opcode) \
  if (op == (opcode)) return kBin##name;
  ADV_DECODED_BINARY_OPS(ADV_DECODED_INDEX)
#undef ADV_DECODED_INDEX
  return kNoDecodedIns;
}

// The label's target position, or false for a label beyond Point.dat (the
// word loop then runs the jump, and logs it when it is taken).
bool LabelPosition(const GameContext& ctx, u32 label, u32& target) noexcept {
  if (!AdvLabelIsValid(ctx.lists, label)) return false;
  target = ctx.run.base + AdvLabelOffsetGet(ctx.lists, label);
  return true;
}

// Fills in the record of the instruction at ins.pc whose words lie inside
// the code; jumps give their target position in `jumpTo`.
void DecodeInstruction(const GameContext& ctx, const u8* at, DecodedIns& ins, bool& jumps, u32& jumpTo) noexcept {
  using adv::detail::LoadLe32;
  const u32 word = LoadLe32(at);
  if ((word >> 16) != kCategoryOpcode) return;
  const u32 op = word & 0xFFFF;
  const u32 w1 = InstructionWords(word) > 1 ? LoadLe32(at + 4) : 0;
  const u32 w2 = InstructionWords(word) > 2 ? LoadLe32(at + 8) : 0;
  u32 fa = 0, fb = 0;
  if (u32 k = BinaryIndex(op); k != kNoDecodedIns) {
    const u32 first = kDecBinaryFirst + 3 * k;
    if (FixedOperand(w1, fa) && FixedOperand(w2, fb)) {
      ins = {static_cast<u16>(first), 0, ins.pc, fa, fb, 0, 0};
    } else if (FixedOperand(w1, fa) && ImmediateOperand(w2)) {
      u32 byImmediate = first + 1;
      if (w2 != 0 && w2 != 0xFFFFFFFFu && (k == kBinDiv || k == kBinMod)) {
        byImmediate = kDecBinaryFirst + 3 * (k == kBinDiv ? kBinDivBy : kBinModBy) + 1;
      }
      ins = {static_cast<u16>(byImmediate), 0, ins.pc, fa, w2, 0, 0};
    } else {
      ins = {static_cast<u16>(first + 2), 0, ins.pc, w1, w2, 0, 0};
    }
    return;
  }
  switch (op) {
    case kOpNop: ins.handler = kDecNop; return;
    case kOpJmp:
      if (!ImmediateOperand(w1)) {
        ins.handler = kDecJmpComputed;
        ins.a = w1;
      } else if (LabelPosition(ctx, w1, jumpTo)) {
        ins.handler = kDecJmp;
        ins.a = w1;  // what the operand leaves in the immediate slot
        jumps = true;
      }
      return;
    case kOpJz:
      if (!LabelPosition(ctx, w1, jumpTo)) return;
      jumps = true;
      if (FixedOperand(w2, fa)) {
        ins.handler = kDecJzF;
        ins.a = fa;
      } else {
        ins.handler = kDecJzG;
        ins.a = w2;
      }
      return;
    case kOpPush:
    case kOpPop:
      if (FixedOperand(w1, fa)) {
        ins.handler = op == kOpPush ? kDecPushF : kDecPopF;
        ins.a = fa;
      } else {
        ins.handler = op == kOpPush ? kDecPushG : kDecPopG;
        ins.a = w1;
      }
      return;
    default: return;
  }
}

// A binary record with a F destination: its opcode's number among the binary
// opcodes, and whether b is an immediate.
bool FixedBinary(const DecodedIns& ins, u32& k, bool& immediate) noexcept {
  if (ins.plain < kDecBinaryFirst || ins.plain >= kDecFusedFirst) return false;
  const u32 shape = (ins.plain - kDecBinaryFirst) % 3;
  if (shape == 2) return false;
  k = (ins.plain - kDecBinaryFirst) / 3;
  immediate = shape == 1;
  return true;
}

bool IsMovFF(const DecodedIns& ins) noexcept { return ins.plain == kDecBinaryFirst + 3 * kBinMov; }

// Gives record i the fused handler of the run that starts there, if any.
// Records i + 1 to i + 3 must be the next instructions in the code.
void Fuse(std::vector<DecodedIns>& ins, std::size_t i, std::size_t count) noexcept {
  u32 k = 0;
  bool immediate = false;
  DecodedIns& r = ins[i];
  if (i + 3 < count && r.plain == kDecBinaryFirst + 3 * kBinAdd + 1 && IsMovFF(ins[i + 1]) &&
      ins[i + 1].b == r.a && FixedBinary(ins[i + 2], k, immediate) && ins[i + 2].a == ins[i + 1].a &&
      ins[i + 3].plain == kDecJzF && ins[i + 3].a == ins[i + 1].a) {
    r.handler = static_cast<u16>(kDecLoopFirst + 2 * k + (immediate ? 1 : 0));
    return;
  }
  if (i + 1 < count && IsMovFF(r) && FixedBinary(ins[i + 1], k, immediate) && ins[i + 1].a == r.a) {
    const DecodedIns& op = ins[i + 1];
    const bool jz = i + 2 < count && ins[i + 2].plain == kDecJzF && ins[i + 2].a == r.a;
    const u32 base = kDecFusedFirst + 6 * k + (immediate ? 1 : 0);
    r.handler = static_cast<u16>(jz ? base + 4 : base);
    r.c = op.b;  // y
    if (jz) r.target = ins[i + 2].target;
    return;
  }
  if (i + 1 < count && FixedBinary(r, k, immediate) && ins[i + 1].plain == kDecJzF && ins[i + 1].a == r.a) {
    r.handler = static_cast<u16>(kDecFusedFirst + 6 * k + 2 + (immediate ? 1 : 0));
    r.target = ins[i + 1].target;
    return;
  }
  if (i + 1 < count && FixedBinary(r, k, immediate) && ins[i + 1].plain == kDecJmp) {
    r.handler = static_cast<u16>(kDecOpJmpFirst + 2 * k + (immediate ? 1 : 0));
  }
}

struct CacheSlot {
  const GameContext* ctx = nullptr;
  std::unique_ptr<DecodedScript> script;
};

// A few contexts' streams per thread; a game has one context.
constexpr std::size_t kCacheSlots = 4;
thread_local std::array<CacheSlot, kCacheSlots> t_cache;
thread_local std::size_t t_nextSlot = 0;

bool Matches(const CacheSlot& s, const GameContext& ctx) noexcept {
  const DecodedScript* d = s.script.get();
  const RunContext& r = ctx.run;
  return d != nullptr && s.ctx == &ctx && d->ticket == r.decoded && d->code == r.code && d->size == r.size &&
         d->base == r.base && d->pointDat == ctx.lists.pointDat && d->pointSize == ctx.lists.pointSize;
}

}  // namespace

std::unique_ptr<DecodedScript> AdvScriptDecode(const GameContext& ctx) {
  const RunContext& r = ctx.run;
  if (r.code == nullptr || r.base >= r.size) return nullptr;
  auto d = std::make_unique<DecodedScript>();
  d->code = r.code;
  d->size = r.size;
  d->base = r.base;
  d->pointDat = ctx.lists.pointDat;
  d->pointSize = ctx.lists.pointSize;
  d->startOf.assign((r.size - r.base) / 4, kNoDecodedIns);
  d->ins.reserve(d->startOf.size() / 2 + 2);
  std::vector<std::pair<u32, u32>> jumps;  // record, target position
  u32 pc = r.base;
  while (u64{pc} + 4 <= r.size) {
    const u32 words = InstructionWords(adv::detail::LoadLe32(r.code + pc));
    DecodedIns ins{kDecWord, kDecWord, pc, 0, 0, 0, 0};
    bool jump = false;
    u32 target = 0;
    // An instruction cut off by the end of the code runs in the word loop,
    // which logs its missing operands.
    if (u64{pc} + 4 * words <= r.size) DecodeInstruction(ctx, r.code + pc, ins, jump, target);
    ins.plain = ins.handler;
    const u32 index = static_cast<u32>(d->ins.size());
    d->startOf[(pc - r.base) / 4] = index;
    if (jump) jumps.emplace_back(index, target);
    d->ins.push_back(ins);
    pc += 4 * words;
  }
  const std::size_t instructions = d->ins.size();
  d->ins.push_back({kDecWord, kDecWord, pc, 0, 0, 0, 0});  // what follows the last instruction
  std::map<u32, u32> landing;  // target position -> its word record
  for (auto [index, target] : jumps) {
    u32 k = d->IndexAt(target);
    if (k == kNoDecodedIns) {
      auto [it, added] = landing.try_emplace(target, static_cast<u32>(d->ins.size()));
      if (added) d->ins.push_back({kDecWord, kDecWord, target, 0, 0, 0, 0});
      k = it->second;
    }
    d->ins[index].target = k;
  }
  for (std::size_t i = 0; i < instructions; ++i) Fuse(d->ins, i, instructions);
  return d;
}

u32 DecodedOpcode(u32 plain) noexcept {
  static constexpr u32 kBinary[] = {
#define ADV_DECODED_OPCODE(name, f, op) op,
      ADV_DECODED_BINARY_OPS(ADV_DECODED_OPCODE)
#undef ADV_DECODED_OPCODE
  };
  switch (plain) {
    case kDecWord: return 0;
    case kDecNop: return kOpNop;
    case kDecJmp: case kDecJmpComputed: return kOpJmp;
    case kDecJzF: case kDecJzG: return kOpJz;
    case kDecPushF: case kDecPushG: return kOpPush;
    case kDecPopF: case kDecPopG: return kOpPop;
    default: return kBinary[((plain - kDecBinaryFirst) / 3) % kDecBinaryCount];
  }
}

DecodedScript* AdvDecodedScriptFor(GameContext& ctx) noexcept {
  if (!g_predecode.load(std::memory_order_relaxed) || ctx.run.code == nullptr) return nullptr;
  for (const CacheSlot& s : t_cache) {
    if (Matches(s, ctx)) return s.script.get();
  }
  CacheSlot* slot = nullptr;
  for (CacheSlot& s : t_cache) {
    if (s.ctx == &ctx) slot = &s;  // this context's old stream goes
  }
  if (slot == nullptr) {
    slot = &t_cache[t_nextSlot];
    t_nextSlot = (t_nextSlot + 1) % kCacheSlots;
  }
  slot->script.reset();
  slot->ctx = nullptr;
  std::unique_ptr<DecodedScript> d;
  try {
    d = AdvScriptDecode(ctx);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the word loop runs the script without it
  }
  if (d == nullptr) return nullptr;
  u32 ticket = g_nextTicket.fetch_add(1, std::memory_order_relaxed);
  if (ticket == 0) ticket = g_nextTicket.fetch_add(1, std::memory_order_relaxed);
  d->ticket = ticket;
  ctx.run.decoded = ticket;
  slot->ctx = &ctx;
  slot->script = std::move(d);
  return slot->script.get();
}

void AdvDecodedScriptsRelease() noexcept {
  for (CacheSlot& s : t_cache) s = CacheSlot{};
  t_nextSlot = 0;
}

void AdvScriptPredecodeSet(bool on) noexcept { g_predecode.store(on, std::memory_order_relaxed); }
bool AdvScriptPredecodeIs() noexcept { return g_predecode.load(std::memory_order_relaxed); }
