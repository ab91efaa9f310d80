/*
 * Picks the folder for the save files and leaves its path in SaveFolderPath. AdvSaveFolderSetup
 * gathers the names into one block, and a short-lived CSaveFolder turns them into a path while it
 * is being constructed. The path comes from the installer's ini if one is found, else it is "save"
 * under the program folder, moved to the documents folder when the program runs from a disc or a
 * protected place. An override replaces the outcome only after that choice has succeeded, so it
 * must be set before the set-up runs.
 */
#include "game/save_folder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/win_string_utils.h"
#include "game/startup.h"
#include "game/startup_messages.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/profile.h"
#include "platform/win32/system_info.h"

namespace {

std::string g_saveFolderOverride;

// snprintf that reports whether the whole text fit.  A cut result is kept
// only to be shown in the refusal; it is never used as a folder.
bool FormatInto(char* out, std::size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
bool FormatInto(char* out, std::size_t size, const char* format, ...) noexcept {
  // vsnprintf returns the length the whole text needs, without its terminator: for a 260-byte
  // buffer 259 fits and 260 was cut. A negative result is a formatting error.
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

void CopyName(char (&dest)[260], const char* src) noexcept {
  std::snprintf(dest, sizeof dest, "%s", src != nullptr ? src : "");
}

unsigned char AsciiLower(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// `path` begins with `prefix`, letters compared without case (the second
// byte of a CP932 pair exactly).  An empty prefix is no folder at all.
bool StartsWithFolder(const char* path, const char* prefix) noexcept {
  if (prefix[0] == '\0') return false;
  bool trail = false;
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    const auto a = static_cast<unsigned char>(path[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (a == 0) return false;
    if (trail ? a != b : AsciiLower(a) != AsciiLower(b)) return false;
    // A lead byte makes the next byte a trail byte, which may look like a letter: 83 41 and 83 61
    // are different characters, so folding case there would match the wrong folder.
    trail = !trail && win32::IsCp932Lead(b);
  }
  return true;
}

bool SpecialFolder(int csidl, char (&out)[MAX_PATH]) noexcept {
  out[0] = '\0';
  // FALSE asks Windows not to create the folder. Success with an empty text counts as failure, so
  // callers need to test only the result.
  return SHGetSpecialFolderPathA(nullptr, out, csidl, FALSE) != FALSE && out[0] != '\0';
}

bool Environment(const char* name, char (&out)[MAX_PATH]) noexcept {
  const DWORD n = GetEnvironmentVariableA(name, out, MAX_PATH);
  // 0 means unset or empty; a value too long for the buffer returns the size it needs, and the
  // buffer then holds nothing usable.
  if (n == 0 || n >= MAX_PATH) {
    out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

CSaveFolder::CSaveFolder(const SaveFolderNames& names) : names_(new SaveFolderNames(names)) { Resolve(); }

CSaveFolder::~CSaveFolder() {
  delete names_;
  names_ = nullptr;
}

void CSaveFolder::Resolve() {
  const SaveFolderNames& n = *names_;
  driveType_ = -1;
  kind_ = 0;
  // The default candidate, which stands unless a later step replaces it.
  complete_ = FormatInto(path_, sizeof path_, "%s\\save", n.programDir);

  if (n.skipInstallerIni == 0) {
    char appData[MAX_PATH];
    // The common folder is tried only when the user's own cannot be had, not when the ini is
    // missing from it.
    if (SpecialFolder(CSIDL_APPDATA, appData) || SpecialFolder(CSIDL_COMMON_APPDATA, appData)) {
      char ini[MAX_PATH];
      // An ini whose name does not fit a path cannot exist.
      if (FormatInto(ini, sizeof ini, "%s\\%s\\%s", appData, n.company, n.exeName) &&
          PathRenameExtensionA(ini, ".ini") != FALSE && AdvIsFile(ini)) {
        char value[MAX_PATH] = {};
        GetPrivateProfileStringA("INSTALL", "SaveFold", "", value, MAX_PATH, ini);
        std::memcpy(path_, value, sizeof value);
        complete_ = true;
        kind_ = 2;
        // Leaves driveType_ at -1 and skips the drive and protected-folder checks, so the set-up
        // shows no notice for this folder.
        return;
      }
    }
  }

  // A network path has no drive letter to ask about, so its type is set directly.
  if (path_[0] == '\\' && path_[1] == '\\') {
    driveType_ = static_cast<i32>(DRIVE_REMOTE);
  } else {
    // The first three bytes ("C:\"), fewer when the path is shorter.
    char root[4] = {};
    for (std::size_t i = 0; i < 3 && path_[i] != '\0'; ++i) root[i] = path_[i];
    driveType_ = static_cast<i32>(GetDriveTypeA(root));
  }
  if (driveType_ == static_cast<i32>(DRIVE_UNKNOWN) || driveType_ == static_cast<i32>(DRIVE_NO_ROOT_DIR)) return;
  if (driveType_ == static_cast<i32>(DRIVE_CDROM)) {
    // If the documents folder cannot be had, the path stays under the program folder with kind 0.
    // driveType_ still describes the program's drive, which the set-up needs to choose its
    // caption.
    UseDocumentsFolder();
    return;
  }
  if (AdvIsProtectedInstallFolder(n) != 0) {
    UseDocumentsFolder();
  } else {
    kind_ = 0;
  }
}

u32 CSaveFolder::UseDocumentsFolder() {
  const SaveFolderNames& n = *names_;
  char documents[MAX_PATH];
  if (!SpecialFolder(CSIDL_PERSONAL, documents)) return 0;
  // An empty sub-folder name is left out, as it would put two backslashes in a row.
  if (n.companySub[0] != '\0') {
    complete_ = FormatInto(path_, sizeof path_, "%s\\%s\\%s\\%s\\save", documents, n.company, n.companySub, n.product);
  } else {
    complete_ = FormatInto(path_, sizeof path_, "%s\\%s\\%s\\save", documents, n.company, n.product);
  }
  kind_ = 1;
  return 1;
}

u32 AdvIsProtectedInstallFolder(const SaveFolderNames& names) noexcept {
  char folder[MAX_PATH];
  if (SpecialFolder(CSIDL_WINDOWS, folder) && StartsWithFolder(names.programDir, folder)) return 1;
  if (SpecialFolder(CSIDL_COMMON_APPDATA, folder) && StartsWithFolder(names.programDir, folder)) return 1;

  bool wow64 = false;
  if (HMODULE kernel = GetModuleHandleA("Kernel32.dll")) {
    // Looked up at run time, so a system without the function still starts the program and counts
    // as not WOW64.
    if (FARPROC proc = GetProcAddress(kernel, "IsWow64Process")) {
      BOOL flag = FALSE;
      const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(proc);
      wow64 = isWow64(GetCurrentProcess(), &flag) != FALSE && flag != FALSE;
    }
  }
  // A 32-bit process on 64-bit Windows has two program folders, and CSIDL_PROGRAM_FILES would name
  // only the 32-bit one.
  if (wow64) {
    if (Environment("ProgramFiles(x86)", folder) && StartsWithFolder(names.programDir, folder)) return 1;
    if (Environment("ProgramW6432", folder) && StartsWithFolder(names.programDir, folder)) return 1;
    return 0;
  }
  if (SpecialFolder(CSIDL_PROGRAM_FILES, folder) && StartsWithFolder(names.programDir, folder)) return 1;
  return 0;
}

void AdvSaveFolderOverrideSet(const std::string& virtualFolder) { g_saveFolderOverride = virtualFolder; }

bool AdvSaveFolderSetup(const char* programDir, u8 skipInstallerIni, std::string* refusedPath) noexcept {
  SaveFolderNames names{};
  CopyName(names.programDir, programDir);
  CopyName(names.company, CompanyName);
  CopyName(names.companySub, CompanySubFolder);
  CopyName(names.exeName, ExeFileName);
  CopyName(names.product, ProductName);
  names.skipInstallerIni = skipInstallerIni;

  CSaveFolder* folder = nullptr;
  try {
    folder = new CSaveFolder(names);
  } catch (...) {
    SaveFolderPath[0] = '\0';
    return false;
  }
  // A path that does not fit is refused whole: a cut one would name another folder.
  const bool fits = folder->pathComplete() && std::strlen(folder->path()) < kSaveFolderPathSize;
  if (fits) {
    std::memcpy(SaveFolderPath, folder->path(), std::strlen(folder->path()) + 1);
  } else {
    SaveFolderPath[0] = '\0';
  }
  // Copied out now because the object is deleted before the notice is decided.
  const i32 driveType = folder->driveType();
  const i32 kind = folder->kind();
  if (!fits && refusedPath != nullptr) {
    try {
      *refusedPath = folder->path();
    } catch (...) {
    }
  }
  delete folder;
  if (!fits) return false;

  // The runner's --save: instead of the folder the game would choose.
  if (!g_saveFolderOverride.empty() && g_saveFolderOverride.size() < kSaveFolderPathSize) {
    std::memcpy(SaveFolderPath, g_saveFolderOverride.c_str(), g_saveFolderOverride.size() + 1);
  }

  if (driveType != static_cast<i32>(DRIVE_UNKNOWN) && driveType != static_cast<i32>(DRIVE_NO_ROOT_DIR) &&
      !AdvIsFolder(SaveFolderPath)) {
    const char* caption = nullptr;
    if (driveType == static_cast<i32>(DRIVE_CDROM)) {
      caption = kCapDiscStart;
    } else if (kind == 1) {
      caption = kCapSystemFolderStart;
    }
    if (caption != nullptr) {
      char text[kSaveFolderPathSize + sizeof kMsgSaveFolderNotice];
      std::snprintf(text, sizeof text, kMsgSaveFolderNotice, SaveFolderPath);
      MessageBoxA(nullptr, text, caption, MB_ICONINFORMATION);
    }
  }
  // True means a path was set, not that the folder exists: nothing here creates it.
  return true;
}
