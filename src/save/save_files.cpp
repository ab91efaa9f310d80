#include "save/save_files.h"

#include <charconv>
#include <cstdio>
#include <new>

#include "platform/byte_io.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"

namespace {

using SlotPath = char[kSaveSlotPathSize];

constexpr char kMoveTmpName[] = "save_tmp.dat";
constexpr char kMoveRecordName[] = "save_move.dat";
constexpr std::size_t kMoveRecordMaxBytes = 32;

struct MoveFault {
  int failAt = 0;
  int stopAfter = -1;
  int changes = 0;
};
MoveFault g_moveFault;

// Every file change of a move or a recovery asks here first; unarmed, it
// counts nothing.
bool ChangeAllowed() noexcept {
  MoveFault& f = g_moveFault;
  if (f.failAt == 0 && f.stopAfter < 0) return true;
  if (f.changes < 1 << 30) ++f.changes;
  if (f.changes == f.failAt || (f.stopAfter >= 0 && f.changes > f.stopAfter)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// MoveFileA never replaces an existing file, so a wrong guess about which
// file is missing fails instead of overwriting a slot.
bool Rename(const char* from, const char* to) noexcept { return ChangeAllowed() && MoveFileA(from, to) != FALSE; }
bool Remove(const char* path) noexcept { return ChangeAllowed() && DeleteFileA(path) != FALSE; }

// The record is written whole and flushed before the first rename: a
// "save_tmp.dat" never exists without it.
bool RecordWrite(const char* path, i32 dst, i32 src) noexcept {
  char text[kMoveRecordMaxBytes];
  const int n = std::snprintf(text, sizeof text, "%d %d\n", dst, src);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return false;
  return ChangeAllowed() && win32::AtomicWriteFile(path, text, static_cast<std::size_t>(n));
}

bool SlotsValid(i32 dst, i32 src) noexcept { return src >= 0 && src <= 999 && dst >= -1 && dst <= 999; }

// "dst src" and an optional line end, nothing else: anything else is no
// record of ours.
bool RecordRead(const char* path, i32& dst, i32& src) noexcept {
  std::vector<u8> bytes;
  if (!AdvSaveFileRead(path, bytes) || bytes.size() > kMoveRecordMaxBytes) return false;
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const char* end = p + bytes.size();
  auto [afterDst, e1] = std::from_chars(p, end, dst);
  if (e1 != std::errc{} || afterDst == end || *afterDst != ' ') return false;
  auto [afterSrc, e2] = std::from_chars(afterDst + 1, end, src);
  if (e2 != std::errc{}) return false;
  if (afterSrc != end && *afterSrc == '\n') ++afterSrc;
  return afterSrc == end && SlotsValid(dst, src);
}

}  // namespace

bool AdvSaveMoveTmpPath(char (&out)[kSaveSlotPathSize]) noexcept { return AdvSaveFolderFile(kMoveTmpName, out); }
bool AdvSaveMoveRecordPath(char (&out)[kSaveSlotPathSize]) noexcept { return AdvSaveFolderFile(kMoveRecordName, out); }

void AdvSaveMoveFaultSet(int failAt, int stopAfter) noexcept { g_moveFault = {failAt, stopAfter, 0}; }

bool AdvSaveNumberedPath(i32 slot, char (&out)[kSaveSlotPathSize]) noexcept {
  const int n = std::snprintf(out, sizeof out, "%s\\save%03d.dat", SaveFolderPath, slot);
  return n > 0 && static_cast<std::size_t>(n) < sizeof out;
}

// A move's renames leave, with its record: the temporary file alone with
// dst (src renamed away), or the temporary file with dst's file under src's
// name (dst renamed too).  Undone step by step, each state is one of
// these, so a recovery that is itself killed is finished by the next.
bool AdvSaveTmpRecover() noexcept {
  SlotPath tmp, record;
  if (!AdvSaveMoveTmpPath(tmp) || !AdvSaveMoveRecordPath(record)) return false;
  const bool haveTmp = PathFileExistsA(tmp) != FALSE;
  if (PathFileExistsA(record) == FALSE) return !haveTmp;
  if (haveTmp) {
    i32 dst = 0, src = 0;
    SlotPath dstPath, srcPath;
    if (!RecordRead(record, dst, src) || !AdvSaveNumberedPath(dst, dstPath) || !AdvSaveNumberedPath(src, srcPath)) {
      return false;
    }
    if (PathFileExistsA(srcPath) == FALSE) {
      if (!Rename(tmp, srcPath)) return false;
    } else if (PathFileExistsA(dstPath) == FALSE) {
      if (!Rename(srcPath, dstPath) || !Rename(tmp, srcPath)) return false;
    } else {
      return false;
    }
  }
  // Without the temporary file the record guards nothing: a record that
  // stays only costs the next move one more look.
  Remove(record);
  return true;
}

AdvSaveMoveResult AdvSaveSlotMove(i32 dst, i32 src) noexcept {
  SlotPath dstPath, srcPath, tmp, record;
  if (!SlotsValid(dst, src) || !AdvSaveNumberedPath(dst, dstPath) || !AdvSaveNumberedPath(src, srcPath) ||
      !AdvSaveMoveTmpPath(tmp) || !AdvSaveMoveRecordPath(record)) {
    return AdvSaveMoveResult::Failed;
  }
  if (!AdvSaveTmpRecover()) return AdvSaveMoveResult::TmpLeft;
  if (PathFileExistsA(srcPath) == FALSE) return AdvSaveMoveResult::Failed;
  if (!RecordWrite(record, dst, src)) return AdvSaveMoveResult::NoRecord;
  if (!Rename(srcPath, tmp)) {
    Remove(record);
    return AdvSaveMoveResult::Failed;
  }
  // Renaming dst fails when dst is empty: the move then fills it.
  const bool dstMoved = dst != -1 && Rename(dstPath, srcPath);
  if (!Rename(tmp, dstPath)) {
    AdvSaveTmpRecover();  // puts back what the renames before moved
    return AdvSaveMoveResult::Failed;
  }
  Remove(record);
  return dstMoved ? AdvSaveMoveResult::Swapped : AdvSaveMoveResult::Moved;
}

bool AdvSaveSlotPath(i32 slot, char (&out)[kSaveSlotPathSize]) noexcept {
  int n = -1;
  if (slot == -1) {
    n = std::snprintf(out, sizeof out, "%s\\%s", SaveFolderPath, "continue.dat");
  } else if (slot >= 0 && slot <= 999) {
    n = std::snprintf(out, sizeof out, "%s\\save%03d.dat", SaveFolderPath, slot);
  }
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof out) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool AdvSaveSlotReadAll(i32 slot, std::vector<u8>& out) noexcept {
  char path[kSaveSlotPathSize];
  if (!AdvSaveSlotPath(slot, path) || !AdvSaveFileRead(path, out)) {
    out.clear();
    return false;
  }
  adv::ByteReader r(out);
  r.seek(kSaveHeaderThumbnailBytesAt);
  const u32 pixels = r.u32();
  if (!r.ok() || out.size() < kSaveHeaderBytes || pixels > out.size() - kSaveHeaderBytes) {
    out.clear();
    return false;
  }
  return true;
}

bool AdvSaveSlotHeader(i32 slot, SaveFileHeader& out) noexcept {
  std::vector<u8> bytes;
  return AdvSaveSlotReadAll(slot, bytes) && AdvSaveHeaderParse(bytes, out);
}

bool AdvSaveSlotTime(i32 slot, SYSTEMTIME& out) noexcept {
  char path[kSaveSlotPathSize];
  if (!AdvSaveSlotPath(slot, path)) return false;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME written{}, local{};
  const bool ok = GetFileTime(h, nullptr, nullptr, &written) && FileTimeToLocalFileTime(&written, &local) &&
                  FileTimeToSystemTime(&local, &out);
  CloseHandle(h);
  return ok;
}

bool AdvSaveFileRead(const char* path, std::vector<u8>& out) noexcept {
  out.clear();
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  bool ok = high == 0 && size != 0xFFFFFFFFu && size <= kSaveBufferSize;
  if (ok) {
    try {
      out.assign(size, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  DWORD done = 0;
  while (ok && done < size) {
    DWORD got = 0;
    if (!ReadFile(h, out.data() + done, size - done, &got, nullptr) || got == 0) ok = false;
    done += got;
  }
  CloseHandle(h);
  if (!ok) out.clear();
  return ok;
}
