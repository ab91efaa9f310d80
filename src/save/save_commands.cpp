// The save commands of category 10 that write, read and manage the save
// files: save, load, the save points, the history files and the slot files.
//
// Every file is written whole through the atomic writer, so a failed or
// interrupted write leaves the file that was there.  Every file is read into
// a staging buffer and checked whole before the running game is reset, so a
// bad file leaves the game and its last snapshot as they were.
#include "save/save_commands.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "core/advance_bits.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/startup_values.h"
#include "core/system_data.h"
#include "graphics/actions.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_time.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "sound/music.h"
#include "text/text_window.h"

namespace {

constexpr u32 kPreviousSlot = 1000;
constexpr u32 kLastSavedWord = 6;   // system settings: the last saved slot, -1 none
constexpr u32 kHistoryIdWord = 509;     // SystemMemory: the history file of the current point
constexpr u32 kHistoryCounterWord = 511;  // SystemMemory: the last history id given out
constexpr u32 kJumpOnRow = 2;  // backlogRows: face setting, face on, jump on, icon on
constexpr u32 kHistoryPathLimit = 520;
constexpr u32 kLoadInputInvalidMs = 100;
constexpr u32 kSaveFailBoxFlags = 0x40030;  // MB_ICONEXCLAMATION | MB_TOPMOST


constexpr char kSaveFailedText[] =
    "\x83\x5a\x81\x5b\x83\x75\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n"
    "\x95\xdb\x91\xb6\x90\xe6\x82\xcc\x97\x65\x97\xca\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2\x82\xc8"
    "\x82\xa2\x82\xa9\x8a\x6d\x94\x46\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";

using SlotPath = char[kSaveSlotPathSize];

i32 PopI(GameContext& ctx) noexcept { return AdvStackPop(ctx); }

u32 LeU32(std::span<const u8> bytes, std::size_t at) noexcept {
  adv::ByteReader r(bytes);
  r.seek(at);
  const u32 v = r.u32();
  return r.ok() ? v : 0;
}

void PutLeU32(u8* at, u32 v) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}

// The last saved slot lives in the system settings; without a game task
// (a bare context) there is none.
i32 LastSavedGet() noexcept {
  const GameTaskData* task = AdvGameTaskDataGet();
  return task != nullptr ? task->settings.word[kLastSavedWord] : -1;
}
void LastSavedSet(i32 slot) noexcept {
  if (GameTaskData* task = AdvGameTaskDataGet()) task->settings.word[kLastSavedWord] = slot;
}

bool HistoryPath(u32 id, SlotPath& out) noexcept {
  const int n = std::snprintf(out, sizeof out, "%s\\hist%08x.dat", SaveFolderPath, id);
  return n > 0 && static_cast<std::size_t>(n) < sizeof out && static_cast<u32>(n) < kHistoryPathLimit;
}

bool NumberedPath(i32 slot, SlotPath& out) noexcept { return AdvSaveNumberedPath(slot, out); }

bool TempMovePath(SlotPath& out) noexcept { return AdvSaveMoveTmpPath(out); }


