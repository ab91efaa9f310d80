// Reading the script: raw code words, operand words, the value stack and the
// result register.  These run for every word of the script, so they are
// inline and keep their error handling out of line.
//
// Every index that comes from the script is checked.  An operand out of range
// is logged on channel 0 with the position and addresses a sink word that
// reads 0 and whose writes are lost.
#pragma once

#include <cstring>

#include "core/game_context.h"
#include "core/script_lists.h"

namespace adv::detail {
// pc is the position after the operand word, for the log.
[[gnu::cold]] i32* OperandOutOfRange(GameContext& ctx, u32 pc, u32 word) noexcept;
[[gnu::cold]] i32 StackPopSlow(GameContext& ctx) noexcept;
[[gnu::cold]] void StackPushSlow(GameContext& ctx, i32 value) noexcept;
[[gnu::cold]] void ResultOutOfRange(GameContext& ctx) noexcept;
[[gnu::cold]] bool LabelOutOfRange(u32 pc, u32 label) noexcept;

inline u32 LoadLe32(const u8* p) noexcept {
  u32 w;
  std::memcpy(&w, p, 4);
  return w;  // the engine runs on little-endian hosts only
}

// Mem.dat data word k, or null.
inline i32* MemDatWord(GameContext& ctx, u32 k) noexcept {
  const ScriptListFiles& l = ctx.lists;
  if (u64{k} * 4 + kListFileHeaderSize + 4 > l.memSize || l.memDat == nullptr) return nullptr;
  return reinterpret_cast<i32*>(l.memDat + kListFileHeaderSize + std::size_t{k} * 4);
}
}  // namespace adv::detail

// The raw word at the position; the position moves on by 4 either way.  Past
// the end of the code it is 0, and the interpreter stops at the position.
inline u32 AdvCodeWord(GameContext& ctx) noexcept {
  RunContext& r = ctx.run;
  u32 pc = r.pc;
  r.pc = pc + 4;
  if (u64{pc} + 4 > r.size) [[unlikely]] return 0;
  return adv::detail::LoadLe32(r.code + pc);
}

// The address an OperandWord names (kind = bits 28..31, offset = bits 16..27,
// index = bits 0..15); pc is the position after it, for the log.
[[gnu::always_inline]] inline i32* AdvOperandAt(GameContext& ctx, u32 w, u32 pc) noexcept {
  ScriptMemory& m = ctx.memory;
  const u32 i = w & 0xFFFF;
  const u32 kind = w >> 28;
  // Registers and immediates are most of what scripts name: tested before the
  // table jump, as plain branches.
  if (kind == 4) [[likely]] {
    if (i < kRegisterCount) [[likely]] return &m.registers[i];
    return adv::detail::OperandOutOfRange(ctx, pc, w);
  }
  if (kind == 0 || kind >= 10) {
    m.immediate = w;
    return reinterpret_cast<i32*>(&m.immediate);
  }
  const u32 off = (w >> 16) & 0xFFF;
  // Kinds that index through a register read R[i] first.
  switch (kind) {
    case 1: {  // UserMemory[R[i]]
      if (i >= kRegisterCount) break;
      u32 k = static_cast<u32>(m.registers[i]);
      if (k >= kUserMemoryWords) break;
      return &m.UserMemory[k];
    }
    case 2: {  // SystemMemory[R[i]]
      if (i >= kRegisterCount) break;
      u32 k = static_cast<u32>(m.registers[i]);
      if (k >= kSystemMemoryWords) break;
      return &m.SystemMemory[k];
    }
    case 3:  // a value-stack slot by position
      if (i >= kValueStackSize) break;
      return &m.stack[i];
    case 4:
      if (i >= kRegisterCount) break;
      return &m.registers[i];
    case 5: {  // TempMemory[R[i]], or TempMemory[R[i] + ebp + offset]
      if (i >= kRegisterCount) break;
      u32 k = static_cast<u32>(m.registers[i]);
      if (off != 0) k += static_cast<u32>(m.ebp) + off;
      if (k >= kTempMemoryWords) break;
      return &m.TempMemory[k];
    }
    case 6: {  // Mem.dat word R[i] + offset
      if (i >= kRegisterCount) break;
      i32* p = adv::detail::MemDatWord(ctx, static_cast<u32>(m.registers[i]) + off);
      if (p == nullptr) break;
      return p;
    }
    case 7: {  // Mem.dat word R[i] + (bits 16..27 of Mem.dat word offset)
      if (i >= kRegisterCount) break;
      const i32* ind = adv::detail::MemDatWord(ctx, off);
      if (ind == nullptr) break;
      u32 k = static_cast<u32>(m.registers[i]) + ((static_cast<u32>(*ind) >> 16) & 0xFFF);
      i32* p = adv::detail::MemDatWord(ctx, k);
      if (p == nullptr) break;
      return p;
    }
    case 8: {  // locals[esp - i]
      u32 k = static_cast<u32>(m.esp) - i;
      if (k >= kLocalWords) break;
      return &m.locals[k];
    }
    case 9:
      return &m.ebp;
    default:  // 0 and 10..15: the word itself
      m.immediate = w;
      return reinterpret_cast<i32*>(&m.immediate);
  }
  return adv::detail::OperandOutOfRange(ctx, pc, w);
}

