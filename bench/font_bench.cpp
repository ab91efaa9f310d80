// Drawing a 200-character Japanese text glyph by glyph, as the text renderer
// does (one QelFontDrawText per unit, 40 to a line), with the IPA gothic face
// at 24 pixels and a 1-pixel edge, into a cleared surface: with the glyph cache emptied before every
// pass (cold) and with it filled (warm).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_font.h"
#include "platform/qel/qel_font_face.h"

namespace {

const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
constexpr i32 kSize = 24, kPerLine = 40, kChars = 200;
constexpr i32 kW = kPerLine * (kSize + 2), kH = (kChars / kPerLine) * (kSize + 2);

// 200 distinct kanji from the start of level 1 (CP932 pairs from 88 9F on).
std::vector<std::string> Units() {
  std::vector<std::string> units;
  unsigned lead = 0x88, trail = 0x9F;
  while (static_cast<i32>(units.size()) < kChars) {
    units.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    if (++trail == 0x7F) ++trail;
    if (trail > 0xFC) {
      ++lead;
      trail = 0x40;
    }
  }
  return units;
}

bool SetUp(benchmark::State& state) {
  if (!std::filesystem::exists(kGothic)) {
    state.SkipWithError("the IPA gothic font is not installed");
    return false;
  }
  qel::FontReset();
  qel::FontUseBoxFont(false);
  qel::FontSetFaceFiles(kGothic, kMincho);
  QelFontSetFontSize(kSize);
  QelFontSetEffect(1);
  QelFontSetColor(0xFFFFFF, 0x000000);
  return true;
}

// Into a cleared surface each pass, as the renderer draws into a fresh sprite.
void DrawAll(const std::vector<std::string>& units, std::vector<u32>& pixels) {
  std::fill(pixels.begin(), pixels.end(), 0u);
  QelFontBegin();
  for (i32 i = 0; i < kChars; ++i) {
    const i32 x = (i % kPerLine) * kSize, y = (i / kPerLine) * (kSize + 2);
    QelFontDrawText(pixels.data(), units[static_cast<std::size_t>(i)].c_str(), x, y, kW, kH);
  }
  QelFontEnd();
  benchmark::DoNotOptimize(pixels.data());
}

void BM_Draw200Cold(benchmark::State& state) {
  if (!SetUp(state)) return;
  const auto units = Units();
  std::vector<u32> pixels(static_cast<std::size_t>(kW) * kH);
  for (auto _ : state) {
    qel::font::ClearCache();
    DrawAll(units, pixels);
  }
  state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_Draw200Cold)->Unit(benchmark::kMicrosecond);

void BM_Draw200Warm(benchmark::State& state) {
  if (!SetUp(state)) return;
  const auto units = Units();
  std::vector<u32> pixels(static_cast<std::size_t>(kW) * kH);
  DrawAll(units, pixels);
  for (auto _ : state) DrawAll(units, pixels);
  state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_Draw200Warm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
