// The archive list "archive.dat": comma-separated fields, each a list of
// archive names separated by "|".
#include <cstdio>
#include <cstring>
#include <string>

#include "game/startup.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/paths.h"

namespace {

constexpr UINT kArchiveBoxFlags = MB_ICONWARNING | MB_TOPMOST;  // 0x40030
// Far above any real list; a size beyond it is a broken file, not a list.
constexpr u32 kArchiveListMaxBytes = 1u << 20;

u32 ArchiveError(const char* text) noexcept {
  MessageBoxA(GetActiveWindow(), text, "error", kArchiveBoxFlags);
  return 0;
}

HANDLE OpenList(const char* folder, QelFileInfo& info) noexcept {
  char path[2 * MAX_PATH];
  const int n = std::snprintf(path, sizeof path, "%s\\%s\\%s", QelGetFilePath(), folder, "archive.dat");
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return INVALID_HANDLE_VALUE;
  return QelFileCreate(path, &info);
}

}  // namespace

u32 AdvArchiveRegister(u32 n) noexcept {
  QelSystemPathSet("data");
  QelFileInfo info{};
  HANDLE h = OpenList("data", info);
  if (h == INVALID_HANDLE_VALUE) h = OpenList("csv", info);
  if (h == INVALID_HANDLE_VALUE) {
    // The box names no file: the line says where the list was looked for.
    try {
      const std::string game = win32::Utf8ToCp932Lossy(win32::OsGetConfig().gameFolder);
      QelDebugPrintf(0, 0, "no archive.dat in %s/data or %s/csv: no archives are registered", game.c_str(),
                     game.c_str());
    } catch (...) {
    }
    return ArchiveError("ArchiveData Fail");
  }
  if (info.size > kArchiveListMaxBytes) {
    CloseHandle(h);
    return ArchiveError("ArchiveData Read Fail");
  }
  auto* text = static_cast<char*>(QelMemoryAlloc(info.size + 1, 0));
  if (text == nullptr) {
    CloseHandle(h);
    return ArchiveError("ArchiveData Memory Allocate");
  }
  DWORD read = 0;
  const BOOL ok = ReadFile(h, text, info.size, &read, nullptr);
  CloseHandle(h);
  if (ok == FALSE || read != info.size) {
    QelMemoryFree(text);
    return ArchiveError("ArchiveData Read Fail");
  }
  text[info.size] = '\0';

  try {
    // Field n of the text split at ",", without line ends and blanks; the
    // text ends at its first NUL.
    const char* p = text;
    for (u32 i = 0; i < n && p != nullptr; ++i) {
      p = std::strchr(p, ',');
      if (p != nullptr) ++p;
    }
    if (p == nullptr) {
      QelMemoryFree(text);
      return ArchiveError("ArchiveData Read Fail");
    }
    std::string field;
    for (; *p != '\0' && *p != ','; ++p)
      if (*p != '\r' && *p != '\n' && *p != ' ' && *p != '\t') field.push_back(*p);
    QelMemoryFree(text);
    text = nullptr;

    std::size_t start = 0;
    while (start <= field.size()) {
      std::size_t bar = field.find('|', start);
      if (bar == std::string::npos) bar = field.size();
      const std::string name = field.substr(start, bar - start);
      start = bar + 1;
      if (name.empty()) continue;
      QelSystemPathSet(name.c_str());
      // Opening the archive once brings its index in now rather than at the
      // first picture.
      QelFileInfo archiveInfo{};
      HANDLE archive = QelFileCreate((name + ".pac").c_str(), &archiveInfo);
      if (archive != INVALID_HANDLE_VALUE) {
        u8 head[4];
        DWORD got = 0;
        ReadFile(archive, head, sizeof head, &got, nullptr);
        CloseHandle(archive);
      }
    }
  } catch (...) {
    QelMemoryFree(text);
    return ArchiveError("ArchiveData Memory Allocate");
  }
  return 1;
}
