// The file and folder commands of category 18: existence tests, delete and
// rename, the three folder queries, text saving and the append target.
// Script paths resolve with the script's trust, so they reach only the game
// folder (read only), the save folder and the temporary folder; anything
// else fails as a missing file does, with the command's own line.
#include <cstring>
#include <string>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "general/general_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/system_info.h"

namespace {

#define ADV_NOT_STRING                                                                                \
  " : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" \
  "B"
#define ADV_NOT_STRING_ARG \
  " \x88\xf8\x90\x94\x82\xaastring\x8c^\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1"

constexpr u32 kTextBufferSize = 4096;
constexpr std::size_t kEscapedMax = 4095;  // text_file_save's bytes after the escapes
constexpr std::size_t kPathMax = 259;      // the append target and dir_exist's pattern
constexpr std::size_t kMovePathMax = 255;  // file_delete and file_rename

struct Text {
  u8 bytes[kTextBufferSize];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
};

void Fetch(GameContext& ctx, Text& t, u32 value) noexcept { AdvTextArgFetch(ctx, t.bytes, value, kTextBufferSize); }

// The process-wide append target: set by truncate_file and append_set_file,
// not saved.
char g_appendTarget[kPathMax + 1];

// Opens for writing without sharing, an existing file kept, a missing one made.
HANDLE OpenForAppend(const char* path) noexcept {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  if (h != INVALID_HANDLE_VALUE) SetFilePointer(h, 0, nullptr, FILE_END);
  return h;
}

bool WriteAll(HANDLE h, const std::string& bytes) noexcept {
  DWORD written = 0;
  return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
}

// A folder query's destination register, or the query's type error.
char* FolderDestination(GameContext& ctx, u32 value, const char* query) noexcept {
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, value);
  if (reg.text == nullptr || reg.size != kStringRegisterSize) {
    QelDebugPrintf(0, 0, "%s" ADV_NOT_STRING, query);
    AdvResultSet(ctx, 0);
    return nullptr;
  }
  return reg.text;
}

u32 FolderAnswer(GameContext& ctx, u32 destValue, const char* query, const char* folder) noexcept {
  char* dest = FolderDestination(ctx, destValue, query);
  if (dest == nullptr) return 1;
  AdvStringRegisterStore({dest, kStringRegisterSize}, folder);
  QelDebugPrintf(10, 0, "%s %s", query, dest);
  AdvResultSet(ctx, 1);
  return 1;
}

// truncate_file and append_set_file: the target is the register's text.
bool SetAppendTarget(GameContext& ctx, u32 value, const char* command) noexcept {
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, value);
  if (reg.text == nullptr || reg.size != kStringRegisterSize) {
    QelDebugPrintf(0, 0, "%s" ADV_NOT_STRING_ARG, command);
    AdvResultSet(ctx, 0);
    return false;
  }
  const std::size_t n = strnlen(reg.text, kPathMax);
  std::memcpy(g_appendTarget, reg.text, n);
  g_appendTarget[n] = '\0';
  return true;
}

}  // namespace

static u32 file_exist(GameContext& ctx) noexcept {
  Text name;
  Fetch(ctx, name, static_cast<u32>(AdvStackPop(ctx)));
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name.c_str(), &info);
  const i32 found = h != INVALID_HANDLE_VALUE ? 1 : 0;
  if (found) CloseHandle(h);
  QelDebugPrintf(10, 0, "[%d] file_exist %s", static_cast<int>(found), name.c_str());
  AdvResultSet(ctx, found);
  return 1;
}

static u32 file_delete(GameContext& ctx) noexcept {
  Text path;
  Fetch(ctx, path, static_cast<u32>(AdvStackPop(ctx)));
  const bool done = std::strlen(path.c_str()) <= kMovePathMax && DeleteFileA(path.c_str());
  if (done) {
    QelDebugPrintf(10, 0, "Delete %s", path.c_str());
  } else {
    QelDebugPrintf(0, 0, "Can't Delete %s", path.c_str());
  }
  AdvResultSet(ctx, done ? 1 : 0);
  return 1;
}

static u32 file_rename(GameContext& ctx) noexcept {
  Text from, to;
  Fetch(ctx, from, static_cast<u32>(AdvStackPop(ctx)));
  Fetch(ctx, to, static_cast<u32>(AdvStackPop(ctx)));
  const bool fits = std::strlen(from.c_str()) <= kMovePathMax && std::strlen(to.c_str()) <= kMovePathMax;
  const bool done = fits && MoveFileA(from.c_str(), to.c_str());
  if (done) {
    QelDebugPrintf(10, 0, "Rename %s %s", from.c_str(), to.c_str());
  } else {
    QelDebugPrintf(0, 0, "Can't Rename %s %s", from.c_str(), to.c_str());
  }
  AdvResultSet(ctx, done ? 1 : 0);
  return 1;
}

static u32 get_temp_folder(GameContext& ctx) noexcept {
  return FolderAnswer(ctx, static_cast<u32>(AdvStackPop(ctx)), "Get Temp Folder", win32::OsTempFolder().c_str());
}

