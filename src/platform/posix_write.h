// Writing a whole buffer to a descriptor: write() may take less than asked
// or be interrupted, so every writer loops here.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace adv {

// 0 when all n bytes were written, else the errno of the write that failed
// (ENOSPC when write() took nothing, which for a regular file means no room).
// `done`, when given, receives the bytes written.
inline int WriteAllFd(int fd, const void* data, std::size_t n, std::size_t* done = nullptr) noexcept {
  const char* p = static_cast<const char*>(data);
  std::size_t written = 0;
  int error = 0;
  while (written < n) {
    const ssize_t w = ::write(fd, p + written, n - written);
    if (w > 0) {
      written += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      error = w < 0 ? errno : ENOSPC;
      break;
    }
  }
  if (done) *done = written;
  return error;
}

}  // namespace adv
