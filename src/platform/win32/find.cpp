// FindFirstFileA / FindNextFileA / FindClose, GetFileAttributesA's sibling
// for many names.  The listing is a snapshot taken at FindFirstFileA, so the
// caller may delete what it finds while it goes on iterating.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/resolver.h"

namespace win32::detail {

struct FindEntry {
  std::string name;  // UTF-8
  DWORD attributes = 0;
  FILETIME created{}, accessed{}, written{};
  std::uint64_t size = 0;
};

struct FindSnapshot {
  std::mutex mu;
  std::vector<FindEntry> entries;
  std::size_t next = 0;
};

}  // namespace win32::detail

namespace {

using win32::detail::FindEntry;
using win32::detail::FindSnapshot;
using win32::detail::ResolvedPath;

// Code points with ASCII letters folded; bytes of broken UTF-8 stand alone.
std::u32string Folded(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > s.size()) n = 1;
    char32_t cp = n == 1 ? c : static_cast<char32_t>(c & (0xFF >> (n + 1)));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    out.push_back(cp);
    i += n;
  }
  return out;
}

// "*" any run, "?" exactly one character, no case.
bool Glob(std::u32string_view p, std::u32string_view n) {
  std::size_t pi = 0, ni = 0, star = std::u32string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

// Windows matching: "*.*" matches every name, a final ".*" may match no
// extension at all ("save.*" finds "save"), and a final "." asks for names
// without one.
bool WindowsMatch(std::string_view pattern, std::string_view name) {
  const std::u32string p = Folded(pattern);
  const std::u32string n = Folded(name);
  if (p == U"*.*" || p == U"*") return true;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0 && Glob(std::u32string_view(p).substr(0, p.size() - 2), n))
    return true;
  if (!p.empty() && p.back() == U'.') {
    return n.find(U'.') == std::u32string::npos && Glob(std::u32string_view(p).substr(0, p.size() - 1), n);
  }
  return Glob(p, n);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

FindEntry EntryOf(std::string name, const struct stat& st, DWORD attributes) {
  FindEntry e;
  e.name = std::move(name);
  e.attributes = attributes;
  e.created = win32::detail::ToFileTime(st.st_mtim);
  e.accessed = win32::detail::ToFileTime(st.st_atim);
  e.written = win32::detail::ToFileTime(st.st_mtim);
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  return e;
}

void Fill(const FindEntry& e, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = e.attributes;
  data->ftCreationTime = e.created;
  data->ftLastAccessTime = e.accessed;
  data->ftLastWriteTime = e.written;
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  // CP932 with "?" for what it lacks; such a name cannot be opened again, as
  // with the A functions on Windows.
  std::string name = win32::Utf8ToCp932Lossy(e.name);
  std::size_t keep = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = win32::IsCp932Lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
    if (i + n > MAX_PATH - 1) break;
    i += n;
    keep = i;
  }
  std::memcpy(data->cFileName, name.data(), keep);
}

// Sorted as a case-insensitive folder lists them; exact bytes break ties.
void SortEntries(std::vector<FindEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
    const std::string fa = win32::detail::FoldCase(a.name), fb = win32::detail::FoldCase(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
}

bool ListFolder(const ResolvedPath& r, const std::string& pattern, std::vector<FindEntry>& out) {
  const int fd = ::openat(r.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  std::vector<FindEntry> found;
  while (dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == ".." || win32::detail::IsLayerTempName(name)) continue;
    if (!WindowsMatch(pattern, name)) continue;
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, 0) != 0 && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone since readdir
    const DWORD attrs = win32::detail::AttributesOf(fd, name, st, r.writable);
    found.push_back(EntryOf(std::move(name), st, attrs));
  }
  ::closedir(d);
  SortEntries(found);
  for (auto& e : found) out.push_back(std::move(e));
  return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) noexcept {
  try {
    if (!data) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    win32::detail::ResolveRequest req;
    req.patternLeaf = true;
    ResolvedPath r;
    if (!win32::detail::ResolvePath(pattern, req, r)) return INVALID_HANDLE_VALUE;
    auto snap = std::make_shared<FindSnapshot>();
    const bool wildcard = !r.exists && HasWildcard(r.leaf);
    if (r.trailingSeparator) {
      // "x\" names no entry; Windows finds nothing.
    } else if (wildcard) {
      struct stat self {};
      DWORD selfAttrs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
      if (!r.synthetic && ::fstat(r.dir.get(), &self) == 0)
        selfAttrs = win32::detail::AttributesOf(r.dir.get(), ".", self, r.writable);
      if (!r.driveRoot) {
        // As Windows lists them: a folder that is not a drive root starts
        // with "." and "..", which the engine relies on to tell "x\*" exists.
        for (const char* dots : {".", ".."})
          if (WindowsMatch(r.leaf, dots)) snap->entries.push_back(EntryOf(dots, self, selfAttrs));
      }
      if (r.synthetic) {
        std::vector<FindEntry> found;
        for (const auto& c : r.children) {
          if (!WindowsMatch(r.leaf, c.name)) continue;
          const DWORD attrs = FILE_ATTRIBUTE_DIRECTORY | (c.isMount && c.writable ? 0 : FILE_ATTRIBUTE_READONLY);
          found.push_back(EntryOf(c.name, c.st, attrs));
        }
        SortEntries(found);
        for (auto& e : found) snap->entries.push_back(std::move(e));
      } else if (!ListFolder(r, r.leaf, snap->entries)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
      }
    } else if (r.exists && !r.name.empty()) {
      // A plain path: that one entry, with its own attributes.
      DWORD attrs = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
      if (!r.synthetic) attrs = win32::detail::AttributesOf(r.dir.get(), r.leaf, r.st, r.writable);
      snap->entries.push_back(EntryOf(r.name, r.st, attrs));
    }
    if (snap->entries.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    Fill(snap->entries[0], data);
    snap->next = 1;
    return win32::detail::HandleAdd(std::move(snap));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) noexcept {
  auto snap = win32::detail::HandleFind(find);
  if (!snap) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(snap->mu);
  if (snap->next >= snap->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  Fill(snap->entries[snap->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE find) noexcept { return win32::detail::HandleTakeFind(find) ? TRUE : FALSE; }
