// The category-18 commands that belong to the interpreter: the end routine,
// save points, the script thread's resume point, and the asynchronous block
// that runs on the work process.
#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/core_hooks.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_work.h"

static u32 set_last_process(GameContext& ctx) noexcept {
  u32 label = static_cast<u32>(AdvStackPop(ctx));
  ctx.run.lastProcess = AdvLabelOffsetGet(ctx.lists, label);
  QelDebugPrintf(10, 0, "set_last_process 0x%08X", ctx.run.lastProcess);
  return 1;
}

static u32 clear_save_point(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "clear_save_point");
  ctx.flags.savePoint = SavePoint{};
  return 1;
}

// The save point is the position after this command.
static u32 set_save_point(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "set_save_point");
  ctx.flags.savePoint = SavePoint{ctx.run.pc, {0, 0}};
  if (ctx.save.savePointLock == 0) {
    ctx.save.resumePc = ctx.run.pc;
    ctx.save.position = 0;
    g_coreHooks.snapshotWrite(ctx);
  }
  g_coreHooks.historyFileSave(ctx);
  return 1;
}

// The target is a raw code offset (from base), not a label.  The entry is
// taken by the next op_ret of any routine.
static u32 set_thread_resume(GameContext& ctx) noexcept {
  u32 target = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "set_thread_resume 0x%08X", target);
  AdvDataEntryPush(ctx, kCallListThreadResume, ctx.run.pc, kDataEntryPlain);
  ctx.thread.target = target;
  return 1;
}

static u32 async_begin(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "async_begin");
  RunContext& r = ctx.run;
  // Skipping, effects off or already on the work process: the block's words
  // run here like any others.
  if (AdvSkipIs(ctx) != 0 || AdvEffectEnableIs() == 0 || r.workMode.load(std::memory_order_relaxed) != 0) return 1;
  ctx.workerBusy.store(1, std::memory_order_relaxed);
  r.workMode.store(1, std::memory_order_release);
  r.yield.store(1, std::memory_order_relaxed);
  if (!QelAttachWorkProcess(AdvWorkProcessLoop, &ctx)) {
    // No work process: run the block here rather than never.
    r.workMode.store(0, std::memory_order_release);
    ctx.workerBusy.store(0, std::memory_order_release);
    r.yield.store(0, std::memory_order_relaxed);
  }
  return 1;
}

static u32 async_end(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "async_end");
  ctx.run.workMode.store(0, std::memory_order_release);
  return 1;
}

void RegisterInterpreterCommands() noexcept {
  ADV_COMMAND(async_begin);
  ADV_COMMAND(async_end);
  ADV_COMMAND(set_last_process);
  ADV_COMMAND(clear_save_point);
  ADV_COMMAND(set_save_point);
  ADV_COMMAND(set_thread_resume);
}