// The bytes a save file gets: the last snapshot with the save text and the
// thumbnail current now.  When the thumbnail's size changed since the snapshot, the header
// takes the current sizes and the body follows the current pixels, so no
// body byte is overwritten and none is left stale.  False when the snapshot
// is not a whole one.
bool SaveBytesCompose(const SaveState& s, std::vector<u8>& out) noexcept {
  const u32 length = s.snapshotLength;
  if (s.saveBuffer == nullptr || length < kSaveHeaderBytes || length > kSaveBufferSize) return false;
  const std::span<const u8> snap(s.saveBuffer, length);
  const u32 storedBytes = LeU32(snap, kSaveHeaderThumbnailBytesAt);
  if (storedBytes > snap.size() - kSaveHeaderBytes) return false;
  const std::span<const u8> body = snap.subspan(kSaveHeaderBytes + storedBytes);
  const bool havePixels = s.thumbnail != nullptr;
  const u32 pixels = havePixels ? s.thumbnailSize : storedBytes;
  try {
    out.assign(snap.begin(), snap.begin() + kSaveHeaderBytes);
    std::memcpy(out.data() + kSaveHeaderTextAt, g_savePointText, kSaveHeaderTextSize);
    out[kSaveHeaderTextAt + kSaveHeaderTextSize - 1] = 0;
    if (havePixels) {
      out.insert(out.end(), s.thumbnail, s.thumbnail + pixels);
      PutLeU32(out.data() + kSaveHeaderThumbnailWidthAt, s.thumbnailWidth);
      PutLeU32(out.data() + kSaveHeaderThumbnailHeightAt, s.thumbnailHeight);
      PutLeU32(out.data() + kSaveHeaderThumbnailBytesAt, pixels);
    } else {
      out.insert(out.end(), snap.begin() + kSaveHeaderBytes, snap.begin() + kSaveHeaderBytes + storedBytes);
    }
    out.insert(out.end(), body.begin(), body.end());
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  static_assert(sizeof g_savePointText == kSaveHeaderTextSize);
  return out.size() <= kSaveBufferSize;
}

// Writes the last snapshot to `path`; false when nothing was written.  A
// file that could be started but not finished is reported to the player;
// the file that was there before stays whole either way.
bool SaveFileWrite(GameContext& ctx, const char* path) noexcept {
  AdvThumbnailSettle(ctx.save);
  std::vector<u8> bytes;
  if (!SaveBytesCompose(ctx.save, bytes)) {
    QelDebugPrintf(0, 0, "save error [%s]", path);
    return false;
  }
  if (win32::AtomicWriteFile(path, bytes.data(), bytes.size())) return true;
  const DWORD error = GetLastError();
  QelDebugPrintf(0, 0, "save error [%s]", path);
  // The box asks the player to look at the free space, so it is for a write
  // the disk cut short; a file the folder does not let us make (missing,
  // not allowed, a bad name) is only logged, and start-up has said once
  // that the folder cannot be written.
  if (error == ERROR_DISK_FULL) {
    AdvMessageBoxShow(kSaveFailedText, ProductName, kSaveFailBoxFlags);
  }
  return false;
}

// Makes the checked stream the game's: reset, read.  The save buffer takes
// the stream only now, so a refused file never touches the last snapshot.
bool StreamApply(GameContext& ctx, std::span<const u8> stream) noexcept {
  g_coreHooks.scriptReset(ctx);
  SaveState& s = ctx.save;
  AdvThumbnailSettle(s);
  std::memcpy(s.saveBuffer, stream.data(), stream.size());
  s.size = static_cast<u32>(stream.size());
  s.position = 0;
  return AdvSnapshotRead(ctx);
}

// What a load does once the stream is read: the previous state goes, the
// loaded state becomes the last snapshot, and input waits a moment.
void LoadFinish(GameContext& ctx) noexcept {
  // Slots 7 and 8 never outlive a load.
  AdvActionSlotEnd(ctx, 7);
  AdvActionSlotEnd(ctx, 8);
  AdvClickLatchReset(g_advClickLatch, true);
  SaveState& s = ctx.save;
  s.previousRawSize = 0;
  if (s.savePointLock == 0) {
    s.resumePc = ctx.run.pc;
    s.position = 0;
    AdvSnapshotWrite(ctx);
  } else {
    // The loaded stream in the save buffer is the last snapshot.
    s.snapshotValid = 1;
    s.snapshotLength = s.size;
  }
  ctx.buttons.invalidStart = QeltimeGetTime();
  ctx.buttons.invalidTime = kLoadInputInvalidMs;
}

// The previous state unpacked beside the save buffer, so that the last
// snapshot stays as it is until the state has been checked.
bool PreviousStateStage(const SaveState& s, std::vector<u8>& out) noexcept {
  if (s.previousRawSize == 0 || s.previousBuffer == nullptr || s.previousPackedSize > kSaveBufferSize ||
      s.previousRawSize > kSaveBufferSize)
    return false;
  try {
    out.assign(kSaveBufferSize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t n = AdvWordRleUnpack({s.previousBuffer, s.previousPackedSize}, out);
  if (n < s.previousRawSize) return false;
  out.resize(s.previousRawSize);
  return true;
}

bool FileNonEmpty(const char* path) noexcept {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  CloseHandle(h);
  return size != 0xFFFFFFFFu && (size != 0 || high != 0);
}

// UserMemory word `index` of a save or history file; false when the file
// cannot be opened or does not reach it.
bool UserMemoryPeek(const char* path, u32 index, i32& out) noexcept {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto readAt = [h](u32 at, u8 (&b)[4]) {
    DWORD got = 0;
    return SetFilePointer(h, static_cast<LONG>(at), nullptr, FILE_BEGIN) == at &&
           ReadFile(h, b, 4, &got, nullptr) && got == 4;
  };
  u8 b[4];
  bool ok = readAt(static_cast<u32>(kSaveHeaderThumbnailBytesAt), b);
  const u32 pixels = LeU32(b, 0);
  ok = ok && pixels <= kSaveBufferSize;
  ok = ok && readAt(static_cast<u32>(kSaveHeaderBytes) + pixels + 4 * index, b);
  CloseHandle(h);
  if (ok) out = static_cast<i32>(LeU32(b, 0));
  return ok;
}

bool UserMemoryIndexValid(i32 index, const char* command) noexcept {
  if (index >= 0 && static_cast<u32>(index) < kUserMemoryWords) return true;
  QelDebugPrintf(0, 0, "%s : UserMemory index error [%d]", command, index);
  return false;
}

bool QelFileExists(const char* path) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

void AdvHistoryFileSave(GameContext& ctx) noexcept {
  if (ctx.flags.backlogRows[kJumpOnRow] == 0) return;
  i32* sys = ctx.memory.SystemMemory;
  const i32 id = ++sys[kHistoryCounterWord];
  sys[kHistoryIdWord] = id;
  ctx.flags.savePoint.words[0] = static_cast<u32>(id);
  SlotPath path;
  if (!HistoryPath(static_cast<u32>(id), path)) {
    QelDebugPrintf(0, 0, "save error [%s]", path);
    return;
  }
  // Without a valid snapshot there is nothing to keep: the id still counts,
  // so the ids of the backlog lines stay in step with the files.
  if (ctx.save.snapshotValid != 0) SaveFileWrite(ctx, path);
  QelDebugPrintf(10, 0, "history_save %s", path);
}

static u32 save(GameContext& ctx) {
  const i32 slot = PopI(ctx);
  const i32 setLast = PopI(ctx);
  if (ctx.save.snapshotValid == 0) return 1;
  SlotPath path;
  if (slot < 0 || slot > 999 || !AdvSaveSlotPath(slot, path)) {
    QelDebugPrintf(0, 0, "error : save file no [%d]", slot);
    return 1;
  }
  const bool written = SaveFileWrite(ctx, path);
  // Only a slot that now holds this save may become the last saved one.
  if (written && setLast != 0) LastSavedSet(slot);
  AdvResultSet(ctx, written ? 1 : 0);
  QelDebugPrintf(10, 0, "save  %s", path);
  return 1;
}

static u32 load(GameContext& ctx) {
  const i32 slot = PopI(ctx);
  std::vector<u8> stream;
  if (slot == static_cast<i32>(kPreviousSlot)) {
    if (!PreviousStateStage(ctx.save, stream)) {
      QelDebugPrintf(0, 0, "error : load file no [%d]", slot);
      return 1;
    }
    QelDebugPrintf(10, 0, "load prev");
  } else if (slot >= 0 && slot <= 999) {
    SlotPath path;
    if (!AdvSaveSlotPath(slot, path) || !AdvSaveFileRead(path, stream)) {
      QelDebugPrintf(0, 0, "load error [%s]", path);
      return 1;
    }
    QelDebugPrintf(10, 0, "load %s", path);
  } else {
    QelDebugPrintf(0, 0, "error : load file no [%d]", slot);
    return 1;
  }
  if (!AdvSnapshotValidate(ctx, stream)) return 1;  // it logs the load error
  StreamApply(ctx, stream);
  ctx.memory.SystemMemory[kHistoryIdWord] = static_cast<i32>(ctx.flags.loadWords[0]);
  LoadFinish(ctx);
  const i32 label = ctx.save.afterLoadLabel;
  if (label == -1) {
    ctx.run.yield.store(1);
  } else {
    AdvDataEntryPush(ctx, kCallListDataEntry, ctx.run.pc, kDataEntryPlain);
    ctx.run.pc = ctx.run.base + static_cast<u32>(label);
  }
  return 1;
}

static u32 is_save(GameContext& ctx) {
  const i32 slot = PopI(ctx);
  i32 result = 0;
  SlotPath path;
  if (slot == -1) {
    for (i32 i = 0; i <= 999 && result == 0; ++i) {
      if (AdvSaveSlotPath(i, path) && FileNonEmpty(path)) result = 1;
    }
  } else if (slot >= 0 && slot <= 999 && AdvSaveSlotPath(slot, path)) {
    result = FileNonEmpty(path) ? 1 : 0;
  }
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d] is_save %d", result, slot);
  return 1;
}

static u32 save_point(GameContext& ctx) {
  const i32 n = PopI(ctx);
  SaveState& s = ctx.save;
  if (n == static_cast<i32>(kPreviousSlot)) {
    AdvPreviousStateKeep(ctx);
  } else if (s.savePointLock == 0) {
    s.resumePc = ctx.run.pc;
    s.position = 0;
    AdvSnapshotWrite(ctx);
  }
  QelDebugPrintf(10, 0, "save_point %d", n);
  return 1;
}

static u32 get_new_savefile(GameContext& ctx) {
  const i32 last = LastSavedGet();
  AdvResultSet(ctx, last);
  QelDebugPrintf(10, 0, "[%d] get_new_savefile", last);
  return 1;
}

static u32 set_load_after_process(GameContext& ctx) {
  const i32 label = PopI(ctx);
  if (label == -1 || label == 0) {
    ctx.save.afterLoadLabel = label;
  } else {
    ctx.save.afterLoadLabel = static_cast<i32>(AdvLabelOffsetGet(ctx.lists, static_cast<u32>(label)));
  }
  QelDebugPrintf(10, 0, "set_load_after_process %d", label);
  return 1;
}

static u32 system_save(GameContext&) {
  if (GameTaskData* task = AdvGameTaskDataGet()) {
    AdvSystemDataSave(*task);
    AdvAccessSave(*task);
  }
  return 1;
}

static u32 delete_file(GameContext& ctx) {
  const i32 slot = PopI(ctx);
  SlotPath path;
  i32 result = 0;
  if (AdvSaveSlotPath(slot, path)) {
    result = DeleteFileA(path) ? 1 : 0;
    if (slot == LastSavedGet() && !PathFileExistsA(path)) LastSavedSet(-1);
  }
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "delete_file %s", path);
  return 1;
}

// A swap through "save_tmp.dat" (AdvSaveSlotMove).  Moving into an empty
// slot moves the file and still answers 0, as scripts expect.  A step that
// fails puts back what the steps before it moved, and a move killed part
// way is undone before the next one, so no slot's data is ever lost.
static u32 move_file(GameContext& ctx) {
  const i32 dst = PopI(ctx);
  const i32 src = PopI(ctx);
  SlotPath dstPath, srcPath, tmpPath;
  const bool named = src >= 0 && src <= 999 && (dst == -1 || (dst >= 0 && dst <= 999)) &&
                     NumberedPath(dst, dstPath) && NumberedPath(src, srcPath) && TempMovePath(tmpPath);
  if (!named) {
    QelDebugPrintf(0, 0, "move_file error [%d, %d]", dst, src);
    AdvResultSet(ctx, 0);
    return 1;
  }
  QelDebugPrintf(10, 0, "move_file %s, %s", dstPath, srcPath);
  const AdvSaveMoveResult moved = AdvSaveSlotMove(dst, src);
  // A temporary file that cannot be put back may be the only copy of a
  // slot: it is neither used nor deleted.
  if (moved == AdvSaveMoveResult::TmpLeft) QelDebugPrintf(0, 0, "move_file error [%s]", tmpPath);
  SlotPath recordPath;
  if (moved == AdvSaveMoveResult::NoRecord && AdvSaveMoveRecordPath(recordPath)) {
    QelDebugPrintf(0, 0, "move_file error [%s]", recordPath);
  }
  if (moved != AdvSaveMoveResult::Moved && moved != AdvSaveMoveResult::Swapped) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  const i32 last = LastSavedGet();
  if (last == src) {
    LastSavedSet(dst);
  } else if (last == dst) {
    LastSavedSet(src);
  }
  AdvResultSet(ctx, moved == AdvSaveMoveResult::Swapped ? 1 : 0);
  return 1;
}

// CopyFileA replaces dst through a temporary file and keeps src's date.  A
// copy onto itself changes nothing and answers 0.
static u32 copy_file(GameContext& ctx) {
  const i32 dst = PopI(ctx);
  const i32 src = PopI(ctx);
  SlotPath dstPath, srcPath;
  const bool named = src >= 0 && src <= 999 && dst >= 0 && dst <= 999 && NumberedPath(dst, dstPath) &&
                     NumberedPath(src, srcPath);
  if (!named) {
    QelDebugPrintf(0, 0, "copy_file error [%d, %d]", dst, src);
    AdvResultSet(ctx, 0);
    return 1;
  }
  const bool copied = src != dst && CopyFileA(srcPath, dstPath, FALSE);
  if (copied && LastSavedGet() == src) LastSavedSet(dst);
  AdvResultSet(ctx, copied ? 1 : 0);
  QelDebugPrintf(10, 0, "copy_file %s, %s", dstPath, srcPath);
  return 1;
}

static u32 save_lock(GameContext& ctx) {
  const i32 slot = PopI(ctx);
  const i32 value = PopI(ctx);
  SlotPath path;
  const bool named = AdvSaveSlotPath(slot, path);
  if (!named || !PathFileExistsA(path)) QelDebugPrintf(10, 0, "No SaveData. Therefore disregards");
  HANDLE h = named ? CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                   : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    QelDebugPrintf(10, 0, "save_lock not open SaveFileNo(%d)", slot);
    return 1;
  }
  // Four bytes in place at offset 0, and the date put back: locking a save
  // does not make it look newer on the save screen.
  FILETIME written{};
  const bool haveTime = GetFileTime(h, nullptr, nullptr, &written);
  u8 b[4];
  PutLeU32(b, static_cast<u32>(value));
  DWORD wrote = 0;
  if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) != 0 || !WriteFile(h, b, 4, &wrote, nullptr) || wrote != 4) {
    QelDebugPrintf(0, 0, "save error [%s]", path);
  }
  if (haveTime) SetFileTime(h, nullptr, nullptr, &written);
  CloseHandle(h);
  QelDebugPrintf(10, 0, "save_lock %d, %d", slot, value);
  return 1;
}

