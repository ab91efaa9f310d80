// The data-file commands of category 18: open_file compiles a data file
// (from the game folder or an archive) and the others read it through its
// handle into TempMemory and the string registers.  Handles are looked up in
// the open-file list, so an unknown one is refused like 0.
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "general/general_commands.h"
#include "general/script_data_files.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/files.h"

namespace {

// Bigger files are refused like missing ones: a table this size is no table.
constexpr u32 kDataFileSizeMax = 256u << 20;

// Loops because one ReadFile call may return fewer bytes than asked. The caller sizes raw to the
// expected length; a read error or an early end of file stops the loop, and the final resize drops
// the tail that was never filled.
void ReadWhole(HANDLE h, std::vector<u8>& raw) noexcept {
  std::size_t total = 0;
  while (total < raw.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(raw.size() - total);
    if (!ReadFile(h, raw.data() + total, want, &got, nullptr) || got == 0) break;
    total += got;
  }
  raw.resize(total);
}

// Reports an unknown handle under the calling command's name and returns null. It sets no script
// result, so a caller that owes one must set it itself.
ScriptDataFile* Handle(GameContext& ctx, u32 handle, const char* command) noexcept {
  ScriptDataFile* f = AdvDataFileFind(ctx, handle);
  if (f == nullptr) QelDebugPrintf(0, 0, "%s not handle", command);
  return f;
}

}  // namespace

static u32 open_file(GameContext& ctx) noexcept {
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(AdvStackPop(ctx)), 0, name);
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  // The size is checked before the buffer is allocated. The limit is 256 * 1,048,576 = 268,435,456
  // bytes, so the byte counts in ReadWhole fit a DWORD.
  if (h == INVALID_HANDLE_VALUE || info.size > kDataFileSizeMax) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    QelDebugPrintf(0, 0, "open_file error : %s", name);
    AdvResultSet(ctx, 0);
    return 1;
  }
  u32 handle = 0;
  // The vectors can throw when memory runs out, and an exception leaving this noexcept function
  // would end the process. Any throw therefore becomes handle 0, the script's failure value.
  try {
    std::vector<u8> raw(info.size);
    ReadWhole(h, raw);
    CloseHandle(h);
    // Marks the file as closed, so that a throw from the compile or open step below does not make
    // the catch block close it a second time.
    h = INVALID_HANDLE_VALUE;
    std::vector<u8> image;
    u32 wordBytes = 0;
    AdvDataFileCompile(raw.data(), raw.size(), image, wordBytes);
    handle = AdvDataFileOpen(ctx, image, wordBytes);
  } catch (...) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    handle = 0;
  }
  if (handle == 0) QelDebugPrintf(0, 0, "open_file handle create error");
  AdvResultSet(ctx, static_cast<i32>(handle));
  return 1;
}

static u32 read_file(GameContext& ctx) noexcept {
  const u32 handle = static_cast<u32>(AdvStackPop(ctx));
  const i32 w = AdvStackPop(ctx);
  const i32 n = AdvStackPop(ctx);
  // The handle is checked only after all three operands are popped, so a refused call takes as
  // much off the script stack as a good one.
  ScriptDataFile* f = Handle(ctx, handle, "read_file");
  if (f == nullptr) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  const bool read = AdvDataFileRead(*f, ctx.memory.TempMemory, w, n);
  if (!read) QelDebugPrintf(10, 0, "read_file eof");
  // The script gets 0 both for a bad handle and for a read that fails; only the debug line tells
  // them apart.
  AdvResultSet(ctx, read ? 1 : 0);
  return 1;
}

static u32 close_file(GameContext& ctx) noexcept {
  const u32 handle = static_cast<u32>(AdvStackPop(ctx));
  if (handle == 0) {
    QelDebugPrintf(0, 0, "close_file not handle");
    return 1;
  }
  AdvDataFileClose(ctx, AdvDataFileFind(ctx, handle));
  return 1;
}

static u32 set_file_pointer(GameContext& ctx) noexcept {
  const u32 handle = static_cast<u32>(AdvStackPop(ctx));
  const i32 k = AdvStackPop(ctx);
  const i32 origin = AdvStackPop(ctx);
  // Sets no result, so a script learns of a bad handle only through the debug line.
  if (ScriptDataFile* f = Handle(ctx, handle, "set_file_pointer")) AdvDataFileSeek(*f, k, origin);
  return 1;
}

static u32 file_string(GameContext& ctx) noexcept {
  const u32 handle = static_cast<u32>(AdvStackPop(ctx));
  const u32 word = static_cast<u32>(AdvStackPop(ctx));
  const u32 destValue = static_cast<u32>(AdvStackPop(ctx));
  ScriptDataFile* f = Handle(ctx, handle, "file_string");
  if (f == nullptr) return 1;
  const AdvStringRegister reg = AdvStringRegisterRef(ctx, destValue);
  // Only a full-size string register is accepted, and the check comes before the file is asked for
  // text, since AdvDataFileString writes straight into the register.
  if (reg.text == nullptr || reg.size != kStringRegisterSize) {
    QelDebugPrintf(0, 0, "file_string : destination 0x%08X is no string register", destValue);
    return 1;
  }
  if (!AdvDataFileString(*f, word, reg.text, reg.size)) {
    QelDebugPrintf(0, 0, "file_string : word 0x%08X names no string of the file", word);
  }
  return 1;
}

void RegisterDataFileCommands() noexcept {
  ADV_COMMAND(open_file);
  ADV_COMMAND(read_file);
  ADV_COMMAND(close_file);
  ADV_COMMAND(set_file_pointer);
  ADV_COMMAND(file_string);
}
