// Fuzzes start-up's reader of "config.dat" (the window placement and the
// display words kept between runs) and of the engine's command-line words,
// both over the input.
//
// A file of at least nine words gives the block those words (a window
// smaller than the smallest draggable one takes the screen's size) and is
// left as it was; a shorter one is replaced by the default file, which
// reads back as the block it was made from.  The words encode back to the
// bytes they came from.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/startup_values.h"
#include "game/startup.h"
#include "platform/win32/paths.h"
#include "platform/win32/system_info.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::ReadReal;
using adv_fuzz::WriteReal;

// The real path of config.dat.
const std::string& Setup() {
  static const std::string path = [] {
    const std::string pattern = adv_fuzz::GameSandbox();
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", win32::OsProgramFolder().c_str());
    ScreenWidth = 800;
    ScreenHeight = 600;
    return pattern + "/game/save/config.dat";
  }();
  return path;
}

QelStartParams Start() {
  QelStartParams p{};
  p.windowW = p.screenW = 800;
  p.windowH = p.screenH = 600;
  p.displayFlags = 0x3;
  p.libWord1 = 0x21;
  p.libWord2 = 0x22;
  p.libWord3 = 0x23;
  p.libWord4 = 0x24;
  return p;
}

bool SameWords(const QelStartParams& a, const QelStartParams& b) {
  return a.windowX == b.windowX && a.windowY == b.windowY && a.windowW == b.windowW && a.windowH == b.windowH &&
         a.displayFlags == b.displayFlags && a.libWord1 == b.libWord1 && a.libWord2 == b.libWord2 &&
         a.libWord3 == b.libWord3 && a.libWord4 == b.libWord4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const std::string& path = Setup();
  WriteReal(path, data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);

  QelStartParams p = Start();
  AdvConfigRead(p);
  if (size >= kConfigDatSize) {
    u8 words[kConfigDatSize];
    std::memcpy(words, data, kConfigDatSize);
    QelStartParams want = Start();
    AdvConfigDatDecode(words, want);
    u8 back[kConfigDatSize];
    AdvConfigDatEncode(want, back);
    Check(std::memcmp(back, words, kConfigDatSize) == 0);
    if (want.windowW < GetSystemMetrics(SM_CXMINTRACK)) want.windowW = ScreenWidth;
    if (want.windowH < GetSystemMetrics(SM_CYMINTRACK)) want.windowH = ScreenHeight;
    Check(SameWords(p, want));
    Check(ReadReal(path) == before);
  } else {
    const std::string made = ReadReal(path);
    Check(made.size() == kConfigDatSize);
    QelStartParams again = Start();
    AdvConfigRead(again);
    QelStartParams file = p;
    file.libWord4 = 1;  // the default file's last word
    Check(SameWords(again, file));
  }

  // The same bytes as a command line, up to their first NUL.
  const std::string line = before.substr(0, before.find('\0'));
  QelStartParams q = Start();
  const u8 movieSkip = MovieSkip;
  AdvCommandLineApply(line.c_str(), q);
  Check((q.displayFlags & ~0x9u) == (Start().displayFlags & ~0x9u));
  Check(q.libWord2 == 0 || q.libWord2 == Start().libWord2);
  MovieSkip = movieSkip;
  return 0;
}
