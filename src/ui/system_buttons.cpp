#include "ui/system_buttons.h"

#include "core/advance_state.h"
#include "core/call_list.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_time.h"

namespace {

// While any key outside the arrows is held no system button fires.
constexpr u32 kKeysThatDoNotBlock = 0x780;
constexpr u32 kRightClickOrTap = 0x01000000;
constexpr u32 kClickKeys = 0x40800000;

// What the frame's input gives the slot tests.
struct SlotInput {
  u32 push;
  u32 release;  // the click keys of slots 0 and 3 (pull in click-on-release mode)
  u32 held;
  i16 wheel;
};

bool InputCame(u32 slot, const SystemButtonSlot& s, const SlotInput& in) noexcept {
  const u32 keys = (slot == 0 || slot == 3 ? in.release : in.push) | (in.held & s.heldMask);
  switch (slot) {
    case 0: return (keys & kRightClickOrTap) != 0;
    case 1: return in.wheel < 0;
    case 2: return in.wheel > 0;
    case 3: return (keys & kClickKeys) != 0;
    case 16: return (keys & 0x1) != 0;
    case 17: return (keys & 0x80) != 0;
    default: break;
  }
  if (slot <= 12) return (keys & (0x800u << (slot - 4))) != 0;
  if (slot <= 15) return (keys & (0x100000u << (slot - 13))) != 0;
  if (slot <= 20) return (keys & (0x100u << (slot - 18))) != 0;
  return true;  // 21..31 have no input of their own
}

}  // namespace

u32 AdvSystemButtonTask(GameContext& ctx) noexcept {
  ButtonManager& m = ctx.buttons;
  if (m.invalidTime != 0) return 0;
  if ((QelInputGetKeyOn() & ~kKeysThatDoNotBlock) != 0) return 0;
  const u32 push = QelInputGetKeyPush();
  const SlotInput in{.push = push,
                     .release = m.clickOnRelease != 0 ? QelInputGetKeyPull() : push,
                     .held = QelInputGetKeyOnEx(),
                     .wheel = static_cast<i16>(QelInputGetWheel())};
  for (u32 slot = 0; slot < kSystemButtonSlots; ++slot) {
    const SystemButtonSlot& s = ctx.systemButtons[slot];
    if (s.set == 0 || s.enabled == 0 || !InputCame(slot, s, in)) continue;
    // The first slot whose input came takes it, even without a routine.
    if (s.routine == 0) return 0;
    RunContext& r = ctx.run;
    QelDebugPrintf(10, 0, "system btn[%d][%d] ret / %d", static_cast<int>(slot), static_cast<int>(s.routine),
                   static_cast<int>(r.pc));
    AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryButton);
    r.pc = r.base + s.routine;
    // Skipping, a slot may fire in every frame.
    if (AdvSkipIs(ctx) == 0) {
      m.invalidStart = QeltimeGetTime();
      m.invalidTime = kSystemButtonInvalidMs;
    }
    ctx.text.forceAdvance = 0;
    return 1;
  }
  return 0;
}
