// The path model: mount table, parser, trust and roots, case-insensitive
// lookup with its per-folder cache, and the resolution walk.
#include "platform/win32/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/last_error.h"
#include "platform/win32/log_sink.h"
#include "platform/win32/resolver.h"
#include "platform/win32/version_info.h"

namespace win32 {

namespace detail {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far and takes over the one of o, so that a descriptor has a single
// owner.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void Fd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace detail

namespace {

using detail::Fd;

// ---------------------------------------------------------------- state

struct Mount {
  char drive = 'C';
  std::vector<std::string> prefix;  // virtual components after "X:\" (UTF-8)
  Fd fd;                            // the real folder
  std::string real;                 // its canonical path, for links and logs
  bool writable = true;             // false: read-only whatever the disk says
};

// Built by OsInit and then shared as const. Root::mount and ResolvedPath::mount are positions in
// mounts, so they mean something only together with the set they were made from.
struct MountSet {
  std::vector<Mount> mounts;
  // Synthetic folders that are not parents of a mount (C:\Windows ...).
  std::vector<std::pair<char, std::vector<std::string>>> extraFolders;
};

// A folder script paths may reach: its mount and the components under the
// mount (folded).
struct Root {
  std::size_t mount = 0;
  std::vector<std::string> comps;
  // A root without write serves reading only; InRoot skips it when a change is asked for.
  bool write = false;
  // Marks the one root OsSetScriptRoots replaces; the game and temp roots stay.
  bool save = false;
};

struct VirtualPath {
  char drive = 'C';
  std::vector<std::string> comps;  // UTF-8
};

// mounts and roots point to const data and are replaced as a whole, never edited. A reader copies
// the pointers under mu and works on without the lock; the old set lives until its last reader
// lets go.
struct State {
  std::mutex mu;
  OsConfig config;
  std::shared_ptr<const MountSet> mounts;
  std::shared_ptr<const std::vector<Root>> roots;
  VirtualPath cwd;
  std::string programFolder;  // CP932
  std::string tempFolder;     // CP932
};

State& state() {
  static State s;
  return s;
}

// Trust belongs to the thread. A new thread starts as Trusted even when the thread that made it is
// inside a Script scope.
thread_local PathTrust t_trust = PathTrust::Trusted;

// ---------------------------------------------------------------- names

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters are 0x80 or above and compare as
// they are, and folding never changes the length, so unequal sizes settle it.
bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

bool HasAsciiLetter(std::string_view s) {
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length in UTF-16 units, which is what MAX_PATH counts.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    // Continuation bytes (10xxxxxx) add nothing, lead bytes and ASCII add 1. A three-byte kana
    // counts 1, a four-byte character counts 2 through the next line.
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // a surrogate pair
  }
  return n;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension and in any case.
bool IsDeviceName(std::string_view name) {
  // The part before the first dot decides: "nul.txt" and "NUL .txt" both reduce to NUL. COM0 and
  // COM10 are ordinary names.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string up;
  for (char c : base) up.push_back(static_cast<char>((c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c));
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0) && up[3] >= '1' &&
         up[3] <= '9';
}

// An empty prefix matches any path. That is how the drive Z mount covers its whole drive, and how
// a root with no components covers its whole mount.
bool PrefixFolded(const std::vector<std::string>& prefix, const std::vector<std::string>& comps) {
  if (prefix.size() > comps.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!FoldEqual(prefix[i], comps[i])) return false;
  return true;
}

std::string JoinReal(const std::string& base, const std::vector<std::string>& comps) {
  std::string out = base;
  for (const auto& c : comps) {
    // The test on the last character keeps a mount at "/" from giving "//etc".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += c;
  }
  return out;
}

std::string ToCp932ForLog(const std::string& utf8) { return Utf8ToCp932Lossy(utf8); }

// ---------------------------------------------------------------- parser

struct Parsed {
  VirtualPath path;
  bool trailingSeparator = false;
};

// Windows path (CP932) -> normalised virtual path.  Returns 0 or the Win32
// error; *logWhat is set when the failure deserves a channel-0 line.
DWORD Parse(std::string_view cp932, PathTrust trust, bool patternLeaf, const VirtualPath& cwd, Parsed& out,
            const char** logWhat) {
  if (cp932.empty()) return ERROR_PATH_NOT_FOUND;
  // Convert before splitting: CP932 trail bytes include 0x5C and 0x7C.
  std::string s;
  if (!Cp932ToUtf8(cp932, s)) {
    *logWhat = "file name is not valid CP932";
    return ERROR_INVALID_NAME;
  }
  // This limits the text as given. The sum at the end limits the absolute path again, since a
  // short relative name can grow too long under a deep current folder.
  if (Utf16Length(s) >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  if (s.size() >= 2 && IsSeparator(s[0]) && IsSeparator(s[1])) return ERROR_BAD_NETPATH;  // no shares, no devices

  VirtualPath p;
  std::size_t pos = 0;
  const auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (s.size() >= 2 && isAlpha(s[0]) && s[1] == ':') {
    // Clearing bit 0x20 turns an ASCII letter into upper case: 'c' (0x63) becomes 'C' (0x43).
    // Mounts are compared by this exact letter.
    p.drive = static_cast<char>(s[0] & ~0x20);
    pos = 2;
    // "X:rel" continues from the current folder only when it is on drive X.
    if ((pos >= s.size() || !IsSeparator(s[pos])) && p.drive == cwd.drive) p.comps = cwd.comps;
  } else if (IsSeparator(s[0])) {
    p.drive = cwd.drive;
  } else {
    p = cwd;
  }

  std::vector<std::string_view> pieces;
  // Runs up to and including the end, so "a\b\" gives "a", "b" and an empty piece. Empty pieces
  // are skipped below, which also folds doubled separators into one.
  for (std::size_t i = pos; i <= s.size();) {
    std::size_t j = i;
    while (j < s.size() && !IsSeparator(s[j])) ++j;
    pieces.push_back(std::string_view(s).substr(i, j - i));
    i = j + 1;
  }
  out.trailingSeparator = IsSeparator(s.back());
  // The last piece that is not empty counts as the leaf, so a trailing separator does not take the
  // leaf's right to hold wildcards.
  std::size_t lastIndex = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (!pieces[i].empty()) lastIndex = i;

  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // Refused wherever it stands in a script path, even if the result would stay inside a root.
      if (trust == PathTrust::Script) {
        *logWhat = "'..' refused in a script path";
        return ERROR_ACCESS_DENIED;
      }
      if (!p.comps.empty()) p.comps.pop_back();  // never above the drive
      continue;
    }
    // Wildcards pass only in the leaf and only when the caller asked for a pattern. A pattern
    // keeps its trailing dots and spaces, which a plain name loses.
    const bool pattern = patternLeaf && i == lastIndex && HasWildcard(piece);
    std::string c(piece);
    if (!pattern)
      while (!c.empty() && (c.back() == ' ' || c.back() == '.')) c.pop_back();  // "a.txt. " is "a.txt"
    // A piece made only of dots and spaces, such as "...", has nothing left and is dropped like
    // ".".
    if (c.empty()) continue;
    for (char ch : c) {
      const auto u = static_cast<unsigned char>(ch);
      // The control character test must come first: strchr would also find a zero byte, as the end
      // of its own string. The colon is refused here because a drive's colon has already been
      // passed over.
      if (u < 0x20 || std::strchr("<>:\"|", ch)) return ERROR_INVALID_NAME;
      if ((ch == '*' || ch == '?') && !pattern) return ERROR_INVALID_NAME;
    }
    // Device names are refused as any component, not only as the leaf, and in trusted paths too.
    // They look like files that are not there.
    if (!pattern && IsDeviceName(c)) return ERROR_FILE_NOT_FOUND;
    p.comps.push_back(std::move(c));
  }

