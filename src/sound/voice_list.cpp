/*
 * Reads a voice list into a zeroed VoiceList. AdvVoiceListLoad builds the path, opens the file and
 * hands FileRead to AdvVoiceListTake, which knows its source only through that callback. An opened
 * file with no whole field still counts as success, with count 0.
 */
#include "sound/voice_list.h"

#include <cstdio>
#include <cstring>

#include "platform/qel/qel_file.h"
#include "platform/win32/files.h"
#include "sound/sound_names.h"

void AdvVoiceListTake(VoiceListRead read, void* source, u32 memberSize, VoiceList& out) noexcept {
  std::memset(&out, 0, sizeof out);
  u32 total = 0;
  while (out.count < kVoiceListMembers && total < memberSize) {
    char field[kVoiceListFieldBytes] = {};
    const u32 got = read(source, field, kVoiceListFieldBytes);
    if (got < kVoiceListFieldBytes) break;
    total += got;
    char (&name)[kSoundNameSize] = out.names[out.count++];
    std::memcpy(name, field, kSoundNameSize);
    // A name that fills its field has no terminator of its own.
    AdvSoundNameTerminate(name);
  }
}

namespace {

u32 FileRead(void* source, void* buf, u32 toRead) noexcept {
  DWORD got = 0;
  // A failed read looks like the end of the data, so the names read before it are kept.
  if (!ReadFile(static_cast<HANDLE>(source), buf, toRead, &got, nullptr)) return 0;
  return got;
}

}  // namespace

bool AdvVoiceListLoad(const char* name, VoiceList& out) noexcept {
  std::memset(&out, 0, sizeof out);
  if (name == nullptr || name[0] == '\0') return false;
  char path[260];
  const int n = std::snprintf(path, sizeof path, "%s.mix", name);
  // snprintf returns the length it needed, so 260 or more means the path was cut.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  QelFileInfo info{};
  HANDLE file = QelFileCreate(path, &info);
  if (file == INVALID_HANDLE_VALUE) return false;
  AdvVoiceListTake(FileRead, file, info.size, out);
  CloseHandle(file);
  return true;
}
