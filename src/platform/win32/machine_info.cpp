// The machine queries: a fixed table headless, Linux's answers otherwise.
#include "platform/win32/machine_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace win32 {
namespace {

struct FactsState {
  std::mutex m;
  // This flag, not the contents of facts, decides: a table equal to the defaults still overrides
  // the system once set.
  bool set = false;
  MachineFacts facts;
};

FactsState& State() {
  static FactsState& s = *new FactsState;
  return s;
}

// The table when a test set one or the run is headless; else null and the
// system answers.
bool TableFacts(MachineFacts& out) noexcept {
  FactsState& s = State();
  std::lock_guard lk(s.m);
  // A table that was set wins over the backend, so it also applies in a run with a window. It is
  // copied out under the lock, and callers then work on their own copy.
  if (s.set) {
    out = s.facts;
    return true;
  }
  qel::Backend* b = qel::ActiveBackend();
  // No active backend counts as headless: a query made before one exists gets the defaults, not
  // the system's values.
  if (b == nullptr || b->virtualClock()) {
    out = MachineFacts{};
    return true;
  }
  return false;
}

bool AnyInterfaceUp() noexcept {
  ifaddrs* list = nullptr;
  // A failed query reads as no network.
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) {
    // Loopback is excluded because it is up on an offline machine too. The loop ends at the first
    // interface that passes.
    up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0 &&
         i->ifa_addr != nullptr;
  }
  freeifaddrs(list);
  return up;
}

}  // namespace

void MachineFactsSet(const MachineFacts& facts) noexcept {
  FactsState& s = State();
  std::lock_guard lk(s.m);
  s.facts = facts;
  s.set = true;
}

// Goes back to choosing between defaults and system by backend; it does not pin the defaults.
void MachineFactsReset() noexcept {
  FactsState& s = State();
  std::lock_guard lk(s.m);
  s.facts = MachineFacts{};
  s.set = false;
}

}  // namespace win32

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) noexcept {
  // The caller must fill in dwLength before the call.
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::MachineFacts f;
  if (!win32::TableFacts(f)) {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // sysinfo counts in blocks of mem_unit bytes: 2097152 blocks of 4096 are 8 GiB. A zero unit is
    // taken as bytes. Each count is widened before multiplying, so the product is formed in 64
    // bits.
    const ULONGLONG unit = si.mem_unit != 0 ? si.mem_unit : 1;
    f.totalPhys = ULONGLONG{si.totalram} * unit;
    f.availPhys = (ULONGLONG{si.freeram} + si.bufferram) * unit;
    // The page file figures are RAM plus swap, as Windows counts them, not swap alone.
    f.totalPageFile = f.totalPhys + ULONGLONG{si.totalswap} * unit;
    f.availPageFile = f.availPhys + ULONGLONG{si.freeswap} * unit;
    // The address space a 32-bit program has on a 64-bit system.
    f.totalVirtual = 4ull << 30;
    f.availVirtual = 3ull << 30;
  }
  // Percent of physical memory in use, rounded down: the default 8 GiB total with 4 GiB available
  // gives 50. The guards avoid division by zero and an unsigned wrap when a table has more
  // available than total; both cases give 0.
  status->dwMemoryLoad =
      f.totalPhys != 0 && f.availPhys <= f.totalPhys
          ? static_cast<DWORD>((f.totalPhys - f.availPhys) * 100 / f.totalPhys)
          : 0;
  status->ullTotalPhys = f.totalPhys;
  status->ullAvailPhys = f.availPhys;
  status->ullTotalPageFile = f.totalPageFile;
  status->ullAvailPageFile = f.availPageFile;
  status->ullTotalVirtual = f.totalVirtual;
  status->ullAvailVirtual = f.availVirtual;
  status->ullAvailExtendedVirtual = f.availExtendedVirtual;
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) noexcept {
  win32::MachineFacts f;
  if (!win32::TableFacts(f)) {
    std::string real;
    // An exception leaving this noexcept function would end the program, so a failed string
    // allocation becomes an error return.
    try {
      real = win32::OsRealPath(folder != nullptr ? folder : win32::OsProgramFolder().c_str());
    } catch (...) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (real.empty()) return FALSE;  // OsRealPath said why
    struct statvfs st {};
    if (statvfs(real.c_str(), &st) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // statvfs counts blocks in f_frsize units, which may differ from f_bsize; the latter is only
    // the fallback for zero.
    const ULONGLONG unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    // f_bavail leaves out blocks reserved for root, so this can be smaller than diskTotalFree.
    f.diskFreeToCaller = ULONGLONG{st.f_bavail} * unit;
    f.diskTotal = ULONGLONG{st.f_blocks} * unit;
    f.diskTotalFree = ULONGLONG{st.f_bfree} * unit;
  }
  if (freeToCaller != nullptr) freeToCaller->QuadPart = f.diskFreeToCaller;
  if (total != nullptr) total->QuadPart = f.diskTotal;
  if (totalFree != nullptr) totalFree->QuadPart = f.diskTotalFree;
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) noexcept {
  // Two sizes are accepted: the full record, or the part before wServicePackMajor, which is five
  // DWORDs and 128 characters, 148 bytes.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA) &&
                          info->dwOSVersionInfoSize != offsetof(OSVERSIONINFOEXA, wServicePackMajor))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // A caller with the short record owns no memory past szCSDVersion, so these fields are written
  // only for the full size.
  if (extended) {
    info->wServicePackMajor = 0;
    info->wServicePackMinor = 0;
    info->wSuiteMask = VER_SUITE_SINGLEUSERTS;
    info->wProductType = VER_NT_WORKSTATION;
    info->wReserved = 0;
  }
  return TRUE;
}

BOOL IsNetworkAlive(DWORD* flags) noexcept {
  if (flags == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  win32::MachineFacts f;
  DWORD alive = 0;
  // Bits other than LAN and WAN in the table are dropped, so they cannot make the result TRUE.
  if (win32::TableFacts(f)) alive = f.network & (NETWORK_ALIVE_LAN | NETWORK_ALIVE_WAN);
  else if (win32::AnyInterfaceUp()) alive = NETWORK_ALIVE_LAN;
  *flags = alive;
  // Clears an older error so that FALSE for an offline machine differs from FALSE for a null
  // pointer.
  SetLastError(0);
  return alive != 0 ? TRUE : FALSE;
}

int DigitizerMetric(int index) noexcept {
  win32::MachineFacts f;
  if (!win32::TableFacts(f)) {
    // A window: the touch devices SDL found.
    qel::Backend* b = qel::ActiveBackend();
    const bool touch = b != nullptr && b->touchPresent();
    f.digitizer = touch ? (NID_INTEGRATED_TOUCH | NID_MULTI_INPUT | NID_READY) : 0;
    f.maxTouches = touch ? 10 : 0;
  }
  // Other indexes give 0 without setting an error.
  if (index == SM_DIGITIZER) return f.digitizer;
  if (index == SM_MAXIMUMTOUCHES) return f.maxTouches;
  return 0;
}
