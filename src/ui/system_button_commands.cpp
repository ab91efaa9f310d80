// Category 12: the system-button commands.
#include "ui/system_button_commands.h"

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "platform/qel/qel_debug.h"

namespace {

constexpr u32 kAllSlots = 0xFFFF;

// A slot number the commands take: 0..31, or 0xFFFF where all are meant.
// Anything else would write outside the slots: refused, logged.
bool SlotValid(const char* command, u32 slot, bool allowAll) noexcept {
  if (slot < kSystemButtonSlots || (allowAll && slot == kAllSlots)) return true;
  QelDebugPrintf(0, 0, "%s: slot %d is not a system button", command, static_cast<int>(slot));
  return false;
}

u32 system_btn_set(GameContext& ctx) noexcept {
  // All three operands are popped before the slot is checked, so a refused slot still leaves the
  // stack balanced.
  const u32 slot = static_cast<u32>(AdvStackPop(ctx));
  const u32 label = static_cast<u32>(AdvStackPop(ctx));
  const u32 held = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "system_btn_set  %d, %d, %d", static_cast<int>(slot), static_cast<int>(label),
                 static_cast<int>(held));
  if (!SlotValid("system_btn_set", slot, false)) return 1;
  SystemButtonSlot& s = ctx.systemButtons[slot];
  s.set = 1;
  s.enabled = 1;
  // The mask is all or nothing: the input test ands it with the held keys, so all ones lets a held
  // key fire the slot and 0 leaves only the frame's new input.
  s.heldMask = held != 0 ? 0xFFFFFFFFu : 0;
  // Stored as an offset; AdvSystemButtonTask adds the script base when the slot fires. With 0 the
  // slot still takes its input but starts nothing.
  s.routine = AdvLabelOffsetGet(ctx.lists, label);
  return 1;
}

u32 system_btn_release(GameContext& ctx) noexcept {
  const u32 slot = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "system_btn_release  %d", static_cast<int>(slot));
  if (!SlotValid("system_btn_release", slot, true)) return 1;
  for (u32 n = 0; n < kSystemButtonSlots; ++n) {
    // Slot 5 passes only at n = 5, while 0xFFFF lets all 32 through.
    if (slot != kAllSlots && n != slot) continue;
    SystemButtonSlot& s = ctx.systemButtons[n];
    s.set = 0;
    s.enabled = 0;
    // A leftover mask has no effect, as the task tests set first and system_btn_set writes the
    // mask anew.
    s.routine = 0;  // the held mask stays
  }
  return 1;
}

u32 system_btn_enable(GameContext& ctx) noexcept {
  const u32 slot = static_cast<u32>(AdvStackPop(ctx));
  const u32 value = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "system_btn_enable %d, %d", static_cast<int>(slot), static_cast<int>(value));
  if (!SlotValid("system_btn_enable", slot, true)) return 1;
  for (u32 n = 0; n < kSystemButtonSlots; ++n) {
    // The value is stored as given and nonzero means enabled. A slot that was never set stays
    // silent, since the task wants both set and enabled, and a later system_btn_set enables it
    // again.
    if (slot == kAllSlots || n == slot) ctx.systemButtons[n].enabled = value;
  }
  return 1;
}

}  // namespace

void RegisterSystemButtonCommands() noexcept {
  ADV_COMMAND(system_btn_set);
  ADV_COMMAND(system_btn_release);
  ADV_COMMAND(system_btn_enable);
}
