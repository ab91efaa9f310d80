/*
 * Takes the program from its entry to a running game and back out. WinMain first checks the
 * program's own path, then has the product's names and edition flags read into process-wide
 * globals: the version block comes first and System.ini replaces what it names. Those globals
 * decide the save folder, the instance semaphore's name, the screen size and the window title, so
 * they must be filled before any of these. The start block is then built up in layers, from
 * platform defaults to config.dat to command line, and handed to QelInit. The script stamp is
 * compared after that, just before the game runs.
 */
#include "game/startup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/system_data.h"
#include "core/win_string_utils.h"
#include "game/main_task.h"
#include "game/save_folder.h"
#include "game/startup_messages.h"
#include "general/ini_files.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/message_box.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"
#include "platform/win32/system_info.h"
#include "platform/win32/version_info.h"

char CompanyName[260];
char CompanySubFolder[260];
char ExeFileName[260];
// Selects a row of the size table in AdvScreenSizeOf; 0 stays when the Comments value names no
// size.
u32 ScreenMode = 0;
u8 FullScreenOnly = 0;
u8 SkipInstanceCheck = 0;
// Held until WinMain returns, because the semaphore's name exists just as long as some process has
// a handle open.
HANDLE InstanceSemaphore = nullptr;

namespace {

// WinMain sets this ahead of the steps it describes, so an early return leaves the right stage
// behind without setting it again.
AdvStartStage g_stage = AdvStartStage::NotStarted;

constexpr UINT kFolderErrorFlags = MB_ICONERROR | MB_TOPMOST;          // 0x40010
constexpr UINT kStartErrorFlags = MB_ICONQUESTION | MB_TOPMOST;        // 0x40020
constexpr UINT kPurgeQuestionFlags = MB_YESNO | MB_ICONQUESTION | MB_TOPMOST;  // 0x40024
constexpr UINT kWarningFlags = MB_ICONWARNING | MB_TOPMOST;            // 0x40030
// Larger than the 260-byte limit WinMain tests, so a path that is too long is measured and not
// mistaken for a shorter, cut one.
constexpr DWORD kModulePathSize = 1024;
constexpr u32 kIconId = 101;
constexpr i32 kFrameRate = 60;
constexpr u32 kLibDefault = 0x5FF;
constexpr i32 kBootWindowW = 300;
constexpr i32 kBootWindowH = 150;

void StartError(const char* text) noexcept { MessageBoxA(GetActiveWindow(), text, kCapStartError, kStartErrorFlags); }

// The version block comes from the game folder's "version.txt"; the boxes
// speak of "file information" only, so an error line says which file and
// where, for whoever assembles a game folder.  A null key: no file at all.
void VersionFileError(const char* key) noexcept {
  // Building the strings can throw, and an exception leaving a noexcept function would end the
  // program; the log line is given up instead.
  try {
    const std::string folder = win32::Utf8ToCp932Lossy(win32::OsGetConfig().gameFolder);
    if (key == nullptr) {
      QelDebugPrintf(0, 0, "no version.txt in the game folder %s: it gives the game's CompanyName, ProductName and "
                     "OriginalFilename", folder.c_str());
    } else {
      QelDebugPrintf(0, 0, "version.txt in the game folder %s has no %s line", folder.c_str(), key);
    }
  } catch (...) {
  }
}

// Bounded copy into a 260-byte name.
void SetName(char (&dest)[260], const char* src, std::size_t n) noexcept {
  // A source of 300 bytes is cut to 259, which leaves dest[259] for the terminator.
  if (n >= sizeof dest) n = sizeof dest - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Works in place: the write position never passes the read position. A tab byte cannot be the
// second half of a CP932 character, since those start at 0x40.
void RemoveTabs(char* text) noexcept {
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != '\t') *out++ = *p;
  *out = '\0';
}

// Field 0 and field 1 of a text split at "/".
void SplitAtSlash(const char* text, std::string& first, std::string& second) {
  // "A/B/C" gives "A" and "B", and the rest is dropped; "A" alone gives "A" and an empty second
  // field.
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) {
    first = text;
    second.clear();
    return;
  }
  first.assign(text, slash);
  const char* rest = slash + 1;
  const char* next = std::strchr(rest, '/');
  second = next != nullptr ? std::string(rest, next) : std::string(rest);
}

