// The machine and device queries of category 18: network, touch, the drawing
// device, memory, disk, the OS version and the adapters.
#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "general/general_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_device.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/win32/files.h"
#include "platform/win32/machine_info.h"
#include "platform/win32/system_info.h"

namespace {

// The amount in MiB: the low 32 bits are the result; the high 32 bits go to
// TempMemory[destination] unless it is -1.  Any index outside TempMemory is
// refused with a log, and the result is still given.
void AmountResult(GameContext& ctx, const char* command, u64 bytes, i32 destination) noexcept {
  // The shift drops everything below one MiB, so 1,572,864 bytes (1.5 MiB) gives 1. At most 44
  // bits remain, which means the high word is nonzero only from 2^52 bytes up and never exceeds
  // 0xFFF.
  const u64 mib = bytes >> 20;
  if (destination != -1) {
    if (i32* word = AdvTempMemoryRef(ctx, destination)) {
      *word = static_cast<i32>(static_cast<u32>(mib >> 32));
    } else {
      QelDebugPrintf(0, 0, "%s : destination %d is outside TempMemory", command, static_cast<int>(destination));
    }
  }
  AdvResultSet(ctx, static_cast<i32>(static_cast<u32>(mib)));
}

}  // namespace

// Gives 1 for a LAN and 2 for a WAN. The flags are compared whole, not bit by bit, so a value with
// both bits set falls through to the last branch and gives 0.
static u32 is_network(GameContext& ctx) noexcept {
  DWORD flags = 0;
  const BOOL alive = IsNetworkAlive(&flags);
  i32 result = 0;
  // The error code is read right after the call, before a log call could change it. A nonzero code
  // gives 0 even when the call itself returned TRUE.
  if (alive == FALSE || GetLastError() != 0) {
    QelDebugPrintf(10, 0, "is_network Network is not alive.");
  } else if (flags == NETWORK_ALIVE_LAN) {
    QelDebugPrintf(10, 0, "is_network NETWORK_ALIVE_LAN");
    result = 1;
  } else if (flags == NETWORK_ALIVE_WAN) {
    QelDebugPrintf(10, 0, "is_network NETWORK_ALIVE_WAN");
    result = 2;
  } else {
    QelDebugPrintf(10, 0, "is_network Function succeeded, but dwFlags is unknown value.");
  }
  AdvResultSet(ctx, result);
  return 1;
}

static u32 is_touch(GameContext& ctx) noexcept {
  // The metric is a bit mask: 0 means no digitizer, and NID_READY must also be set before
  // QelIsTouch is asked. Otherwise the result stays 0.
  const int metric = GetSystemMetrics(SM_DIGITIZER);
  i32 result = 0;
  if (metric == 0) QelDebugPrintf(10, 0, "is_touch Touch is not alive.");
  else if ((metric & NID_READY) == 0) QelDebugPrintf(10, 0, "is_touch Touch is not ready.");
  else result = QelIsTouch();
  AdvResultSet(ctx, result);
  return 1;
}

static u32 touch_enable(GameContext& ctx) noexcept {
  // Any nonzero operand, negative ones included, is passed on as 1.
  QelTouchEnable(AdvStackPop(ctx) != 0 ? 1 : 0);
  return 1;
}

static u32 set_touch_mode(GameContext& ctx) noexcept {
  QelTouchMode(AdvStackPop(ctx) != 0 ? 1 : 0);
  return 1;
}

static u32 is_touch_mode(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(QelIsTouchMode()));
  return 1;
}

static u32 get_max_texture_width(GameContext& ctx) noexcept {
  // The conditional keeps QelGetCore from being read while Qel3DIs gives 0; the script then sees a
  // width of 0.
  AdvResultSet(ctx, Qel3DIs() != 0 ? static_cast<i32>(QelGetCore()->maxTextureWidth) : 0);
  return 1;
}

static u32 get_max_texture_height(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Qel3DIs() != 0 ? static_cast<i32>(QelGetCore()->maxTextureHeight) : 0);
  return 1;
}

static u32 is_texture_pow2(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Qel3DIs() != 0 && (QelGetCore()->textureCaps & kQelTextureCapsPow2) != 0 ? 1 : 0);
  return 1;
}

static u32 is_3d(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Qel3DIs());
  return 1;
}

static u32 get_texture_memory(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Qel3DIs() != 0 ? static_cast<i32>(QelGetCore()->textureMemoryMiB) : 0);
  return 1;
}

