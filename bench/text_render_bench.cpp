// A 200-character Japanese message with a size tag, a colour and a ruby
// rendered into its sprite, as a message window draws its body: on the box
// font (the layout and markup walk alone) and on the real gothic face,
// first cold (the glyph cache emptied) and then warm.  A warm render should
// stay well under a millisecond, so a message never costs a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/qel/qel_font.h"
#include "platform/qel/qel_font_face.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "text/text_render.h"

namespace {

constexpr i32 kWidth = 640, kHeight = 160, kFontSize = 24;

// 200 characters: hiragana and kanji in turn, one line break in the middle.
std::string Message() {
  static const char* const kChars[] = {"\x82\xa0", "\x82\xa2", "\x8a\xbf", "\x8e\x9a", "\x82\xa9", "\x81\x42",
                                       "\x82\xb3", "\x93\xfa", "\x96\x7b", "\x8c\xea"};
  std::string text = "<c#FFE0A0><r\x82\xa9\x82\xf1>\x8a\xbf\x8e\x9a</r></c>";
  for (int i = 0; i < 198; ++i) {
    if (i == 100) text += "<br>";
    if (i == 150) text += "<s18>";
    text += kChars[i % 10];
  }
  return text;
}

struct Session {
  u32 render = 0;
  u32 sprite = 0;
  bool ok = false;
  explicit Session(bool boxFont) {
    QelStartParams params;
    QelDefaultCreate(&params);
    if (!QelInit(&params)) return;
    render = QelRenderInit();
    QelRenderSetActive(render);
    qel::FontUseBoxFont(boxFont);
    sprite = QelSpriteCreate(render, 1024, 256, 0);
    ok = sprite != 0;
  }
  ~Session() {
    qel::FontUseBoxFont(false);
    if (render != 0) QelRenderUninit(render);
    QelUninit();
  }
};

void RenderMessage(benchmark::State& state, bool boxFont, bool cold) {
  Session s(boxFont);
  if (!s.ok) {
    state.SkipWithError("QelInit failed");
    return;
  }
  const std::string text = Message();
  const u32 colours[2] = {0xFFFFFF, 0x000000};
  TextRevealBuffer record{};
  record.width = kWidth;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      qel::font::ClearCache();  // every glyph rasterised again
      state.ResumeTiming();
    }
    i32 x = 0, y = 0;
    benchmark::DoNotOptimize(
        AdvTextRender(s.sprite, text.c_str(), &x, &y, kWidth, kHeight, kFontSize, 10, colours, &record));
  }
  state.SetItemsProcessed(state.iterations() * 200);
}

void BM_TextRenderBoxFont(benchmark::State& state) { RenderMessage(state, true, false); }
void BM_TextRenderRealFontCold(benchmark::State& state) { RenderMessage(state, false, true); }
void BM_TextRenderRealFontWarm(benchmark::State& state) { RenderMessage(state, false, false); }

}  // namespace

BENCHMARK(BM_TextRenderBoxFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextRenderRealFontCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextRenderRealFontWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
