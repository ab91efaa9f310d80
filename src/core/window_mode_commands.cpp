// Category 9, its window-mode pair: the mode the player chose is kept in the
// system data, which the window is set from after every load.
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/system_data_format.h"
#include "platform/qel/qel_screen.h"

namespace {

u32 set_window_mode(GameContext& ctx) noexcept {
  const i32 mode = AdvStackPop(ctx);
  QelWindowChangeMode(static_cast<u32>(mode));
  if (GameTaskData* task = AdvGameTaskDataGet()) task->settings.word[kSettingWindowMode] = mode;
  return 1;
}

u32 get_window_mode(GameContext& ctx) noexcept {
  const GameTaskData* task = AdvGameTaskDataGet();
  AdvResultSet(ctx, task != nullptr ? task->settings.word[kSettingWindowMode] : 0);
  return 1;
}

}  // namespace

void RegisterWindowModeCommands() noexcept {
  ADV_COMMAND(set_window_mode);
  ADV_COMMAND(get_window_mode);
}