static u32 get_adapter_info(GameContext& ctx) noexcept {
  // The kind is popped before the adapter. Both come off the stack before anything is tested, so
  // it ends at the same depth whatever the outcome.
  const i32 kind = AdvStackPop(ctx);
  const u32 adapter = static_cast<u32>(AdvStackPop(ctx));
  i32 value = 0;
  if (Qel3DIs() != 0) {
    QelDisplayMode mode{};
    if (kind == 0) {
      // Kind 0 ignores the adapter operand, but the script must still push one.
      value = static_cast<i32>(QelGetCore()->adapterCount);
    } else if (kind >= 1 && kind <= 3 && QelGetAdapterDisplayMode(adapter, &mode)) {
      // Kinds 1, 2 and 3 select width, height and refresh rate. An unknown kind or a failed mode
      // query leaves 0.
      value = static_cast<i32>(kind == 1 ? mode.width : kind == 2 ? mode.height : mode.refreshRate);
    }
  }
  AdvResultSet(ctx, value);
  return 1;
}

static u32 get_memory_status(GameContext& ctx) noexcept {
  const i32 kind = AdvStackPop(ctx);
  const i32 destination = AdvStackPop(ctx);
  MEMORYSTATUSEX m{};
  // The API requires the structure size to be set before the call and fails without it.
  m.dwLength = sizeof m;
  u64 bytes = 0;
  if (GlobalMemoryStatusEx(&m)) {
    switch (kind) {
      case 1: bytes = m.ullTotalPhys; break;
      case 2: bytes = m.ullAvailPhys; break;
      case 3: bytes = m.ullTotalPageFile; break;
      case 4: bytes = m.ullAvailPageFile; break;
      case 5: bytes = m.ullTotalVirtual; break;
      case 6: bytes = m.ullAvailVirtual; break;
      case 7: bytes = m.ullAvailExtendedVirtual; break;
      default: break;  // 0, the memory load, is not an amount
    }
  }
  // Reached on failure and for unknown kinds too: bytes is then 0, and a valid destination is
  // overwritten with 0 rather than left stale.
  AmountResult(ctx, "get_memory_status", bytes, destination);
  return 1;
}

static u32 get_disk_free(GameContext& ctx) noexcept {
  const i32 kind = AdvStackPop(ctx);
  const i32 destination = AdvStackPop(ctx);
  ULARGE_INTEGER caller{}, total{}, free{};
  u64 bytes = 0;
  if (GetDiskFreeSpaceExA(SaveFolderPath, &caller, &total, &free)) {
    // Kind 0 is the space open to the calling user, which disk quotas can make smaller than the
    // volume's whole free space of kind 2. Kind 1 is the volume's total size.
    bytes = kind == 0 ? caller.QuadPart : kind == 1 ? total.QuadPart : kind == 2 ? free.QuadPart : 0;
  }
  AmountResult(ctx, "get_disk_free", bytes, destination);
  return 1;
}

static u32 get_os_version(GameContext& ctx) noexcept {
  const i32 kind = AdvStackPop(ctx);
  OSVERSIONINFOEXA v{};
  // The size of the extended structure tells the API to fill the service pack, suite and product
  // type fields as well.
  v.dwOSVersionInfoSize = sizeof v;
  i32 value = 0;
  if (GetVersionExA(&v)) {
    switch (kind) {
      case 0: value = static_cast<i32>(v.dwMajorVersion); break;
      case 1:
      case 5: value = static_cast<i32>(v.dwMinorVersion); break;
      case 2: value = static_cast<i32>(v.dwBuildNumber); break;
      case 3: value = static_cast<i32>(v.dwPlatformId); break;
      case 4: value = v.wServicePackMajor; break;
      case 6: value = v.wSuiteMask; break;
      case 7: value = v.wProductType; break;
      case 8:
        // The function is reached through a pointer that may be null; kind 8 then gives 0, as it
        // does when the call fails.
        if (GetProductInfoAddress != nullptr) {
          DWORD type = 0;
          if (GetProductInfoAddress(v.dwMajorVersion, v.dwMinorVersion, v.wServicePackMajor, v.wServicePackMinor,
                                    &type)) {
            value = static_cast<i32>(type);
          }
        }
        break;
      default: break;
    }
  }
  AdvResultSet(ctx, value);
  return 1;
}

static u32 set_pow(GameContext& ctx) noexcept {
  // The low eight bits are kept, so 256 becomes 0 and -1 becomes 255.
  QelSetPow(static_cast<u32>(AdvStackPop(ctx)) & 0xFF);
  return 1;
}

// The handlers are static, so a new query in this file stays unreachable until it is listed here.
void RegisterSystemQueryCommands() noexcept {
  ADV_COMMAND(is_network);
  ADV_COMMAND(is_touch);
  ADV_COMMAND(touch_enable);
  ADV_COMMAND(set_touch_mode);
  ADV_COMMAND(is_touch_mode);
  ADV_COMMAND(get_max_texture_width);
  ADV_COMMAND(get_max_texture_height);
  ADV_COMMAND(is_texture_pow2);
  ADV_COMMAND(is_3d);
  ADV_COMMAND(get_texture_memory);
  ADV_COMMAND(get_adapter_info);
  ADV_COMMAND(get_memory_status);
  ADV_COMMAND(get_disk_free);
  ADV_COMMAND(get_os_version);
  ADV_COMMAND(set_pow);
}
