/*
 * Small helpers through which command handlers store results in script variables, pop arguments
 * and leave a trace of both.
 */
#include "core/command_results.h"

#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"

void AdvVariableWrite(GameContext& ctx, i32 index, i32 value, const char* command) noexcept {
  if (i32* word = AdvTempMemoryRef(ctx, index)) {
    *word = value;
    return;
  }
  // Reached when the index names no TempMemory word; -1 is the caller's way to decline a result,
  // so it stays silent.
  if (index != -1) QelDebugPrintf(0, 0, "%s : variable %d is outside TempMemory", command, index);
}

void AdvResultTraced(GameContext& ctx, i32 value, const char* trace) noexcept {
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d]%s", static_cast<int>(ctx.run.pc), trace);
}

i32 AdvArgTraced(GameContext& ctx, const char* command) noexcept {
  const i32 value = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "%s %d", command, value);
  return value;
}
