/*
 * Moves lasting player state between the game task and two files in the save folder. For
 * system.dat a load reads the file whole, parses it into a SystemData, then copies that into the
 * task's settings, SystemMemory and two QEL-allocated flag arrays; a save gathers the same pieces
 * back and writes them. The flag functions wrap those arrays in spans, so the format code's bounds
 * checks cover them. The access.dat records live in a QEL list that AdvAccessLoad creates and
 * AdvAccessListFree releases; without it nothing is found or added.
 */
#include "core/system_data.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/core_hooks.h"
#include "core/script_files.h"
#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_screen.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"

namespace {

AdvWarningBoxSink g_warningSink = nullptr;
void* g_warningSinkUser = nullptr;

// MB_OK, warning icon, topmost.
constexpr u32 kWarningBoxFlags = 0x40030;
// Larger than any file a real script makes (7866 + 25001 + 16385 at the
// warning limits) by far; a bigger one is not read into memory whole.
constexpr DWORD kSystemFileMaxBytes = 64u << 20;
constexpr DWORD kAccessFileMaxBytes = 33u << 20;

void WarningBox(const char* text) noexcept { AdvMessageBoxShow(text, kMsgWarningCaption, kWarningBoxFlags); }


// The file at path read whole, at most `limit` bytes; false when it cannot
// be opened.  A short read keeps what was read.
bool ReadWhole(const char* path, DWORD limit, std::vector<u8>& out) noexcept {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  // A file of 4 GB or more has a nonzero high word, and a failed GetFileSize returns 0xFFFFFFFF;
  // both end up at the limit, and the read loop then finds the real end.
  if (high != 0 || size > limit) size = limit;
  try {
    out.assign(size, 0);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  DWORD done = 0;
  while (done < out.size()) {
    DWORD got = 0;
    if (!ReadFile(h, out.data() + done, static_cast<DWORD>(out.size()) - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(h);
  out.resize(done);
  return true;
}


bool ListCount(const char* name, u32& count) noexcept {
  u8 b[16];
  adv::ListFileHeader header;
  // A null from ParseListHeader means a good header. On failure count keeps its value, so
  // AdvSystemDataLoad can ignore the result and go on with 0.
  if (!AdvGameFileRead(name, 0, b, sizeof b) || adv::ParseListHeader(b, header) != nullptr) return false;
  count = header.count;
  return true;
}

// The u32 at `offset`, of which a short file gives what it has (the rest 0);
// false only when the file cannot be opened.
bool StampReadShort(const char* name, u32 offset, u32& stamp) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  u8 b[4] = {};
  // The size test keeps the subtraction below from wrapping. A 6-byte file read at offset 4 gives
  // want = 2, and the upper two bytes of the stamp stay 0. info.offset is added because the member
  // may begin inside a larger file.
  if (info.size > offset &&
      SetFilePointer(h, static_cast<LONG>(info.offset + offset), nullptr, FILE_BEGIN) != 0xFFFFFFFFu) {
    const u32 want = info.size - offset < 4 ? info.size - offset : 4;
    u32 done = 0;
    while (done < want) {
      DWORD got = 0;
      if (!ReadFile(h, b + done, want - done, &got, nullptr) || got == 0) break;
      done += got;
    }
  }
  CloseHandle(h);
  stamp = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  return true;
}

// A zero-filled QEL copy of `bytes` (at least `size` bytes); null without memory.
u8* ArrayMake(std::span<const u8> bytes) noexcept {
  auto* p = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(bytes.size()), 1));
  if (p != nullptr && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// A missing array becomes an empty span, so every index is beyond it: a get gives 0 and a set does
// nothing. The bytes stay writable through a const context, as that makes only the pointer const.
std::span<u8> AccessStates(const GameContext& ctx) noexcept {
  const AccessState& a = ctx.access;
  return {a.accessStates, a.accessStates != nullptr ? a.accessStatesSize : 0};
}

std::span<u8> ReadTexts(const GameContext& ctx) noexcept {
  const AccessState& a = ctx.access;
  return {a.readTexts, a.readTexts != nullptr ? a.readTextsSize : 0};
}

}  // namespace

void AdvWarningBoxSinkSet(AdvWarningBoxSink sink, void* user) noexcept {
  g_warningSink = sink;
  g_warningSinkUser = user;
}

bool AdvGameFileRead(const char* name, u32 offset, u8* dest, u32 count) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The first test must come first: with size 6 and offset 8, size - offset would wrap to a huge
  // number and pass. Comparing the difference with count also avoids an overflow in offset +
  // count.
  bool ok = info.size >= offset && info.size - offset >= count &&
            SetFilePointer(h, static_cast<LONG>(info.offset + offset), nullptr, FILE_BEGIN) != 0xFFFFFFFFu;
  u32 done = 0;
  while (ok && done < count) {
    DWORD got = 0;
    // An early end is a failure here, unlike in StampReadShort; dest may already hold part of the
    // data by then.
    if (!ReadFile(h, dest + done, count - done, &got, nullptr) || got == 0) ok = false;
    done += got;
  }
  CloseHandle(h);
  return ok && done == count;
}

bool AdvFileStampRead(const char* name, u32 offset, u32& stamp) noexcept {
  u8 b[4];
  if (!AdvGameFileRead(name, offset, b, sizeof b)) return false;
  stamp = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  return true;
}

void AdvMessageBoxShow(const char* text, const char* caption, u32 flags) noexcept {
  // A sink replaces the box entirely, so no modal window waits for a click.
  if (g_warningSink != nullptr) {
    g_warningSink(text, caption, flags, g_warningSinkUser);
  } else {
    MessageBoxA(GetActiveWindow(), text, caption, flags);
  }
}

// Parses into a local SystemData, so a failed read or parse leaves the task as it was. Once the
// old arrays are freed, a failed allocation leaves both arrays absent, but settings, SystemMemory
// and sound unchanged, because those are copied last.
u32 AdvSystemDataLoad(GameTaskData& task) noexcept {
  char path[kSaveFolderPathSize + 16];
  std::vector<u8> bytes;
  // Kept apart from the read because GetLastError tells something only when CreateFileA was really
  // tried.
  const bool named = AdvSaveFolderFile("system.dat", path);
  if (!named || !ReadWhole(path, kSystemFileMaxBytes, bytes)) {
    // A first run has no system.dat yet: the line is kept, but it is no
    // failure for the player's console.
    const DWORD error = named ? GetLastError() : 0;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      qel::ErrorLogQuietPrintf("%s", kMsgSystemOpenFailed);
    } else {
      QelErrorLogPrintf("%s", kMsgSystemOpenFailed);
    }
    return 0;
  }
  // The current counts size arrays the file cannot: a short file or sizes
  // that overrun it still give every text and file its bits.
  u32 stamp = 0, textCount = 0, fileCount = 0;
  // The stamp is only a default for the parser: the file's own word replaces it when present.
  AdvFileStampRead("Script.src", 4, stamp);
  ListCount("Text.dat", textCount);
  ListCount("File.dat", fileCount);
  SystemData d;
  const SystemDataParseResult parsed = SystemDataParse(bytes, stamp, textCount, fileCount, d);
  if (parsed.status == SystemDataStatus::NoMemory) {
    QelErrorLogPrintf("%s", parsed.reason);
    return 0;
  }
  // Partial: what was read is kept; the release writes the file whole again.
  if (parsed.status == SystemDataStatus::Partial) QelErrorLogPrintf("%s", parsed.reason);

  AdvSystemFlagsFree(task);
  AccessState& a = task.ctx.access;
  a.readTexts = ArrayMake(d.readText);
  if (a.readTexts == nullptr) {
    QelErrorLogPrintf("%s", kMsgSystemNoMemory0);
    return 0;
  }
  a.readTextsSize = static_cast<u32>(d.readText.size());
  a.accessStates = ArrayMake(d.access);
  if (a.accessStates == nullptr) {
    AdvSystemFlagsFree(task);
    QelErrorLogPrintf("%s", kMsgSystemNoMemory1);
    return 0;
  }
  a.accessStatesSize = static_cast<u32>(d.access.size());
  task.settings = d.settings;
  std::memcpy(task.ctx.memory.SystemMemory, d.systemMemory.data(), sizeof task.ctx.memory.SystemMemory);
  g_coreHooks.soundConfigRead(task.ctx, d.sound);
  return 1;
}

// Settings, SystemMemory and sound get their defaults before the game files are looked at, so they
// hold even when a missing Script.src, Text.dat or File.dat makes this return 0.
u32 AdvSystemDataCreate(GameTaskData& task) noexcept {
  // Nothing of a failed read may survive into the defaults.
  AdvSystemFlagsFree(task);
  SystemData d;
  // The counts are 0 because only the settings are taken from d; the arrays are allocated straight
  // into the task below, and the stamp is filled in once it is read.
  if (!SystemDataDefaults(d, 0, 0, 0)) {
    QelErrorLogPrintf("%s", kMsgSystemCreateNoMemory0);
    return 0;
  }
  task.settings = d.settings;
  std::memset(task.ctx.memory.SystemMemory, 0, sizeof task.ctx.memory.SystemMemory);
  g_coreHooks.soundConfigDefault(task.ctx);

  // Only a Script.src that cannot be opened stops the defaults: what a
  // short one lacks of its stamp stays 0, and the script's load tells why
  // it cannot run.
  u32 stamp = 0;
  if (!StampReadShort("Script.src", 4, stamp)) {
    QelErrorLogPrintf("%s", kMsgSystemCreateScript);
    return 0;
  }
  task.settings.word[kSettingStamp] = static_cast<i32>(stamp);

  u32 textCount = 0;
  if (!ListCount("Text.dat", textCount)) {
    QelErrorLogPrintf("%s", kMsgSystemCreateText);
    return 0;
  }
  if (SystemTextCountWarns(textCount)) WarningBox(kMsgTextCountWarning);
  AccessState& a = task.ctx.access;
  const u32 n1 = SystemReadTextBytes(textCount);
  a.readTexts = static_cast<u8*>(QelMemoryAlloc(n1, 1));
  if (a.readTexts == nullptr) {
    QelErrorLogPrintf("%s", kMsgSystemCreateNoMemory0);
    return 0;
  }
  a.readTextsSize = n1;

  u32 fileCount = 0;
  if (!ListCount("File.dat", fileCount)) {
    // The read-text array exists from here on, so each later failure has to free it; the returns
    // above had nothing to free.
    AdvSystemFlagsFree(task);
    QelErrorLogPrintf("%s", kMsgSystemCreateFile);
    return 0;
  }
  if (SystemFileCountWarns(fileCount)) WarningBox(kMsgFileCountWarning);
  const u32 n2 = SystemAccessBytes(fileCount);
  a.accessStates = static_cast<u8*>(QelMemoryAlloc(n2, 1));
  if (a.accessStates == nullptr) {
    // The read-text array is freed, not lost with the block.
    AdvSystemFlagsFree(task);
    QelErrorLogPrintf("%s", kMsgSystemCreateNoMemory1);
    return 0;
  }
  a.accessStatesSize = n2;

  // The defaults are the game's even when they cannot be kept; the save
  // logs its own failure, and the "made" line would be untrue then.
  if (AdvSystemDataSave(task) != 0) qel::ErrorLogQuietPrintf("%s", kMsgSystemCreated);
  return 1;
}

u32 AdvSystemDataSave(GameTaskData& task) noexcept {
  // The window mode is taken from the screen at save time and stored in the task too, so memory
  // and file agree.
  task.settings.word[kSettingWindowMode] = static_cast<i32>(QelCheckWindowMode());
  char path[kSaveFolderPathSize + 16];
  if (!AdvSaveFolderFile("system.dat", path)) {
    QelErrorLogPrintf("%s", kMsgSystemWriteFailed);
    return 0;
  }
  SystemData d;
  d.settings = task.settings;
  g_coreHooks.soundConfigWrite(task.ctx, d.sound);
  std::memcpy(d.systemMemory.data(), task.ctx.memory.SystemMemory, sizeof task.ctx.memory.SystemMemory);
  // The copies can throw, and an exception leaving this noexcept function would end the program. A
  // missing array is written with size 0, which the next load widens to the current counts.
  try {
    const std::span<const u8> read = ReadTexts(task.ctx);
    const std::span<const u8> access = AccessStates(task.ctx);
    d.readText.assign(read.begin(), read.end());
    d.access.assign(access.begin(), access.end());
  } catch (const std::bad_alloc&) {
    QelErrorLogPrintf("%s", kMsgSystemWriteFailed);
    return 0;
  }
  // Logs its own failure.
  return SystemDataWriteFile(path, d) ? 1 : 0;
}

void AdvSystemFlagsFree(GameTaskData& task) noexcept {
  AccessState& a = task.ctx.access;
  QelMemoryFree(a.readTexts);
  QelMemoryFree(a.accessStates);
  // Clearing the pointers keeps a second call from freeing the same blocks; load and create both
  // call this before they allocate.
  a.readTexts = nullptr;
  a.accessStates = nullptr;
  a.readTextsSize = 0;
  a.accessStatesSize = 0;
}

u32 AdvAccessLoad(GameTaskData& task) noexcept {
  AccessState& a = task.ctx.access;
  // Made before the file is tried, so that without an access.dat there is still a list for
  // AdvAccessEntryAdd to fill.
  if (a.list == 0) a.list = QelListCreate();
  if (a.list == 0) return 0;
  char path[kSaveFolderPathSize + 16];
  std::vector<u8> bytes;
  if (!AdvSaveFolderFile("access.dat", path) || !ReadWhole(path, kAccessFileMaxBytes, bytes)) return 0;
  if (bytes.empty()) return 1;
  std::vector<AccessRecord> records;
  if (!AccessDataParse(bytes, records)) {
    QelErrorLogPrintf("access.dat: out of memory, no access records");
    return 1;
  }
  // Pushed at the head: the list holds them in the reverse of the file's order.
  for (const AccessRecord& r : records) AdvAccessEntryInsert(task.ctx, r.name, r.flag);
  return 1;
}

u32 AdvAccessSave(GameTaskData& task) noexcept {
  const AccessState& a = task.ctx.access;
  // Stopping here keeps the file on disk, where going on would replace it with an empty one.
  if (a.list == 0) return 0;
  char path[kSaveFolderPathSize + 16];
  if (!AdvSaveFolderFile("access.dat", path)) return 0;
  std::vector<AccessRecord> records;
  try {
    QelListIter it;
    for (void* p = QelListFind(a.list, 0, &it); p != nullptr; p = QelListFindNext(&it)) {
      records.push_back(*static_cast<const AccessRecord*>(p));
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return AccessDataWriteFile(path, records) ? 1 : 0;
}

void AdvAccessListFree(GameTaskData& task) noexcept {
  AccessState& a = task.ctx.access;
  // The list holds pointers to separately allocated records, so each is popped and freed before
  // the list goes. The zeroed handle makes a second call harmless and lets AdvAccessLoad create a
  // new list.
  if (a.list == 0) return;
  while (void* record = QelListPopFirst(a.list)) QelMemoryFree(record);
  QelListRelease(a.list);
  a.list = 0;
}

AccessRecord* AdvAccessEntryFind(GameContext& ctx, const char* name) noexcept {
  if (ctx.access.list == 0 || name == nullptr) return nullptr;
  QelListIter it;
  for (void* p = QelListFind(ctx.access.list, 0, &it); p != nullptr; p = QelListFindNext(&it)) {
    auto* record = static_cast<AccessRecord*>(p);
    // Comparing at most the field's size keeps the search inside a record name that has no
    // terminator. Upper and lower case differ.
    if (std::strncmp(record->name, name, sizeof record->name) == 0) return record;
  }
  return nullptr;
}

u32 AdvAccessEntryInsert(GameContext& ctx, const char* name, u8 flag) noexcept {
  if (ctx.access.list == 0 || name == nullptr) return 0;
  AccessRecord made;
  // strnlen stops at the field's size, so an overlong name is never measured to its end.
  // Duplicates are not looked for here; AdvAccessEntryAdd does that first.
  if (!AccessRecordMake(std::string_view(name, strnlen(name, sizeof made.name)), flag, made)) return 0;
  auto* record = static_cast<AccessRecord*>(QelMemoryAlloc(sizeof(AccessRecord), 1));
  if (record == nullptr) return 0;
  *record = made;
  // The list owns the record only after a successful push; until then it must be freed here.
  if (!QelListPush(ctx.access.list, record, 0)) {
    QelMemoryFree(record);
    return 0;
  }
  return 1;
}

void AdvAccessEntryAdd(GameContext& ctx, const char* name) noexcept {
  if (AdvAccessEntryFind(ctx, name) != nullptr) return;
  if (AdvAccessEntryInsert(ctx, name, kAccessRecordNewFlag) == 0) {
    // The precision limits the output to the field's size. A missing list, a null name and lack of
    // memory end in this same line.
    QelDebugPrintf(10, 0, "entry filename buffer over '%.*s'", static_cast<int>(sizeof AccessRecord::name),
                   name != nullptr ? name : "");
  }
}

void AdvAccessEntryClear(GameContext& ctx, const char* name) noexcept {
  // The record stays in the list with flag 0, so a later AdvAccessEntryAdd finds it and does not
  // set the new-record flag again.
  if (AccessRecord* r = AdvAccessEntryFind(ctx, name)) r->flag = 0;
}

void AdvAccessFlagSet(GameContext& ctx, u32 n) noexcept {
  SystemAccessStateApply(AccessStates(ctx), n, AccessTransition::MarkUsed);
}

void AdvAccessFlagAcknowledge(GameContext& ctx, u32 n) noexcept {
  SystemAccessStateApply(AccessStates(ctx), n, AccessTransition::Acknowledge);
}

void AdvAccessFlagClear(GameContext& ctx, u32 n) noexcept {
  SystemAccessStateApply(AccessStates(ctx), n, AccessTransition::Clear);
}

u32 AdvAccessFlagGet(const GameContext& ctx, u32 n) noexcept { return SystemAccessStateGet(AccessStates(ctx), n); }

u32 AdvReadFlagTest(const GameContext& ctx, u32 n) noexcept { return SystemReadBitTest(ReadTexts(ctx), n) ? 1 : 0; }

void AdvReadFlagSet(GameContext& ctx, u32 n) noexcept { SystemReadBitSet(ReadTexts(ctx), n); }

// Picks the same bit that SystemReadBitSet sets: text 21 is bit 5 of byte 2, so the result is 32
// once it is read.
u32 AdvReadFlagMask(const GameContext& ctx, u32 n) noexcept {
  return AdvReadFlagTest(ctx, n) != 0 ? 1u << (n & 7) : 0;
}
