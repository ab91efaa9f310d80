// The compositor on small frames: the blending arithmetic of each render
// mode, colour and transition opacity, placement (position, scale and
// rotation about the pivot, source rectangles), and that the result does not
// depend on how many threads draw it.  The fast paths (row spans, sampling
// from premultiplied copies, skipping hidden items) against the reference
// that tests and samples pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/qel/compositor.h"

namespace {

using qel::compose::Blend;
using qel::compose::DrawItem;
using qel::compose::Filter;
using qel::compose::Placement;

struct Texture {
  i32 w, h;
  std::vector<u32> px;
};

DrawItem Item(const Texture& t, const Placement& p, i32 frameW, i32 frameH, u32 colour = 0xFFFFFFFFu,
              Blend blend = Blend::Normal, u32 factor = 255) {
  DrawItem it;
  it.pixels = t.px.data();
  it.stride = t.w;
  it.rows = t.h;
  it.srcR = t.w;
  it.srcB = t.h;
  it.colour = colour;
  it.blend = blend;
  it.factor = factor;
  EXPECT_TRUE(qel::compose::Place(p, frameW, frameH, it));
  return it;
}

// The frame as 0xAARRGGBB words, top row first, made by compose (the
// compositor's own way unless told).
std::vector<u32> Compose(const std::vector<DrawItem>& items, i32 w, i32 h,
                         void (*compose)(std::span<const DrawItem>, i32, i32, u8*) = qel::compose::Compose) {
  std::vector<u8> rgba(static_cast<std::size_t>(w) * h * 4, 0xAB);
  compose(items, w, h, rgba.data());
  std::vector<u32> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    out.push_back(u32{rgba[i + 3]} << 24 | u32{rgba[i]} << 16 | u32{rgba[i + 1]} << 8 | rgba[i + 2]);
  return out;
}

std::vector<u32> ComposeReference(const std::vector<DrawItem>& items, i32 w, i32 h) {
  return Compose(items, w, h, qel::compose::ComposeReference);
}

// Random texels, alpha included (a quarter of them fully opaque, some fully
// transparent), from a fixed seed.
Texture Noise(i32 w, i32 h, u32 seed) {
  std::mt19937 rng(seed);
  Texture t{w, h, std::vector<u32>(static_cast<std::size_t>(w) * h)};
  for (u32& p : t.px) {
    p = static_cast<u32>(rng());
    if ((p & 3) == 0) p |= 0xFF000000u;
    if ((p & 31) == 1) p &= 0x00FFFFFFu;
  }
  return t;
}

std::string Hex(u32 v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

TEST(Compositor, RoundingIsTheDocumentedRule) {
  for (u32 v = 0; v < 256; ++v)
    for (u32 w = 0; w < 256; ++w) ASSERT_EQ(qel::compose::Mul255(v, w), (v * w + 127) / 255) << v << " " << w;
}

TEST(Compositor, EmptySceneIsOpaqueBlackAndBytesAreRgba) {
  std::vector<u8> rgba(3 * 2 * 4, 0x55);
  qel::compose::Compose({}, 3, 2, rgba.data());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    EXPECT_EQ(rgba[i], 0);
    EXPECT_EQ(rgba[i + 3], 255);
  }
  Texture red{1, 1, {0xFFFF0000}};
  std::vector<DrawItem> items = {Item(red, {.x = 0, .y = 0}, 1, 1)};
  std::vector<u8> one(4);
  qel::compose::Compose(items, 1, 1, one.data());
  EXPECT_EQ(one, (std::vector<u8>{255, 0, 0, 255}));
}

// One source pixel over a grey background, through each path.
struct BlendCase {
  const char* name;
  u32 source;
  u32 colour;
  u32 factor;
  Blend blend;
  u32 expected;
};

TEST(Compositor, RenderModesOnOnePixel) {
  // Grey 128 under half-transparent red (alpha 128):
  //   premultiplied red = m(255, 128) = 128, inverse alpha 127.
  const BlendCase cases[] = {
      {"normal", 0x80FF0000, 0xFFFFFFFF, 255, Blend::Normal, 0xFFC04040},     // 128 + m(128,127)=64
      {"additive", 0x80FF0000, 0xFFFFFFFF, 255, Blend::Add, 0xFFFF8080},      // min(255, 128 + 128)
      {"subtractive", 0x80FF0000, 0xFFFFFFFF, 255, Blend::Subtract, 0xFF008080},
      {"multiply", 0x80FF0000, 0xFFFFFFFF, 255, Blend::Multiply, 0xFF804040},  // m(128, 128 + 127), m(128, 127)
      {"screen", 0x80FF0000, 0xFFFFFFFF, 255, Blend::Screen, 0xFFC08080},      // 256 - m(128, 128)
      {"colour alpha halves an opaque pixel", 0xFFFF0000, 0x80FFFFFF, 255, Blend::Normal, 0xFFC04040},
      {"transition factor halves an opaque pixel", 0xFFFF0000, 0xFFFFFFFF, 128, Blend::Normal, 0xFFC04040},
      {"colour multiplies the channels", 0xFFFFFFFF, 0xFF804020, 255, Blend::Normal, 0xFF804020},
      {"alpha 0 leaves the frame", 0x00FFFFFF, 0xFFFFFFFF, 255, Blend::Add, 0xFF808080},
      {"multiply by white changes nothing", 0xFFFFFFFF, 0xFFFFFFFF, 255, Blend::Multiply, 0xFF808080},
      {"screen with black changes nothing", 0xFF000000, 0xFFFFFFFF, 255, Blend::Screen, 0xFF808080},
      {"additive saturates", 0xFFFFFFFF, 0xFFFFFFFF, 255, Blend::Add, 0xFFFFFFFF},
      {"subtractive stops at 0", 0xFFFFFFFF, 0xFFFFFFFF, 255, Blend::Subtract, 0xFF000000},
  };
  Texture grey{1, 1, {0xFF808080}};
  for (const BlendCase& c : cases) {
    Texture src{1, 1, {c.source}};
    // 1:1 copy, and the sampled (rotated) path at a texel centre.
    for (double turn : {0.0, 90.0}) {
      std::vector<DrawItem> items = {Item(grey, {}, 1, 1),
                                     Item(src, {.rotZ = turn}, 1, 1, c.colour, c.blend, c.factor)};
      EXPECT_EQ(items[1].affine, turn != 0.0);
      EXPECT_EQ(Hex(Compose(items, 1, 1)[0]), Hex(c.expected)) << c.name << (turn != 0 ? " (sampled)" : "");
    }
  }
}

TEST(Compositor, RenderModeNumbers) {
  EXPECT_EQ(qel::compose::BlendOfRenderMode(0), Blend::Normal);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(1), Blend::Normal);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(2), Blend::Add);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(3), Blend::Subtract);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(4), Blend::Multiply);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(5), Blend::Screen);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(6), Blend::Normal);
  EXPECT_EQ(qel::compose::BlendOfRenderMode(0xFFFFFFFF), Blend::Normal);
}

