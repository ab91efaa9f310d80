#include "core/command_table.h"

#include "core/advance_state.h"
#include "core/command_catalogue.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/paths.h"

namespace {

// Room for the largest category; the catalogue gives each its size.
constexpr u32 kCommandSlotsMax = 135;
CommandHandler g_handlers[kCommandCategorySlots][kCommandSlotsMax];

CommandHandler *Slot(u32 category, u32 index) noexcept {
  if (category >= kCommandCategorySlots || index >= adv::CommandCategorySlots(category))
    return nullptr;
  return &g_handlers[category][index];
}

} // namespace

u32 AdvCommandTableSize(u32 category) noexcept {
  return adv::CommandCategorySlots(category);
}

bool AdvCommandRegister(u32 category, u32 index,
                        CommandHandler handler) noexcept {
  CommandHandler *slot = Slot(category, index);
  if (slot == nullptr)
    return false;
  *slot = handler;
  return true;
}

bool AdvCommandBind(const char *name, CommandHandler handler) noexcept {
  const adv::CommandInfo *info = adv::FindCommand(name);
  if (info == nullptr) {
    QelDebugPrintf(0, 0, "command %s is not in the catalogue", name);
    return false;
  }
  return AdvCommandRegister(info->category, info->index, handler);
}

CommandHandler AdvCommandGet(u32 category, u32 index) noexcept {
  CommandHandler *slot = Slot(category, index);
  return slot != nullptr ? *slot : nullptr;
}

u32 AdvCommandCall(GameContext &ctx, u32 command) noexcept {
  CommandHandler *slot = Slot(command >> 16, command & 0xFFFF);
  if (slot == nullptr || *slot == nullptr)
    return 0;
  win32::PathTrustScope scope(win32::PathTrust::Script);
  return (*slot)(ctx);
}

u32 AdvPcBack(GameContext &ctx) noexcept {
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0)
    return 0;
  ctx.run.pc -= 12;
  return 1;
}