  std::size_t full = 3;  // "X:\"
  // C:\ab\cd counts 3 + 2 + 1 + 2 = 8. Only components after the first bring a separator, as the
  // first one's is in the 3.
  for (std::size_t i = 0; i < p.comps.size(); ++i) full += Utf16Length(p.comps[i]) + (i ? 1 : 0);
  if (full >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  out.path = std::move(p);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- mounts

int FindMount(const MountSet& ms, const VirtualPath& p) {
  int best = -1;
  for (std::size_t i = 0; i < ms.mounts.size(); ++i) {
    const Mount& m = ms.mounts[i];
    if (m.drive != p.drive || !PrefixFolded(m.prefix, p.comps)) continue;
    // The longest prefix wins, so a mount placed inside another one's tree takes over its own
    // part. At equal length the earlier mount stays.
    if (best < 0 || m.prefix.size() > ms.mounts[static_cast<std::size_t>(best)].prefix.size())
      best = static_cast<int>(i);
  }
  return best;
}

// Every proper parent of a mount is a synthetic folder, and so are the extra
// folders and their parents.
bool IsSyntheticFolder(const MountSet& ms, char drive, const std::vector<std::string>& comps) {
  // The size test is strict: the mount's own folder is not synthetic, as a real folder stands
  // behind it.
  for (const Mount& m : ms.mounts)
    if (m.drive == drive && comps.size() < m.prefix.size() && PrefixFolded(comps, m.prefix)) return true;
  for (const auto& [d, folder] : ms.extraFolders)
    if (d == drive && PrefixFolded(comps, folder)) return true;
  return false;
}

// Lists the next component of each mount and extra folder that lies below comps. For C:\Users and
// a mount at Users\Player\Documents that is "Player", a plain folder; one level deeper it is
// "Documents", the mount itself.
std::vector<detail::SyntheticChild> SyntheticChildren(const MountSet& ms, char drive,
                                                      const std::vector<std::string>& comps) {
  std::vector<detail::SyntheticChild> out;
  const auto add = [&](const std::string& name, const Mount* mount) {
    for (auto& c : out)
      if (FoldEqual(c.name, name)) {
        // Several mounts may share a parent, and that parent is listed once. If the same name
        // turns out to be a mount as well, the entry gains the real folder's data.
        if (mount && !c.isMount) {
          c.isMount = true;
          // Both must agree: the mount's own flag and the disk. AT_EACCESS asks for the effective
          // user, the one file operations run as.
          c.writable = mount->writable && ::faccessat(mount->fd.get(), ".", W_OK, AT_EACCESS) == 0;
          ::fstat(mount->fd.get(), &c.st);
        }
        return;
      }
    detail::SyntheticChild c;
    c.name = name;
    if (mount) {
      c.isMount = true;
      c.writable = mount->writable && ::faccessat(mount->fd.get(), ".", W_OK, AT_EACCESS) == 0;
      ::fstat(mount->fd.get(), &c.st);
    }
    out.push_back(std::move(c));
  };
  for (const Mount& m : ms.mounts)
    if (m.drive == drive && comps.size() < m.prefix.size() && PrefixFolded(comps, m.prefix))
      add(m.prefix[comps.size()], comps.size() + 1 == m.prefix.size() ? &m : nullptr);
  for (const auto& [d, folder] : ms.extraFolders)
    if (d == drive && comps.size() < folder.size() && PrefixFolded(comps, folder)) add(folder[comps.size()], nullptr);
  return out;
}

bool InRoot(const std::vector<Root>& roots, int mount, const std::vector<std::string>& comps, bool write) {
  // Any root will do. A root with write serves reading as well, while a write request passes over
  // the read-only game root.
  for (const Root& r : roots)
    if (static_cast<int>(r.mount) == mount && (r.write || !write) && PrefixFolded(r.comps, comps)) return true;
  return false;
}

// ---------------------------------------------------------------- case cache

struct FolderKey {
  // Device and inode name the folder itself, so it has one cache entry however it was reached.
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct FolderNames {
  std::int64_t mtimeNs = 0;
  std::unordered_map<std::string, std::string> byFolded;  // folded -> first real name in byte order
  std::set<std::string> ambiguous;                        // folded names that several entries share
  // Clashes already reported. The set goes with the entry, so a rescan of a changed folder may
  // report the same name again.
  std::set<std::string> logged;
};

struct CaseCache {
  std::mutex mu;
  std::map<FolderKey, FolderNames> folders;
};

CaseCache& caseCache() {
  static CaseCache c;
  return c;
}

// When the limit is reached the whole cache is emptied; the entries are only a saving and are read
// from disk again when needed.
constexpr std::size_t kCaseCacheFolders = 256;

std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool ScanFolder(int dirFd, FolderNames& names) {
  // Opened anew because dirFd may be an O_PATH descriptor, which cannot be read, and because the
  // listing then has its own read position.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Temporary files of this layer are left out, so a name in another case never finds a
    // half-written file.
    if (name == "." || name == ".." || detail::IsLayerTempName(name)) continue;
    std::string folded = detail::FoldCase(name);
    auto [it, inserted] = names.byFolded.try_emplace(folded, name);
    if (!inserted) {
      names.ambiguous.insert(folded);
      // Taking the smallest name in byte order makes the choice independent of the order readdir
      // delivers. Of "Abc.txt" and "ABC.txt" the second wins, as 'B' sorts before 'b'.
      if (name < it->second) it->second = name;
    }
  }
  ::closedir(d);
  return true;
}

// The entry of dirFd that equals `name` under ASCII folding (no exact match
// exists when this is asked).
bool CaseCacheFind(int dirFd, const std::string& name, std::string& real) {
  struct stat ds;
  if (::fstat(dirFd, &ds) != 0) return false;
  const FolderKey key{ds.st_dev, ds.st_ino};
  // The time is taken before the scan. If the folder changes during it, the stored time is already
  // old and the next lookup scans again.
  const std::int64_t mtime = MtimeNs(ds);
  const std::string folded = detail::FoldCase(name);
  bool logIt = false;
  {
    CaseCache& c = caseCache();
    std::lock_guard lock(c.mu);
    auto it = c.folders.find(key);
    if (it == c.folders.end() || it->second.mtimeNs != mtime) {
      FolderNames names;
      names.mtimeNs = mtime;
      if (!ScanFolder(dirFd, names)) return false;
      // This leaves the iterator dangling, so it is set anew from the insertion on the next line.
      if (c.folders.size() >= kCaseCacheFolders) c.folders.clear();
      it = c.folders.insert_or_assign(key, std::move(names)).first;
    }
    auto hit = it->second.byFolded.find(folded);
    if (hit == it->second.byFolded.end()) return false;
    // Copied while the lock is held, because another thread may drop or replace the entry as soon
    // as it is released.
    real = hit->second;
    if (it->second.ambiguous.count(folded) && it->second.logged.insert(folded).second) logIt = true;
  }
  // Logged after the lock is released, so writing the log does not hold up other lookups.
  if (logIt)
    LogPrintf(0, "win32: several names match '%s' without case; using '%s'", ToCp932ForLog(name).c_str(),
                   ToCp932ForLog(real).c_str());
  return true;
}

// Exact name first, then the case-folded match.  0 or an errno.
int LookupName(int dirFd, const std::string& name, std::string& real, struct stat& st) {
  // A link is reported as itself and not as its target. Walk depends on that to see links and
  // resolve them under its own rules.
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    real = name;
    return 0;
  }
  const int err = errno;
  // A name such as "001" has no letter to fold, so a folder scan could not find more than the
  // exact lookup did. Other errors are passed on without a second try.
  if (err != ENOENT || !HasAsciiLetter(name)) return err;
  if (!CaseCacheFind(dirFd, name, real)) return ENOENT;
  // The cache knows names, not whether they still exist, so the match is asked from the disk
  // again; this also fills st.
  if (::fstatat(dirFd, real.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

// ---------------------------------------------------------------- walk

struct WalkOut {
  // The open folder that holds the leaf. Callers work on dir and leaf together, not on a path
  // string that could lead elsewhere in the meantime.
  Fd dir;
  std::string leaf;
  bool exists = false;
  struct stat st {};
  std::vector<std::string> comps;  // real components under the mount, leaf included ("." excluded)
  std::string linkName;            // the spelling of a link the last component was, if it was one
};

// hops counts restarts from 0 and is refused above 32, so a path may pass 32 links; the 33rd
// fails. This also ends links that point to each other.
constexpr int kMaxLinkHops = 32;

// The components (under the mount) a link at parent/name points to; refused
// when it leaves the mount.
DWORD LinkTarget(const Mount& m, int dirFd, const std::string& name, const std::vector<std::string>& parent,
                 std::vector<std::string>& out) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlinkat(dirFd, name.c_str(), buf, sizeof buf);
  if (n < 0) return ErrorFromErrno(errno);
  if (n == 0) return ERROR_PATH_NOT_FOUND;
  // readlinkat adds no terminator and cuts long targets without an error, so a full buffer may be
  // a shortened target.
  if (static_cast<std::size_t>(n) == sizeof buf) return ERROR_FILENAME_EXCED_RANGE;
  std::string_view t(buf, static_cast<std::size_t>(n));
  out.clear();
  if (t[0] == '/') {
    const std::string_view root = m.real == "/" ? std::string_view() : std::string_view(m.real);
    // The character after the root must be a slash or the end. With a mount at /data/game, a link
    // to /data/games/x is refused though the text starts alike.
    if (t.substr(0, root.size()) != root || (t.size() > root.size() && t[root.size()] != '/'))
      return ERROR_ACCESS_DENIED;
    t.remove_prefix(root.size());
  } else {
    // A relative target starts from the folder that holds the link: in {a}, "../b/c" gives {b, c}.
    out = parent;
  }
  std::size_t i = 0;
  while (i <= t.size()) {
    std::size_t j = t.find('/', i);
    if (j == std::string_view::npos) j = t.size();
    const std::string_view c = t.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // Stepping above the mount is an error here, unlike ".." in a typed path, which stops at the
      // drive.
      if (out.empty()) return ERROR_ACCESS_DENIED;
      out.pop_back();
      continue;
    }
    out.emplace_back(c);
  }
  return ERROR_SUCCESS;
}

// Goes down one component at a time, each opened relative to the folder before it. When it meets a
// link it rewrites the component list and starts again at the mount, so the link's target goes
// through the same checks as the rest.
DWORD Walk(const Mount& m, std::vector<std::string> comps, const detail::ResolveRequest& req, WalkOut& out,
           const char** logWhat) {
  for (int hops = 0;; ++hops) {
    if (hops > kMaxLinkHops) return ERROR_CANT_RESOLVE_FILENAME;
    // A duplicate, because the result takes ownership of the folder it ends in and the mount must
    // keep its own.
    Fd cur(::fcntl(m.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!cur.valid()) return ErrorFromErrno(errno);
    std::vector<std::string> done;
    if (comps.empty()) {
      if (::fstat(cur.get(), &out.st) != 0) return ErrorFromErrno(errno);
      out.dir = std::move(cur);
      // The mount folder itself has no parent inside the mount, so it is named as "." within
      // itself.
      out.leaf = ".";
      out.exists = true;
      out.comps.clear();
      return ERROR_SUCCESS;
    }
    bool restart = false;
    for (std::size_t i = 0; i < comps.size() && !restart; ++i) {
      const bool last = i + 1 == comps.size();
      // Moves done and cur into the result, so its callers must return at once.
      const auto finish = [&](std::string leaf, bool exists) {
        out.leaf = std::move(leaf);
        out.exists = exists;
        out.comps = std::move(done);
        out.comps.push_back(out.leaf);
        out.dir = std::move(cur);
        return ERROR_SUCCESS;
      };
      // A pattern names no entry, so it is not looked up. It comes back as a leaf that does not
      // exist, with its folder open for the listing.
      if (last && req.patternLeaf && HasWildcard(comps[i])) return finish(comps[i], false);
      std::string real;
      struct stat st;
      const int err = LookupName(cur.get(), comps[i], real, st);
      // Missing at the end is a success with exists false, so that a caller can create the file.
      // Missing earlier means the folder is not there.
      if (err == ENOENT || err == ENOTDIR) {
        if (!last) return ERROR_PATH_NOT_FOUND;
        return finish(comps[i], false);
      }
      if (err) return ErrorFromErrno(err);
      // Links on the way down are followed regardless; one at the end only when the request asks
      // for it, so a caller can also act on the link itself.
      if (S_ISLNK(st.st_mode) && (!last || req.followLeaf)) {
        if (last && out.linkName.empty()) out.linkName = real;  // listings show the link's own name
        std::vector<std::string> next;
        const DWORD e = LinkTarget(m, cur.get(), real, done, next);
        if (e == ERROR_ACCESS_DENIED) *logWhat = "a link leads outside its folder";
        if (e) return e;
        // Puts what was still to be walked behind the target. For a/link/c with link pointing to
        // "b", the new list is a, b, c.
        next.insert(next.end(), comps.begin() + static_cast<std::ptrdiff_t>(i) + 1, comps.end());
        comps = std::move(next);
        restart = true;
        continue;
      }
      if (last) {
        out.st = st;
        return finish(real, true);
      }
      if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
      // O_NOFOLLOW closes the gap after the lookup: if the folder was swapped for a link since,
      // the open fails instead of going through it. O_PATH needs no read permission on the folder.
      Fd next(::openat(cur.get(), real.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
      if (!next.valid()) {
        const int e = errno;
        return (e == ENOENT || e == ENOTDIR || e == ELOOP) ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e);
      }
      done.push_back(real);
      cur = std::move(next);
    }
  }
}

// ---------------------------------------------------------------- set-up

std::string Canonical(const std::string& path) {
  // With a null buffer realpath allocates the result, which must be freed here. An empty string
  // tells callers that the path does not exist or cannot be reached.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string out = r;
  std::free(r);
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty() || IsDirectory(path)) return !path.empty();
  // Makes each parent in turn: for /a/b first /a, then /a/b. Folders that exist are passed over,
  // and the final test catches a file standing where the last folder should be.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return IsDirectory(path);
}

std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as not set.
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string HomeFolder() {
  if (std::string h = AbsoluteEnv("HOME"); !h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
std::string XdgDocuments(const std::string& configHome, const std::string& home) {
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // "$HOME/Docs" becomes home + "/Docs". Here home is the sandbox home when there is one, so the
    // file's entry stays under it. Any other relative value is ignored and the search goes on.
    if (v.compare(0, 5, "$HOME") == 0) return home + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return home + "/Documents";
}

bool AddMountFd(MountSet& ms, char drive, std::vector<std::string> prefix, Fd fd, std::string real,
                bool writable) {
  Mount m;
  m.drive = drive;
  m.prefix = std::move(prefix);
  m.fd = std::move(fd);
  m.real = std::move(real);
  m.writable = writable;
  ms.mounts.push_back(std::move(m));
  return true;
}

bool AddMount(MountSet& ms, char drive, std::vector<std::string> prefix, const std::string& path, bool writable) {
  // Links in the path are resolved once, here. LinkTarget compares absolute links with this text,
  // so it must be the canonical form.
  std::string real = Canonical(path);
  if (real.empty()) return false;
  Fd fd(::open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  return AddMountFd(ms, drive, std::move(prefix), std::move(fd), std::move(real), writable);
}

// A per-user folder, 0700 and ours; a link or a folder someone else made is
// refused.  The mount keeps the descriptor that was checked.
bool AddPrivateTempMount(MountSet& ms, std::vector<std::string> prefix, const std::string& root) {
  const std::string rootReal = Canonical(root);
  if (rootReal.empty()) return false;
  const std::string dir = rootReal + "/adv-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // Owner and mode are read from the open descriptor, not from the name, so what is checked is
  // what gets mounted even if the name is changed in between.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  // Any group or other bit is taken away: 0755 has 055 in the mask and is set to 0700. If that
  // fails the folder is refused.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return false;
  return AddMountFd(ms, 'C', std::move(prefix), std::move(fd), dir, true);
}

// The name becomes a component of the virtual user folders. Being plain ASCII it has the same
// bytes in UTF-8 and CP932, so OsInit can put it into both the mounts and the temp path without
// converting.
bool PlainUserName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

void RemoveLeftoverTemps(int dirFd) {
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // Names are collected first and deleted after, because removing entries during readdir leaves it
  // open what the rest of the listing shows.
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d))
    if (detail::IsLayerTempName(e->d_name)) doomed.emplace_back(e->d_name);
  for (const auto& name : doomed) {
    struct stat st;
    // Only regular files go; a folder or link that happens to have such a name is left alone.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace

// ---------------------------------------------------------------- trust

PathTrustScope::PathTrustScope(PathTrust trust) noexcept : previous_(t_trust) { t_trust = trust; }
// Puts back the trust found at construction, so scopes nest. The value is per thread, so a scope
// has to end on the thread that opened it.
PathTrustScope::~PathTrustScope() { t_trust = previous_; }
PathTrust CurrentPathTrust() noexcept { return t_trust; }

// ---------------------------------------------------------------- OS set-up

bool OsInit(const OsConfig& config) {
  if (!CodepageAvailable()) {
    std::fprintf(stderr, "adv: the CP932 converter (iconv) cannot be opened\n");
    return false;
  }
  // Mounts and roots are built in locals and published together at the end. A failure on the way
  // leaves the layer's state as it was.
  auto ms = std::make_shared<MountSet>();
  auto roots = std::make_shared<std::vector<Root>>();

  // Program folder.  Which virtual drive and folder it gets tells the engine
  // what kind of place it runs from (a disc, a network share, a protected folder).
  std::string game = config.gameFolder;
  if (game.empty()) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
      std::fprintf(stderr, "adv: cannot read the current folder\n");
      return false;
    }
    game = cwd;
  }
  const std::string gameReal = Canonical(game);
  if (gameReal.empty() || !IsDirectory(gameReal)) {
    std::fprintf(stderr, "adv: cannot open the game folder %s\n", game.c_str());
    return false;
  }
  std::string gName = config.gameNameOverride;
  if (gName.empty()) {
    const std::size_t slash = gameReal.find_last_of('/');
    gName = Utf8ToCp932Lossy(gameReal.substr(slash + 1));
    // A game folder of "/" has no last component, hence the fixed name.
    if (gName.empty()) gName = "Game";
  }
  std::string gUtf8;
  if (!Cp932ToUtf8(gName, gUtf8)) gUtf8 = Cp932ToUtf8Lossy(gName);

  char drive = 'C';
  std::vector<std::string> programPrefix = {"Games", gUtf8};
  struct statfs sf;
  if (::statfs(gameReal.c_str(), &sf) == 0) {
    const auto type = static_cast<std::uint32_t>(sf.f_type);
    struct statvfs sv;
    // Either is enough: no permission to write in the folder, or a file system mounted read-only.
    const bool readOnly = ::access(gameReal.c_str(), W_OK) != 0 ||
                          (::statvfs(gameReal.c_str(), &sv) == 0 && (sv.f_flag & ST_RDONLY));
    if (type == 0x9660 || type == 0x15013346) {
      drive = 'D';
      programPrefix = {gUtf8};
    } else if (type == 0x6969 || type == 0x517B || type == 0xFF534D42u || type == 0xFE534D42u) {
      drive = 'N';
      programPrefix = {gUtf8};
    } else if (readOnly) {
      programPrefix = {"Program Files", gUtf8};
    }
  }
  // Has to be the first mount, since the root added below refers to it as number 0.
  if (!AddMount(*ms, drive, programPrefix, gameReal, true)) {
    std::fprintf(stderr, "adv: cannot open the game folder %s\n", gameReal.c_str());
    return false;
  }
  // Scripts may read the whole game folder but not write to it, even though the mount itself is
  // writable.
  roots->push_back({0, {}, false, false});

  // User folders.  A sandbox home (tests) ignores the XDG variables of the
  // environment so that nothing reaches the real user's folders.
  std::string user = PlainUserName(config.userName) ? config.userName : "Player";
  const bool sandbox = !config.homeRoot.empty();
  const std::string home = sandbox ? config.homeRoot : HomeFolder();
  std::string configHome = sandbox ? std::string() : AbsoluteEnv("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = home + "/.config";
  std::string dataHome = sandbox ? std::string() : AbsoluteEnv("XDG_DATA_HOME");
  if (dataHome.empty()) dataHome = home + "/.local/share";
  std::string documents = XdgDocuments(configHome, home);
  // Without a documents folder the data folder takes its place, and only that one is created when
  // missing.
  if (!IsDirectory(documents)) {
    documents = dataHome;
    MakeDirs(documents, 0700);
  }
  MakeDirs(configHome, 0700);
  const std::vector<std::string> userPrefix = {"Users", user};
  const auto under = [&](std::initializer_list<const char*> more) {
    std::vector<std::string> v = userPrefix;
    for (const char* m : more) v.emplace_back(m);
    return v;
  };
  // The results are ignored on purpose of the flow: a user folder that cannot be opened just has
  // no mount, and start-up goes on. Only the game and temp folders are required.
  AddMount(*ms, 'C', under({"Documents"}), documents, true);
  AddMount(*ms, 'C', under({"AppData", "Roaming"}), configHome, true);
  const char* dirsEnv = sandbox ? nullptr : std::getenv("XDG_CONFIG_DIRS");
  std::string configDirs = dirsEnv ? std::string(dirsEnv) : std::string();
  // Only the first entry of the colon-separated list is used, and only when it is absolute.
  configDirs = configDirs.substr(0, configDirs.find(':'));
  if (configDirs.empty() || configDirs[0] != '/') configDirs = "/etc/xdg";
  if (IsDirectory(configDirs)) AddMount(*ms, 'C', {"ProgramData"}, configDirs, false);

  std::string tempRoot = config.tempRoot;
  if (tempRoot.empty()) tempRoot = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (tempRoot.empty()) tempRoot = AbsoluteEnv("TMPDIR");
  if (tempRoot.empty()) tempRoot = "/tmp";
  if (!AddPrivateTempMount(*ms, under({"AppData", "Local", "Temp"}), tempRoot)) {
    std::fprintf(stderr, "adv: cannot make a private temporary folder under %s\n", tempRoot.c_str());
    return false;
  }
  // Refers to the last mount, so it must directly follow the temp mount and come before any other
  // is added.
  roots->push_back({ms->mounts.size() - 1, {}, true, false});

  AddMount(*ms, 'Z', {}, "/", true);  // trusted paths only: no root covers it
  ms->extraFolders.push_back({'C', {"Windows"}});
  ms->extraFolders.push_back({'C', {"Program Files"}});

  State& s = state();
  std::lock_guard lock(s.mu);
  s.config = config;
  // Replaces what the caller gave by the canonical path, so later readers get an absolute path
  // also when the setting was empty or relative.
  s.config.gameFolder = gameReal;
  s.mounts = std::move(ms);
  s.roots = std::move(roots);
  s.cwd = {drive, programPrefix};
  s.programFolder = {drive, ':'};
  for (std::size_t i = 0; i + 1 < programPrefix.size(); ++i) s.programFolder += "\\" + programPrefix[i];
  s.programFolder += "\\" + gName;  // CP932, as the engine spells it
  s.tempFolder = "C:\\Users\\" + user + "\\AppData\\Local\\Temp";
  detail::FaultWriteBudget().store(config.failWritesAfterBytes);
  InstanceLockFolderSet(config.lockFolder);
  VersionInfoLoad();  // once, before the engine asks for it
  return true;
}

void OsShutdown() noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  // A path being resolved on another thread holds its own reference and finishes on the old
  // mounts. Later calls find none and fail with ERROR_PATH_NOT_FOUND until the next OsInit.
  s.mounts.reset();
  s.roots.reset();
  s.cwd = {};
  s.programFolder.clear();
  s.tempFolder.clear();
  detail::FaultWriteBudget().store(-1);
}

const OsConfig& OsGetConfig() noexcept { return state().config; }

void OsSetFaultInjection(long long failWritesAfterBytes) noexcept {
  State& s = state();
  std::lock_guard lock(s.mu);
  // The setting and the running budget are kept apart, so both are set here.
  s.config.failWritesAfterBytes = failWritesAfterBytes;
  detail::FaultWriteBudget().store(failWritesAfterBytes);
}

const std::string& OsProgramFolder() noexcept { return state().programFolder; }
const std::string& OsTempFolder() noexcept { return state().tempFolder; }

namespace {

// The mounts, roots and current folder as one consistent copy, so that a
// path is resolved without holding the layer's lock.
struct LayerView {
  std::shared_ptr<const MountSet> mounts;
  std::shared_ptr<const std::vector<Root>> roots;
  VirtualPath cwd;
};

LayerView TakeLayerView() {
  State& s = state();
  std::lock_guard lock(s.mu);
  return {s.mounts, s.roots, s.cwd};
}

}  // namespace

bool OsSetScriptRoots(const std::string& saveFolder) {
  // Works on a copy without the lock, as parsing and walking touch the disk. The lock is taken
  // again only to swap in the new list.
  const LayerView view = TakeLayerView();
  const auto& ms = view.mounts;
  const auto& roots = view.roots;
  const VirtualPath& cwd = view.cwd;
  if (!ms) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  Parsed parsed;
  const char* why = nullptr;
  if (const DWORD e = Parse(saveFolder, PathTrust::Trusted, false, cwd, parsed, &why)) {
    if (why) detail::LogPathError(why, saveFolder.c_str());
    SetLastError(e);
    return false;
  }
  const int mi = FindMount(*ms, parsed.path);
  if (mi < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const Mount& m = ms->mounts[static_cast<std::size_t>(mi)];
  // What is left after the mount's prefix, for Users\Player\Documents\Save under the documents
  // mount just Save. Roots are compared in this form.
  std::vector<std::string> rel(parsed.path.comps.begin() + static_cast<std::ptrdiff_t>(m.prefix.size()),
                               parsed.path.comps.end());
  // Where the folder exists, the root is what the walk reaches (its links
  // taken), so that the check after a script path's own walk compares like
  // with like.
  WalkOut w;
  detail::ResolveRequest req;
  // A failed walk is no error: the save folder may not exist yet, and the root is then the path as
  // written.
  if (Walk(m, rel, req, w, &why) == ERROR_SUCCESS && w.exists && S_ISDIR(w.st.st_mode)) {
    rel = w.comps;
    Fd folder(::openat(w.dir.get(), w.leaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid()) RemoveLeftoverTemps(folder.get());
  }
  auto next = std::make_shared<std::vector<Root>>();
  // Keeps the other roots and drops the earlier save folder, so calling again moves the save root
  // instead of adding one.
  for (const Root& r : *roots)
    if (!r.save) next->push_back(r);
  next->push_back({static_cast<std::size_t>(mi), rel, true, true});
  State& s = state();
  std::lock_guard lock(s.mu);
  // If the layer was shut down or set up again meanwhile, mi would point into another mount list,
  // so the new roots are thrown away.
  if (s.mounts != ms) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  s.roots = std::move(next);
  return true;
}

std::string OsRealPath(const char* path) {
  // Resolved under the calling thread's trust. The result may name a file that does not exist yet;
  // synthetic folders have no real path and give an empty string.
  detail::ResolvedPath r;
  if (!detail::ResolvePath(path, {}, r)) return {};
  if (r.synthetic) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  return r.realPath;
}

// ---------------------------------------------------------------- resolver

namespace detail {

std::string FoldCase(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldChar(c);
  return out;
}

void LogPathError(const char* what, const char* path) noexcept {
  LogPrintf(0, "win32: %s: %s", what, path ? path : "(null)");
}

std::atomic<long long>& FaultWriteBudget() noexcept {
  static std::atomic<long long> budget{-1};
  return budget;
}

bool IsLayerTempName(std::string_view name) noexcept {
  constexpr std::string_view kTag = ".tmp-";
  constexpr std::size_t kSuffix = 6;
  // The shortest accepted name has 13 bytes: a dot, one character of the leaf, ".tmp-" and six
  // letters or digits, as in ".a.tmp-Ab3xYz". CreateLayerTemp builds this form, so the two must
  // change together.
  if (name.size() < 1 + 1 + kTag.size() + kSuffix || name[0] != '.') return false;
  if (name.substr(name.size() - kSuffix - kTag.size(), kTag.size()) != kTag) return false;
  for (char c : name.substr(name.size() - kSuffix))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

Fd CreateLayerTemp(int dirFd, const std::string& leaf, std::string& tempName, int extraFlags) noexcept {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Keep the name within NAME_MAX; cut the leaf at a character boundary.
  std::string base = leaf;
  // 200 bytes of leaf plus 12 for the dot, tag and suffix make at most 212, under the usual limit
  // of 255.
  if (base.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    // The fallback is weaker randomness but not a risk of sharing a file: O_EXCL below refuses a
    // name that exists.
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (auto& b : random) b = static_cast<unsigned char>(std::rand());
    }
    std::string name = "." + base + ".tmp-";
    // sizeof counts the terminating zero, so 1 is taken off to leave the 62 usable characters.
    for (unsigned char b : random) name.push_back(kChars[b % (sizeof kChars - 1)]);
    const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0666);
    if (fd >= 0) {
      tempName = std::move(name);
      return Fd(fd);
    }
    // Only a name already taken is worth another try; with any other error a new name would fail
    // as well.
    if (errno != EEXIST) return Fd();
  }
  errno = EEXIST;
  return Fd();
}

bool SyncFolder(int dirFd) noexcept {
  // Opened again for reading, because fsync does not accept an O_PATH descriptor.
  Fd d(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return d.valid() && ::fsync(d.get()) == 0;
}

// Drops the folder's names at once. The modification time alone may miss a change, as two changes
// within one tick of the file system clock leave the same time.
void CaseCacheForget(int dirFd) noexcept {
  struct stat ds;
  if (::fstat(dirFd, &ds) != 0) return;
  CaseCache& c = caseCache();
  std::lock_guard lock(c.mu);
  c.folders.erase(FolderKey{ds.st_dev, ds.st_ino});
}

bool LookupExisting(int dirFd, const std::string& name, std::string& real) noexcept {
  try {
    struct stat st;
    return LookupName(dirFd, name, real, st) == 0;
  } catch (...) {
    return false;
  }
}

// Parses the path, finds its mount, checks the script roots, walks the disk and fills out with an
// open parent folder and a leaf. Where no mount matches, synthetic folders are answered from the
// mount table alone. Failures set the last error and return false.
bool ResolvePath(const char* path, const ResolveRequest& request, ResolvedPath& out) noexcept {
  try {
    if (!path) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    const LayerView view = TakeLayerView();
    const auto& ms = view.mounts;
    const auto& roots = view.roots;
    const VirtualPath& cwd = view.cwd;
    if (!ms) {
      LogPathError("the file layer is not initialised", path);
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    const PathTrust trust = CurrentPathTrust();
    const bool script = trust == PathTrust::Script;
    // Decides which roots count: with it set, a script path in the game folder is refused although
    // reading it would be allowed.
    const bool needWrite = request.modify || request.writeRootOnly;
    const auto refuse = [&] {
      LogPathError(needWrite ? "script path may not change files outside the save and temp folders"
                             : "script path outside the game, save and temp folders",
                   path);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    };

    Parsed parsed;
    const char* why = nullptr;
    if (const DWORD e = Parse(path, trust, request.patternLeaf, cwd, parsed, &why)) {
      if (why) LogPathError(why, path);
      SetLastError(e);
      return false;
    }
    const VirtualPath& vp = parsed.path;
    out.trailingSeparator = parsed.trailingSeparator;
    const int mi = FindMount(*ms, vp);

    if (mi < 0) {
      // Scripts are refused before synthetic folders are considered, so they cannot list those.
      if (script) return refuse();
      if (IsSyntheticFolder(*ms, vp.drive, vp.comps)) {
        out.synthetic = true;
        out.exists = true;
        out.leaf = ".";
        if (!vp.comps.empty()) {
          std::vector<std::string> parent(vp.comps.begin(), vp.comps.end() - 1);
          // The folder's own spelling is found by listing its parent, so C:\WINDOWS is reported as
          // "Windows".
          for (const auto& c : SyntheticChildren(*ms, vp.drive, parent))
            if (FoldEqual(c.name, vp.comps.back())) out.name = c.name;
        }
        out.children = SyntheticChildren(*ms, vp.drive, vp.comps);
        out.driveRoot = vp.comps.empty();
        return true;
      }
      std::vector<std::string> parent = vp.comps;
      if (!parent.empty()) parent.pop_back();
      // A name that is missing in a synthetic folder, or a pattern such as C:\*. Here children
      // holds the entries of the parent, so a listing can match the pattern against them.
      if (!vp.comps.empty() && IsSyntheticFolder(*ms, vp.drive, parent)) {
        out.synthetic = true;
        out.exists = false;
        out.leaf = out.givenLeaf = out.name = vp.comps.back();
        out.children = SyntheticChildren(*ms, vp.drive, parent);
        out.driveRoot = parent.empty();
        return true;
      }
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }

    const Mount& m = ms->mounts[static_cast<std::size_t>(mi)];
    const std::vector<std::string> rel(vp.comps.begin() + static_cast<std::ptrdiff_t>(m.prefix.size()),
                                       vp.comps.end());
    // Asked before the walk, so a refused script path does not touch the disk. The second check
    // after the walk is needed too, since links can move the result out of the root.
    if (script && !InRoot(*roots, mi, rel, needWrite)) return refuse();
    WalkOut w;
    if (const DWORD e = Walk(m, rel, request, w, &why)) {
      if (why) LogPathError(why, path);
      SetLastError(e);
      return false;
    }
    // A link may have led elsewhere inside the mount.
    if (script && !InRoot(*roots, mi, w.comps, needWrite)) return refuse();

    out.dir = std::move(w.dir);
    out.leaf = w.leaf;
    out.exists = w.exists;
    out.st = w.st;
    // The leaf as the caller spelled it, while leaf holds the spelling on disk. For "SAVE.DAT"
    // that finds "save.dat" the two differ.
    out.givenLeaf = rel.empty() ? std::string(".") : rel.back();
    if (!w.linkName.empty())
      out.name = w.linkName;
    else if (w.leaf != ".")
      out.name = w.leaf;
    else if (rel.empty() && !m.prefix.empty())
      out.name = m.prefix.back();  // the mount's own spelling, whatever case the caller used
    // The mount's flag only; permissions on disk show up when the file is opened.
    out.writable = m.writable;
    out.mount = mi;
    const bool pattern = request.patternLeaf && !rel.empty() && HasWildcard(rel.back());
    out.driveRoot = m.prefix.empty() && w.comps.size() == (pattern ? 1u : 0u);
    out.realPath = JoinReal(m.real, w.comps);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace detail
}  // namespace win32
