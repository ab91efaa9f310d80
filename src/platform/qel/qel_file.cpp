// File access through the registered search locations: archives first, then
// folders, then the program folder itself.
#include "platform/qel/qel_file.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"

namespace qel {
namespace {

// Either an archive with its index, or a folder whose index stays null; readers test the archive
// flag before they touch index.
struct Location {
  std::string name;  // as registered
  std::string path;  // virtual path of the archive file, or of the folder
  bool archive = false;
  // Shared, so copying the location list does not copy the index, and a lookup in progress keeps
  // it alive if the list is cleared meanwhile.
  std::shared_ptr<const PacIndex> index;  // archives only
};

struct FileState {
  std::mutex mutex;
  std::vector<Location> locations;
};

FileState& State() {
  static FileState state;
  return state;
}

// Setting bit 0x20 folds letter case ('C' 0x43 becomes 'c' 0x63). name[1] is read only after a
// letter, so a one-character name stops at its terminator.
bool IsAbsolute(const char* name) {
  return name[0] == '\\' || name[0] == '/' ||
         (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':');
}

std::string Join(const std::string& folder, const char* name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '\\') out.push_back('\\');
  out += name;
  return out;
}

HANDLE OpenPlain(const std::string& path, QelFileInfo* info) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (info) {
    DWORD high = 0;
    // The size field has 32 bits; a file of 4 GiB or more is reported as 0xFFFFFFFF.
    DWORD size = GetFileSize(h, &high);
    *info = {0, 0, high ? 0xFFFFFFFFu : size, 0};
  }
  return h;
}

// Whether a plain file exists (an archive is looked for beside folders).
bool Exists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
}  // namespace qel

// The first location that yields a usable handle wins, and the caller closes it. A member of an
// archive comes back as a handle on the archive file with its window set to the member's offset
// and size. Info is zeroed first, so it holds zeros after a failure.
HANDLE QelFileCreate(const char* name, QelFileInfo* info) noexcept {
  using namespace qel;
  if (info) *info = {};
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (IsAbsolute(name)) return OpenPlain(name, info);

  std::string key;
  if (!PacFoldName(name, key)) {
    QelDebugPrintf(0, 0, "QelFileCreate: refused file name \"%s\" (malformed or leaves its folder)", name);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  std::vector<Location> locations;
  {
    FileState& s = State();
    std::lock_guard lock(s.mutex);
    // Copied under the lock so that the file calls below run without it.
    locations = s.locations;
  }
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const Location& loc = locations[i];
    if (!loc.archive) continue;
    auto it = loc.index->byKey.find(key);
    if (it == loc.index->byKey.end()) continue;
    const PacEntry& e = loc.index->entries[it->second];
    HANDLE h;
    {
      // Archives belong to the library, not to the script that names a member.
      win32::PathTrustScope trusted(win32::PathTrust::Trusted);
      h = CreateFileA(loc.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
      QelDebugPrintf(0, 0, "QelFileCreate: archive \"%s\" can no longer be opened", loc.path.c_str());
      continue;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    std::uint64_t fileSize = (std::uint64_t{high} << 32) | low;
    // Summed in 64 bits: in 32 bits 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass the check. A
    // member that fails here is skipped, and a later location may still supply the name.
    if (std::uint64_t{e.offset} + e.size > fileSize || !win32::HandleSetWindow(h, e.offset, e.size)) {
      QelDebugPrintf(0, 0, "QelFileCreate: member \"%s\" of \"%s\" lies past the end of the archive", name,
                     loc.path.c_str());
      CloseHandle(h);
      continue;
    }
    // The second field is the location's place in registration order, counted from 1; plain files
    // carry 0 there.
    if (info) *info = {e.offset, static_cast<u32>(i + 1), e.size, 0};
    return h;
  }
  for (const Location& loc : locations) {
    if (loc.archive) continue;
    HANDLE h = OpenPlain(Join(loc.path, name), info);
    if (h != INVALID_HANDLE_VALUE) return h;
    // A refusal ends the search instead of being hidden by a later folder; other errors, such as a
    // missing file, move on to the next one.
    if (GetLastError() == ERROR_ACCESS_DENIED) return h;
  }
  return OpenPlain(Join(win32::OsProgramFolder(), name), info);
}

u32 QelFileSetFilePointer(HANDLE file, i32 offset, i32 high, u32 /*reserved*/, u32 origin) noexcept {
  // With high 0 a null pointer is passed, so offset counts as a signed 32-bit distance and -16
  // moves back 16 bytes. A pointer to 0 would make it the low half of a 64-bit distance,
  // 4294967280.
  LONG h = high;
  DWORD low = SetFilePointer(file, offset, high ? &h : nullptr, origin);
  // 0xFFFFFFFF can also be the low half of a valid position, so the last error decides.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return 0xFFFFFFFFu;
  return low;
}

const char* QelGetFilePath() noexcept { return win32::OsProgramFolder().c_str(); }

void QelSystemPathInit() noexcept { QelSystemPathClear(); }

void QelSystemPathUninit() noexcept { QelSystemPathClear(); }

void QelSystemPathClear() noexcept {
  qel::FileState& s = qel::State();
  std::lock_guard lock(s.mutex);
  s.locations.clear();
}

// Registers an archive if a readable one is found, otherwise a folder under the program folder.
// For a tidied name "data" it tries data.pac in the program folder, then in each registered folder
// in order.
void QelSystemPathSet(const char* name) noexcept {
  using namespace qel;
  if (!name || !*name) return;
  std::string key, tidy;
  if (!PacFoldName(name, key) || !PacTidyName(name, tidy)) {
    QelDebugPrintf(0, 0, "QelSystemPathSet: refused location \"%s\"", name);
    return;
  }
  win32::PathTrustScope trusted(win32::PathTrust::Trusted);
  FileState& s = State();
  std::vector<std::string> candidates;
  {
    std::lock_guard lock(s.mutex);
    for (const Location& loc : s.locations) {
      std::string other;
      // Folded names are compared, so two spellings that fold to the same key register once.
      if (PacFoldName(loc.name, other) && other == key) return;  // registered already
    }
    const std::string pacName = tidy + ".pac";
    candidates.push_back(Join(win32::OsProgramFolder(), pacName.c_str()));
    for (const Location& loc : s.locations)
      if (!loc.archive) candidates.push_back(Join(loc.path, pacName.c_str()));
  }

  Location loc;
  loc.name = tidy;
  for (const std::string& candidate : candidates) {
    if (!Exists(candidate)) continue;
    HANDLE h = CreateFileA(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    auto index = std::make_shared<PacIndex>();
    std::string error;
    bool ok = PacReadIndex(h, *index, error);
    CloseHandle(h);
    if (!ok) {
      QelDebugPrintf(0, 0, "archive \"%s\" is not usable: %s", candidate.c_str(), error.c_str());
      QelErrorLogPrintf("archive \"%s\" is not usable: %s", candidate.c_str(), error.c_str());
      // An unreadable index does not end the search; the next candidate gets its turn.
      continue;
    }
    loc.archive = true;
    loc.path = candidate;
    loc.index = std::move(index);
    break;
  }
  // The folder is not looked up here; if it is missing, opens through it fail and the search goes
  // on.
  if (!loc.archive) loc.path = Join(win32::OsProgramFolder(), tidy.c_str());
  std::lock_guard lock(s.mutex);
  // Appending keeps registration order, which is the search order among archives and among
  // folders.
  s.locations.push_back(std::move(loc));
}
