// Named semaphores as the engine uses them: one per product, to keep a second
// copy of a game from starting.  Behind the name is a lock file held with
// flock, so the kernel releases it when the process ends, crash or not.
#pragma once

#include <string>

#include "platform/win32/types.h"

// (security, initial, maximum, name) -> a handle, last error 0 for a new
// object.  When another holder of the same name exists (another process, or
// another handle of this one): a handle too, with GetLastError() ==
// ERROR_ALREADY_EXISTS.  Null on failure (ERROR_INVALID_PARAMETER for
// counts out of order; ERROR_ACCESS_DENIED, with a channel-0 line, when no
// safe lock folder or file can be had).  A null or empty name gives a
// private object.  Names are CP932 and case-sensitive.  CloseHandle releases
// it; the lock file "adv-<hex SHA-256 of the name>.lock" stays.
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* security, LONG initial, LONG maximum, LPCSTR name) noexcept;

namespace win32 {

// Where the lock files live: this folder (a real path, which must be ours),
// else $XDG_RUNTIME_DIR when it is ours and private, else
// "/tmp/adv-locks-<uid>" (made 0700; a link or someone else's folder is
// refused).  An empty folder restores the default.  Tests give each run its
// own folder; OsInit applies OsConfig::lockFolder.
void InstanceLockFolderSet(const std::string& realFolder);

}  // namespace win32
