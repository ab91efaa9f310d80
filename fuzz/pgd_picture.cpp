// Fuzzes the sprite loader's "PGD" picture container: a PGD1 (header and
// a PNG) or a PGD3 (a PNG patch drawn over the base picture it names) read
// from a game file, in full and as a header-only info sprite.
//
// The input is "a.pgd".  The game folder also holds "base.bmp", 4 x 4, so
// a PGD3 may name a base that exists, itself, or nothing.
//
// Whatever the file says, a base chain ends, a picture that loads in full
// also loads as an info sprite of the same size, a PGD3 takes its base's
// size, and releasing the sprites leaves none behind.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/win32/paths.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::WriteReal;

constexpr i32 kBaseSide = 4;

void Le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit bottom-up BMP of side x side in one colour.
std::vector<std::uint8_t> Bmp(i32 side) {
  const std::uint32_t row = (static_cast<std::uint32_t>(side) * 3 + 3) & ~3u;
  const std::uint32_t pixels = row * static_cast<std::uint32_t>(side);
  std::vector<std::uint8_t> b = {'B', 'M'};
  Le(b, 54 + pixels, 4);
  Le(b, 0, 4);
  Le(b, 54, 4);
  Le(b, 40, 4);
  Le(b, static_cast<std::uint32_t>(side), 4);
  Le(b, static_cast<std::uint32_t>(side), 4);
  Le(b, 1, 2);
  Le(b, 24, 2);
  for (int i = 0; i < 6; ++i) Le(b, 0, 4);
  for (std::uint32_t i = 0; i < pixels; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + i % 3));
  return b;
}

struct Session {
  std::string file;  // real path of a.pgd
  u32 render = 0;
  u32 liveAtStart = 0;
};

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string pattern = adv_fuzz::TempRoot();
    const std::string game = pattern + "/game";
    std::filesystem::create_directories(game);
    const std::vector<std::uint8_t> base = Bmp(kBaseSide);
    WriteReal(game + "/base.bmp", base.data(), base.size());
    adv_fuzz::UseGameFolder(pattern, game);
    QelStartParams params;
    QelDefaultCreate(&params);
    Check(QelInit(&params) != 0);
    out.render = QelRenderInit();
    QelRenderSetActive(out.render);
    out.file = game + "/a.pgd";
    out.liveAtStart = qel::SpriteLiveCount();
    return out;
  }();
  return s;
}

QelSpriteInfo Info(u32 sprite) {
  QelSpriteInfo info{};
  QelSpriteGetInfo(sprite, &info);
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (64u << 10)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  Session& s = Setup();
  WriteReal(s.file, data, size);

  const u32 full = QelSpriteLoad(s.render, "a.pgd", 0);
  const u32 info = QelSpriteInfoCreate("a.pgd", 0, 0, 0);
  if (full != 0) {
    Check(info != 0);
    const QelSpriteInfo a = Info(full), b = Info(info);
    Check(a.textureW == b.textureW && a.textureH == b.textureH);
    // A patch over a base has the base's size.
    if (size >= 4 && data[3] == '3') Check(a.textureW == kBaseSide && a.textureH == kBaseSide);
    QelSpriteRelease(s.render, full);
  }
  if (info != 0) QelSpriteRelease(s.render, info);
  Check(qel::SpriteLiveCount() == s.liveAtStart);
  return 0;
}
