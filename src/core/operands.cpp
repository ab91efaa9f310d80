/*
 * Handles bad indexes and the stack's limits for operand, result, label and string-register
 * access: it logs the fault and lets the script go on, with a zeroed sink or a 0 in place of the
 * value.
 */
#include "core/operands.h"

#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"

namespace adv::detail {

i32* OperandOutOfRange(GameContext& ctx, u32 pc, u32 word) noexcept {
  QelDebugPrintf(0, 0, "[%d]operand out of range code = [0x%08X]", static_cast<int>(pc), word);
  // Zeroed on each call so no earlier stray write is read back; two bad operands of one opcode
  // share this cell.
  ctx.operandSink = 0;
  return &ctx.operandSink;
}

i32 StackPopSlow(GameContext& ctx) noexcept {
  ScriptMemory& m = ctx.memory;
  if (m.stackCount == 0) {
    QelDebugPrintf(0, 0, "not stack");
    return 0;
  }
  // Only a damaged count gets here; the stack holds 64.
  m.stackCount = kValueStackSize - 1;
  return m.stack[m.stackCount];
}

void StackPushSlow(GameContext& ctx, i32 value) noexcept {
  ScriptMemory& m = ctx.memory;
  if (m.stackCount < kValueStackSize) {
    m.stack[m.stackCount++] = value;
    // The push that takes the last slot, count 63 to 64, still stores its value; the next one is
    // dropped with the same text.
    if (m.stackCount == kValueStackSize) QelDebugPrintf(0, 0, "stack over");
    return;
  }
  QelDebugPrintf(0, 0, "stack over");
}

void ResultOutOfRange(GameContext& ctx) noexcept {
  QelDebugPrintf(0, 0, "[%d]result register out of range : %u", static_cast<int>(ctx.run.pc),
                 ctx.memory.resultIndex);
}

bool LabelOutOfRange(u32 pc, u32 label) noexcept {
  QelDebugPrintf(0, 0, "[%d]label out of range : %u", static_cast<int>(pc), label);
  return false;
}

}  // namespace adv::detail

char* AdvStringRegisterGet(GameContext& ctx, u32 n) noexcept {
  if (n < kStringRegisterCount) return ctx.memory.strings[n];
  if (n == kScratchStringIndex) return AdvScratchString();
  QelDebugPrintf(0, 0, "[%d]string register out of range : 0x%08X", static_cast<int>(ctx.run.pc), n);
  // One buffer per context: a second bad index clears what the first caller was given.
  std::memset(ctx.stringSink, 0, sizeof ctx.stringSink);
  return ctx.stringSink;
}

char* AdvStringRegisterGet(u32 n) noexcept {
  GameContext* ctx = AdvGameContextGet();
  if (ctx != nullptr) return AdvStringRegisterGet(*ctx, n);
  if (n == kScratchStringIndex) return AdvScratchString();
  // No game yet: nothing to hand out, but callers never get null.
  static char sink[kStringRegisterSize];
  std::memset(sink, 0, sizeof sink);
  return sink;
}