// The text of a version value, or null when the block lacks it.
const char* VersionValue(const void* block, const char* path) noexcept {
  // The pointer handed back lies inside the block, so a value must be used or copied before the
  // block is freed.
  LPVOID out = nullptr;
  UINT len = 0;
  if (VerQueryValueA(block, path, &out, &len) == FALSE || out == nullptr) return nullptr;
  return static_cast<const char*>(out);
}

// Clearing the handle makes a second call do nothing.
void CloseInstance() noexcept {
  if (InstanceSemaphore != nullptr) CloseHandle(InstanceSemaphore);
  InstanceSemaphore = nullptr;
}

// Makes the save folder level by level; false after the failure box.
bool SaveFolderCreate(const char* shownPath) noexcept {
  const char* path = SaveFolderPath;
  const std::size_t len = std::strlen(path);
  const auto letter = static_cast<unsigned char>(path[0]);
  // A folder that does not exist yet must be an absolute drive path such as "C:\x". Setting bit
  // 0x20 folds the letter's case: 'C' (0x43) becomes 'c' (0x63).
  const bool wellFormed = len >= 3 && len <= kSaveFolderPathSize &&
                          ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\';
  bool ok = AdvIsFolder(path) || wellFormed;
  if (ok && !AdvIsFolder(path)) {
    char level[kSaveFolderPathSize + 1];
    bool trail = false;
    // Runs up to and including the terminator, which closes the last level. For "C:\a\b" the "\"
    // at 2 is passed over as the drive root, the one at 4 makes "C:\a", and the terminator at 6
    // makes "C:\a\b".
    for (std::size_t i = 0; i <= len && ok; ++i) {
      const auto c = static_cast<unsigned char>(path[i]);
      const bool end = c == '\0' || (c == '\\' && !trail && i > 2);
      // Tells whether the next byte is the second half of a two-byte CP932 character, where 0x5C
      // is part of the character and no separator. It is updated after `end` is worked out, which
      // needs the state left by the byte before.
      trail = !trail && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
      if (!end || i == 0) continue;
      if (path[i - 1] == '\\') continue;  // a doubled "\" or the final one: no new level
      std::memcpy(level, path, i);
      level[i] = '\0';
      // CreateDirectoryA also fails for a level that already exists, so a failure counts only when
      // no folder is there afterwards.
      if (CreateDirectoryA(level, nullptr) == FALSE && !AdvIsFolder(level)) ok = false;
    }
  }
  // Script paths may reach the save folder, and only it.
  if (ok && !win32::OsSetScriptRoots(path)) ok = false;
  if (!ok) {
    char text[sizeof kMsgSaveFolderFailed + 2 * kSaveFolderPathSize];
    std::snprintf(text, sizeof text, kMsgSaveFolderFailed, shownPath);
    MessageBoxA(GetActiveWindow(), text, kCapStartError, kWarningFlags);
    return false;
  }
  // A folder that exists but cannot be written still lets the game run;
  // every later write fails quietly or with a box about something else, so
  // the cause is said once, here.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    try {
      std::string real = win32::OsRealPath(path);
      real = real.empty() ? std::string(path) : win32::Utf8ToCp932Lossy(real);
      QelDebugPrintf(0, 0, "the save folder %s cannot be written: system.dat, access.dat, config.dat and saves are "
                     "not kept", real.c_str());
    } catch (...) {
    }
  }
  return true;
}

