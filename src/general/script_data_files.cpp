#include "general/script_data_files.h"

#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"

// No command opens a file yet, so an entry is only its own block.
void AdvOpenFileListRelease(GameContext& ctx) noexcept {
  if (ctx.openFiles == 0) return;
  while (void* entry = QelListPopFirst(ctx.openFiles)) QelMemoryFree(entry);
  QelListRelease(ctx.openFiles);
  ctx.openFiles = 0;
}
