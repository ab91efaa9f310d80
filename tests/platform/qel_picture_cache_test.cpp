// The decoded-picture cache: one picture loaded for many sprites decodes
// once, every sprite gets its own copy of the pixels, and a file that
// changes is decoded anew.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "support/picture_files.h"
#include "support/sandbox.h"

namespace {

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render = QelRenderInit();
    QelRenderSetActive(render);
    qel::PictureCacheClear();
  }
  void TearDown() override {
    qel::PictureCacheEnable(true);
    QelRenderUninit(render);
  }
  static std::vector<u32> Pixels(u32 sprite) {
    i32 pitch = 0, rows = 0;
    u32* p = QelSpriteLock(sprite, &pitch, &rows);
    std::vector<u32> out(p, p + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }
  advtest::Sandbox box;
  u32 render = 0;
};

TEST_F(PictureCacheTest, ManySpritesOfOnePictureDecodeIt) {
  const std::vector<u32> px = {0xFF112233u, 0x80445566u, 0x00000000u, 0xFFFFFFFFu};
  box.writeGameFile("flake.png", advtest::PngBytes(px, 2, 2));
  for (const bool cached : {true, false}) {
    qel::PictureCacheEnable(cached);
    const u64 before = qel::PictureDecodeCount();
    std::vector<u32> sprites;
    for (int i = 0; i < 30; ++i) sprites.push_back(QelSpriteLoad(render, "flake.png", i));
    EXPECT_EQ(qel::PictureDecodeCount() - before, cached ? 1u : 30u) << "cache " << cached;
    for (u32 s : sprites) ASSERT_EQ(Pixels(s), px);
    // Each sprite owns its pixels: painting one leaves the next load alone.
    QelSpritePaint(sprites[0], nullptr, 0xFF00FF00u);
    const u32 again = QelSpriteLoad(render, "flake.png", 0);
    EXPECT_EQ(Pixels(again), px);
    sprites.push_back(again);
    QelSpriteReleaseArray(render, sprites.data(), static_cast<u32>(sprites.size()));
  }
}

TEST_F(PictureCacheTest, AChangedFileIsDecodedAgain) {
  box.writeGameFile("leaf.png", advtest::PngBytes({0xFF0000FFu}, 1, 1));
  const u32 a = QelSpriteLoad(render, "leaf.png", 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Pixels(a), std::vector<u32>({0xFF0000FFu}));
  box.writeGameFile("leaf.png", advtest::PngBytes({0xFFFF0000u, 0xFF00FF00u}, 2, 1));
  const u32 b = QelSpriteLoad(render, "leaf.png", 0);
  EXPECT_EQ(Pixels(b), std::vector<u32>({0xFFFF0000u, 0xFF00FF00u}));
  // A file that is gone is not served from the cache.
  const std::string real = box.writeGameFile("other.png", advtest::PngBytes({0xFF123456u}, 1, 1));
  const u32 c = QelSpriteLoad(render, "other.png", 0);
  ASSERT_NE(c, 0u);
  std::remove(real.c_str());
  EXPECT_EQ(QelSpriteLoad(render, "other.png", 0), 0u);
  u32 all[] = {a, b, c};
  QelSpriteReleaseArray(render, all, 3);
}

}  // namespace