// 1 go on, 0 end the program (exit code 0): the stored script stamp and the
// script's own are compared, and a mismatch purges the save folder.
u32 ScriptStampCheck() noexcept {
  char systemDat[kSaveFolderPathSize + 16];
  u32 stored = 0;
  // A system.dat too short for a stamp (a write cut short) is left to the
  // system-data loader: it must never cost the player every save.
  if (!AdvSaveFolderFile("system.dat", systemDat) || !AdvFileStampRead(systemDat, 2, stored)) return 1;
  u32 script = 0;
  // A Script.src that cannot be read is treated like a different stamp and leads to the purge as
  // well.
  if (AdvFileStampRead("Script.src", 4, script) && script == stored) return 1;
  // A full-screen-only edition gets no question: the purge goes ahead at once.
  if (FullScreenOnly == 0) {
    const int answer = MessageBoxA(GetActiveWindow(), kMsgScriptUpdated, kCapVerifyResult, kPurgeQuestionFlags);
    if (answer != IDYES) return 0;
  }
  // A failed purge ends the program, but the files it did delete are gone.
  if (AdvSaveDataPurge() == 0) {
    MessageBoxA(GetActiveWindow(), kMsgPurgeFailed, kCapUnexpectedError, kStartErrorFlags);
    return 0;
  }
  return 1;
}

struct DebugWindow {
  const char* key;
  u32 id;
  const char* title;
  u32 kind;
};
constexpr DebugWindow kDebugWindows[] = {
    {"History", 10, kTitleHistory, 1},         {"UserMemory", 11, kTitleUserMemory, 3},
    {"SystemMemory", 12, kTitleSystemMemory, 3}, {"TempMemory", 13, kTitleTempMemory, 3},
    {"SE", 14, kTitleSeChannels, 3},           {"BGM", 15, kTitleBgmChannels, 3},
    {"Output", 16, "output", 1},
};

void DebugWindowsOpen() noexcept {
  char ini[2 * MAX_PATH + 8];
  // ".ini" is added after the whole name, extension included: "game.exe" looks for "game.exe.ini".
  const int n = std::snprintf(ini, sizeof ini, "%s\\%s.ini", QelGetFilePath(), ExeFileName);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof ini) return;
  // The default of 1 opens a window whose key, or whole ini, is absent; a key set to 0 keeps it
  // closed.
  for (const DebugWindow& w : kDebugWindows)
    if (GetPrivateProfileIntA("DebugWindow", w.key, 1, ini) != 0) QelDebugWindowCreate(w.id, w.title, w.kind);
}

}  // namespace

AdvStartStage AdvStartStageGet() noexcept { return g_stage; }

char* AdvStrTrim(const char* text) {
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
  // Null is read as an empty text, so the caller still gets a buffer to delete[].
  const char* begin = text != nullptr ? text : "";
  const char* end = begin + std::strlen(begin);
  while (begin < end && blank(*begin)) ++begin;
  while (end > begin && blank(end[-1])) --end;
  const std::size_t n = static_cast<std::size_t>(end - begin);
  char* out = new char[n + 1];
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return out;
}

void AdvEditionFlagsApply(const char* comments, u8& skipInstallerIni) noexcept {
  const char* c = comments != nullptr ? comments : "";
  // A plain substring search, so the blank inside a flag counts: " VGA" does not match within "
  // SVGA", and a flag spelled with a blank is not found at the very start of the text.
  const auto has = [c](const char* flag) { return std::strstr(c, flag) != nullptr; };
  if (has(" SVGA")) {
    ScreenMode = 2;
  } else if (has(" VGA")) {
    ScreenMode = 1;
  } else if (has(" W600P")) {
    ScreenMode = 3;
  } else if (has(" FHD")) {
    ScreenMode = 5;
  }
  // These three get their defaults on every call, while ScreenMode, FullScreenOnly and
  // SkipInstanceCheck keep what the caller put there unless a flag is found.
  RubySpacing = 1;
  GridPositions = 1;
  RunMode = 0;
  if (has(" -RUBY")) RubySpacing = 0;
  if (has(" -GRPOS")) GridPositions = 0;
  if (has(" -DL")) {
    RunMode = 1;
    skipInstallerIni = 1;
  }
  // Tested after " -DL", so a text with both flags ends with RunMode 2.
  if (has(" -TRY") || has(" -TRIAL")) {
    RunMode = 2;
    skipInstallerIni = 1;
  }
  if (has("-BOOT2SKIP")) SkipInstanceCheck = 1;
  if (has("-DISWND")) {
    FullScreenOnly = 1;
    // Needs the RunMode settled above: 2 becomes 4, while 0 and 1 both become 3.
    RunMode = RunMode == 2 ? 4 : 3;
    QelDisableChangeWindowMode(1);
  }
}