static u32 get_save_folder(GameContext& ctx) noexcept {
  return FolderAnswer(ctx, static_cast<u32>(AdvStackPop(ctx)), "Get Save Folder", SaveFolderPath);
}

static u32 get_exe_folder(GameContext& ctx) noexcept {
  const u32 destValue = static_cast<u32>(AdvStackPop(ctx));
  char module[kPathMax + 1] = "";
  GetModuleFileNameA(nullptr, module, sizeof module);
  if (char* slash = std::strrchr(module, '\\')) *slash = '\0';
  return FolderAnswer(ctx, destValue, "Get Exe Folder", module);
}

static u32 text_file_save(GameContext& ctx) noexcept {
  Text path, text;
  Fetch(ctx, path, static_cast<u32>(AdvStackPop(ctx)));
  Fetch(ctx, text, static_cast<u32>(AdvStackPop(ctx)));
  // \' gives a double quote, \n CR LF; any other backslash stays.  Cut at
  // 4,095 bytes, before an escape that would pass it.
  std::string bytes;
  bytes.reserve(kEscapedMax);
  for (const char* p = text.c_str(); *p != '\0';) {
    const char* piece = p;
    std::size_t n = 1;
    if (p[0] == '\\' && p[1] == '\'') {
      piece = "\"";
      p += 2;
    } else if (p[0] == '\\' && p[1] == 'n') {
      piece = "\r\n";
      n = 2;
      p += 2;
    } else {
      ++p;
    }
    if (bytes.size() + n > kEscapedMax) break;
    bytes.append(piece, n);
  }
  QelDebugPrintf(10, 0, "Text File Save [%s][%s]", path.c_str(), text.c_str());
  HANDLE h = OpenForAppend(path.c_str());
  if (h == INVALID_HANDLE_VALUE) {
    QelDebugPrintf(0, 0, "Text File Save error [%s]", path.c_str());
    AdvResultSet(ctx, 0);
    return 1;
  }
  const bool written = WriteAll(h, bytes);
  CloseHandle(h);
  AdvResultSet(ctx, written ? static_cast<i32>(bytes.size()) : 0);
  return 1;
}

static u32 truncate_file(GameContext& ctx) noexcept {
  if (!SetAppendTarget(ctx, static_cast<u32>(AdvStackPop(ctx)), "truncate_file")) return 0;
  // Emptying is a whole-file replace: through the atomic writer, so a
  // failure leaves the old file as it was.
  win32::AtomicWriteFile(g_appendTarget, "", 0);
  return 1;
}

static u32 append_set_file(GameContext& ctx) noexcept {
  return SetAppendTarget(ctx, static_cast<u32>(AdvStackPop(ctx)), "append_set_file") ? 1 : 0;
}

static u32 append_file(GameContext& ctx) noexcept {
  Text text;
  Fetch(ctx, text, static_cast<u32>(AdvStackPop(ctx)));
  HANDLE h = g_appendTarget[0] != '\0' ? OpenForAppend(g_appendTarget) : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    QelDebugPrintf(0, 0, "append_file open error %s", g_appendTarget);
    AdvResultSet(ctx, 0);
    return 0;
  }
  // Text mode: every LF, the added one too, reaches the file as CR LF (a CR
  // LF already in the text becomes CR CR LF).
  const std::size_t n = std::strlen(text.c_str());
  std::string bytes;
  try {
    bytes.reserve(2 * n + 2);
    for (std::size_t i = 0; i < n; ++i) {
      if (text.c_str()[i] == '\n') bytes.push_back('\r');
      bytes.push_back(text.c_str()[i]);
    }
    bytes.append("\r\n");
  } catch (...) {
    bytes.clear();
  }
  WriteAll(h, bytes);
  CloseHandle(h);
  QelDebugPrintf(10, 0, "[%d]append_file %s", static_cast<int>(n), text.c_str());
  AdvResultSet(ctx, 1);
  return 1;
}

static u32 dir_exist(GameContext& ctx) noexcept {
  Text path;
  Fetch(ctx, path, static_cast<u32>(AdvStackPop(ctx)));
  if (std::strlen(path.c_str()) > kPathMax) {
    QelDebugPrintf(0, 0, "dir_exist: param size over");
    AdvResultSet(ctx, 0);
    return 0;
  }
  i32 found = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) found = 1;
    } while (found == 0 && FindNextFileA(find, &data));
    FindClose(find);
  }
  QelDebugPrintf(10, 0, "[%d] dir_exist %s", static_cast<int>(found), path.c_str());
  AdvResultSet(ctx, found);
  return 1;
}

void RegisterFileCommands() noexcept {
  ADV_COMMAND(file_exist);
  ADV_COMMAND(file_delete);
  ADV_COMMAND(file_rename);
  ADV_COMMAND(get_temp_folder);
  ADV_COMMAND(get_save_folder);
  ADV_COMMAND(get_exe_folder);
  ADV_COMMAND(text_file_save);
  ADV_COMMAND(truncate_file);
  ADV_COMMAND(append_set_file);
  ADV_COMMAND(append_file);
  ADV_COMMAND(dir_exist);
}
