/*
 * Holds the shown lines in ctx.history with the newest at index 0, and stores them in or restores
 * them from the save buffer. A line is built in place: the commit step moves the older entries
 * down and clears entry 0, the name, text and voice steps fill it, and the finish step stamps its
 * script position and raises the count. The commit must come first, or the new parts would
 * overwrite the previous line. While recordingOff is set these steps change nothing, but reset,
 * save and load still work.
 */
#include "text/backlog.h"

#include <cstring>

#include "core/save_buffer.h"
#include "platform/qel/qel_debug.h"
#include "text/text_commands.h"

namespace {

constexpr u32 kHistoryFileWord = 509;  // SystemMemory: the history file of the current state
constexpr u32 kFaceOnRow = 1;  // backlogRows: face setting, face on, jump on, icon on

bool Recording(const GameContext& ctx) noexcept { return ctx.history.recordingOff == 0; }

// Never leaves a lead byte without its trail: the renderer would read past it.
void CopyCut(char* dest, u32 size, const char* src) noexcept { AdvTextCopyCut(dest, size, src != nullptr ? src : ""); }

// The ranges overlap, so this must be memmove. The oldest entry falls off the end, and the count
// waits for Finish.
void Commit(GameContext& ctx) noexcept {
  HistoryEntry* e = ctx.history.entries;
  std::memmove(e + 1, e, sizeof(HistoryEntry) * (kHistoryEntries - 1));
  std::memset(e, 0, sizeof *e);
  e[0].faceFlag = ctx.flags.backlogRows[kFaceOnRow];
}

// A negative count restarts at 0. With 127 lines the count becomes 128 and then stays there, as
// Commit drops one line for each new one.
void Finish(GameContext& ctx, u32 point, u32 historyFile) noexcept {
  HistoryState& h = ctx.history;
  h.entries[0].point = point;
  h.entries[0].historyFile = historyFile;
  if (h.count < 0) h.count = 0;
  if (h.count < static_cast<i32>(kHistoryEntries)) ++h.count;
}

u32 HistoryFileNow(const GameContext& ctx) noexcept {
  return static_cast<u32>(ctx.memory.SystemMemory[kHistoryFileWord]);
}

template <std::size_t N>
bool PutText(SaveState& s, const char (&text)[N]) noexcept {
  return AdvSaveBufferWrite(s, text, N);
}

template <std::size_t N>
bool TakeText(SaveState& s, char (&text)[N]) noexcept {
  if (!AdvSaveBufferRead(s, text, N)) return false;
  text[N - 1] = '\0';
  return true;
}

// Reads the fields in the order AdvBacklogSave writes them and stops at the first short read. A
// change to one order must be made in both.
bool TakeEntry(SaveState& s, HistoryEntry& e) noexcept {
  return TakeText(s, e.name) && TakeText(s, e.text) && TakeText(s, e.voice) && AdvSaveBufferReadU32(s, e.point) &&
         AdvSaveBufferReadU32(s, e.historyFile) && AdvSaveBufferReadU32(s, e.faceFlag);
}

}  // namespace

void AdvBacklogReset(GameContext& ctx) noexcept {
  HistoryState& h = ctx.history;
  std::memset(h.entries, 0, sizeof h.entries);
  h.count = 0;
  h.recordingOff = 0;
}

// The block takes 4 + 128 x 492 = 62,980 bytes. The position is compared first, so the subtraction
// after it cannot wrap below zero.
bool AdvBacklogSave(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  const HistoryState& h = ctx.history;
  // All or nothing: a block cut short would shift every block after it.
  if (s.position > kSaveBufferSize || kHistoryBlockSize > kSaveBufferSize - s.position) {
    QelDebugPrintf(0, 0, "save buffer over");
    return false;
  }
  bool ok = AdvSaveBufferWriteU32(s, static_cast<u32>(h.count));
  for (u32 i = 0; ok && i < kHistoryEntries; ++i) {
    const HistoryEntry& e = h.entries[i];
    ok = PutText(s, e.name) && PutText(s, e.text) && PutText(s, e.voice) && AdvSaveBufferWriteU32(s, e.point) &&
         AdvSaveBufferWriteU32(s, e.historyFile) && AdvSaveBufferWriteU32(s, e.faceFlag);
  }
  return ok;
}

bool AdvBacklogLoad(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  HistoryState& h = ctx.history;
  u32 count = 0;
  bool ok = AdvSaveBufferReadU32(s, count);
  for (u32 i = 0; ok && i < kHistoryEntries; ++i) ok = TakeEntry(s, h.entries[i]);
  if (!ok) {
    // Half a ring would show lines of two games side by side.
    std::memset(h.entries, 0, sizeof h.entries);
    h.count = 0;
    return false;
  }
  // The stored word is taken as signed: 0xFFFFFFFF becomes -1 and gives 0, while 200 gives 128.
  const i32 n = static_cast<i32>(count);
  h.count = n < 0 ? 0 : n > static_cast<i32>(kHistoryEntries) ? static_cast<i32>(kHistoryEntries) : n;
  return true;
}

u32 AdvHistoryRecordingIs(const GameContext& ctx) noexcept { return Recording(ctx) ? 1 : 0; }

void AdvHistoryRecordingSet(GameContext& ctx, u32 on) noexcept { ctx.history.recordingOff = on != 0 ? 0 : 1; }

void AdvHistoryEntryShift(GameContext& ctx) noexcept { AdvHistoryAdd(ctx, nullptr, 4); }

void AdvHistoryEntryNameSet(GameContext& ctx, const char* name) noexcept {
  // The text commands give an empty name for a line without speaker.
  AdvHistoryAdd(ctx, name != nullptr ? name : "", 1);
}

void AdvHistoryEntryVoiceSet(GameContext& ctx, const char* voice) noexcept { AdvHistoryAdd(ctx, voice, 3); }

void AdvHistoryEntryFinish(GameContext& ctx, u32 point, u32 historyFile) noexcept {
  if (Recording(ctx)) Finish(ctx, point, historyFile);
}

void AdvHistoryAdd(GameContext& ctx, const char* text, u32 kind) noexcept {
  if (!Recording(ctx)) return;
  HistoryEntry& e = ctx.history.entries[0];
  switch (kind) {
    case 1:
      // Null stores the bytes 00 81 00, which read as an empty string but carry the no-speaker
      // mark in the second byte. An empty string goes through CopyCut and leaves no mark.
      if (text == nullptr) {
        e.name[0] = '\0';
        e.name[1] = static_cast<char>(0x81);
        e.name[2] = '\0';
      } else {
        CopyCut(e.name, sizeof e.name, text);
      }
      break;
    case 2:
      CopyCut(e.text, sizeof e.text, text);
      break;
    case 3:
      CopyCut(e.voice, sizeof e.voice, text);
      break;
    case 4:
      Commit(ctx);
      break;
    case 5:
      Finish(ctx, ctx.curPc, HistoryFileNow(ctx));
      break;
    case 6:
      Finish(ctx, ctx.save.resumePc, HistoryFileNow(ctx));
      break;
    default:
      break;
  }
}