void AdvScreenSizeOf(u32 mode, i32& width, i32& height) noexcept {
  // Indexed by ScreenMode, so the rows must keep step with AdvEditionFlagsApply: " SVGA" sets 2
  // and gets 800 x 600, " FHD" sets 5 and gets 1920 x 1080.
  static constexpr i32 kSizes[9][2] = {{1280, 720}, {640, 480},   {800, 600},   {960, 600},  {1280, 720},
                                       {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};
  const u32 row = mode < 9 ? mode : 0;
  width = kSizes[row][0];
  height = kSizes[row][1];
}

void AdvSystemIniRead(HINSTANCE /*instance*/) noexcept {
  char value[kSaveFolderPathSize] = {};
  // A missing or empty entry leaves the name from the version block in force.
  if (AdvIniGetString("initialize", "PRODUCT_NAME", "", value, sizeof value, "System.ini") != 0 && value[0] != '\0') {
    try {
      char* trimmed = AdvStrTrim(value);
      SetName(ProductName, trimmed, std::strlen(trimmed));
      delete[] trimmed;
    } catch (...) {
    }
  }
  value[0] = '\0';
  if (AdvIniGetString("initialize", "COMPANY_NAME", "", value, sizeof value, "System.ini") != 0 && value[0] != '\0') {
    try {
      // Both names are replaced together: a COMPANY_NAME without "/" also empties a
      // CompanySubFolder taken from the version block.
      std::string first, second;
      SplitAtSlash(value, first, second);
      char* a = AdvStrTrim(first.c_str());
      char* b = AdvStrTrim(second.c_str());
      SetName(CompanyName, a, std::strlen(a));
      SetName(CompanySubFolder, b, std::strlen(b));
      delete[] a;
      delete[] b;
    } catch (...) {
    }
  }
  char module[kModulePathSize] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  const char* slash = std::strrchr(module, '\\');
  const char* name = slash != nullptr ? slash + 1 : module;
  // The running program's real file name replaces OriginalFilename; one of 260 bytes or more
  // leaves the earlier name.
  if (std::strlen(name) < sizeof ExeFileName) SetName(ExeFileName, name, std::strlen(name));
}

u32 AdvProductInfoInit(HINSTANCE instance) noexcept {
  CompanyName[0] = CompanySubFolder[0] = ProductName[0] = ExeFileName[0] = SaveFolderPath[0] = '\0';
  ScreenMode = 0;
  FullScreenOnly = 0;
  SkipInstanceCheck = 0;

  char module[kModulePathSize] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  char programDir[kSaveFolderPathSize] = {};
  if (const char* slash = std::strrchr(module, '\\')) {
    const auto n = static_cast<std::size_t>(slash - module);
    if (n + 1 < kSaveFolderPathSize) {
      std::memcpy(programDir, module, n);
      programDir[n] = '\0';
    }
  }
  // snprintf returns the length the whole text needs, so a result of the buffer's size or more
  // means the path was cut.
  if (std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", programDir) >= static_cast<int>(kSaveFolderPathSize))
    SaveFolderPath[0] = '\0';  // only until the save folder is chosen

  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(module, &handle);
  if (size == 0) {
    VersionFileError(nullptr);
    StartError(kMsgNoVersionBlock);
    return 0;
  }
  void* block = QelMemoryAlloc(size, 0);
  if (block == nullptr) {
    StartError(kMsgNoMemory);
    return 0;
  }
  // For use while the block is still allocated. The texts passed in are constants outside the
  // block, so they outlive the free.
  const auto fail = [block](const char* text) {
    QelMemoryFree(block);
    StartError(text);
    return 0u;
  };
  if (GetFileVersionInfoA(module, handle, size, block) == FALSE) return fail(kMsgVersionUnreadable);
  LPVOID translation = nullptr;
  UINT translationLen = 0;
  if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &translation, &translationLen) == FALSE ||
      translation == nullptr) {
    return fail(kMsgNoTranslation);
  }
  // The first language and code page pair, two little-endian words: bytes 11 04 A4 03 give 0411
  // and 03a4, and the key "\StringFileInfo\041103a4\CompanyName".
  const auto* t = static_cast<const u8*>(translation);
  const unsigned language = static_cast<unsigned>(t[0] | t[1] << 8);
  const unsigned codePage = static_cast<unsigned>(t[2] | t[3] << 8);
  char path[64];
  // The calls share `path`, but the results point into the block, so an earlier value survives a
  // later call.
  const auto value = [&](const char* name) {
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, name);
    return VersionValue(block, path);
  };

  const char* company = value("CompanyName");
  if (company == nullptr) {
    VersionFileError("CompanyName");
    return fail(kMsgNoCompanyName);
  }
  try {
    std::string first, second;
    SplitAtSlash(company, first, second);
    SetName(CompanyName, first.c_str(), first.size());
    SetName(CompanySubFolder, second.c_str(), second.size());
  } catch (...) {
    return fail(kMsgNoMemory);
  }
  RemoveTabs(CompanyName);
  RemoveTabs(CompanySubFolder);
  const char* product = value("ProductName");
  if (product == nullptr) {
    VersionFileError("ProductName");
    return fail(kMsgNoProductName);
  }
  SetName(ProductName, product, std::strlen(product));
  const char* original = value("OriginalFilename");
  if (original == nullptr) {
    VersionFileError("OriginalFilename");
    return fail(kMsgNoExeName);
  }
  SetName(ExeFileName, original, std::strlen(original));

  // The archives are registered only for the length of the System.ini read.
  QelSystemPathInit();
  AdvArchiveRegister(0);
  // Must follow the version values, which it overrides, and precede the choice of the save folder,
  // which depends on the names.
  AdvSystemIniRead(instance);
  QelSystemPathUninit();

  u8 skipInstallerIni = 0;
  // Comments may be absent: null means no flags. The text lies in the block, so it is read before
  // the free.
  AdvEditionFlagsApply(value("Comments"), skipInstallerIni);
  QelMemoryFree(block);

  std::string refused;
  if (!AdvSaveFolderSetup(programDir, skipInstallerIni, &refused)) {
    char text[sizeof kMsgSaveFolderFailed + 2 * kSaveFolderPathSize];
    std::snprintf(text, sizeof text, kMsgSaveFolderFailed, refused.c_str());
    MessageBoxA(GetActiveWindow(), text, kCapStartError, kWarningFlags);
    return 0;
  }
  return SaveFolderCreate(SaveFolderPath) ? 1 : 0;
}

