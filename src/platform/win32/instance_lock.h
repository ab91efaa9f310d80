// Named semaphores as the engine uses them: one per product, to keep a second
// copy of a game from starting.  Behind the name is a lock file held with
// flock, so the kernel releases it when the process ends, crash or not.
#pragma once

#include <string>

#include "platform/win32/types.h"

// (security, initial, maximum, name) -> a handle.  When another holder of the
// same name exists: a handle too, with GetLastError() == ERROR_ALREADY_EXISTS.
// Null on failure.  CloseHandle releases it.
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* security, LONG initial, LONG maximum, LPCSTR name) noexcept;

namespace win32 {

// Where the lock files live: $XDG_RUNTIME_DIR, else a per-user folder in the
// system's temporary folder.  Tests give each run its own folder (OsConfig
// lockFolder does the same for a run).
void InstanceLockFolderSet(const std::string& realFolder);

}  // namespace win32