constexpr u32 R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000;

TEST(Compositor, PositionsRoundToWholePixelsAndClipAtTheEdges) {
  Texture t{2, 1, {R, G}};
  std::vector<u32> f = Compose({Item(t, {.x = 1.6, .y = 0.4}, 4, 2)}, 4, 2);
  EXPECT_EQ(f, (std::vector<u32>{K, K, R, G, K, K, K, K}));
  f = Compose({Item(t, {.x = -1, .y = 1}, 4, 2)}, 4, 2);
  EXPECT_EQ(f, (std::vector<u32>{K, K, K, K, G, K, K, K}));
  DrawItem far;
  far.pixels = t.px.data();
  far.stride = 2, far.rows = 1, far.srcR = 2, far.srcB = 1;
  EXPECT_FALSE(qel::compose::Place({.x = 4, .y = 0}, 4, 2, far));
  EXPECT_FALSE(qel::compose::Place({.x = 1e30, .y = 0}, 4, 2, far));
}

TEST(Compositor, QuarterTurnsAboutTheCentreAreExact) {
  // 3 x 1 turned 90 degrees clockwise about its centre (1.5, 1.5 on the frame).
  Texture t{3, 1, {R, G, B}};
  std::vector<u32> f = Compose({Item(t, {.x = 0, .y = 1, .rotZ = 90}, 3, 3)}, 3, 3);
  EXPECT_EQ(f, (std::vector<u32>{K, R, K, K, G, K, K, B, K}));
  f = Compose({Item(t, {.x = 0, .y = 1, .rotZ = -90}, 3, 3)}, 3, 3);
  EXPECT_EQ(f, (std::vector<u32>{K, B, K, K, G, K, K, R, K}));
  f = Compose({Item(t, {.x = 0, .y = 0, .rotZ = 180}, 3, 1)}, 3, 1);
  EXPECT_EQ(f, (std::vector<u32>{B, G, R}));
}

