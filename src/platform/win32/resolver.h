// Internal: the path resolver shared by the file, find and folder functions.
//
// A Windows path (CP932) is parsed into a virtual path, matched against the
// mount table, checked against the calling thread's trust, and walked on disk
// component by component from the mount's folder descriptor.  Callers get a
// verified folder descriptor and a leaf name, never a POSIX path to reopen.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace win32::detail {

// An owned descriptor.
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

struct ResolveRequest {
  // Creates, writes, deletes or renames: a script path must lie in a root it
  // may write (the save or temp folder).
  bool modify = false;
  // A script path must lie in a writable root although nothing changes there
  // (the source of a copy).
  bool writeRootOnly = false;
  // A symlink as the last component is followed (else the link is the target).
  bool followLeaf = true;
  // The last component is a FindFirstFileA pattern: wildcards are allowed and
  // the name is not looked up.
  bool patternLeaf = false;
};

// One entry a synthetic folder lists.
struct SyntheticChild {
  std::string name;  // UTF-8
  bool isMount = false;
  bool writable = false;  // a mount folder the user may write
  struct stat st {};      // of the mount's folder when isMount
};

struct ResolvedPath {
  Fd dir;                 // verified folder holding the leaf (O_PATH)
  std::string leaf;       // real spelling when it exists, else as given; "." = the folder itself
  std::string givenLeaf;  // the caller's spelling (after stripping)
  std::string name;       // the name FindFirstFileA reports for the leaf itself
  bool exists = false;
  struct stat st {};      // of the leaf when it exists
  bool writable = false;  // the mount may be changed at all
  int mount = -1;         // which mount (folders move only within one)
  bool synthetic = false; // a read-only folder that only lists mounts (no dir)
  std::vector<SyntheticChild> children;  // of a synthetic folder
  bool driveRoot = false;         // the folder (of a pattern: the searched folder) is "X:\"
  bool trailingSeparator = false; // the path ended in "\" or "/"
  std::string realPath;   // for logs and OsRealPath
};

// False with the Win32 error set (and a channel-0 line for refusals).
bool ResolvePath(const char* path, const ResolveRequest& request, ResolvedPath& out) noexcept;

// Drops what the case cache knows about a folder; every create, delete and
// rename the layer makes calls it for the folders it touched.
void CaseCacheForget(int dirFd) noexcept;

// The existing entry of dirFd whose name equals `name` without ASCII case
// (the exact name first); false when there is none.
bool LookupExisting(int dirFd, const std::string& name, std::string& real) noexcept;

// ".<leaf>.tmp-XXXXXX": the layer's own temporary files, never listed.
bool IsLayerTempName(std::string_view name) noexcept;

// Creates a fresh ".<leaf>.tmp-XXXXXX" in dirFd, opened read-write.
Fd CreateLayerTemp(int dirFd, const std::string& leaf, std::string& tempName, int extraFlags) noexcept;

// fsyncs a folder given by an O_PATH descriptor.
bool SyncFolder(int dirFd) noexcept;

// Remaining bytes that writes through replace handles may write before they
// fail with ERROR_DISK_FULL; negative = no fault injection.
std::atomic<long long>& FaultWriteBudget() noexcept;

// Logs one line on channel 0 about a path (CP932, printed as given).
void LogPathError(const char* what, const char* path) noexcept;

// FILE_ATTRIBUTE_* of an entry: folder or archive, read-only when the user
// cannot write it (or its mount is read-only).
DWORD AttributesOf(int dirFd, const std::string& leaf, const struct stat& st, bool mountWritable) noexcept;

// 100 ns ticks since 1601-01-01 UTC.
FILETIME ToFileTime(const struct timespec& ts) noexcept;

// ASCII-only case folding of names (A-Z to a-z; everything else as is).
std::string FoldCase(std::string_view name);

}  // namespace win32::detail
