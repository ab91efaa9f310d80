// Category 21: the script thread, a routine the frame driver runs at the
// start of every frame while it exists and is enabled.  These commands only
// set and read its block; the driver and op_ret start and end its runs.
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "platform/qel/qel_debug.h"

namespace {

int Pos(const GameContext& ctx) noexcept { return static_cast<int>(ctx.run.pc); }

// A run already open keeps its depth: the new target is taken by the next
// run the driver starts.
u32 create_thread(GameContext& ctx) noexcept {
  const u32 label = static_cast<u32>(AdvStackPop(ctx));
  ThreadBlock& t = ctx.thread;
  t.exists = 1;
  t.enabled = 1;
  t.target = AdvLabelOffsetGet(ctx.lists, label);
  t.label = label;
  QelDebugPrintf(10, 0, "create_thread %d", static_cast<int>(label));
  return 1;
}

u32 exit_thread(GameContext& ctx) noexcept {
  ctx.thread = ThreadBlock{};
  QelDebugPrintf(10, 0, "exit_thread");
  return 1;
}

u32 enable_thread(GameContext& ctx) noexcept {
  const i32 flag = AdvStackPop(ctx);
  ThreadBlock& t = ctx.thread;
  const u32 old = t.enabled;
  t.enabled = static_cast<u32>(flag);
  QelDebugPrintf(10, 0, "enable_thread %d", static_cast<int>(flag));
  AdvResultSet(ctx, static_cast<i32>(old));
  return 1;
}

u32 get_thread(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d] get_thread", Pos(ctx));
  AdvResultSet(ctx, static_cast<i32>(ctx.thread.label));
  return 1;
}

u32 get_script_thread_id(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d] get_script_thread_id", Pos(ctx));
  AdvResultSet(ctx, static_cast<i32>(AdvRunStateGet()));
  return 1;
}

}  // namespace

void RegisterThreadCommands() noexcept {
  ADV_COMMAND(create_thread);
  ADV_COMMAND(exit_thread);
  ADV_COMMAND(enable_thread);
  ADV_COMMAND(get_thread);
  ADV_COMMAND(get_script_thread_id);
}