TEST(Compositor, CentreOffsetMovesThePivot) {
  // Half a turn about (x + 2, y + 0.5): the picture lands right of its place.
  Texture t{2, 1, {R, G}};
  std::vector<u32> f = Compose({Item(t, {.x = 0, .y = 0, .pivotX = 1, .rotZ = 180}, 4, 1)}, 4, 1);
  EXPECT_EQ(f, (std::vector<u32>{K, K, G, R}));
}

TEST(Compositor, ScaleAboutTheCentre) {
  // A 2 x 2 at (2, 2) doubled about its centre (3, 3) covers 1..4.
  Texture t{2, 2, {R, R, R, R}};
  std::vector<u32> f = Compose({Item(t, {.x = 2, .y = 2, .scaleX = 2, .scaleY = 2}, 6, 6)}, 6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
      EXPECT_EQ(f[y * 6 + x], inside ? R : K) << x << "," << y;
    }
  // A tilt of 60 degrees about y shows the width at cos 60 = half.
  Texture wide{4, 1, {R, R, R, R}};
  f = Compose({Item(wide, {.x = 0, .y = 0, .rotY = 60}, 4, 1)}, 4, 1);
  EXPECT_EQ(f, (std::vector<u32>{K, R, R, K}));
  // Negative scale mirrors.
  Texture rg{2, 1, {R, G}};
  f = Compose({Item(rg, {.x = 0, .y = 0, .scaleX = -1}, 2, 1)}, 2, 1);
  EXPECT_EQ(f, (std::vector<u32>{G, R}));
}

TEST(Compositor, SourceRectangleIsClampedToTheTexture) {
  Texture t{3, 1, {R, G, B}};
  DrawItem it;
  it.pixels = t.px.data();
  it.stride = 3, it.rows = 1;
  it.srcL = 1, it.srcT = 0, it.srcR = 5, it.srcB = 2;  // reaches past the texture
  ASSERT_TRUE(qel::compose::Place({.x = 0, .y = 0}, 4, 2, it));
  EXPECT_EQ(Compose({it}, 4, 2), (std::vector<u32>{G, B, K, K, K, K, K, K}));
  // Starting left of the texture: the missing part shows nothing.
  DrawItem left;
  left.pixels = t.px.data();
  left.stride = 3, left.rows = 1;
  left.srcL = -1, left.srcT = 0, left.srcR = 2, left.srcB = 1;
  ASSERT_TRUE(qel::compose::Place({.x = 0, .y = 0}, 3, 1, left));
  EXPECT_EQ(Compose({left}, 3, 1), (std::vector<u32>{K, R, G}));
}

TEST(Compositor, LaterItemsAreDrawnOnTop) {
  Texture red{2, 1, {R, R}}, green{1, 1, {G}};
  std::vector<u32> f = Compose({Item(red, {}, 2, 1), Item(green, {.x = 1}, 2, 1)}, 2, 1);
  EXPECT_EQ(f, (std::vector<u32>{R, G}));
}

TEST(Compositor, ThreadsDoNotChangeTheFrame) {
  const i32 w = 1280, h = 720;  // large enough to be split over threads
  std::vector<Texture> textures;
  for (int i = 0; i < 6; ++i) {
    Texture t{200 + 37 * i, 150 + 21 * i, {}};
    t.px.resize(static_cast<std::size_t>(t.w) * t.h);
    for (std::size_t k = 0; k < t.px.size(); ++k)
      t.px[k] = static_cast<u32>(k * 2654435761u) ^ static_cast<u32>(i * 0x01010101);
    textures.push_back(std::move(t));
  }
  std::vector<DrawItem> items;
  for (int i = 0; i < 6; ++i) {
    Placement p{.x = 40.0 * i, .y = 25.0 * i, .scaleX = 1 + 0.2 * i, .scaleY = 1 + 0.1 * i, .rotZ = 17.0 * i};
    items.push_back(Item(textures[i], p, w, h, 0xFFFFFFFF - 0x10203040u * i, static_cast<Blend>(i % 5),
                         255 - 20 * i));
  }
  qel::compose::SetThreadLimit(1);
  std::vector<u32> alone = Compose(items, w, h);
  qel::compose::SetThreadLimit(8);
  std::vector<u32> shared = Compose(items, w, h);
  EXPECT_EQ(alone, shared);
}

// Where the frames differ first, for the failure message.
std::string FirstDifference(const std::vector<u32>& got, const std::vector<u32>& want, i32 w) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
    if (got[i] != want[i])
      return "at (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + Hex(got[i]) + " for " +
             Hex(want[i]);
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
}

