// The asynchronous block: between async_begin and async_end the script runs
// on QEL's work process while frames go on.  Only one thread runs the script
// at a time: the frame thread does nothing while workerBusy is set, and the
// work loop starts only once the frame thread has left the interpreter.
#include <atomic>

#include "core/advance_state.h"
#include "core/interpreter.h"
#include "core/opcodes.h"
#include "core/script_messages.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_work.h"

namespace {

bool StopAsked(const GameContext& ctx) noexcept {
  return ctx.workStop.load(std::memory_order_acquire) != 0;
}

}  // namespace

void AdvWorkProcessLoop(void* gameContext) noexcept {
  GameContext& ctx = *static_cast<GameContext*>(gameContext);
  RunContext& r = ctx.run;
  while (r.running.load(std::memory_order_acquire) != 0 && !StopAsked(ctx)) Sleep(1);
  AdvRunStateSet(kRunStateWorkProcess);
  r.running.store(1, std::memory_order_relaxed);
  ctx.endCalled = 0;
  while (r.workMode.load(std::memory_order_acquire) != 0) {
    if (StopAsked(ctx) || ctx.endCalled != 0) {
      // The game is ending: the frame thread may still run the end routine.
      r.workMode.store(0, std::memory_order_release);
      break;
    }
    const u32 pc = r.pc;
    if (u64{pc} + 4 > r.size) [[unlikely]] {
      QelDebugPrintf(0, 0, "[%d]script position out of range : size = %d; the block ends", static_cast<int>(pc),
                     static_cast<int>(r.size));
      r.workMode.store(0, std::memory_order_release);
      break;
    }
    ctx.curPc = pc;
    const u32 word = adv::detail::LoadLe32(r.code + pc);
    r.pc = pc + 4;
    r.command = word;
    QelRenderLockEnter();
    if ((word >> 16) == kCategoryOpcode) {
      if (AdvOpcodeRun(ctx, word & 0xFFFF) == 0) {
        QelDebugPrintf(0, 0, kMsgInternalError, static_cast<int>(r.pc), r.command);
      }
    } else {
      QelDebugPrintf(0, 0, kMsgInternalCommandError2, static_cast<int>(r.pc), word);
      QelDebugPrintf(10, 0, kMsgInternalCommandError2, static_cast<int>(r.pc), word);
    }
    QelRenderLockLeave();
  }
  r.running.store(0, std::memory_order_release);
  ctx.workerBusy.store(0, std::memory_order_release);
}

void AdvWorkProcessStop(GameContext& ctx) noexcept {
  if (ctx.workerBusy.load(std::memory_order_acquire) == 0) return;
  ctx.workStop.store(1, std::memory_order_release);
  // On the headless clock the frame thread's Sleep gives the worker its turn.
  while (ctx.workerBusy.load(std::memory_order_acquire) != 0 && qel::WorkBusy()) Sleep(1);
  // A job QEL dropped before it started leaves nothing to wait for.
  ctx.workerBusy.store(0, std::memory_order_release);
  ctx.run.workMode.store(0, std::memory_order_release);
  ctx.run.running.store(0, std::memory_order_release);
  ctx.workStop.store(0, std::memory_order_release);
}