static u32 is_prev_data(GameContext& ctx) {
  const i32 result = ctx.save.previousRawSize != 0 ? 1 : 0;
  AdvResultSet(ctx, result);
  QelDebugPrintf(10, 0, "[%d] is_prev_data", result);
  return 1;
}

static u32 save_point_clear(GameContext& ctx) {
  ctx.save.snapshotValid = 0;
  ctx.save.previousRawSize = 0;
  QelDebugPrintf(10, 0, "save_point_clear");
  return 1;
}

static u32 save_point_lock(GameContext& ctx) {
  const i32 on = PopI(ctx);
  ctx.save.savePointLock = static_cast<u32>(on);
  QelDebugPrintf(10, 0, "save_point_lock %d", on);
  return 1;
}

static u32 history_save(GameContext& ctx) {
  AdvHistoryFileSave(ctx);
  return 1;
}

// The file is read and checked before the game is reset, so a missing or
// bad history file leaves the game as it was.
static u32 history_load(GameContext& ctx) {
  const u32 id = static_cast<u32>(PopI(ctx));
  SlotPath path;
  if (!HistoryPath(id, path) || !QelFileExists(path)) {
    QelDebugPrintf(0, 0, "history_load [%s] - path not enough length or not found", path);
    AdvResultSet(ctx, 0);
    return 1;
  }
  QelDebugPrintf(10, 0, "history_load [%s]", path);
  std::vector<u8> stream;
  if (!AdvSaveFileRead(path, stream)) {
    QelDebugPrintf(0, 0, "load error [%s]", path);
    AdvResultSet(ctx, 0);
    return 1;
  }
  if (!AdvSnapshotValidate(ctx, stream)) {  // it logs the load error
    AdvResultSet(ctx, 0);
    return 1;
  }
  const u32 skip = ctx.flags.historySkip, skipTarget = ctx.flags.historySkipTarget;
  AdvBgmRestartSuppressSet(1);
  StreamApply(ctx, stream);
  AdvBgmRestartSuppressSet(0);
  ctx.memory.SystemMemory[kHistoryIdWord] = static_cast<i32>(ctx.flags.loadWords[1] + 1);
  LoadFinish(ctx);
  ctx.flags.historySkip = skip;
  ctx.flags.historySkipTarget = skipTarget;
  ctx.run.yield.store(1);
  QelDebugPrintf(10, 0, "history_load ok [%s]", path);
  AdvResultSet(ctx, -1);
  return 1;
}