// Row spans must start and end at the pixels the per-pixel inside test
// picks, and samples from the premultiplied copy (the vector kernel in runs
// of eight, one by one at the ends; scaled rows separably) must equal the
// reference's, with the AVX2 kernels and with the baseline ones; textures
// from one texel wide (no pairs to read) to wider than a vector, inside a
// larger texture whose other texels must not leak in.
class CompositorSampling : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { qel::compose::UseBaselineKernels(GetParam()); }
  void TearDown() override { qel::compose::UseBaselineKernels(false); }
};
INSTANTIATE_TEST_SUITE_P(Kernels, CompositorSampling, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& kernels) {
                           return kernels.param ? "Baseline" : "Best";
                         });

TEST_P(CompositorSampling, SpansAndPremultipliedSamplesGiveTheReferenceFrame) {
  const i32 w = 67, h = 45;
  const Texture back = Noise(w, h, 1);
  struct Source {
    i32 w, h;
    i32 l, t, r, b;  // the source rectangle inside the texture
  };
  const Source sources[] = {{29, 21, 3, 2, 26, 19}, {1, 9, 0, 0, 1, 9}, {4, 2, 1, 0, 3, 2}, {40, 3, 0, 0, 40, 3}};
  const double angles[] = {0, 4, 30, 90, 90.5, 137, 180, 271.25, -33};
  const double scales[] = {0.37, 1, 1.1, 2.5, -1.3};
  const double offsets[] = {0, 0.25, 0.5, 0.731};
  const Filter filters[] = {Filter::None, Filter::Grey, Filter::Negative};
  int n = 0;
  for (const Source& src : sources)
    for (double angle : angles)
      for (double scale : scales)
        for (double offset : offsets) {
          ++n;
          const Texture t = Noise(src.w, src.h, static_cast<u32>(n));
          DrawItem it;
          it.pixels = t.px.data();
          it.stride = t.w;
          it.rows = t.h;
          it.srcL = src.l, it.srcT = src.t, it.srcR = src.r, it.srcB = src.b;
          it.colour = n % 3 == 0 ? 0xFFFFFFFFu : 0xC0FF80A0u;
          it.blend = static_cast<Blend>(n % 5);
          it.filter = filters[n % 3];
          it.factor = n % 4 == 0 ? 200 : 255;
          const Placement p{.x = 20 + offset,
                            .y = 14 + 1.7 * offset,
                            .pivotX = offset * 3,
                            .scaleX = scale,
                            .scaleY = scale * (n % 2 == 0 ? 1 : 0.8),
                            .rotZ = angle};
          if (!qel::compose::Place(p, w, h, it)) continue;
          const std::vector<DrawItem> straight = {Item(back, {}, w, h), it};
          const std::vector<u32> want = ComposeReference(straight, w, h);
          std::vector<DrawItem> premultiplied = straight;
          qel::compose::SampleCache cache;
          premultiplied[1].premultiplied =
              qel::compose::Premultiplied(cache, {t.px.data(), t.px.size(), 0, 0}, it.filter);
          ASSERT_NE(premultiplied[1].premultiplied, nullptr);
          const std::string name = "texture " + std::to_string(src.w) + "x" + std::to_string(src.h) + ", angle " +
                                   std::to_string(angle) + ", scale " + std::to_string(scale) + ", offset " +
                                   std::to_string(offset);
          const std::vector<u32> spans = Compose(straight, w, h), sampled = Compose(premultiplied, w, h);
          EXPECT_TRUE(spans == want) << name << " (straight texels) " << FirstDifference(spans, want, w);
          EXPECT_TRUE(sampled == want) << name << " (premultiplied copy) " << FirstDifference(sampled, want, w);
        }
}

TEST(CompositorCaches, ThePremultipliedCopyIsMadeAgainForANewSource) {
  Texture t{2, 1, {0x80FF0000u, 0xFF00FF00u}};
  qel::compose::SampleCache cache;
  const qel::compose::SourceKey key{t.px.data(), t.px.size(), 7, 0};
  const u32* p = qel::compose::Premultiplied(cache, key, Filter::None);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Hex(p[0]), Hex(0x80800000u));
  EXPECT_EQ(Hex(p[1]), Hex(0xFF00FF00u));
  t.px[0] = 0xFF0000FFu;
  EXPECT_EQ(Hex(qel::compose::Premultiplied(cache, key, Filter::None)[0]), Hex(0x80800000u))
      << "the same version is the same copy";
  EXPECT_EQ(Hex(qel::compose::Premultiplied(cache, {t.px.data(), t.px.size(), 8, 0}, Filter::None)[0]),
            Hex(0xFF0000FFu));
  EXPECT_EQ(Hex(qel::compose::Premultiplied(cache, {t.px.data(), t.px.size(), 8, 0}, Filter::Negative)[0]),
            Hex(0xFFFFFF00u));
  EXPECT_EQ(Hex(qel::compose::Premultiplied(cache, {t.px.data(), t.px.size(), 8, 2}, Filter::None)[0]),
            Hex(0xFF0000FFu))
      << "another blur radius is another source";
  EXPECT_EQ(qel::compose::Premultiplied(cache, {nullptr, 0, 9, 0}, Filter::None), nullptr);
}

