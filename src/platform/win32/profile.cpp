// Placeholder until the profile functions land.
#include "platform/win32/profile.h"

DWORD GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPSTR buffer, DWORD size, LPCSTR) noexcept {
  if (buffer && size) buffer[0] = '\0';
  return 0;
}
UINT GetPrivateProfileIntA(LPCSTR, LPCSTR, int defaultValue, LPCSTR) noexcept {
  return static_cast<UINT>(defaultValue);
}
BOOL WritePrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPCSTR) noexcept { return FALSE; }