static u32 history_file_exists(GameContext& ctx) {
  const u32 id = static_cast<u32>(PopI(ctx));
  SlotPath path;
  AdvResultSet(ctx, HistoryPath(id, path) && QelFileExists(path) ? 1 : 0);
  return 1;
}

static u32 histsave_get_usermemory(GameContext& ctx) {
  const u32 id = static_cast<u32>(PopI(ctx));
  const i32 index = PopI(ctx);
  if (!UserMemoryIndexValid(index, "histsave_get_usermemory")) return 1;
  SlotPath path;
  i32 value = 0;
  if (!HistoryPath(id, path) || !UserMemoryPeek(path, static_cast<u32>(index), value)) {
    QelDebugPrintf(10, 0, "open error SaveFileNo(%d)", static_cast<i32>(id));
    return 1;
  }
  AdvResultSet(ctx, value);
  QelDebugPrintf(10, 0, "[%d] histsave_get_usermemory", value);
  return 1;
}

void RegisterSaveCommands() noexcept {
  ADV_COMMAND(save);
  ADV_COMMAND(load);
  ADV_COMMAND(is_save);
  ADV_COMMAND(save_point);
  ADV_COMMAND(get_new_savefile);
  ADV_COMMAND(set_load_after_process);
  ADV_COMMAND(delete_file);
  ADV_COMMAND(move_file);
  ADV_COMMAND(copy_file);
  ADV_COMMAND(save_lock);
  ADV_COMMAND(is_prev_data);
  ADV_COMMAND(save_point_clear);
  ADV_COMMAND(save_point_lock);
  ADV_COMMAND(history_save);
  ADV_COMMAND(history_load);
  ADV_COMMAND(history_file_exists);
  ADV_COMMAND(histsave_get_usermemory);
  ADV_COMMAND(system_save);
}
