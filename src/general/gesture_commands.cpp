// The gesture commands of category 18 (gesture_call_set, gesture_call_reset,
// get_gesture_info) and the callback that runs a gesture's routine.
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "general/general_commands.h"
#include "general/gestures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_input.h"
#include "platform/win32/monitors.h"

namespace {

// "<command> : 未定義コード[%d]" (CP932).
#define ADV_UNDEFINED_CODE "\x96\xa2\x92\xe8\x8b\x60\x83\x52\x81\x5b\x83\x68[%d]"

// The bounds are cast to signed so that a negative code from the script compares as negative
// instead of as a huge unsigned number. Codes 3 to 7 pass.
bool KnownCode(i32 code) noexcept {
  return code >= static_cast<i32>(kGestureFirstCode) && code <= static_cast<i32>(kGestureLastCode);
}

// The monitor the gesture happened on: its left and top edges.
POINT MonitorOrigin(const GESTUREINFO& g) noexcept {
  // cbSize must be filled in before GetMonitorInfoA, which rejects a record of unknown size. If
  // the query fails, the origin 0,0 leaves coordinates relative to the whole desktop.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR monitor = MonitorFromPoint({g.ptsLocation.x, g.ptsLocation.y}, MONITOR_DEFAULTTONEAREST);
  if (monitor == nullptr || !GetMonitorInfoA(monitor, &info)) return {0, 0};
  return {info.rcMonitor.left, info.rcMonitor.top};
}

}  // namespace

void AdvGestureCallback(const GESTUREINFO* info) noexcept {
  GameContext* ctx = AdvGameContextGet();
  if (ctx == nullptr || info == nullptr) return;
  // The size is compared before the record is copied, so a record with another layout never
  // reaches the script.
  if (info->cbSize != sizeof(GESTUREINFO)) {
    QelDebugPrintf(0, 0, "gesture : a record of %u bytes is ignored", static_cast<unsigned>(info->cbSize));
    return;
  }
  // Several in one frame: the latest counts, as a routine runs once a frame.
  ctx->gestures.incoming = *info;
  ctx->gestures.incomingPending = 1;
}

// Takes over the record kept by AdvGestureCallback. The event is replaced before the code is
// checked, so get_gesture_info sees the new gesture even when no routine runs for it.
void AdvGestureDeliver(GameContext& ctx) noexcept {
  GestureBlock& g = ctx.gestures;
  if (g.incomingPending == 0) return;
  g.incomingPending = 0;
  g.event = g.incoming;
  const u32 id = g.event.dwID;
  if (id < kGestureFirstCode || id > kGestureLastCode) return;
  // Codes start at 3, so code 5 uses slot 2; the range check above keeps the index inside the
  // table.
  const u32 address = g.address[id - kGestureFirstCode];
  if (address == 0) return;
  RunContext& r = ctx.run;
  // A script can store any number: a routine outside the code is never entered.
  if (address >= r.size || r.base + address >= r.size) {
    QelDebugPrintf(0, 0, "gesture : the routine of code %u at 0x%08X is outside the code (size = %u)",
                   static_cast<unsigned>(id), static_cast<unsigned>(address), static_cast<unsigned>(r.size));
    return;
  }
  // The current position has to be pushed before pc changes, or the routine could not return to
  // it. If the push is refused, the script carries on where it was and the gesture's routine is
  // skipped.
  if (AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryPlain) == 0) return;
  r.pc = r.base + address;
}

// The address is stored unchecked and tested in AdvGestureDeliver, when it is about to be used. An
// address of 0 is accepted and has the same effect as gesture_call_reset.
static u32 gesture_call_set(GameContext& ctx) noexcept {
  const i32 code = AdvStackPop(ctx);
  const u32 address = static_cast<u32>(AdvStackPop(ctx));
  if (!KnownCode(code)) {
    QelDebugPrintf(0, 0, "gesture_call_set : " ADV_UNDEFINED_CODE, static_cast<int>(code));
    AdvResultSet(ctx, 0);
    return 1;
  }
  ctx.gestures.address[code - kGestureFirstCode] = address;
  QelSetGesture(&AdvGestureCallback);
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 gesture_call_reset(GameContext& ctx) noexcept {
  const i32 code = AdvStackPop(ctx);
  if (!KnownCode(code)) {
    QelDebugPrintf(0, 0, "gesture_call_reset : " ADV_UNDEFINED_CODE, static_cast<int>(code));
    AdvResultSet(ctx, 0);
    return 1;
  }
  // Only the table slot is cleared. The callback stays installed, so gestures of this code still
  // update the event that get_gesture_info reads.
  ctx.gestures.address[code - kGestureFirstCode] = 0;
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 get_gesture_info(GameContext& ctx) noexcept {
  const i32 kind = AdvStackPop(ctx);
  const GESTUREINFO& g = ctx.gestures.event;
  const POINT origin = MonitorOrigin(g);
  // Only the low 32 bits of the argument are used. For a press and tap they hold two signed 16-bit
  // numbers: 0x0064FFF6 gives -10 from the low half and 100 from the high half.
  const u32 low = static_cast<u32>(g.ullArguments);
  i32 value = 0;
  switch (kind) {
    case 0:
      // Unsigned: a far monitor edge wraps instead of overflowing.
      value = static_cast<i32>(g.dwID == GID_ZOOM || g.dwID == GID_PAN || g.dwID == GID_TWOFINGERTAP
                                   ? low - static_cast<u32>(origin.x)
                                   : low);
      break;
    case 1:
      value = g.dwID == GID_PRESSANDTAP ? static_cast<i16>(low & 0xFFFF) - origin.x : g.ptsLocation.x;
      break;
    case 2:
      value = g.dwID == GID_PRESSANDTAP ? static_cast<i16>(low >> 16) - origin.y : g.ptsLocation.y;
      break;
    case 3:
      value = static_cast<i32>(g.dwSequenceID);
      break;
    case 4:
      value = static_cast<i32>(g.dwInstanceID);
      break;
    // An unknown kind is not reported; the script simply gets 0.
    default:
      break;
  }
  AdvResultSet(ctx, value);
  return 1;
}

void RegisterGestureCommands() noexcept {
  ADV_COMMAND(gesture_call_set);
  ADV_COMMAND(gesture_call_reset);
  ADV_COMMAND(get_gesture_info);
}
