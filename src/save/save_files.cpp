#include "save/save_files.h"

#include <cstdio>
#include <new>

#include "platform/byte_io.h"
#include "platform/win32/files.h"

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