// Reads the OperandWord at the position, moves the position on by 4 and
// returns the address of what it names.
[[gnu::always_inline]] inline i32* AdvOperandFetch(GameContext& ctx) noexcept {
  RunContext& r = ctx.run;
  u32 pc = r.pc;
  r.pc = pc + 4;
  if (u64{pc} + 4 > r.size) [[unlikely]] return adv::detail::OperandOutOfRange(ctx, pc + 4, 0);
  return AdvOperandAt(ctx, adv::detail::LoadLe32(r.code + pc), pc + 4);
}

#ifdef ADV_COMMAND_POP_CHECK
// Pops since the running command (or script run) began; the checking build
// holds each command to the argument count the catalogue gives it.
inline thread_local u32 g_advStackPops = 0;
// Counts the pops of one command or script run apart from the enclosing one.
struct AdvStackPopScope {
  u32 outer = g_advStackPops;
  AdvStackPopScope() noexcept { g_advStackPops = 0; }
  ~AdvStackPopScope() { g_advStackPops = outer; }
  AdvStackPopScope(const AdvStackPopScope&) = delete;
  AdvStackPopScope& operator=(const AdvStackPopScope&) = delete;
};
#endif

// First pop = argument 1 = the value pushed last.  Empty: "not stack", 0,
// and the count stays 0.
inline i32 AdvStackPop(GameContext& ctx) noexcept {
#ifdef ADV_COMMAND_POP_CHECK
  ++g_advStackPops;
#endif
  ScriptMemory& m = ctx.memory;
  u32 n = m.stackCount - 1;
  if (n >= kValueStackSize) [[unlikely]] return adv::detail::StackPopSlow(ctx);
  m.stackCount = n;
  return m.stack[n];
}

// The push that fills the 64th slot logs "stack over" and keeps the value;
// pushes beyond it log again and are dropped.
inline void AdvStackPush(GameContext& ctx, i32 value) noexcept {
  ScriptMemory& m = ctx.memory;
  u32 n = m.stackCount;
  if (n >= kValueStackSize - 1) [[unlikely]] {
    adv::detail::StackPushSlow(ctx, value);
    return;
  }
  m.stack[n] = value;
  m.stackCount = n + 1;
}

// registers[resultIndex] = value; a result register out of range is logged
// and the value dropped.
inline void AdvResultSet(GameContext& ctx, i32 value) noexcept {
  ScriptMemory& m = ctx.memory;
  if (m.resultIndex >= kRegisterCount) [[unlikely]] {
    adv::detail::ResultOutOfRange(ctx);
    return;
  }
  m.registers[m.resultIndex] = value;
}

// Position of a label's target (base + offset; label 0 is the base).  A label
// beyond Point.dat is logged with pc and gives false: the jump is not taken.
inline bool AdvLabelTarget(GameContext& ctx, u32 label, u32& target, u32 pc) noexcept {
  if (label == 0) {
    target = ctx.run.base;
    return true;
  }
  const ScriptListFiles& l = ctx.lists;
  if (!AdvLabelIsValid(l, label)) [[unlikely]] return adv::detail::LabelOutOfRange(pc, label);
  target = ctx.run.base + adv::detail::LoadLe32(l.pointDat + l.pointSize - std::size_t{label} * 4);
  return true;
}
inline bool AdvLabelTarget(GameContext& ctx, u32 label, u32& target) noexcept {
  return AdvLabelTarget(ctx, label, target, ctx.run.pc);
}

// String register n (0..15), or the scratch string for 0x0FFFFFFF.  Any other
// n is logged and gives an empty 2047-byte sink whose writes are lost.
char* AdvStringRegisterGet(GameContext& ctx, u32 n) noexcept;
char* AdvStringRegisterGet(u32 n) noexcept;  // of the game's context
