// Named semaphores as lock files: "adv-<SHA-256 of the name>.lock" in a
// per-user folder, held with flock.  The name is hashed so that whatever it
// holds ("/", "..", any length) it never becomes part of a path, and names
// stay case-sensitive as Windows object names are.  Lock files are never
// deleted: removing one while another process opens it would let two holders
// lock two different files.
#include "platform/win32/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/last_error.h"
#include "platform/win32/log_sink.h"
#include "platform/win32/resolver.h"
#include "platform/win32/sha256.h"

namespace {

using win32::detail::Fd;

struct State {
  std::mutex mu;
  std::string folder;  // set by the runner or a test; empty = the default
};

State& state() {
  static State s;
  return s;
}

void Log(const char* what, const std::string& where) noexcept {
  win32::LogPrintf(0, "win32: single-instance lock: %s: %s", what, where.c_str());
}

// A folder owned by us that others cannot write into.
bool PrivateFolder(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The folder the lock files live in, opened; invalid (logged) when none can
// be had safely.
Fd OpenLockFolder() {
  std::string chosen;
  {
    State& s = state();
    std::lock_guard lock(s.mu);
    chosen = s.folder;
  }
  if (!chosen.empty()) {
    Fd fd(::open(chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
      Log("the lock folder is missing or not ours", chosen);
      return Fd();
    }
    return fd;
  }
  // The session's runtime folder is per user, like the session namespace of
  // Windows object names.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    Fd fd(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() && PrivateFolder(fd.get())) return fd;
  }
  // Else a folder of our own in /tmp (not $TMPDIR: every copy of the game
  // must meet in the same folder).  One made by someone else, or a link, is
  // refused.
  const std::string dir = "/tmp/adv-locks-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    Log("cannot make the lock folder", dir);
    return Fd();
  }
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    Log("the lock folder is a link or belongs to someone else", dir);
    return Fd();
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    Log("cannot make the lock folder private", dir);
    return Fd();
  }
  return fd;
}

HANDLE AddObject(std::shared_ptr<win32::detail::SemaphoreObject> object) {
  const HANDLE h = win32::detail::HandleAdd(std::move(object));
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

}  // namespace

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initial, LONG maximum, LPCSTR name) noexcept {
  try {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<win32::detail::SemaphoreObject>();
    if (!name || !*name) {  // unnamed: a private object nobody else can meet
      const HANDLE h = AddObject(std::move(object));
      if (h) SetLastError(ERROR_SUCCESS);
      return h;
    }
    const Fd folder = OpenLockFolder();
    if (!folder.valid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    const std::string leaf = "adv-" + win32::Sha256Hex(name) + ".lock";
    Fd fd(::openat(folder.get(), leaf.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
      const int err = errno;
      Log("cannot open the lock file", leaf);
      win32::SetLastErrorFromErrno(err);
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      Log("the lock file is not a plain file of ours", leaf);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    bool exists = false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK) {
        Log("flock failed", leaf);
        win32::SetLastErrorFromErrno(err);
        return nullptr;
      }
      exists = true;  // another holder, in this process or another
    }
    object->fd = fd.release();
    object->owner = !exists;
    const HANDLE h = AddObject(std::move(object));
    if (h) SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

namespace win32 {

void InstanceLockFolderSet(const std::string& realFolder) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.folder = realFolder;
}

}  // namespace win32
