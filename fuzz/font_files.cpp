// Fuzzes the game's own font files: a font file QelFontLoad reads (type 2)
// and a picture font QelExFontLoad reads (cells for "%n" units), then text
// measured and drawn in them.
//
// Input: one byte (bit 0: a picture font, else a font file; the rest picks
// the size and effect), then the file, which the game folder holds as
// "f.dat" or "pf.tga".
//
// Whatever the file holds, a font that loads measures and draws every unit
// (ASCII, a CP932 pair, picture cells in and past the picture, a string of
// them) without a write outside the surface, and unloading leaves the size
// and effect as they were.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/win32/paths.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::WriteReal;

constexpr i32 kW = 48, kH = 40;

const std::string& Game() {
  static const std::string game = [] {
    const std::string pattern = adv_fuzz::TempRoot();
    const std::string g = pattern + "/game";
    std::filesystem::create_directories(g);
    adv_fuzz::UseGameFolder(pattern, g);
    QelStartParams params;
    QelDefaultCreate(&params);
    Check(QelInit(&params) != 0);
    return g;
  }();
  return game;
}

// Measures and draws at places partly off the surface, which is a heap
// block of exactly its size, so a write outside it is caught.
void Draw(const char* text) {
  std::vector<u32> surface(static_cast<std::size_t>(kW) * kH, 0);
  i32 w = -1, h = -1;
  QelFontGetSize(text, &w, &h);
  Check(w >= 0 && h >= 0);
  for (const i32 x : {0, -7, kW - 3})
    for (const i32 y : {kH / 3, -5, kH - 2}) Check(QelFontDrawText(surface.data(), text, x, y, kW, kH) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (256u << 10)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  const std::string& game = Game();
  const bool picture = (data[0] & 1) != 0;
  qel::FontReset();
  QelFontSetFontSize(1 + (data[0] >> 1) % 40);
  QelFontSetEffect((data[0] >> 6) & 3);
  const u32 size0 = QelFontGetFontSize(), effect0 = QelFontGetEffect();

  bool loaded = false;
  if (picture) {
    WriteReal(game + "/pf.tga", data + 1, size - 1);
    loaded = QelExFontLoad("pf.tga") != 0;
  } else {
    WriteReal(game + "/f.dat", data + 1, size - 1);
    loaded = QelFontLoad("f") != 0;
    if (loaded) Check(QelFontGetType() == 2);
  }
  if (loaded) {
    QelFontBegin();
    for (const char* text : {"A", "\x82\xa0", "%0", "%15", "%9999", "g%1\x88\x9f W", "\\%3"}) Draw(text);
    QelFontEnd();
  }
  QelExFontUnload();
  QelFontUnload();
  Check(QelFontGetFontSize() == size0 && QelFontGetEffect() == effect0);
  return 0;
}
