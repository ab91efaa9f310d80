// What the engine asks Windows about the machine: memory, disk space, the
// OS version, the network and the touch digitizer.  A headless run answers
// from a fixed table (tests replace it) so that a script sees the same
// machine on every run; a run with a window asks Linux.
#pragma once

#include "platform/win32/types.h"

struct MEMORYSTATUSEX {
  DWORD dwLength;  // sizeof(MEMORYSTATUSEX) = 64; anything else is refused
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);

struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;  // sizeof(OSVERSIONINFOEXA) = 156, or 148 for the plain record
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x100;

constexpr DWORD NETWORK_ALIVE_LAN = 0x1;
constexpr DWORD NETWORK_ALIVE_WAN = 0x2;

constexpr int SM_DIGITIZER = 94;
constexpr int SM_MAXIMUMTOUCHES = 95;
constexpr int NID_INTEGRATED_TOUCH = 0x01;
constexpr int NID_MULTI_INPUT = 0x40;
constexpr int NID_READY = 0x80;

// FALSE (ERROR_INVALID_PARAMETER) for a null record or a wrong dwLength.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) noexcept;
// Of the folder (a virtual path, CP932) or, null, the program folder; any
// output may be null.  FALSE with the error of the path when it does not
// resolve.
BOOL GetDiskFreeSpaceExA(LPCSTR folder, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) noexcept;
// A fixed modern version (10.0 build 19045, NT, workstation) on every
// system: the engine runs the same code paths everywhere.  FALSE for a
// wrong size.
BOOL GetVersionExA(OSVERSIONINFOEXA* info) noexcept;
// TRUE with NETWORK_ALIVE_LAN when an interface other than loopback is up;
// FALSE with the last error 0 when none is (the machine is offline).
BOOL IsNetworkAlive(DWORD* flags) noexcept;
// SM_DIGITIZER and SM_MAXIMUMTOUCHES (GetSystemMetrics answers them from here).
int DigitizerMetric(int index) noexcept;

namespace win32 {

// The headless machine, and what tests make of it.  Amounts in bytes.
struct MachineFacts {
  ULONGLONG totalPhys = 8ull << 30;
  ULONGLONG availPhys = 4ull << 30;
  ULONGLONG totalPageFile = 12ull << 30;
  ULONGLONG availPageFile = 6ull << 30;
  ULONGLONG totalVirtual = 4ull << 30;  // a 32-bit program's address space
  ULONGLONG availVirtual = 3ull << 30;
  ULONGLONG availExtendedVirtual = 0;
  ULONGLONG diskFreeToCaller = 100ull << 30;
  ULONGLONG diskTotal = 500ull << 30;
  ULONGLONG diskTotalFree = 100ull << 30;
  DWORD network = 0;   // 0 none, NETWORK_ALIVE_LAN or NETWORK_ALIVE_WAN
  int digitizer = 0;   // SM_DIGITIZER: 0 no touch
  int maxTouches = 0;
};

// Until a test sets facts, a headless run answers with the defaults above
// and a run with a real clock asks the system.
void MachineFactsSet(const MachineFacts& facts) noexcept;
void MachineFactsReset() noexcept;

}  // namespace win32
