// CreateFileA ... CopyFileA over POSIX descriptors reached through the path
// resolver.  Replacing a file (CREATE_ALWAYS, CopyFileA, a move across file
// systems) always goes through a temporary file in the target's folder that
// is renamed over the target only once every byte is written and flushed.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/posix_write.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/last_error.h"
#include "platform/win32/late_close.h"
#include "platform/win32/resolver.h"

namespace win32::detail {

namespace {
// One shot: FinishReplace swaps it back to ERROR_SUCCESS as it reads it, so a single replace fails
// with it.
std::atomic<DWORD> g_failNextReplace{ERROR_SUCCESS};
}  // namespace

void FailNextReplace(DWORD error) noexcept { g_failNextReplace.store(error); }

// Counts 100 ns ticks from 1601, so 1970-01-01 00:00 gives 11644473600 * 10000000 =
// 116444736000000000. A time before 1601 has no such count and becomes zero.
FILETIME ToFileTime(const struct timespec& ts) noexcept {
  constexpr std::int64_t kEpochDelta = 11644473600;  // seconds from 1601 to 1970
  const std::int64_t sec = ts.tv_sec + kEpochDelta;
  if (sec < 0) return {0, 0};
  const std::uint64_t ticks = static_cast<std::uint64_t>(sec) * 10000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Asks with the effective user's rights whether the entry can be written. Any failure of that
// check, not just a refusal, shows as read-only.
DWORD AttributesOf(int dirFd, const std::string& leaf, const struct stat& st, bool mountWritable) noexcept {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!mountWritable || ::faccessat(dirFd, leaf.c_str(), W_OK, AT_EACCESS) != 0) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

}  // namespace win32::detail

namespace {

using win32::ErrorFromErrno;
using win32::SetLastErrorFromErrno;
using win32::detail::Fd;
using win32::detail::OpenFile;
using win32::detail::ResolvedPath;
using win32::detail::ResolvePath;
using win32::detail::ResolveRequest;

constexpr std::int64_t kEpochDelta = 11644473600;
constexpr std::uint64_t kTicksPerSecond = 10000000;

std::uint64_t Ticks(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// The reverse of ToFileTime. The remainder is below 10000000, so times 100 it stays a valid
// tv_nsec: 116444736000000005 ticks give second 0 and 500 ns.
struct timespec TimespecOf(std::uint64_t ticks) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDelta);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return ts;
}

// A FILETIME argument of 0 or all ones leaves that time as it is.
bool KeepsTime(const FILETIME* ft) {
  return !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
         (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu);
}

// How many of `want` bytes a replace write may still write (fault injection).
std::size_t TakeWriteBudget(std::size_t want) {
  // A negative budget means no limit. With 100 left, a request for 64 gets 64, the next gets 36
  // and later ones 0. When another thread changes the budget first, the failed exchange reloads
  // cur and the share is worked out again, so no byte is granted twice.
  auto& budget = win32::detail::FaultWriteBudget();
  long long cur = budget.load();
  for (;;) {
    if (cur < 0) return want;
    const long long give = std::min<long long>(cur, static_cast<long long>(want));
    if (budget.compare_exchange_weak(cur, cur - give)) return static_cast<std::size_t>(give);
  }
}

// Writes through a replace path: honours the fault-injection budget.  Returns
// the Win32 error or 0.
DWORD ReplaceWrite(int fd, const char* p, std::size_t n, std::size_t& done) {
  // When the budget cuts a write short, the allowed part is still written and counted in done
  // before disk full is returned, as on a disk that fills up midway. An error from the write
  // itself takes precedence.
  const std::size_t allowed = TakeWriteBudget(n);
  if (const int err = adv::WriteAllFd(fd, p, allowed, &done)) return ErrorFromErrno(err);
  return allowed < n ? ERROR_DISK_FULL : ERROR_SUCCESS;
}

// Renames without replacing an existing target: 0 or an errno (EEXIST).
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to, bool isFolder) {
  // The kernel checks for the target and renames in one step, so a file created at the same moment
  // is not overwritten.
  if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // Only errors that can mean the flag is unsupported go on to the fallback. EEXIST and EXDEV must
  // come back unchanged, since MoveFileA starts its copy on EXDEV. EINVAL also stands for moving a
  // folder into itself; the plain renameat below then reports it again.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) return err;
  // A file system without RENAME_NOREPLACE.  A hard link never replaces
  // either, so files stay safe; folders get a check (only they need it).
  if (isFolder) {
    // renameat would silently replace an empty folder, hence the look first. Without following
    // links, even a dangling link counts as a name that is taken.
    struct stat st;
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
  }
  // With flags 0 a symbolic link is linked as itself, not as what it points to. Both names exist
  // until the unlink below.
  if (::linkat(fromDir, from, toDir, to, 0) != 0) return errno;
  if (::unlinkat(fromDir, from, 0) != 0) {
    // Saved first, because the cleanup that takes the new name away again may overwrite errno.
    const int e = errno;
    ::unlinkat(toDir, to, 0);
    return e;
  }
  return 0;
}

