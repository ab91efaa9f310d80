// "config.dat" (the window placement and the display words, kept between
// runs) and the engine's own command-line words.
#include <cstdio>
#include <cstring>

#include "game/startup.h"
#include "game/startup_messages.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/system_info.h"

namespace {

constexpr u32 kRendererBit = 0x8;
constexpr u32 kDisplayBit0 = 0x1;

void PutWord(u8* out, u32 v) noexcept {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(v >> (8 * i));
}

u32 GetWord(const u8* in) noexcept {
  return static_cast<u32>(in[0]) | static_cast<u32>(in[1]) << 8 | static_cast<u32>(in[2]) << 16 |
         static_cast<u32>(in[3]) << 24;
}


// Whether a failed replace means the file could not even be made (no
// folder, or a folder or file that may not be written): that is skipped
// without a word, as a file that cannot be created is.  Only a write that
// was cut short (a full disk) is the player's to hear of.
bool CannotBeCreated(DWORD error) noexcept {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_ACCESS_DENIED;
}

}  // namespace

void AdvConfigDatEncode(const QelStartParams& p, u8 (&out)[kConfigDatSize]) noexcept {
  const u32 words[9] = {static_cast<u32>(p.windowX), static_cast<u32>(p.windowY), static_cast<u32>(p.windowW),
                        static_cast<u32>(p.windowH), p.displayFlags,  p.libWord1,
                        p.libWord3,                  p.libWord2,      p.libWord4};
  for (int i = 0; i < 9; ++i) PutWord(out + 4 * i, words[i]);
}

void AdvConfigDatDecode(const u8 (&in)[kConfigDatSize], QelStartParams& p) noexcept {
  p.windowX = static_cast<i32>(GetWord(in + 0));
  p.windowY = static_cast<i32>(GetWord(in + 4));
  p.windowW = static_cast<i32>(GetWord(in + 8));
  p.windowH = static_cast<i32>(GetWord(in + 12));
  p.displayFlags = GetWord(in + 16);
  p.libWord1 = GetWord(in + 20);
  p.libWord3 = GetWord(in + 24);  // stored crosswise: word 6 is the later field
  p.libWord2 = GetWord(in + 28);
  p.libWord4 = GetWord(in + 32);
}

u32 AdvConfigWriteDefault(const char* path, QelStartParams& params) noexcept {
  QelWindowGetPosCenter(params.windowW, params.windowH, &params.windowX, &params.windowY);
  QelStartParams file = params;
  file.libWord4 = 1;
  u8 bytes[kConfigDatSize];
  AdvConfigDatEncode(file, bytes);
  return win32::AtomicWriteFile(path, bytes, sizeof bytes) ? 1 : 0;
}

void AdvConfigRead(QelStartParams& params) noexcept {
  char path[kSaveFolderPathSize + 16];
  if (!AdvSaveFolderFile("config.dat", path)) return;
  u8 bytes[kConfigDatSize] = {};
  DWORD read = 0;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = false;
  if (h != INVALID_HANDLE_VALUE) {
    ok = ReadFile(h, bytes, kConfigDatSize, &read, nullptr) != FALSE && read == kConfigDatSize;
    CloseHandle(h);
  }
  if (!ok) {
    AdvConfigWriteDefault(path, params);
    return;
  }
  AdvConfigDatDecode(bytes, params);
  if (params.windowW < GetSystemMetrics(SM_CXMINTRACK)) params.windowW = ScreenWidth;
  if (params.windowH < GetSystemMetrics(SM_CYMINTRACK)) params.windowH = ScreenHeight;
}

void AdvConfigWriteAtExit() noexcept {
  char path[kSaveFolderPathSize + 16];
  if (!AdvSaveFolderFile("config.dat", path)) return;
  QelStartParams now;
  QelDefaultCreate(&now);
  QelGetSystemParameters(&now);
  now.displayFlags |= kRendererBit;
  u8 bytes[kConfigDatSize];
  AdvConfigDatEncode(now, bytes);
  // Replaced whole, so a crash mid-write never leaves a short file.
  if (win32::AtomicWriteFile(path, bytes, sizeof bytes)) return;
  if (CannotBeCreated(GetLastError())) return;
  char text[sizeof kMsgConfigSaveFailed + sizeof path];
  std::snprintf(text, sizeof text, kMsgConfigSaveFailed, path);
  MessageBoxA(GetActiveWindow(), text, kCapErrorReport, MB_ICONWARNING | MB_TOPMOST);
}

void AdvCommandLineApply(const char* commandLine, QelStartParams& params) noexcept {
  const auto word = [](const char*& p, const char* w) {
    const std::size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) != 0) return false;
    p += n;
    return true;
  };
  const char* p = commandLine != nullptr ? commandLine : "";
  while ((p = std::strchr(p, '/')) != nullptr) {
    ++p;
    if (word(p, "MOVIESKIP")) {
      MovieSkip = 1;
    } else if (word(p, "DIB")) {
      params.displayFlags &= ~kRendererBit;
    } else if (word(p, "VS")) {
      params.libWord2 = 0;
    } else if (word(p, "NA")) {
      params.displayFlags &= ~kDisplayBit0;
    } else if (word(p, "DX")) {
      params.displayFlags |= kRendererBit;
    }
  }
}
