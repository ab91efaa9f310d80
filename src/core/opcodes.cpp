#include "core/opcodes.h"

#include "core/call_list.h"
#include "core/core_hooks.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"

namespace {

// op_not and op_neg name a register by a raw word.
i32* RawRegister(GameContext& ctx, u32 word) noexcept {
  u32 i = word & 0xFFFF;
  if (i < kRegisterCount) return &ctx.memory.registers[i];
  QelDebugPrintf(0, 0, "[%d]register out of range : %u", static_cast<int>(ctx.run.pc), i);
  return nullptr;
}

}  // namespace

u32 op_gosub(GameContext& ctx) noexcept {
  u32 label = static_cast<u32>(*AdvOperandFetch(ctx));
  u32 back = ctx.run.pc;
  u32 target = 0;
  if (!AdvLabelTarget(ctx, label, target)) return 1;
  // Without memory the entry is lost but the jump still happens; the
  // routine's op_ret then falls back to an earlier entry.
  AdvDataEntryPush(ctx, kCallListDataEntry, back, kDataEntryPlain);
  ctx.run.pc = target;
  QelDebugPrintf(10, 0, "%s", "");
  QelDebugPrintf(10, 0, "gosub %d [%d] stack(%d)", static_cast<int>(back), static_cast<int>(target),
                 static_cast<int>(ctx.memory.stackCount));
  return 1;
}

// The game ends.  endCalled stops the interpreter at once, also while
// fast-forwarding, where the yield alone would be ignored.
u32 op_end(GameContext& ctx) noexcept {
  QelEnd();
  ctx.endCalled = 1;
  ctx.run.yield.store(1, std::memory_order_relaxed);
  return 1;
}

u32 op_run_reset(GameContext& ctx) noexcept {
  g_coreHooks.drawQueueFlush(ctx);
  g_coreHooks.scriptReset(ctx);
  return 1;
}

u32 op_not(GameContext& ctx) noexcept {
  if (i32* r = RawRegister(ctx, AdvCodeWord(ctx))) *r = *r == 0 ? 1 : 0;
  return 1;
}

u32 op_neg(GameContext& ctx) noexcept {
  if (i32* r = RawRegister(ctx, AdvCodeWord(ctx))) *r = static_cast<i32>(0u - static_cast<u32>(*r));
  return 1;
}

// Pops n values into locals[esp], locals[esp + 1], ... so that local i
// (locals[esp - i] afterwards) is argument i as the script pushed it, then
// pushes the new esp.  What does not fit the 512 locals is left on the stack.
u32 op_enter(GameContext& ctx) noexcept {
  ScriptMemory& m = ctx.memory;
  i32 n = *AdvOperandFetch(ctx);
  i64 esp = m.esp;
  i64 count = n;
  if (esp < 0 || esp > kLocalWords || count < 0 || count > kLocalWords - esp) {
    QelDebugPrintf(0, 0, "[%d]op_enter locals over : esp = %d, n = %d", static_cast<int>(ctx.run.pc), m.esp, n);
    esp = esp < 0 ? 0 : esp > kLocalWords ? kLocalWords : esp;
    count = count < 0 ? 0 : count > kLocalWords - esp ? kLocalWords - esp : count;
  }
  for (i64 k = 0; k < count; ++k) m.locals[esp + k] = AdvStackPop(ctx);
  m.esp = static_cast<i32>(esp + count);
  AdvStackPush(ctx, m.esp);
  return 1;
}

u32 op_leave(GameContext& ctx) noexcept {
  ScriptMemory& m = ctx.memory;
  i32 n = *AdvOperandFetch(ctx);
  m.esp = static_cast<i32>(static_cast<u32>(m.esp) - static_cast<u32>(n));
  AdvStackPop(ctx);
  return 1;
}

OpcodeStep AdvOpcodeStep(GameContext& ctx, u32& command) noexcept {
  RunContext& r = ctx.run;
  const u32 pc = r.pc;
  if (u64{pc} + 4 > r.size) return OpcodeStep::kCodeEnd;
  const u32 word = adv::detail::LoadLe32(r.code + pc);
  if ((word >> 16) != kCategoryOpcode) return OpcodeStep::kNotOpcode;
  if (word == OpcodeWord(kOpCall)) {
    if (u64{pc} + 12 > r.size) return OpcodeStep::kCodeEnd;
    command = adv::detail::LoadLe32(r.code + pc + 4);
    r.pc = pc + 12;
    return OpcodeStep::kCall;
  }
  // The running command stays the one the interpreter names in its errors.
  r.pc = pc + 4;
  if (AdvOpcodeRun(ctx, word & 0xFFFF) == 0) QelDebugPrintf(0, 0, kMsgInternalError, static_cast<int>(r.pc), word);
  return OpcodeStep::kRan;
}
