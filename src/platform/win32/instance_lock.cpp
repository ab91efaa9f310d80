// Placeholder until the single-instance lock lands.
#include "platform/win32/instance_lock.h"

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG, LONG, LPCSTR) noexcept { return nullptr; }
namespace win32 {
void InstanceLockFolderSet(const std::string&) {}
}  // namespace win32