// An item hides what is behind it only when nothing of that can show; the
// frame with hidden items skipped is the reference frame either way.
TEST(CompositorHiding, OnlyAnOpaqueItemOverTheWholeFrameHidesWhatIsBehind) {
  const i32 w = 24, h = 16;
  const Texture behind = Noise(w, h, 5);
  Texture opaque = Noise(w + 4, h + 4, 6);
  for (u32& p : opaque.px) p |= 0xFF000000u;
  const struct {
    const char* name;
    Placement placement;
    u32 colour;
    u32 factor;
    Blend blend;
    bool hides;
  } cases[] = {
      {"1:1 over the frame", {.x = -2, .y = -1}, 0xFF808080u, 255, Blend::Normal, true},
      {"exactly the frame", {.x = 0, .y = 0}, 0xFFFFFFFFu, 255, Blend::Normal, true},
      {"a column short", {.x = -5, .y = -1}, 0xFFFFFFFFu, 255, Blend::Normal, false},
      {"a row short", {.x = -2, .y = 1}, 0xFFFFFFFFu, 255, Blend::Normal, false},
      {"colour not opaque", {.x = -2, .y = -1}, 0xFEFFFFFFu, 255, Blend::Normal, false},
      {"fading", {.x = -2, .y = -1}, 0xFFFFFFFFu, 254, Blend::Normal, false},
      {"additive", {.x = -2, .y = -1}, 0xFFFFFFFFu, 255, Blend::Add, false},
      {"multiply", {.x = -2, .y = -1}, 0xFFFFFFFFu, 255, Blend::Multiply, false},
      {"turned and enlarged over the frame", {.x = -2, .y = -2, .scaleX = 2, .scaleY = 2, .rotZ = 10}, 0xFFFFFFFFu,
       255, Blend::Normal, true},
      {"turned, a corner showing", {.x = -2, .y = -2, .rotZ = 30}, 0xFFFFFFFFu, 255, Blend::Normal, false},
      {"enlarged just over the frame", {.x = -2, .y = -2, .scaleX = 24.5 / 28, .scaleY = 16.5 / 20}, 0xFFFFFFFFu,
       255, Blend::Normal, true},
      // 22.9 wide about the frame's centre: the first and last column's
      // centres (0.5 and 23.5) are outside.
      {"reduced to miss the edge columns' centres", {.x = -2, .y = -2, .scaleX = 22.9 / 28, .scaleY = 16.5 / 20},
       0xFFFFFFFFu, 255, Blend::Normal, false},
  };
  for (const auto& c : cases) {
    DrawItem front = Item(opaque, c.placement, w, h, c.colour, c.blend, c.factor);
    EXPECT_EQ(qel::compose::HidesFrame(front, w, h), c.hides) << c.name;
    front.opaque = true;
    const std::vector<DrawItem> items = {Item(behind, {}, w, h, 0xFFFFFFFFu, Blend::Add), front};
    const std::vector<u32> got = Compose(items, w, h), want = ComposeReference(items, w, h);
    EXPECT_TRUE(got == want) << c.name << " " << FirstDifference(got, want, w);
  }
}

TEST(CompositorHiding, OpacityIsEveryTexelsAlpha) {
  Texture t{3, 2, std::vector<u32>(6, 0xFF123456u)};
  qel::compose::SampleCache cache;
  EXPECT_TRUE(qel::compose::Opaque(cache, {t.px.data(), t.px.size(), 1, 0}));
  t.px[5] = 0xFE123456u;
  EXPECT_TRUE(qel::compose::Opaque(cache, {t.px.data(), t.px.size(), 1, 0})) << "kept for the same version";
  EXPECT_FALSE(qel::compose::Opaque(cache, {t.px.data(), t.px.size(), 2, 0}));
  EXPECT_FALSE(qel::compose::Opaque(cache, {nullptr, 0, 3, 0}));
}

}  // namespace
