// Process, module, environment, special folders and drive types, answered
// from the OS layer's mounts and the override tables.
#include "platform/win32/system_info.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/monitors.h"
#include "platform/win32/machine_info.h"
#include "platform/win32/paths.h"
#include "platform/win32/version_info.h"

namespace {

// Pseudo modules: addresses of private objects, never dereferenced.
char g_exeModule;
// GetModuleHandleA gives out this address, and GetProcAddress finds functions under no other
// handle.
char g_kernelModule;
// LoadLibraryExA gives out this address, and GetModuleFileNameA maps it back to the library's path
// under the program folder.
char g_qelModule;

// Distinct objects have distinct addresses, so comparing handles is enough to tell the modules
// apart.
HMODULE ModuleOf(char& tag) { return reinterpret_cast<HMODULE>(&tag); }

// The mutex guards the tables. Readers take a copy through OverridesCopy and work on that, so the
// lock is not held during lookups or file queries.
struct OverrideState {
  std::mutex mu;
  win32::SystemInfoOverrides o;
};

// A function-local static is built on first use, so the setters work even when called during
// another file's static initialisation.
OverrideState& overrides() {
  static OverrideState s;
  return s;
}

// Copying the maps can allocate and throw, so the noexcept entry points call this inside a try
// block.
win32::SystemInfoOverrides OverridesCopy() {
  OverrideState& s = overrides();
  std::lock_guard lock(s.mu);
  return s.o;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// The length test comes first, which keeps b[i] in range. Only ASCII letters fold, whatever the C
// locale is.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Copies `text` and its NUL into a buffer of `size` bytes; false when it
// does not fit (the buffer then holds "").
bool CopyOut(const std::string& text, char* buffer, std::size_t size) {
  // With no room for even a NUL nothing can be written, so the buffer is left alone here.
  if (!buffer || size == 0) return false;
  // The NUL needs a byte too: 259 characters fit a 260-byte buffer, 260 do not.
  if (text.size() >= size) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// "C:\Users\<user>", read back from the layer's temporary folder, which
// OsInit places at "C:\Users\<user>\AppData\Local\Temp".
std::string UserProfileFolder() {
  const std::string& temp = win32::OsTempFolder();
  constexpr std::string_view kUsers = "C:\\Users\\";
  // The comparison is case-sensitive. A temporary folder elsewhere gives an empty result, which
  // MountedFolder turns into "not available".
  if (temp.compare(0, kUsers.size(), kUsers) != 0) return {};
  // The search starts after the prefix, at index 9. For "C:\Users\me\AppData\Local\Temp" it finds
  // the separator at 11, and the first 11 characters are "C:\Users\me".
  const std::size_t end = temp.find('\\', kUsers.size());
  if (end == std::string::npos) return {};
  return temp.substr(0, end);
}

// The folder the layer mounts for a CSIDL, when it is there.
std::optional<std::string> MountedFolder(int csidl) {
  std::string path;
  switch (csidl) {
    case CSIDL_PERSONAL:
      path = UserProfileFolder();
      // An empty profile must stay empty. With the suffix added it would pass the empty() test
      // below as the path "\Documents".
      if (!path.empty()) path += "\\Documents";
      break;
    case CSIDL_APPDATA:
      path = UserProfileFolder();
      if (!path.empty()) path += "\\AppData\\Roaming";
      break;
    case CSIDL_COMMON_APPDATA:
      path = "C:\\ProgramData";
      break;
    case CSIDL_WINDOWS:
      path = "C:\\Windows";
      break;
    case CSIDL_PROGRAM_FILES:
      path = "C:\\Program Files";
      break;
    default:
      return std::nullopt;
  }
  // Without a program folder no CSIDL is answered, not even the fixed paths such as "C:\Windows".
  if (path.empty() || win32::OsProgramFolder().empty()) return std::nullopt;
  // Only what the mount table really offers: "C:\ProgramData" is absent on a
  // system without a shared configuration folder.
  win32::PathTrustScope trusted(win32::PathTrust::Trusted);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // The failure value has all bits set, so it also contains the directory bit (0xFFFFFFFF & 0x10
  // is 0x10). It has to be ruled out before the bit test means anything.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return path;
}

// The environment a 32-bit program sees on the virtual system; entries of
// the override table replace or add to it.
std::optional<std::string> EnvironmentValue(const win32::SystemInfoOverrides& o, std::string_view name) {
  // Overrides are searched before the defaults, and the first match decides, so an empty value
  // also hides a default. The map's own keys are case-sensitive: if "PATH" and "Path" are both
  // present, "PATH" sorts first and wins.
  for (const auto& [key, value] : o.environment)
    if (EqualNoCase(key, name)) {
      if (value.empty()) return std::nullopt;
      return value;
    }
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"ProgramFiles", "C:\\Program Files"},
      {"SystemRoot", "C:\\Windows"},
      {"windir", "C:\\Windows"},
  };
  for (const auto& [key, value] : kDefaults)
    if (EqualNoCase(key, name)) return std::string(value);
  // These two names exist only under the override. Without it they read as unset, as on a 32-bit
  // system.
  if (o.wow64) {
    if (EqualNoCase(name, "ProgramFiles(x86)")) return std::string("C:\\Program Files (x86)");
    if (EqualNoCase(name, "ProgramW6432")) return std::string("C:\\Program Files");
  }
  return std::nullopt;
}

// The version arguments are ignored: the edition is the same for each OS version asked about.
BOOL ProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD* productType) noexcept {
  if (!productType) return FALSE;
  *productType = PRODUCT_PROFESSIONAL;
  return TRUE;
}

