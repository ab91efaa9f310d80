// Category 9, the interpreter's own structures: the memory stack that saves
// TempMemory's current frame, the return list of the call list (lpush,
// lpop, lsize) and UserMemory's reset.
#include <cstring>

#include "core/call_list.h"
#include "core/command_results.h"
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"

namespace {

u32 push(GameContext& ctx) noexcept {
  AdvMemoryStackPush(ctx.memory);
  return 1;
}

u32 pop(GameContext& ctx) noexcept {
  AdvMemoryStackPop(ctx.memory);
  return 1;
}

u32 lpush(GameContext& ctx) noexcept {
  const u32 label = static_cast<u32>(AdvStackPop(ctx));
  const u32 pc = kScriptBase + AdvLabelOffsetGet(ctx.lists, label);
  AdvDataEntryPush(ctx, kCallListDataEntry, pc, kDataEntryPlain);
  QelDebugPrintf(10, 0, "lpush %d", static_cast<int>(pc));
  return 1;
}

// Leaves n routines at once: the next op_ret returns through the entry below
// them and takes the frame pairs the left routines saved.  Only entries that
// were really taken count, so a count larger than the list never pops frame
// pairs nobody pushed; a negative count is refused.
u32 lpop(GameContext& ctx) noexcept {
  i32 n = AdvStackPop(ctx);
  if (n < 0) {
    QelDebugPrintf(0, 0, "lpop %d : a negative count; nothing is taken", n);
    return 1;
  }
  if (n == 0) n = 1;
  i32 removed = 0;
  for (; removed < n; ++removed) {
    auto* e = static_cast<DataEntry*>(QelListPop(ctx.callList, kCallListDataEntry));
    if (e == nullptr) {
      QelDebugPrintf(0, 0, "error : lpop non stack");
      break;
    }
    QelDebugPrintf(10, 0, "lpop [%d]", static_cast<int>(e->pc));
    QelMemoryFree(e);
  }
  ctx.flags.returnDropCount = removed > 0 ? static_cast<u32>(removed - 1) : 0;
  return 1;
}

u32 lsize(GameContext& ctx) noexcept {
  AdvResultTraced(ctx, static_cast<i32>(QelListGetDataCount(ctx.callList, kCallListDataEntry)), "lsize");
  return 1;
}

u32 clear_work_area(GameContext& ctx) noexcept {
  std::memset(ctx.memory.UserMemory, 0, sizeof ctx.memory.UserMemory);
  return 1;
}

}  // namespace

void RegisterMemoryStackCommands() noexcept {
  ADV_COMMAND(push);
  ADV_COMMAND(pop);
  ADV_COMMAND(lpush);
  ADV_COMMAND(lpop);
  ADV_COMMAND(lsize);
  ADV_COMMAND(clear_work_area);
}
