// Category 23: engine messages.  The script names its message routine here
// and the routine fetches the posted slots; posting is engine_messages.cpp's.
#include "core/command_table.h"
#include "core/core_commands.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "platform/qel/qel_debug.h"

namespace {

u32 create_message(GameContext& ctx) noexcept {
  const u32 label = static_cast<u32>(AdvStackPop(ctx));
  ctx.messages = MessageBlock{};
  ctx.messages.target = AdvLabelOffsetGet(ctx.lists, label);
  QelDebugPrintf(10, 0, "create_message  %d", static_cast<int>(label));
  return 1;
}

// The lowest posted slot, taken off the posted set; its param stays.
u32 get_message(GameContext& ctx) noexcept {
  MessageBlock& m = ctx.messages;
  for (u32 slot = 0; slot < kMessageSlots; ++slot) {
    if (m.slots[slot].posted == 0) continue;
    m.slots[slot].posted = 0;
    QelDebugPrintf(10, 0, "get_message  0x%04X", slot);
    AdvResultSet(ctx, static_cast<i32>(slot));
    return 1;
  }
  AdvResultSet(ctx, -1);
  return 1;
}

u32 get_message_param(GameContext& ctx) noexcept {
  const u32 slot = static_cast<u32>(AdvStackPop(ctx));
  if (slot >= kMessageSlots) {
    QelDebugPrintf(0, 0, "[%d]get_message_param: no message slot %d", static_cast<int>(ctx.run.pc),
                   static_cast<int>(slot));
    AdvResultSet(ctx, 0);
    return 1;
  }
  const u32 param = ctx.messages.slots[slot].param;
  QelDebugPrintf(10, 0, "get_message_param  0x%08X", param);
  AdvResultSet(ctx, static_cast<i32>(param));
  return 1;
}

}  // namespace

void RegisterMessageCommands() noexcept {
  ADV_COMMAND(create_message);
  ADV_COMMAND(get_message);
  ADV_COMMAND(get_message_param);
}
