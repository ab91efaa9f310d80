// Placeholder until the system-information module lands.
#include "platform/win32/system_info.h"

BOOL SHGetSpecialFolderPathA(HWND, LPSTR, int, BOOL) noexcept { return FALSE; }
UINT GetDriveTypeA(LPCSTR) noexcept { return DRIVE_FIXED; }
BOOL PathRenameExtensionA(LPSTR, LPCSTR) noexcept { return FALSE; }
DWORD GetEnvironmentVariableA(LPCSTR, LPSTR, DWORD) noexcept { return 0; }
DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) noexcept {
  if (buffer && size) buffer[0] = '\0';
  return 0;
}
HMODULE LoadLibraryExA(LPCSTR, HANDLE, DWORD) noexcept { return nullptr; }
HMODULE GetModuleHandleA(LPCSTR) noexcept { return nullptr; }
FARPROC GetProcAddress(HMODULE, LPCSTR) noexcept { return nullptr; }
HANDLE GetCurrentProcess() noexcept { return nullptr; }
int GetSystemMetrics(int) noexcept { return 0; }
namespace win32 {
void SystemInfoOverridesSet(const SystemInfoOverrides&) {}
void SystemInfoOverridesReset() noexcept {}
}  // namespace win32
