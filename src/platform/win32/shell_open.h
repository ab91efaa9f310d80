// ShellExecuteA, as far as a game script may use it: opening a web page or a
// document of the game folder with the desktop's opener.  A script name may
// come from downloaded text, so anything else is refused: other URL schemes,
// URLs with characters a shell or an opener could read as syntax, programs,
// scripts, folders and any file outside the game folder.  The opener runs
// with an argument vector, never through a shell.  Headless runs open
// nothing and keep a record of every request instead.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

constexpr int SW_SHOWNORMAL = 1;

// Results (Windows' meanings; above 32 is success).
constexpr int kShellOpened = 42;
constexpr int kShellNoOpener = 31;      // SE_ERR_NOASSOC: xdg-open is missing
constexpr int kShellRefused = 5;        // SE_ERR_ACCESSDENIED
constexpr int kShellFileNotFound = 2;   // SE_ERR_FNF

// (owner, "open", name, null parameters, folder ignored, show) -> the result
// as a handle value.  `name` is CP932: an http(s) URL, or a file name
// relative to the program folder.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR name, LPCSTR parameters, LPCSTR folder,
                        int show) noexcept;

namespace win32 {

// What a name would open: the URL for the opener (UTF-8), or why not.
struct ShellTarget {
  int result = kShellRefused;  // kShellOpened when `url` may be opened
  std::string url;             // http(s) URL or file:// URL of a game-folder document
  std::string reason;          // a refusal, for the log
};
ShellTarget ShellTargetOf(const char* nameCp932);

// Every request since the last clear (the latest 256).
struct ShellRecord {
  std::string nameUtf8;
  ShellTarget target;
  bool launched = false;  // an opener was started (never headless)
};
std::vector<ShellRecord> ShellRecords();
void ShellRecordsClear() noexcept;

}  // namespace win32
