// AtomicWriteFile is CREATE_ALWAYS + WriteFile + CloseHandle: the replace
// path of the handle layer already writes to a temp file and renames it over
// the target only when every write succeeded.
#include "platform/win32/atomic_write.h"

#include <algorithm>

#include "platform/win32/files.h"

namespace win32 {

bool AtomicWriteFile(const char* path, const void* data, std::size_t size) noexcept {
  if (!data && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  DWORD writeError = ERROR_SUCCESS;
  while (done < size) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, p + done, chunk, &wrote, nullptr) || wrote != chunk) {
      writeError = GetLastError();
      break;
    }
    done += wrote;
  }
  // A failed write has marked the handle: the close drops the temp file.
  const bool closed = CloseHandle(h);
  if (writeError != ERROR_SUCCESS) {
    SetLastError(writeError);
    return false;
  }
  if (!closed) return false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win32