// The answer can be a constant because GetProcAddress gives this function out only while the wow64
// override is set. The process handle is not looked at.
BOOL IsWow64(HANDLE, BOOL* wow64) noexcept {
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = TRUE;
  return TRUE;
}

}  // namespace

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL) noexcept {
  try {
    if (!path) return FALSE;
    // Emptied before any lookup, so that each failure below, exceptions included, leaves "" in the
    // buffer.
    path[0] = '\0';
    // For example 0x801A (the create flag with CSIDL_APPDATA) becomes 0x1A. The override table is
    // therefore keyed by the bare folder number.
    const int id = csidl & 0xFF;  // CSIDL_FLAG_CREATE and friends: the folders exist already
    const win32::SystemInfoOverrides o = OverridesCopy();
    std::optional<std::string> folder;
    // An entry settles the matter even when empty: MountedFolder is not asked, and an overriding
    // path is returned without checking that it exists.
    if (auto it = o.specialFolders.find(id); it != o.specialFolders.end()) {
      if (!it->second.empty()) folder = it->second;
    } else {
      folder = MountedFolder(id);
    }
    if (!folder) return FALSE;
    // The function has no size parameter, so the caller must supply MAX_PATH bytes. A longer
    // folder name fails rather than being cut.
    return CopyOut(*folder, path, MAX_PATH) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

UINT GetDriveTypeA(LPCSTR root) noexcept {
  char letter;
  if (!root) {
    const std::string& program = win32::OsProgramFolder();
    if (program.empty()) return DRIVE_NO_ROOT_DIR;
    // The program folder is a virtual path such as "C:\...", so its first character is the drive
    // letter.
    letter = program[0];
  } else {
    // A drive root only: "X:\" (or "X:/"); anything longer is no root.
    const std::size_t n = std::strlen(root);
    const char c = Upper(root[0]);
    // The length is tested first; the short-circuit keeps root[1] and root[2] from being read past
    // the end of a shorter string.
    if (n != 3 || c < 'A' || c > 'Z' || root[1] != ':' || (root[2] != '\\' && root[2] != '/'))
      return DRIVE_NO_ROOT_DIR;
    letter = c;
  }
  letter = Upper(letter);
  const auto& types = win32::OsGetConfig().driveTypes;
  // The configuration may key a drive by either case. 'C' is tried before 'c' ('C' + 32), so the
  // upper-case entry wins when both exist.
  for (const char key : {letter, static_cast<char>(letter + ('a' - 'A'))})
    if (auto it = types.find(key); it != types.end()) return it->second;
  // Defaults for letters the configuration does not mention.
  switch (letter) {
    case 'C':
    case 'Z':
      return DRIVE_FIXED;
    case 'D':
      return DRIVE_CDROM;
    case 'N':
      return DRIVE_REMOTE;
    default:
      return DRIVE_NO_ROOT_DIR;
  }
}

BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext) noexcept {
  if (!path || !ext) return FALSE;
  // The extension is the last "." of the last component; CP932 trail bytes
  // (which include "\") are stepped over with their lead byte.
  std::size_t dot = std::string::npos;
  std::size_t i = 0;
  // A separator forgets a dot seen earlier, so a dot in a folder name does not count. In
  // "C:\a.b\save" the dot at 4 is dropped at the "\" at 6, and the extension is appended at 11.
  for (; path[i]; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // The second test stops a lone lead byte at the end of the string from making the loop step
    // over the NUL.
    if (win32::IsCp932Lead(c) && path[i + 1]) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/')
      dot = std::string::npos;
    else if (c == '.')
      dot = i;
  }
  // Where the new extension starts: at the old dot, which is overwritten, or at the end of the
  // string. `ext` must bring its own dot.
  const std::size_t stem = dot == std::string::npos ? i : dot;
  const std::size_t extLength = std::strlen(ext);
  // Stem and extension may come to 259 bytes at most, leaving one for the NUL. On failure the path
  // is unchanged.
  if (stem + extLength >= MAX_PATH) return FALSE;
  // The extra byte moves the NUL, which also cuts off what remains of a longer old extension.
  // memmove allows `ext` to point into `path`.
  std::memmove(path + stem, ext, extLength + 1);
  return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) noexcept {
  try {
    if (!name || !*name) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    // The temporary copy of the overrides lives until the end of this statement; the result owns
    // its string and does not refer to it.
    const std::optional<std::string> value = EnvironmentValue(OverridesCopy(), name);
    if (!value) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    // "C:\Windows" has 10 characters: a 10-byte buffer is left untouched and 11 is returned, while
    // an 11-byte buffer is filled and 10 is returned. A result below `size` therefore means
    // success.
    if (!buffer || value->size() >= size) return static_cast<DWORD>(value->size() + 1);
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return static_cast<DWORD>(value->size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) noexcept {
  try {
    std::string path = win32::OsProgramFolder();
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      if (buffer && size) buffer[0] = '\0';
      return 0;
    }
    if (module == ModuleOf(g_qelModule)) {
      path += "\\dll\\QEL.dll";
    } else if (module == nullptr || module == ModuleOf(g_exeModule)) {
      // The name comes from the version block and is fetched under that module's mutex, so this
      // function must not be called with that mutex held.
      path += "\\" + win32::VersionInfoExeName();
    } else {
      SetLastError(ERROR_MOD_NOT_FOUND);
      if (buffer && size) buffer[0] = '\0';
      return 0;
    }
    if (!buffer || size == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    if (path.size() >= size) {
      // Cut to size - 1 bytes, never inside a CP932 pair, as the A function does.
      std::size_t cut = 0;
      // `cut` moves past whole characters only. With size 6 and a lead byte at index 4, the pair
      // would end at 6, beyond the 5 bytes available, so the copy stops at 4.
      for (std::size_t i = 0; i < size - 1;) {
        const std::size_t step = win32::IsCp932Lead(static_cast<unsigned char>(path[i])) ? 2 : 1;
        if (i + step > size - 1) break;
        i += step;
        cut = i;
      }
      std::memcpy(buffer, path.data(), cut);
      buffer[cut] = '\0';
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      // The return value is `size` even when fewer bytes were kept to spare a pair. Callers detect
      // a cut path by comparing the result with their buffer size, as IsProgramPath does.
      return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    // Success resets the last error, so an older code cannot be mistaken for a cut path.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (buffer && size) buffer[0] = '\0';
    return 0;
  }
}

HMODULE LoadLibraryExA(LPCSTR path, HANDLE, DWORD) noexcept {
  try {
    const std::string& program = win32::OsProgramFolder();
    // Only letter case may differ from the expected path; a relative name or one with "/" does not
    // match.
    if (!path || program.empty() || OverridesCopy().failLibraryLoad ||
        !EqualNoCase(path, program + "\\dll\\QEL.dll")) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // Nothing is loaded or counted: repeated calls give the same handle.
    return ModuleOf(g_qelModule);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HMODULE GetModuleHandleA(LPCSTR name) noexcept {
  if (!name) return ModuleOf(g_exeModule);
  // The QEL library is not known by name here, even after LoadLibraryExA has returned its handle.
  if (EqualNoCase(name, "kernel32.dll") || EqualNoCase(name, "kernel32")) return ModuleOf(g_kernelModule);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept {
  if (module == ModuleOf(g_kernelModule) && name) {
    // This function has no outer try block, so the copy is guarded here. If it fails, the defaults
    // apply: GetProductInfo is found and IsWow64Process is not.
    const win32::SystemInfoOverrides o = [] {
      try {
        return OverridesCopy();
      } catch (...) {
        return win32::SystemInfoOverrides{};
      }
    }();
    // Names of exported functions are case-sensitive.
    if (std::strcmp(name, "GetProductInfo") == 0 && !o.noProductInfo)
      return reinterpret_cast<FARPROC>(static_cast<GetProductInfoFn>(&ProductInfo));
    // The inner cast makes the compiler check the signature against the published type. The caller
    // must cast back to that same type before calling.
    if (std::strcmp(name, "IsWow64Process") == 0 && o.wow64)
      return reinterpret_cast<FARPROC>(static_cast<IsWow64ProcessFn>(&IsWow64));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HANDLE GetCurrentProcess() noexcept { return INVALID_HANDLE_VALUE; }  // the pseudo handle, as on Windows

int GetSystemMetrics(int index) noexcept {
  // Fixed answers come first, so they need no monitor list and hold even when that list is empty
  // or cannot be built.
  switch (index) {
    case 4:   // SM_CYCAPTION
      return 23;
    case 5:   // SM_CXBORDER
    case 6:   // SM_CYBORDER
      return 1;
    case 7:   // SM_CXDLGFRAME
    case 8:   // SM_CYDLGFRAME
      return 3;
    case 15:  // SM_CYMENU
      return 20;
    case 32:  // SM_CXFRAME
    case 33:  // SM_CYFRAME
    case 92:  // SM_CXPADDEDBORDER
      return 4;
    case SM_CXMINTRACK:
      return 136;
    case SM_CYMINTRACK:
      return 39;
    case 43:  // SM_CMOUSEBUTTONS
      return 3;
    case 75:  // SM_MOUSEWHEELPRESENT
      return 1;
    case SM_DIGITIZER:
    case SM_MAXIMUMTOUCHES:
      return DigitizerMetric(index);
    default:
      break;
  }
  std::vector<win32::DisplayMonitor> monitors;
  try {
    monitors = win32::DisplayMonitors();
  } catch (...) {
    return 0;  // out of memory: nothing known
  }
  // The code below calls front(), which needs at least one monitor.
  if (monitors.empty()) return 0;
  // The first monitor stands in when none is marked as primary.
  const win32::DisplayMonitor* primary = &monitors.front();
  for (const win32::DisplayMonitor& m : monitors) {
    if (m.primary) {
      primary = &m;
      break;
    }
  }
  // Starts from a real monitor rather than zeros, which would wrongly pull the origin into the
  // union. Monitors spanning 0 to 1920 and -1280 to 0 give left -1280, right 1920 and a width of
  // 3200.
  RECT all = monitors.front().monitor;
  for (const win32::DisplayMonitor& m : monitors) {
    all.left = std::min(all.left, m.monitor.left);
    all.top = std::min(all.top, m.monitor.top);
    all.right = std::max(all.right, m.monitor.right);
    all.bottom = std::max(all.bottom, m.monitor.bottom);
  }
  switch (index) {
    case 0:  // SM_CXSCREEN
      return primary->monitor.right - primary->monitor.left;
    case 1:  // SM_CYSCREEN
      return primary->monitor.bottom - primary->monitor.top;
    case 16:  // SM_CXFULLSCREEN
      return primary->work.right - primary->work.left;
    case 17:  // SM_CYFULLSCREEN
      return primary->work.bottom - primary->work.top;
    case 76:  // SM_XVIRTUALSCREEN
      return all.left;
    case 77:  // SM_YVIRTUALSCREEN
      return all.top;
    case 78:  // SM_CXVIRTUALSCREEN
      return all.right - all.left;
    case 79:  // SM_CYVIRTUALSCREEN
      return all.bottom - all.top;
    case 80:  // SM_CMONITORS
      return static_cast<int>(monitors.size());
    default:
      return 0;
  }
}

namespace win32 {

// Replaces the whole set rather than merging: entries from an earlier call are gone. Calls that
// already took their copy finish with the old values.
void SystemInfoOverridesSet(const SystemInfoOverrides& o) {
  OverrideState& s = overrides();
  std::lock_guard lock(s.mu);
  s.o = o;
}

// Returns to the built-in answers. Tests that set overrides need this, as the state lasts for the
// whole process.
void SystemInfoOverridesReset() noexcept {
  OverrideState& s = overrides();
  std::lock_guard lock(s.mu);
  s.o = SystemInfoOverrides{};
}

}  // namespace win32
