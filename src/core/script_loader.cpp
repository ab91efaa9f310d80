/*
 * Reads the compiled script's files whole into QEL blocks, checks them and hands them to the game
 * context. A block belongs to the loader until its check passes: from then on the context holds
 * it, and on failure it is freed and no pointer to it is stored. Reading, installing and logging
 * are separate steps, so the install functions also work on bytes that came from elsewhere. The
 * two load functions join these steps and turn each reason into log lines.
 */
#include "core/script_loader.h"

#include <atomic>
#include <cstdio>
#include <span>
#include <string>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/files.h"

namespace {

// The two member pointers let one loop fill all four lists; a row must name the buffer and the
// size of the same file.
struct ListSlot {
  adv::ListKind kind;
  const char* message;
  u8* ScriptListFiles::*data;
  u32 ScriptListFiles::*size;
};

constexpr ListSlot kLists[] = {
    {adv::ListKind::kFile, kMsgFileListLoadError, &ScriptListFiles::fileDat, &ScriptListFiles::fileSize},
    {adv::ListKind::kText, kMsgTextListLoadError, &ScriptListFiles::textDat, &ScriptListFiles::textSize},
    {adv::ListKind::kMem, kMsgMemListLoadError, &ScriptListFiles::memDat, &ScriptListFiles::memSize},
    {adv::ListKind::kPoint, kMsgPointListLoadError, &ScriptListFiles::pointDat, &ScriptListFiles::pointSize},
};

// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> g_ranOffEnd{false};

void LogFailure(const char* file, const char* problem, const char* message) noexcept {
  QelDebugPrintf(0, 0, "%s: %s", file, problem);
  QelDebugPrintf(0, 0, "%s", message);
}

// The reason of a Script.src that holds no header, with its size.
void ShortReason(u32 size, char (&out)[80]) noexcept {
  std::snprintf(out, sizeof out, "Script.src is %u bytes, shorter than its %u-byte header", size,
                adv::kScriptSrcHeaderSize);
}

}  // namespace

u8* AdvFileReadWhole(const char* name, u32& size, const char*& problem) noexcept {
  size = 0;
  problem = nullptr;
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  if (h == INVALID_HANDLE_VALUE) {
    problem = "cannot be opened";
    return nullptr;
  }
  // An all-ones size is refused before it can reach the allocation.
  if (info.size == 0xFFFFFFFFu) {
    CloseHandle(h);
    problem = "is larger than 4 GiB";
    return nullptr;
  }
  auto* data = static_cast<u8*>(QelMemoryAlloc(info.size));
  if (data == nullptr) {
    CloseHandle(h);
    problem = "does not fit in memory";
    return nullptr;
  }
  u32 done = 0;
  // ReadFile may deliver less than asked, so the loop continues from `done`; zero bytes means the
  // end came early. If 100 bytes are expected and 60 arrive before that, `done` stays 60 and the
  // block is freed below.
  while (done < info.size) {
    DWORD got = 0;
    if (!ReadFile(h, data + done, info.size - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(h);
  if (done != info.size) {
    QelMemoryFree(data);
    problem = "cannot be read to its end";
    return nullptr;
  }
  size = info.size;
  return data;
}

const char* AdvScriptInstall(RunContext& r, u8* data, u32 size) noexcept {
  adv::ScriptSrcInfo info;
  // Parsing comes before any assignment, so a refused script leaves the RunContext as it was.
  if (const char* problem = adv::ParseScriptSrc(std::span<const u8>(data, size), info)) return problem;
  r.code = data;
  r.size = size;
  r.base = adv::kScriptSrcHeaderSize;
  r.entry = info.entry;
  r.pc = info.entry;
  r.decoded = 0;  // a new buffer may sit where the old one was
  return nullptr;
}

const char* AdvListInstall(u8* data, u32 size) noexcept {
  adv::ListFileHeader header;
  return adv::PrepareListFile(std::span<u8>(data, size), header);
}

u32 AdvScriptLoad(GameContext& ctx) noexcept {
  u32 size = 0;
  const char* problem = nullptr;
  u8* data = AdvFileReadWhole("Script.src", size, problem);
  if (data != nullptr) {
    problem = AdvScriptInstall(ctx.run, data, size);
    if (problem == nullptr) return 1;
    QelMemoryFree(data);
    // The format's reasons name the file already.
    char reason[80];
    // The parser's reason gives way to one that tells the size: 8 bytes gives "Script.src is 8
    // bytes, shorter than its 12-byte header".
    if (size < adv::kScriptSrcHeaderSize) {
      ShortReason(size, reason);
      problem = reason;
    }
    QelDebugPrintf(0, 0, "%s", problem);
    QelDebugPrintf(0, 0, "%s", kMsgScriptLoadError);
    return 0;
  }
  LogFailure("Script.src", problem, kMsgScriptLoadError);
  return 0;
}

u32 AdvListFilesLoad(GameContext& ctx) noexcept {
  ScriptListFiles& lists = ctx.lists;
  for (const ListSlot& slot : kLists) {
    const char* name = adv::ListFileName(slot.kind);
    u32 size = 0;
    const char* problem = nullptr;
    u8* data = AdvFileReadWhole(name, size, problem);
    // When the read failed, its own reason is still in `problem` and takes the same exit.
    if (data != nullptr) problem = AdvListInstall(data, size);
    if (problem != nullptr) {
      QelMemoryFree(data);
      LogFailure(name, problem, slot.message);
      return 0;
    }
    lists.*slot.data = data;
    lists.*slot.size = size;
    // Must follow AdvListInstall, since the check expects a plain body.
    const std::string check = adv::CheckListFile(slot.kind, std::span<const u8>(data, size));
    if (!check.empty()) QelDebugPrintf(0, 0, "%s", check.c_str());
  }
  return 1;
}

std::string AdvScriptFileShortReason() {
  QelFileInfo info{};
  HANDLE h = QelFileCreate("Script.src", &info);
  if (h == INVALID_HANDLE_VALUE) return "Script.src is missing";
  CloseHandle(h);
  if (info.size >= adv::kScriptSrcHeaderSize) return {};
  char reason[80];
  ShortReason(info.size, reason);
  return reason;
}

void AdvScriptRanOffEndSet(bool on) noexcept { g_ranOffEnd.store(on, std::memory_order_relaxed); }
bool AdvScriptRanOffEnd() noexcept { return g_ranOffEnd.load(std::memory_order_relaxed); }
