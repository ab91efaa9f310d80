// Process, module, environment, special folders and drive types: what the
// engine asks Windows about itself and where it runs, answered from the OS
// layer's mounts (paths.h) and a few tables tests may replace.
#pragma once

#include <map>
#include <string>

#include "platform/win32/types.h"

// Special folders (SHGetSpecialFolderPathA).
constexpr int CSIDL_PERSONAL = 0x0005;        // Documents: C:\Users\<user>\Documents
constexpr int CSIDL_APPDATA = 0x001A;         // C:\Users\<user>\AppData\Roaming
constexpr int CSIDL_WINDOWS = 0x0024;         // C:\Windows
constexpr int CSIDL_PROGRAM_FILES = 0x0026;   // C:\Program Files
constexpr int CSIDL_COMMON_APPDATA = 0x0023;  // C:\ProgramData

// Drive types (GetDriveTypeA).
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;

constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;

using FARPROC = void (*)();

// The folder (at least MAX_PATH bytes, no trailing "\") of a CSIDL; FALSE
// (and "") when that folder is not available here (it is not mounted, or the
// override table says so).
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) noexcept;
// Of a root such as "C:\": the type of the drive its letter is mounted as
// (the game's drive says whether it runs from a disc or a share): C: and Z:
// fixed, D: CD-ROM, N: remote, other letters and anything but a drive root
// DRIVE_NO_ROOT_DIR; OsConfig::driveTypes overrides per letter.  Null: the
// program folder's drive.
UINT GetDriveTypeA(LPCSTR root) noexcept;
// Replaces the extension of `path` (a MAX_PATH buffer) by `ext`, or appends
// it when there is none.  FALSE when the result would not fit.
BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext) noexcept;
// A virtual environment (never the POSIX one) of a 32-bit program:
// ProgramFiles, SystemRoot and windir, plus ProgramFiles(x86) and
// ProgramW6432 under the wow64 override; the override table adds to it or
// replaces (an empty value unsets).  Names without case.  The length copied,
// 0 with ERROR_ENVVAR_NOT_FOUND when unset, or the size needed (NUL
// included) when the buffer is too small.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) noexcept;

// The running program (null or the handle GetModuleHandleA(null) gives):
// "<program folder>\<exe name>" (CP932; a character the code page lacks
// reads "?").  The length copied, not counting the NUL; a path that does not
// fit is cut to size - 1 bytes and `size` is returned with
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) noexcept;
// The platform library is linked in: a pseudo module for exactly
// "<program folder>\dll\QEL.dll", null (ERROR_MOD_NOT_FOUND) for anything else.
HMODULE LoadLibraryExA(LPCSTR path, HANDLE file, DWORD flags) noexcept;
// "Kernel32.dll" (any case, ".dll" optional) is known, null gives the
// program; others are null (ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleA(LPCSTR name) noexcept;
// Known names: "GetProductInfo" in the kernel library; "IsWow64Process" only
// when a test enables it.  Null for anything else.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept;
HANDLE GetCurrentProcess() noexcept;
using IsWow64ProcessFn = BOOL (*)(HANDLE process, BOOL* wow64);
// (OS major, minor, service-pack major, minor, &type) -> TRUE with the
// edition's product type.
using GetProductInfoFn = BOOL (*)(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, DWORD* productType);
constexpr DWORD PRODUCT_PROFESSIONAL = 0x30;
// Display metrics from the monitor list (monitors.h): 0/1 the primary
// monitor, 16/17 its work area, 76..79 the union of the monitors, 80 their
// count; 43 three mouse buttons, 75 a wheel; frame and caption sizes at
// 96 DPI (4, 5..8, 15, 32..35, 92); 0 for every other index, as Windows
// answers an unknown one.
int GetSystemMetrics(int index) noexcept;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

namespace win32 {

// Test and runner hooks.
struct SystemInfoOverrides {
  std::map<std::string, std::string> environment;  // GetEnvironmentVariableA (CP932 names and values; "" = unset)
  std::map<int, std::string> specialFolders;       // a CSIDL -> a virtual path; "" = not available
  bool failLibraryLoad = false;                    // LoadLibraryExA gives null
  bool wow64 = false;                              // IsWow64Process exists and reports a 64-bit system
  bool noProductInfo = false;                      // GetProcAddress("GetProductInfo") gives null
};
void SystemInfoOverridesSet(const SystemInfoOverrides& o);
void SystemInfoOverridesReset() noexcept;

}  // namespace win32
