/*
 * Stores a command's result through a bounds-checked TempMemory reference, so only an index
 * without a word reaches the -1 test.
 */
#include "core/variable_write.h"

#include "core/script_args.h"
#include "platform/qel/qel_debug.h"

void AdvVariableWrite(GameContext& ctx, i32 index, i32 value, const char* command) noexcept {
  if (i32* word = AdvTempMemoryRef(ctx, index)) {
    *word = value;
    return;
  }
  if (index != -1) QelDebugPrintf(0, 0, "%s : variable %d is outside TempMemory", command, index);
}
