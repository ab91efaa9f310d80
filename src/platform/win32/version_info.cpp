// Placeholder until the version-block module lands.
#include "platform/win32/version_info.h"

DWORD GetFileVersionInfoSizeA(LPCSTR, LPDWORD) noexcept { return 0; }
BOOL GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID) noexcept { return FALSE; }
BOOL VerQueryValueA(LPCVOID, LPCSTR, LPVOID*, UINT*) noexcept { return FALSE; }
namespace win32 {
void VersionInfoLoad() noexcept {}
void VersionInfoSetText(const std::string&) noexcept {}
void VersionInfoSetMissing() noexcept {}
std::string VersionInfoExeName() { return "game.exe"; }
}  // namespace win32
