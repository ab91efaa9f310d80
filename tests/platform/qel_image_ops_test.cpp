// Sprite-to-sprite pixel operations and texture filters: exact pixels of
// each operation on small fixtures, clipping at the edges, an operation
// whose source is its destination, and refused handles.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_image_ops.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"

#include "qel_render_fixture.h"

namespace {

using Pixels = std::vector<u32>;

// Make and Read carry whole pictures into and out of sprites through the pixel lock, so a test can
// state its input and its result as plain vectors.
class ImageOpTest : public qeltest::QelRenderFixture {
 protected:
  // Copies px only when it holds exactly w * h pixels; with another size the sprite keeps the
  // contents it was created with. The single memcpy relies on rows that follow each other without
  // a gap.
  u32 Make(i32 w, i32 h, const Pixels& px) {
    const u32 s = QelSpriteCreate(render, w, h, 0);
    EXPECT_NE(s, 0u);
    i32 pitch = 0, rows = 0;
    u32* p = QelSpriteLock(s, &pitch, &rows);
    EXPECT_NE(p, nullptr);
    if (p != nullptr && px.size() == static_cast<std::size_t>(w) * h) std::memcpy(p, px.data(), px.size() * 4);
    QelSpriteUnlock(s);
    return s;
  }

  // The pitch is counted in pixels here, since it is multiplied by the rows to get a number of
  // u32. A failed lock gives an empty vector, which then fails the comparison in the test.
  static Pixels Read(u32 sprite) {
    i32 pitch = 0, rows = 0;
    const u32* p = QelSpriteLock(sprite, &pitch, &rows);
    Pixels out;
    if (p != nullptr) out.assign(p, p + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }
};

// dst[i] = opaque, blue = i: a wrong offset shows in the blue byte.
Pixels Indexed() {
  Pixels p(16);
  for (u32 i = 0; i < 16; ++i) p[i] = 0xFF000000u | i;
  return p;
}

// Opaque, every row blue 0, 30, 60, 90.
Pixels Ramp() {
  Pixels p(16);
  for (u32 i = 0; i < 16; ++i) p[i] = 0xFF000000u | (i % 4) * 30;
  return p;
}

// Opaque, every column blue 0, 30, 60, 90 from the top.
Pixels RampDown() {
  Pixels p(16);
  for (u32 i = 0; i < 16; ++i) p[i] = 0xFF000000u | (i / 4) * 30;
  return p;
}

// Repeats one row four times; with a row of four pixels this gives a 4 x 4 picture.
Pixels Rows(std::vector<u32> row) {
  Pixels p;
  for (int y = 0; y < 4; ++y) p.insert(p.end(), row.begin(), row.end());
  return p;
}

// Base is taken by value, so the caller's picture stays as it was. In a 4 x 4 picture the key is y
// * 4 + x: key 9 is x 1, y 2.
Pixels With(Pixels base, const std::map<int, u32>& changes) {
  for (auto [i, v] : changes) base[static_cast<std::size_t>(i)] = v;
  return base;
}

// A 4 x 4 source: an opaque, a transparent, a half-transparent and a
// second opaque pixel in its top-left 2 x 2, grey elsewhere.
Pixels Source() {
  Pixels p(16, 0xFF111111u);
  p[0] = 0xFFAA0000u;
  p[1] = 0x00FFFFFFu;
  p[4] = 0x80FF0000u;
  p[5] = 0xFF00FF00u;
  return p;
}

// One row of the table: op runs on fresh sprites filled with dst and src, and expected is the
// whole destination afterwards, so a pixel written outside the block fails too.
struct OpCase {
  const char* name;
  Pixels dst;  // 4 x 4
  Pixels src;  // 4 x 4, a sprite of its own
  std::function<BOOL(u32 dst, u32 src)> op;
  Pixels expected;
};

TEST_F(ImageOpTest, EachOperationGivesExactPixels) {
  // The blue bytes 0x10 to 0x40 become the alpha values in the mask case. The last field of the
  // image is its size in bytes: 2 * 2 pixels * 4 = 16.
  u32 maskPx[4] = {0xFF000010u, 0xFF000020u, 0xFF000030u, 0xFF000040u};
  QelImage mask{2, 2, maskPx, 16};
  // Worked numbers: the half-transparent red over blue 9 gives red 0x80 and blue 9 * 127 / 255 =
  // 4. The box blur of 0, 30, 60, 90 gives (0 + 0 + 30) / 3 = 10 at the left edge and (60 + 90 +
  // 90) / 3 = 80 at the right. The gaussian rounds after each pass: 10, 30, 60, 80, then 17, 33,
  // 57, 73, then 22, 36, 54, 68. Next to a transparent pixel, alpha becomes 255 / 3 = 85 and 2 *
  // 255 / 3 = 170, while the colour stays black. Alpha 0x80 scaled by 128 gives 128 * 128 / 255 =
  // 64.
  const OpCase cases[] = {
      {"mix: opaque replaces, transparent keeps, half alpha blends", Indexed(), Source(),
       [](u32 d, u32 s) { return QelMixSpriteToSprite(d, 1, 1, 2, 2, s, 0, 0); },
       With(Indexed(), {{5, 0xFFAA0000u}, {9, 0xFF800004u}, {10, 0xFF00FF00u}})},
      {"copy rgb: 32-bit pixels unblended, alpha included", Indexed(), Source(),
       [](u32 d, u32 s) { return QelCopySpriteToSpriteRGB(d, 2, 0, s, 0, 0, 2, 2); },
       With(Indexed(), {{2, 0xFFAA0000u}, {3, 0x00FFFFFFu}, {6, 0x80FF0000u}, {7, 0xFF00FF00u}})},
      {"channel: source alpha into destination red", Indexed(), Source(),
       [](u32 d, u32 s) { return QelCopySpriteToSpriteChannel(d, 0, 0, 2, s, 0, 0, 2, 1, 3); },
       With(Indexed(), {{0, 0xFFFF0000u}, {1, 0xFF000001u}})},
      {"channel: source green into destination blue", Indexed(), Source(),
       [](u32 d, u32 s) { return QelCopySpriteToSpriteChannel(d, 3, 3, 0, s, 1, 1, 1, 1, 1); },
       With(Indexed(), {{15, 0xFF0000FFu}})},
      {"mask: alpha from the mask's blue byte, clipped to the mask", Indexed(), Source(),
       [&mask](u32 d, u32) { return QelSpriteMaskAlpha(d, 0, 0, 4, 4, &mask, 0, 0); },
       With(Indexed(), {{0, 0x10000000u}, {1, 0x20000001u}, {4, 0x30000004u}, {5, 0x40000005u}})},
      {"box blur across rows, edges repeated", Indexed(), Ramp(),
       [](u32 d, u32 s) { return QelBoxBlurFilter(d, s, 1, 0, 1); },
       Rows({0xFF00000Au, 0xFF00001Eu, 0xFF00003Cu, 0xFF000050u})},
      {"box blur down columns", Indexed(), RampDown(),
       [](u32 d, u32 s) { return QelBoxBlurFilter(d, s, 0, 1, 1); },
       With(Pixels(16, 0xFF000050u), {{0, 0xFF00000Au}, {1, 0xFF00000Au}, {2, 0xFF00000Au}, {3, 0xFF00000Au},
                                      {4, 0xFF00001Eu}, {5, 0xFF00001Eu}, {6, 0xFF00001Eu}, {7, 0xFF00001Eu},
                                      {8, 0xFF00003Cu}, {9, 0xFF00003Cu}, {10, 0xFF00003Cu}, {11, 0xFF00003Cu}})},
      {"box blur: a transparent pixel's colour does not bleed", Indexed(),
       Rows({0x00FFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u}),
       [](u32 d, u32 s) { return QelBoxBlurFilter(d, s, 1, 0, 1); },
       Rows({0x55000000u, 0xAA000000u, 0xFF000000u, 0xFF000000u})},
      {"gaussian radius 2: three box passes of radius 1", Indexed(), Ramp(),
       [](u32 d, u32 s) { return QelGaussianBlurFilter(d, s, 2); },
       Rows({0xFF000016u, 0xFF000024u, 0xFF000036u, 0xFF000044u})},
      {"gaussian radius 0 copies", Indexed(), Ramp(), [](u32 d, u32 s) { return QelGaussianBlurFilter(d, s, 0); },
       Ramp()},
      {"alpha copy scales alpha, keeps colour", Indexed(), Source(),
       [](u32 d, u32 s) { return QelAlphaCopyFilter(d, s, 128); },
       With(Pixels(16, 0x80111111u), {{0, 0x80AA0000u}, {1, 0x00FFFFFFu}, {4, 0x40FF0000u}, {5, 0x8000FF00u}})},
      {"alpha copy above 255 counts as 255", Indexed(), Source(),
       [](u32 d, u32 s) { return QelAlphaCopyFilter(d, s, 1000); }, Source()},
      {"motion blur along x: three taps over two pixels", Indexed(), Ramp(),
       [](u32 d, u32 s) { return QelMotionBlurFilter(d, s, 2, 0.0, 3); },
       Rows({0xFF00000Au, 0xFF00001Eu, 0xFF00003Cu, 0xFF000050u})},
      {"motion blur along y leaves a row ramp alone", Indexed(), Ramp(),
       [](u32 d, u32 s) { return QelMotionBlurFilter(d, s, 2, 3.14159265358979 / 2, 3); }, Ramp()},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sprites are made anew for each case, so no result depends on the case before it.
    const u32 d = Make(4, 4, c.dst), s = Make(4, 4, c.src);
    EXPECT_EQ(c.op(d, s), TRUE);
    EXPECT_EQ(Read(d), c.expected);
    EXPECT_EQ(Read(s), c.src) << "the source is left alone";
    QelSpriteRelease(render, d);
    QelSpriteRelease(render, s);
  }
}

// The first function clears pixels of alpha 0, the second those of alpha below 255. A cleared
// pixel becomes 0 as a whole, colour included.
TEST_F(ImageOpTest, DeleteOperationsClearPixelsByAlpha) {
  // The alphas sit on both sides of each limit: 0 and 1 for the first function, 254 and 255 for
  // the second. The colour is the same throughout, so alpha alone decides.
  const Pixels px = {0x00123456u, 0x01123456u, 0xFE123456u, 0xFF123456u};
  const struct {
    BOOL (*op)(u32, i32, i32, i32, i32);
    Pixels expected;
  } cases[] = {
      {QelSpriteDeleteNoAlpha, {0, 0x01123456u, 0xFE123456u, 0xFF123456u}},
      {QelSpriteDeleteNoAlpha255, {0, 0, 0, 0xFF123456u}},
  };
  for (const auto& c : cases) {
    const u32 s = Make(4, 1, px);
    EXPECT_EQ(c.op(s, 0, 0, 4, 1), TRUE);
    EXPECT_EQ(Read(s), c.expected);
    const u32 part = Make(4, 1, px);
    // x runs from -2 for 3 columns and so reaches column 0 only; y runs from -5 for 10 rows and
    // covers the single row. Pixel 0 has alpha 0, which both functions clear, so one expected
    // picture serves both cases.
    EXPECT_EQ(c.op(part, -2, -5, 3, 10), TRUE) << "clipped to x 0..0";
    EXPECT_EQ(Read(part), (Pixels{0, px[1], px[2], px[3]}));
  }
}

TEST_F(ImageOpTest, StretchScalesToTheDestinationTexture) {
  // Each row is blue 0 and 100, so a blend shows directly as a percentage.
  const u32 src = Make(2, 2, {0xFF000000u, 0xFF000064u, 0xFF000000u, 0xFF000064u});
  const u32 nearest = Make(4, 4, Pixels(16, 0));
  // With mode 0 a pixel takes the texel under its centre: the centres of x 0 to 3 fall at 0.25,
  // 0.75, 1.25 and 1.75 in the source, which are texels 0, 0, 1, 1.
  EXPECT_EQ(StretchImage(nearest, src, 0), TRUE);
  EXPECT_EQ(Read(nearest), Rows({0xFF000000u, 0xFF000000u, 0xFF000064u, 0xFF000064u}));

  const u32 bilinear = Make(4, 4, Pixels(16, 0));
  // Measured between texel centres, x 0 to 3 fall at -0.25, 0.25, 0.75 and 1.25. The outer two are
  // held at the edge, so blue becomes 0, 25, 75 and 100.
  EXPECT_EQ(StretchImage(bilinear, src, 7), TRUE);
  EXPECT_EQ(Read(bilinear), Rows({0xFF000000u, 0xFF000019u, 0xFF00004Bu, 0xFF000064u}));

  const u32 quads = Make(2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
  const u32 big = Make(4, 4, Pixels(16, 0));
  EXPECT_EQ(StretchImage(big, quads, 0), TRUE);
  Pixels blocks;
  // Each source pixel becomes a 2 x 2 block, which checks the rows as well as the columns.
  for (u32 v : {1u, 1u, 2u, 2u, 1u, 1u, 2u, 2u, 3u, 3u, 4u, 4u, 3u, 3u, 4u, 4u}) blocks.push_back(0xFF000000u | v);
  EXPECT_EQ(Read(big), blocks);

  const u32 small = Make(2, 1, {0, 0});
  // From 4 x 4 to 2 x 1 the centres fall at x 1 and 3 and at y 2. Row 2 of the big picture is 3,
  // 3, 4, 4, so the result is 3 and 4.
  EXPECT_EQ(StretchImage(small, big, 0), TRUE) << "shrinking picks the texel under each centre";
  EXPECT_EQ(Read(small), (Pixels{0xFF000003u, 0xFF000004u}));
}

// A block that starts outside either texture loses the same columns and rows on both sides, so the
// remaining pixels keep their pairing. With destination (-1, -1) and size 2 x 2, only destination
// pixel 0 is left, and it takes source (1, 1), index 5. A block with nothing left still returns
// TRUE and changes nothing.
TEST_F(ImageOpTest, BlocksAreClippedToBothTextures) {
  const struct {
    const char* name;
    i32 dx, dy, sx, sy, w, h;
    std::map<int, u32> changes;  // destination index -> source index
  } cases[] = {
      {"negative destination", -1, -1, 0, 0, 2, 2, {{0, 5}}},
      {"negative source", 0, 0, -1, 0, 2, 1, {{1, 0}}},
      {"past the bottom right", 3, 3, 0, 0, 4, 4, {{15, 0}}},
      {"huge size", 2, 2, 0, 0, INT_MAX, INT_MAX, {{10, 0}, {11, 1}, {14, 2}, {15, 3}}},
      {"smaller source", 0, 0, 0, 0, 4, 4, {{0, 0}, {1, 1}, {4, 2}, {5, 3}}},
      {"source outside", 0, 0, 9, 9, 4, 4, {}},
      {"negative size", 0, 0, 0, 0, -3, 2, {}},
      {"extreme offsets", INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, {}},
  };
  const Pixels srcPx = {0xFFA00000u, 0xFFA10000u, 0xFFA20000u, 0xFFA30000u};  // 2 x 2
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name chooses its source: names with "smaller" or "huge" get the 2 x 2 picture,
    // the others a 4 x 4 one. Renaming a case can therefore change what it tests.
    const bool smaller = std::string(c.name).find("smaller") != std::string::npos ||
                         std::string(c.name).find("huge") != std::string::npos;
    // In the 4 x 4 source only pixels 0 and 5 are marked, the two that the cases using it copy. A
    // wrong offset brings in grey instead.
    const u32 src = smaller ? Make(2, 2, srcPx) : Make(4, 4, With(Pixels(16, 0xFF777777u), {{0, 0xFFA00000u}, {5, 0xFFA50000u}}));
    const Pixels srcAll = Read(src);
    Pixels expected = Indexed();
    // The expected pixel is looked up in the source as read back, so the table needs to hold
    // indices only.
    for (auto [di, si] : c.changes) expected[static_cast<std::size_t>(di)] = srcAll[static_cast<std::size_t>(si)];
    const u32 copy = Make(4, 4, Indexed());
    EXPECT_EQ(QelCopySpriteToSpriteRGB(copy, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h), TRUE);
    EXPECT_EQ(Read(copy), expected) << "copy";
    const u32 mix = Make(4, 4, Indexed());
    // The mix takes the size before the source handle, while the copy above takes it last. The
    // source pixels are opaque, so mixing replaces them and the same expected picture holds.
    EXPECT_EQ(QelMixSpriteToSprite(mix, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy), TRUE);
    EXPECT_EQ(Read(mix), expected) << "mix of opaque pixels";
  }
}

TEST_F(ImageOpTest, SourceMayBeTheDestination) {
  // Overlapping blocks read the picture as it was before the call.
  const u32 right = Make(4, 4, Indexed());
  // Copying from left to right in place would spread pixel 0 over the row and give 0, 0, 0, 0
  // instead of 0, 0, 1, 2.
  EXPECT_EQ(QelCopySpriteToSpriteRGB(right, 1, 0, right, 0, 0, 3, 1), TRUE);
  EXPECT_EQ(Read(right), With(Indexed(), {{1, 0xFF000000u}, {2, 0xFF000001u}, {3, 0xFF000002u}}));

  const u32 down = Make(4, 4, Indexed());
  EXPECT_EQ(QelCopySpriteToSpriteRGB(down, 0, 1, down, 0, 0, 1, 3), TRUE);
  EXPECT_EQ(Read(down), With(Indexed(), {{4, 0xFF000000u}, {8, 0xFF000004u}, {12, 0xFF000008u}}));

  const u32 up = Make(4, 4, Indexed());
  // The block moves up here and down in the case before it, so neither a fixed top-down nor a
  // fixed bottom-up order could pass both by luck.
  EXPECT_EQ(QelCopySpriteToSpriteRGB(up, 0, 0, up, 0, 1, 1, 3), TRUE);
  EXPECT_EQ(Read(up), With(Indexed(), {{0, 0xFF000004u}, {4, 0xFF000008u}, {8, 0xFF00000Cu}}));

  const u32 mixed = Make(4, 4, Indexed());
  // The pixels are opaque, so the mix must end in the same picture as the copy to the right.
  EXPECT_EQ(QelMixSpriteToSprite(mixed, 1, 0, 3, 1, mixed, 0, 0), TRUE);
  EXPECT_EQ(Read(mixed), Read(right));

  const u32 channel = Make(4, 4, Indexed());
  // The pixels of Indexed differ in blue only, so moving the blue channel alone also gives the
  // picture of the full copy.
  EXPECT_EQ(QelCopySpriteToSpriteChannel(channel, 1, 0, 0, channel, 0, 0, 3, 1, 0), TRUE);
  EXPECT_EQ(Read(channel), Read(right));

  const u32 blurred = Make(4, 4, Ramp());
  // A blur that read its own output would see 10 instead of 0 at x 0 and give (10 + 30 + 60) / 3 =
  // 33 at x 1, where 30 is expected.
  EXPECT_EQ(QelBoxBlurFilter(blurred, blurred, 1, 0, 1), TRUE);
  EXPECT_EQ(Read(blurred), Rows({0xFF00000Au, 0xFF00001Eu, 0xFF00003Cu, 0xFF000050u}));

  const u32 stretched = Make(2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u});
  // At equal sizes each centre falls on its own texel, so the picture stays the same.
  EXPECT_EQ(StretchImage(stretched, stretched, 1), TRUE);
  EXPECT_EQ(Read(stretched), (Pixels{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}));
}

TEST_F(ImageOpTest, FiltersWriteTheOverlapOfDifferentSizes) {
  const u32 src = Make(4, 1, {0xFF000000u, 0xFF00001Eu, 0xFF00003Cu, 0xFF00005Au});
  const u32 dst = Make(2, 2, {1, 2, 3, 4});
  // The overlap is 2 x 1. Pixel 1 is (0 + 30 + 60) / 3 = 30 and needs source pixel 2, which lies
  // outside the overlap; a source cropped first would give (0 + 30 + 30) / 3 = 20. The second row
  // of the destination keeps 3 and 4.
  EXPECT_EQ(QelBoxBlurFilter(dst, src, 1, 0, 1), TRUE);
  EXPECT_EQ(Read(dst), (Pixels{0xFF00000Au, 0xFF00001Eu, 3, 4})) << "the whole source is blurred, its overlap kept";
}

// Extreme radii, pass counts, lengths and angles are accepted and return TRUE; the calls have to
// end and keep the picture usable.
TEST_F(ImageOpTest, HostileParametersStayBounded) {
  const u32 s = Make(4, 4, Ramp());
  EXPECT_EQ(QelBoxBlurFilter(s, s, INT_MAX, INT_MAX, INT_MAX), TRUE);
  EXPECT_EQ(QelBoxBlurFilter(s, s, -5, -5, -5), TRUE);
  EXPECT_EQ(QelGaussianBlurFilter(s, s, INT_MAX), TRUE);
  EXPECT_EQ(QelMotionBlurFilter(s, s, INT_MAX, 1.0, INT_MAX), TRUE);
  EXPECT_EQ(QelMotionBlurFilter(s, s, 3, std::nan(""), 3), TRUE);
  // The picture starts opaque, and averages of opaque pixels stay opaque. A lower alpha would mean
  // that pixels from outside the picture were counted or that a sum overflowed.
  for (u32 p : Read(s)) EXPECT_EQ(p >> 24, 0xFFu) << "still opaque";
}

TEST_F(ImageOpTest, DeadHandlesInfoSpritesAndBadArgumentsAreRefused) {
  const u32 live = Make(4, 4, Indexed());
  const u32 dead = Make(4, 4, Indexed());
  QelSpriteRelease(render, dead);
  // An info sprite has a handle other than 0, yet the pixel operations below refuse it just like a
  // released one.
  const u32 info = QelSpriteInfoCreate(nullptr, 4, 4, 0);
  ASSERT_NE(info, 0u);
  u32 maskPx[4] = {};
  QelImage mask{2, 2, maskPx, 16};
  for (u32 bad : {0u, dead, info}) {
    SCOPED_TRACE(bad);
    // Each bad handle is tried once as the source and once as the destination, with the live
    // sprite in the other place.
    for (auto [d, s] : {std::pair{live, bad}, std::pair{bad, live}}) {
      EXPECT_EQ(QelMixSpriteToSprite(d, 0, 0, 4, 4, s, 0, 0), FALSE);
      EXPECT_EQ(QelCopySpriteToSpriteRGB(d, 0, 0, s, 0, 0, 4, 4), FALSE);
      EXPECT_EQ(QelCopySpriteToSpriteChannel(d, 0, 0, 0, s, 0, 0, 4, 4, 1), FALSE);
      EXPECT_EQ(QelBoxBlurFilter(d, s, 1, 1, 1), FALSE);
      EXPECT_EQ(QelGaussianBlurFilter(d, s, 3), FALSE);
      EXPECT_EQ(QelAlphaCopyFilter(d, s, 9), FALSE);
      EXPECT_EQ(QelMotionBlurFilter(d, s, 2, 0.5, 3), FALSE);
      EXPECT_EQ(StretchImage(d, s, 0), FALSE);
    }
    EXPECT_EQ(QelSpriteMaskAlpha(bad, 0, 0, 2, 2, &mask, 0, 0), FALSE);
    EXPECT_EQ(QelSpriteDeleteNoAlpha(bad, 0, 0, 4, 4), FALSE);
    EXPECT_EQ(QelSpriteDeleteNoAlpha255(bad, 0, 0, 4, 4), FALSE);
  }
  // The live sprite was the destination in half of the refused calls, so a refusal has to come
  // before the first pixel is written.
  EXPECT_EQ(Read(live), Indexed());

  // Claims 100 x 100 pixels, which need 40000 bytes, but states 16.
  QelImage lying{100, 100, maskPx, 16};
  EXPECT_EQ(QelSpriteMaskAlpha(live, 0, 0, 4, 4, &lying, 0, 0), FALSE) << "mask bytes below its size";
  EXPECT_EQ(QelSpriteMaskAlpha(live, 0, 0, 4, 4, nullptr, 0, 0), FALSE);
  // Channel numbers run from 0 to 3. This is the one call in the test with a number outside that
  // range, which is why exactly one matching log line is expected below.
  EXPECT_EQ(QelCopySpriteToSpriteChannel(live, 0, 0, 4, live, 0, 0, 4, 4, 0), FALSE);
  EXPECT_EQ(Read(live), Indexed());
  int logged = 0;
  for (const std::string& line : qel::LogLines(0)) logged += line.find("out of range 0..3") != std::string::npos;
  EXPECT_EQ(logged, 1);
}

}  // namespace