u32 AdvSaveDataPurge() noexcept {
  char pattern[kSaveFolderPathSize + 16];
  if (!AdvSaveFolderFile("*", pattern)) return 0;
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(pattern, &data);
  // No match at all means there was nothing to delete, which counts as success; other errors count
  // as failure.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
  // Compares byte by byte, so upper and lower case differ.
  const auto endsWith = [](const char* name, const char* tail) {
    const std::size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= t && std::memcmp(name + n - t, tail, t) == 0;
  };
  u32 result = 1;
  do {
    const char* name = data.cFileName;
    // In a do-while, `continue` jumps to the FindNextFileA test, so the search still moves on.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (!endsWith(name, ".dat") && !endsWith(name, ".jpg")) continue;
    char path[kSaveFolderPathSize + MAX_PATH + 2];
    // A file that stays would keep its stale data: the player must be told.
    if (!AdvSaveFolderFile(name, path) || DeleteFileA(path) == FALSE) result = 0;
  } while (FindNextFileA(find, &data) != FALSE);
  FindClose(find);
  return result;
}

int WinMain(HINSTANCE instance, HINSTANCE /*previous*/, char* commandLine, int /*show*/) {
  g_stage = AdvStartStage::Refused;
  char module[kModulePathSize] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  if (std::strlen(module) >= 260) {
    MessageBoxA(nullptr, kMsgPathTooLong, kCapFolderName, kFolderErrorFlags);
    return 1;
  }
  // From here on `module` is the program's folder, which the scan, the message and the library
  // path use.
  if (char* slash = std::strrchr(module, '\\')) *slash = '\0';
  for (std::size_t i = 0; module[i] != '\0';) {
    const auto c = static_cast<unsigned char>(module[i]);
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
      if (module[i + 1] == '\0') break;  // a lone lead byte at the end: nothing follows it
      i += 2;
      continue;
    }
    // Windows puts "?" where the code page lacks a character, and a real file name cannot contain
    // one, so it shows that the path was not converted whole.
    if (c == '?') {
      char text[sizeof kMsgPathNotShiftJis + kModulePathSize];
      std::snprintf(text, sizeof text, kMsgPathNotShiftJis, module);
      MessageBoxA(nullptr, text, kCapFolderName, kFolderErrorFlags);
      return 1;
    }
    ++i;
  }
  char library[kModulePathSize + 16];
  std::snprintf(library, sizeof library, "%s\\dll\\QEL.dll", module);
  // With this flag the libraries that QEL.dll needs are searched for from its own folder rather
  // than the program's.
  if (LoadLibraryExA(library, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr) return 1;

  if (AdvProductInfoInit(instance) == 0) return 1;

  if (SkipInstanceCheck == 0) {
    // Clears an older error code, so that ERROR_ALREADY_EXISTS below can come only from this
    // creation.
    SetLastError(0);
    // Nothing waits on the semaphore; its name alone marks a running copy, so games sharing a
    // ProductName exclude each other. If it cannot be created, the game starts without the check.
    InstanceSemaphore = CreateSemaphoreA(nullptr, 0, 1, ProductName);
    if (InstanceSemaphore != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      g_stage = AdvStartStage::AnotherCopy;
      CloseInstance();
      return 1;
    }
  }

  QelStartParams block;
  QelDefaultCreate(&block);
  block.instance = instance;
  block.start = AdvStartTaskCreate;

  char systemDat[kSaveFolderPathSize + 16];
  if (FullScreenOnly != 0) {
    // With no system.dat yet the player is asked for the mode; a full-screen-only edition skips
    // the question.
    block.windowMode = 1;
  } else if (AdvSaveFolderFile("system.dat", systemDat) && AdvIsFile(systemDat)) {
    block.windowMode = 0;  // the saved mode is applied at the first frame
  } else {
    i32 x = 0, y = 0;
    QelWindowGetPosCenter(kBootWindowW, kBootWindowH, &x, &y);
    block.windowMode = win32::BootModeAsk(ProductName, x, y);
  }

  // Must come before AdvConfigRead, which falls back on these sizes and writes the block's window
  // size into a default config.dat.
  AdvScreenSizeOf(ScreenMode, ScreenWidth, ScreenHeight);
  block.windowW = block.screenW = ScreenWidth;
  block.windowH = block.screenH = ScreenHeight;
  block.frameRate = kFrameRate;
  block.libFlags[0] = block.libFlags[1] = kLibDefault;
  block.className = ProductName;
  block.title = ProductName;
  block.iconId = kIconId;
  block.reserved = 0;

  AdvConfigRead(block);
  // Applied after config.dat so that the command line wins: "/DIB" clears the renderer bit even
  // when the stored word has it set.
  AdvCommandLineApply(commandLine != nullptr ? commandLine : "", block);

  if (QelInit(&block) == FALSE) {
    g_stage = AdvStartStage::QelInitFailed;
    CloseInstance();
    return 0;
  }
  // Registered again because AdvProductInfoInit closed its registration with QelSystemPathUninit;
  // the stamp check next opens Script.src by its bare name.
  AdvArchiveRegister(0);
  if (ScriptStampCheck() == 0) {
    g_stage = AdvStartStage::EndedBeforeRun;
    QelUninit();
    CloseInstance();
    return 0;
  }

  // Looked up at run time because older Windows releases lack the function; the pointer is then
  // null.
  GetProductInfoAddress = reinterpret_cast<GetProductInfoFn>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProductInfo"));
  if (QelDebugIs() != FALSE) DebugWindowsOpen();

  g_stage = AdvStartStage::Ran;
  QelRun();
  // Reads the window placement from the platform, so it has to run before QelUninit.
  AdvConfigWriteAtExit();
  QelUninit();
  CloseInstance();
  return 0;
}