// Copies an open file into a fresh temp file of dstDir with the source's
// mode and times, flushed.  Returns the Win32 error or 0; on success the temp
// exists as `tempName`.
DWORD CopyToTemp(int srcFd, const struct stat& srcSt, int dstDir, const std::string& leaf, std::string& tempName) {
  // The temp file is made in the destination folder, so that the caller's rename stays within one
  // file system.
  Fd tmp = win32::detail::CreateLayerTemp(dstDir, leaf, tempName, 0);
  if (!tmp.valid()) return ErrorFromErrno(errno);
  DWORD err = ERROR_SUCCESS;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(srcFd, buffer.data(), buffer.size());
    // A signal arrived before any byte was read; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = ErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;
    std::size_t done = 0;
    // Any nonzero code ends the loop and skips the steps below, down to the unlink.
    if ((err = ReplaceWrite(tmp.get(), buffer.data(), static_cast<std::size_t>(n), done))) break;
  }
  // 07777 takes the permission bits and leaves out the file type. This follows the writes because
  // writing can clear the set-user-ID and set-group-ID bits.
  if (!err && ::fchmod(tmp.get(), srcSt.st_mode & 07777) != 0) err = ErrorFromErrno(errno);
  const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
  // Set after the last write, since each write moves the modification time.
  if (!err && ::futimens(tmp.get(), times) != 0) err = ErrorFromErrno(errno);
  // Last of the steps, so that content, mode and times are all flushed before the caller renames
  // the file into place.
  if (!err && ::fsync(tmp.get()) != 0) err = ErrorFromErrno(errno);
  // The temp file is removed here on every error after its creation, so a caller that gets an
  // error code has nothing to clean up.
  if (err) ::unlinkat(dstDir, tempName.c_str(), 0);
  return err;
}

