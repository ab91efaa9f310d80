/*
 * Holds the command handlers in a table indexed by category and index, and runs them for the
 * interpreter. Binding by name asks the catalogue for the slot and then registers there; lookups
 * and calls go through the same bounds check in Slot. Under ADV_COMMAND_POP_CHECK, calls to
 * handlers bound by name also have their stack pops compared with the catalogue.
 */
#include "core/command_table.h"

#include <cstdio>
#include <cstdlib>

#include "core/advance_state.h"
#include "core/command_catalogue.h"
#include "core/operands.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/paths.h"

namespace {

// Room for the largest category; the catalogue gives each its size.
constexpr u32 kCommandSlotsMax = 135;
// Rows share the width of the largest category, so shorter ones have an unused tail that Slot
// keeps out of reach. Static storage starts as null, which means an empty slot.
CommandHandler g_handlers[kCommandCategorySlots][kCommandSlotsMax];
#ifdef ADV_COMMAND_POP_CHECK
// Slots filled by name: their handlers are held to the catalogue's count.
bool g_boundByName[kCommandCategorySlots][kCommandSlotsMax];

// A command pops nothing (a waiting command's re-run) or exactly the
// arguments the catalogue gives it; anything else leaves the value stack
// wrong for the words after it.
u32 CallChecked(GameContext &ctx, u32 command, CommandHandler handler) noexcept {
  const adv::CommandInfo *info = adv::FindCommandWord(command);
  if (info == nullptr || !g_boundByName[info->category][info->index])
    return handler(ctx);
  u32 result, popped;
  {
    AdvStackPopScope pops;
    result = handler(ctx);
    // Read inside the braces, while the counting scope is still open.
    popped = g_advStackPops;
  }
  if (popped != 0 && popped != info->arguments) {
    std::fprintf(stderr, "command %s: %u values popped, %u arguments in the catalogue\n", info->name, popped,
                 static_cast<u32>(info->arguments));
    std::abort();
  }
  return result;
}
#endif

// Category 19 has 4 slots, so index 3 gives a slot and index 4 gives null.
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
#ifdef ADV_COMMAND_POP_CHECK
  // A handler registered by number is not held to the catalogue's count, even if it replaces one
  // bound by name. AdvCommandBind must therefore set its mark after this call.
  g_boundByName[category][index] = false;
#endif
  return true;
}

bool AdvCommandBind(const char *name, CommandHandler handler) noexcept {
  const adv::CommandInfo *info = adv::FindCommand(name);
  if (info == nullptr) {
    QelDebugPrintf(0, 0, "command %s is not in the catalogue", name);
    return false;
  }
  if (!AdvCommandRegister(info->category, info->index, handler))
    return false;
#ifdef ADV_COMMAND_POP_CHECK
  g_boundByName[info->category][info->index] = handler != nullptr;
#endif
  return true;
}

CommandHandler AdvCommandGet(u32 category, u32 index) noexcept {
  CommandHandler *slot = Slot(category, index);
  return slot != nullptr ? *slot : nullptr;
}

CommandHandler AdvCommandFind(std::string_view name) noexcept {
  const adv::CommandInfo *info = adv::FindCommand(name);
  return info != nullptr ? AdvCommandGet(info->category, info->index) : nullptr;
}

u32 AdvCommandCall(GameContext &ctx, u32 command) noexcept {
  // The word 0x00020005 selects category 2, index 5.
  CommandHandler *slot = Slot(command >> 16, command & 0xFFFF);
  if (slot == nullptr || *slot == nullptr)
    return 0;
  // Lives until the function returns, so it covers the whole handler call.
  win32::PathTrustScope scope(win32::PathTrust::Script);
#ifdef ADV_COMMAND_POP_CHECK
  return CallChecked(ctx, command, *slot);
#else
  return (*slot)(ctx);
#endif
}

u32 AdvPcBack(GameContext &ctx) noexcept {
  // Skip mode and the skip key do not count here, just the two fast-forward bits. AdvSkipIs also
  // updates the latches as it computes them.
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) != 0)
    return 0;
  // A call takes three 4-byte words: opcode, command and result register. With op_call at 100 the
  // position is 112 while the handler runs, and goes back to 100.
  ctx.run.pc -= 12;
  return 1;
}