// The last step of a CREATE_ALWAYS handle: flush, rename over the target,
// flush the folder.  A failed write anywhere on the handle drops the temp
// file instead, so the old target stays byte-identical.  The old target is
// held open across the rename and the flush, so that freeing its blocks
// holds up neither: the late closer lets it go once the new file is safe.
bool FinishReplace(OpenFile& f) {
  // Cleared whatever the outcome: a replace is finished once, not retried.
  f.replacePending = false;
  DWORD err = f.writeFailed ? f.writeError : ERROR_SUCCESS;
  // Not reached after a failed write, so an injected error then stays set for a later replace.
  if (!err) err = win32::detail::g_failNextReplace.exchange(ERROR_SUCCESS);
  // Flushed before the rename; in the other order a crash could leave the target's name on content
  // that never reached the disk.
  if (!err && ::fsync(f.fd) != 0) err = ErrorFromErrno(errno);
  Fd old;
  if (!err) {
    // Keep the spelling of what is there now (another case of the name
    // may have appeared since the open).
    std::string target = f.target;
    // If the lookup finds nothing, target keeps the name chosen at the open and the rename creates
    // it.
    std::string existing;
    if (win32::detail::LookupExisting(f.dirFd, target, existing)) target = existing;
    // O_PATH: a reference to the inode, without opening what may by now be
    // something other than a file.
    old = Fd(::openat(f.dirFd, target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Both names are in the same folder, so the rename is atomic: whoever opens the target gets
    // the whole old file or the whole new one.
    if (::renameat(f.dirFd, f.tempName.c_str(), f.dirFd, target.c_str()) != 0) err = ErrorFromErrno(errno);
  }
  // Covers a failed write, flush or rename alike; the target has not been touched in any of them.
  if (err) {
    ::unlinkat(f.dirFd, f.tempName.c_str(), 0);
    SetLastError(err);
    return false;
  }
  // The rename itself lasts through a crash only once the folder is flushed, so this comes before
  // the old file is let go.
  win32::detail::SyncFolder(f.dirFd);
  win32::detail::LateClose(old.release());
  win32::detail::CaseCacheForget(f.dirFd);
  return true;
}

// Lets a caller set the error and return FALSE in one statement.
bool FailWith(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

// Checks the arguments, resolves the path, refuses what may not be opened, opens by disposition,
// checks the opened descriptor again and only then registers a handle. CREATE_ALWAYS never opens
// the target: the handle writes to a temp file beside it, and the target keeps its old content
// until CloseHandle renames the temp over it.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*share: not enforced*/, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD disposition, DWORD flags, HANDLE /*templateFile*/) noexcept {
  try {
    // Relies on the five dispositions being consecutive, from CREATE_NEW to TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const bool wantRead = access & GENERIC_READ;
    const bool wantWrite = access & GENERIC_WRITE;
    if (disposition == TRUNCATE_EXISTING && !wantWrite) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    ResolveRequest req;
    // OPEN_ALWAYS counts as modifying even with read access alone, because it may have to create
    // the file.
    req.modify = wantWrite || mayCreate;
    ResolvedPath r;
    if (!ResolvePath(path, req, r)) return INVALID_HANDLE_VALUE;
    if (r.synthetic) {
      // What is there, or would have to be created there, is refused; a plain open of a missing
      // name is simply not found.
      SetLastError(r.exists || mayCreate ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // Folders, devices and pipes are never opened as files.
    if (r.exists && !S_ISREG(r.st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // Tested after the type check, so an existing folder written with a trailing separator reports
    // access denied, and only other names report an invalid name.
    if (r.trailingSeparator) {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    if ((wantWrite || (mayCreate && !r.exists)) && !r.writable) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }

    // O_NOFOLLOW makes the open fail if the leaf is a symbolic link by now.
    int oflags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // O_NONBLOCK: a swapped-in FIFO must not hang the open
    // With neither access right the descriptor is still opened for reading, but canRead stays
    // false and ReadFile refuses it.
    oflags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;

    auto f = std::make_shared<OpenFile>();
    f->canRead = wantRead;
    f->canWrite = wantWrite;
    // A successful open can still carry ERROR_ALREADY_EXISTS: that is how CREATE_ALWAYS and
    // OPEN_ALWAYS tell the caller that the file was there before.
    DWORD okError = ERROR_SUCCESS;
    switch (disposition) {
      case CREATE_NEW:
        if (r.exists) {
          SetLastError(ERROR_FILE_EXISTS);
          return INVALID_HANDLE_VALUE;
        }
        // O_EXCL settles the race with another creator: a file that appeared after the path was
        // resolved gives EEXIST, reported like one found at the start.
        f->fd = ::openat(r.dir.get(), r.leaf.c_str(), oflags | O_CREAT | O_EXCL, 0666);
        if (f->fd < 0 && errno == EEXIST) {
          SetLastError(ERROR_FILE_EXISTS);
          return INVALID_HANDLE_VALUE;
        }
        win32::detail::CaseCacheForget(r.dir.get());
        break;
      case CREATE_ALWAYS: {
        Fd tmp = win32::detail::CreateLayerTemp(r.dir.get(), r.leaf, f->tempName, oflags & O_DSYNC);
        if (!tmp.valid()) {
          SetLastErrorFromErrno(errno);
          return INVALID_HANDLE_VALUE;
        }
        if (r.exists) ::fchmod(tmp.get(), r.st.st_mode & 07777);  // the new content keeps the file's mode
        f->fd = tmp.release();
        f->replacePending = true;
        // The folder descriptor moves into the file object, because FinishReplace still needs it
        // for the rename at close.
        f->dirFd = r.dir.release();
        f->target = r.leaf;
        okError = r.exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
        break;
      }
      case OPEN_EXISTING:
      case TRUNCATE_EXISTING:
        if (!r.exists) {
          SetLastError(ERROR_FILE_NOT_FOUND);
          return INVALID_HANDLE_VALUE;
        }
        // Truncates the file itself, so the old content is gone at the open; only CREATE_ALWAYS
        // keeps it until the close.
        f->fd = ::openat(r.dir.get(), r.leaf.c_str(), oflags | (disposition == TRUNCATE_EXISTING ? O_TRUNC : 0));
        break;
      case OPEN_ALWAYS:
        // Without O_EXCL, a file that someone else created since the resolve is opened rather than
        // refused.
        f->fd = ::openat(r.dir.get(), r.leaf.c_str(), oflags | (r.exists ? 0 : O_CREAT), 0666);
        okError = r.exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
        if (!r.exists) win32::detail::CaseCacheForget(r.dir.get());
        break;
    }
    if (f->fd < 0) {
      SetLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // The type is tested again on the descriptor, since the name may have come to mean something
    // else after ResolvePath looked.
    if (::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (f->replacePending) ::unlinkat(f->dirFd, f->tempName.c_str(), 0);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    ::fcntl(f->fd, F_SETFL, ::fcntl(f->fd, F_GETFL) & ~O_NONBLOCK);

    // The move below gives f away, so what the cleanup needs is copied first.
    const bool replace = f->replacePending;
    const int dirFd = f->dirFd;
    const std::string temp = f->tempName;
    HANDLE h = win32::detail::HandleAdd(std::move(f));
    if (h == INVALID_HANDLE_VALUE) {
      if (replace) ::unlinkat(dirFd, temp.c_str(), 0);
      return h;
    }
    // Set after every other call, as any of them may have changed the last error.
    SetLastError(okError);
    return h;
  } catch (...) {
    // An exception that left this noexcept function would end the program, so it becomes an error
    // code.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

// Reads until the request is met, so a short count with TRUE means the end of the file or of the
// window. The lock covers finding the position and reading, so two threads on one handle do not
// get the same bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* /*overlapped*/) noexcept {
  if (read) *read = 0;
  auto f = win32::detail::HandleFile(file);
  if (!f) return FALSE;
  if (!buffer && toRead) return FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(f->mu);
  if (!f->canRead) return FailWith(ERROR_ACCESS_DENIED);
  std::size_t want = toRead;
  if (f->windowed) {
    const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    const auto upos = static_cast<std::uint64_t>(pos);
    // With windowEnd 1000 and the position at 900, a request for 256 is cut to 100. At 1000 or
    // beyond it becomes 0, which the caller sees as the end of the file.
    want = upos >= f->windowEnd ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(want, f->windowEnd - upos));
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(f->fd, p + got, want - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;  // end of file: TRUE with fewer bytes, as callers expect
    } else if (errno != EINTR) {
      // Bytes read before the error are still reported.
      if (read) *read = static_cast<DWORD>(got);
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
  }
  if (read) *read = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* /*overlapped*/) noexcept {
  if (written) *written = 0;
  auto f = win32::detail::HandleFile(file);
  if (!f) return FALSE;
  if (!buffer && toWrite) return FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(f->mu);
  if (!f->canWrite) return FailWith(ERROR_ACCESS_DENIED);
  std::size_t done = 0;
  DWORD err;
  // These bytes go to the temp file. After a failure later writes are still attempted and may
  // succeed, but the file is dropped at the close all the same.
  if (f->replacePending) {
    err = ReplaceWrite(f->fd, static_cast<const char*>(buffer), toWrite, done);
    // Keeps the first error, the one FinishReplace reports.
    if (err && !f->writeFailed) {
      f->writeFailed = true;  // the close will drop the temp and keep the old file
      f->writeError = err;
    }
  } else {
    err = ErrorFromErrno(adv::WriteAllFd(f->fd, buffer, toWrite, &done));
  }
  // Set on failure too: 4096 bytes asked with a budget of 1000 report 1000 written and
  // ERROR_DISK_FULL.
  if (written) *written = static_cast<DWORD>(done);
  if (err) return FailWith(err);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD origin) noexcept {
  auto f = win32::detail::HandleFile(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high half the low half is taken as unsigned: high 0 and distance -1 move forward by
  // 4294967295. Without one, -1 is sign-extended and moves back one byte.
  const std::int64_t move =
      distanceHigh ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                               static_cast<std::uint32_t>(distance))
                   : std::int64_t{distance};
  std::lock_guard lock(f->mu);
  std::int64_t base = 0;
  if (origin == FILE_CURRENT) {
    const off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
    if (cur < 0) {
      SetLastErrorFromErrno(errno);
      return INVALID_SET_FILE_POINTER;
    }
    base = cur;
  } else if (origin == FILE_END) {
    struct stat st;
    if (::fstat(f->fd, &st) != 0) {
      SetLastErrorFromErrno(errno);
      return INVALID_SET_FILE_POINTER;
    }
    base = st.st_size;
  } else if (origin != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target;
  // Adding a large distance to a large base could overflow a signed value, which is undefined; the
  // builtin reports it instead.
  if (__builtin_add_overflow(base, move, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The target is checked before any seek to it, so a refused move leaves the position where it
  // was.
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // 0xFFFFFFFF is refused as well, because alone it would read as INVALID_SET_FILE_POINTER.
  if (!distanceHigh && target > 0xFFFFFFFE) {  // the position would not fit the one DWORD returned
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  const auto low = static_cast<DWORD>(target);
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);  // tells a real position from a failure
  return low;
}

// On a CREATE_ALWAYS handle the descriptor is the temp file, so this is the size written so far,
// not that of the file to be replaced.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) noexcept {
  auto f = win32::detail::HandleFile(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size);
  // A file of 0x1FFFFFFFF bytes has a low half equal to the failure value; the cleared error lets
  // the caller tell the two apart.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) noexcept {
  auto f = win32::detail::HandleFile(file);
  if (!f) return FALSE;
  struct statx sx;
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so a renamed file still
  // answers.
  if (::statx(f->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  const auto ts = [](const struct statx_timestamp& t) {
    struct timespec s;
    s.tv_sec = static_cast<time_t>(t.tv_sec);
    s.tv_nsec = static_cast<long>(t.tv_nsec);
    return win32::detail::ToFileTime(s);
  };
  // Not every file system records a birth time; the mask says whether this one did, and the
  // modification time stands in otherwise.
  if (creation) *creation = ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
  if (access) *access = ts(sx.stx_atime);
  if (write) *write = ts(sx.stx_mtime);
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation: Linux cannot set it*/, const FILETIME* access,
                 const FILETIME* write) noexcept {
  auto f = win32::detail::HandleFile(file);
  if (!f) return FALSE;
  // Both times start as "leave alone" and are replaced only by a real argument.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (!KeepsTime(access)) times[0] = TimespecOf(Ticks(*access));
  if (!KeepsTime(write)) times[1] = TimespecOf(Ticks(*write));
  // TimespecOf yields less than a billion nanoseconds and UTIME_OMIT is larger, so a real time is
  // never mistaken for it. With nothing to set, the call succeeds without touching the file.
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return TRUE;
  if (::futimens(f->fd, times) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) noexcept {
  if (!utc || !local) return FailWith(ERROR_INVALID_PARAMETER);
  const std::uint64_t t = Ticks(*utc);
  // The offset in force at that instant (its own daylight-saving state).
  const time_t sec = static_cast<time_t>(static_cast<std::int64_t>(t / kTicksPerSecond) - kEpochDelta);
  struct tm tm;
  if (!::localtime_r(&sec, &tm)) return FailWith(ERROR_INVALID_PARAMETER);
  // At two hours east of UTC tm_gmtoff is 7200, which adds 72000000000 ticks.
  const std::int64_t shifted = static_cast<std::int64_t>(t) + static_cast<std::int64_t>(tm.tm_gmtoff) * 10000000;
  // Tick 0 with an offset of -18000 seconds would fall before 1601, which a FILETIME cannot hold.
  if (shifted < 0) return FailWith(ERROR_INVALID_PARAMETER);
  *local = FromTicks(static_cast<std::uint64_t>(shifted));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out) noexcept {
  if (!time || !out) return FailWith(ERROR_INVALID_PARAMETER);
  const std::uint64_t t = Ticks(*time);
  // Refused before the conversions to signed values below.
  if (t >> 63) return FailWith(ERROR_INVALID_PARAMETER);
  constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86400;
  const std::int64_t days = static_cast<std::int64_t>(t / kTicksPerDay);
  const std::uint64_t rest = t % kTicksPerDay;
  // Civil date from a day count (days since 1970-01-01; 1601-01-01 is day -134774).
  const std::int64_t z = days - 134774 + 719468;
  // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
  // days. For 1970-01-01 days is 134774 and z 719468, so era is 4 and doe 135080.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365 = 369. Without the
  // corrections the last days of some years would land in the next.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, five months in a row have 153 days (31, 30, 31, 30, 31). Here doy is 306, so mp
  // is 1532 / 153 = 10, which becomes January, and day is 306 - 306 + 1 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began the March before, so they add one: 369 + 1600 + 1
  // = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // The largest count that passes the top-bit check falls in 30828, so the year needs a limit of
  // its own.
  if (year > 30827) return FailWith(ERROR_INVALID_PARAMETER);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday; 0 = Sunday
  out->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  out->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60) % 60);
  out->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  out->wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
  return TRUE;
}

// For a CREATE_ALWAYS handle this is where the replacement happens, so FALSE may mean that the
// target still has its old content. Callers must check the result even when every write succeeded.
BOOL CloseHandle(HANDLE object) noexcept {
  // Find handles belong to FindClose, as on Windows.
  auto f = win32::detail::HandleTakeFile(object);
  if (!f) return win32::detail::HandleTakeSemaphore(object) ? TRUE : FALSE;  // a semaphore: its lock goes with it
  // Waits for a read or write still running on the handle before the file is finished.
  std::lock_guard lock(f->mu);
  if (f->replacePending && !FinishReplace(*f)) return FALSE;
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) noexcept {
  ResolveRequest req;
  req.modify = true;
  req.followLeaf = false;  // a link is deleted, never what it points to
  ResolvedPath r;
  if (!ResolvePath(path, req, r)) return FALSE;
  if (r.synthetic) return FailWith(r.exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  // Tested before writability, so a missing file in a read-only place reports not found rather
  // than access denied.
  if (!r.exists) return FailWith(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(r.st.st_mode) && !S_ISLNK(r.st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (!r.writable) return FailWith(ERROR_ACCESS_DENIED);
  // Without AT_REMOVEDIR this cannot remove a folder, even one that took the name after the check
  // above.
  if (::unlinkat(r.dir.get(), r.leaf.c_str(), 0) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  win32::detail::CaseCacheForget(r.dir.get());
  return TRUE;
}

// Renames where it can and copies a regular file when the target is on another file system. An
// existing target is refused, except when the move only changes the case of the file's own name.
BOOL MoveFileA(LPCSTR from, LPCSTR to) noexcept {
  try {
    ResolveRequest req;
    req.modify = true;
    req.followLeaf = false;  // a link moves as itself
    ResolvedPath src, dst;
    if (!ResolvePath(from, req, src)) return FALSE;
    // A leaf of "." is the folder itself and has no entry of its own to rename.
    if (src.synthetic || (src.exists && src.leaf == ".")) return FailWith(src.exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    if (!src.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (!ResolvePath(to, req, dst)) return FALSE;
    if (dst.synthetic || !src.writable || !dst.writable) return FailWith(ERROR_ACCESS_DENIED);
    const bool folder = S_ISDIR(src.st.st_mode);

    std::string target = dst.leaf;
    if (dst.exists) {
      // Only the same file under another case may be "moved" onto itself
      // (a rename of the case, as on Windows); anything else exists already.
      struct stat a, b;
      // Device and inode show whether two descriptors mean the same folder. Moving save.dat to
      // SAVE.DAT passes when both resolve to the leaf save.dat and the given spelling differs;
      // moving save.dat to save.dat is refused as existing.
      const bool same = ::fstat(src.dir.get(), &a) == 0 && ::fstat(dst.dir.get(), &b) == 0 && a.st_dev == b.st_dev &&
                        a.st_ino == b.st_ino && src.leaf == dst.leaf && dst.givenLeaf != dst.leaf;
      if (!same) return FailWith(ERROR_ALREADY_EXISTS);
      if (::renameat(src.dir.get(), src.leaf.c_str(), dst.dir.get(), dst.givenLeaf.c_str()) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
      }
      win32::detail::CaseCacheForget(src.dir.get());
      return TRUE;
    }
    // The copy below handles regular files only, so a folder is turned away before anything is
    // tried.
    if (folder && src.mount != dst.mount) return FailWith(win32::ERROR_NOT_SAME_DEVICE);

    int err = RenameNoReplace(src.dir.get(), src.leaf.c_str(), dst.dir.get(), target.c_str(), folder);
    if (err == EXDEV && S_ISREG(src.st.st_mode)) {
      // Another file system: copy (times and mode kept), then delete the source.
      Fd in(::openat(src.dir.get(), src.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!in.valid()) {
        SetLastErrorFromErrno(errno);
        return FALSE;
      }
      std::string temp;
      if (const DWORD e = CopyToTemp(in.get(), src.st, dst.dir.get(), target, temp)) return FailWith(e);
      // Again without replacing, since a file may have taken the target's name during the copy.
      err = RenameNoReplace(dst.dir.get(), temp.c_str(), dst.dir.get(), target.c_str(), false);
      if (err) {
        ::unlinkat(dst.dir.get(), temp.c_str(), 0);
      } else if (::unlinkat(src.dir.get(), src.leaf.c_str(), 0) != 0) {
        // The source could not be deleted, so the new copy goes away again and the file does not
        // end up in both places. errno is saved before that unlink can change it.
        err = errno;
        ::unlinkat(dst.dir.get(), target.c_str(), 0);  // the move failed as a whole
      }
    }
    // An existing target is ERROR_ALREADY_EXISTS here but ERROR_FILE_EXISTS in CopyFileA, hence
    // the separate mapping in each.
    if (err) return FailWith(err == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(err));
    win32::detail::SyncFolder(dst.dir.get());
    win32::detail::CaseCacheForget(src.dir.get());
    win32::detail::CaseCacheForget(dst.dir.get());
    return TRUE;
  } catch (...) {
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
}

// Copies into a temp file and renames it over the target, so a failed copy leaves an existing
// target as it was. The copy takes the source's mode even over an existing file, whereas
// CREATE_ALWAYS keeps the mode of the file it replaces.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) noexcept {
  try {
    ResolveRequest srcReq;
    srcReq.writeRootOnly = true;  // a script copies only between the save and temp folders
    ResolvedPath src, dst;
    if (!ResolvePath(from, srcReq, src)) return FALSE;
    if (!src.exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (src.synthetic || !S_ISREG(src.st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    ResolveRequest dstReq;
    dstReq.modify = true;
    if (!ResolvePath(to, dstReq, dst)) return FALSE;
    if (dst.synthetic || !dst.writable) return FailWith(ERROR_ACCESS_DENIED);
    if (dst.exists && failIfExists) return FailWith(ERROR_FILE_EXISTS);
    if (dst.exists && !S_ISREG(dst.st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);

    Fd in(::openat(src.dir.get(), src.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // Mode and times are taken from the opened file rather than from the resolve, so they belong
    // to the content that is copied.
    if (!in.valid() || ::fstat(in.get(), &st) != 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (!S_ISREG(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    std::string temp;
    if (const DWORD e = CopyToTemp(in.get(), st, dst.dir.get(), dst.leaf, temp)) return FailWith(e);
    int err = 0;
    // The check above may be out of date by now; this rename still refuses a target that appeared
    // during the copy.
    if (failIfExists) {
      err = RenameNoReplace(dst.dir.get(), temp.c_str(), dst.dir.get(), dst.leaf.c_str(), false);
    } else if (::renameat(dst.dir.get(), temp.c_str(), dst.dir.get(), dst.leaf.c_str()) != 0) {
      err = errno;
    }
    if (err) {
      ::unlinkat(dst.dir.get(), temp.c_str(), 0);
      return FailWith(err == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(err));
    }
    win32::detail::SyncFolder(dst.dir.get());
    win32::detail::CaseCacheForget(dst.dir.get());
    return TRUE;
  } catch (...) {
    return FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* /*security*/) noexcept {
  ResolveRequest req;
  req.modify = true;
  ResolvedPath r;
  if (!ResolvePath(path, req, r)) return FALSE;
  // Comes before the writability test, so a folder that is there reports this even in a read-only
  // place.
  if (r.exists) return FailWith(ERROR_ALREADY_EXISTS);  // the caller counts a folder that is there as done
  if (r.synthetic || !r.writable) return FailWith(ERROR_ACCESS_DENIED);
  // Makes one level only; the process umask can take bits away from 0755.
  if (::mkdirat(r.dir.get(), r.leaf.c_str(), 0755) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  win32::detail::CaseCacheForget(r.dir.get());
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) noexcept {
  ResolvedPath r;
  if (!ResolvePath(path, {}, r)) return INVALID_FILE_ATTRIBUTES;
  if (!r.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Answered with fixed attributes, before the folder descriptor and leaf are used.
  if (r.synthetic) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
  return win32::detail::AttributesOf(r.dir.get(), r.leaf, r.st, r.writable);
}

// True for whatever the resolver finds, folders included, not just regular files.
BOOL PathFileExistsA(LPCSTR path) noexcept {
  ResolvedPath r;
  if (!ResolvePath(path, {}, r)) return FALSE;
  if (!r.exists) return FailWith(ERROR_FILE_NOT_FOUND);
  return TRUE;
}
