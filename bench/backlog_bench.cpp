// Opening the backlog with a full ring of 128 lines of 100 characters:
// history_begin measures every line and name from the oldest and lays out the
// first page.  Each iteration also renders the same 128 texts once into one
// sprite with the plain text renderer, the floor the opening cannot beat.
// "ratio" is the opening over that floor, "ms" the opening's mean; the aim
// is an opening under 5 ms on the box font.  The scroll benchmark times one
// new page (aim under 10 ms) and one history_update (aim under 20 us).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/game_context.h"
#include "core/startup_values.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_font_face.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "text/backlog.h"
#include "text/text_render.h"
#include "ui/backlog_window.h"

namespace {

const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
constexpr i32 kFontSize = 24;

// 100 characters of hiragana and kanji in turn.
std::string Line(int n) {
  static const char* const kChars[] = {"\x82\xa0", "\x82\xa2", "\x8a\xbf", "\x8e\x9a", "\x82\xa9",
                                       "\x81\x42", "\x82\xb3", "\x93\xfa", "\x96\x7b", "\x8c\xea"};
  std::string text;
  for (int i = 0; i < 100; ++i) text += kChars[(i + n) % 10];
  return text;
}

struct Session {
  u32 render = 0;
  u32 peer = 0;  // the plain renderer's sprite
  bool ok = false;
  std::unique_ptr<GameContext> ctx = std::make_unique<GameContext>();
  explicit Session(bool boxFont) {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = 1280;
    params.screenH = 720;
    if (!QelInit(&params)) return;
    render = QelRenderInit();
    QelRenderSetActive(render);
    qel::FontReset();
    qel::FontUseBoxFont(boxFont);
    if (!boxFont) qel::FontSetFaceFiles(kGothic, kMincho);
    TextWindow& w = ctx->text;
    w.fontSize = kFontSize;
    w.rubySize = 10;
    w.width = 640;
    w.height = 120;
    w.textColour = 0xFFFFFFFF;
    HistoryWindow& h = ctx->history.window;
    h.textY = 28;
    h.lineGap = 10;
    h.right = 1280;
    h.bottom = 720;
    for (int i = 0; i < static_cast<int>(kHistoryEntries); ++i) {
      AdvHistoryAdd(*ctx, nullptr, 4);
      AdvHistoryAdd(*ctx, "\x89\xd4\x8e\x71", 1);
      AdvHistoryAdd(*ctx, Line(i).c_str(), 2);
      AdvHistoryAdd(*ctx, "VOA001", 3);
      AdvHistoryAdd(*ctx, nullptr, 5);
    }
    peer = QelSpriteCreate(render, 1024, 256, 0);
    ok = peer != 0 && ctx->history.count == static_cast<i32>(kHistoryEntries);
  }
  void Plain(const char* text) const {
    const u32 colours[2] = {0xFFFFFFFF, 0};
    i32 x = 0, y = 0;
    AdvTextRender(peer, text, &x, &y, 640, 120, kFontSize, 10, colours, nullptr);
  }
  ~Session() {
    AdvHistoryEnd(*ctx);
    if (peer != 0) QelSpriteRelease(render, peer);
    qel::FontUseBoxFont(false);
    qel::FontReset();
    if (render != 0) QelRenderUninit(render);
    QelUninit();
  }
};

void Open(benchmark::State& state, bool boxFont) {
  if (!boxFont && !std::filesystem::exists(kGothic)) {
    state.SkipWithError("the IPA gothic font is not installed");
    return;
  }
  Session s(boxFont);
  if (!s.ok) {
    state.SkipWithError("QelInit failed");
    return;
  }
  // One opening first, so both sides start with the glyphs cached.
  AdvHistoryBegin(*s.ctx);
  AdvHistoryEnd(*s.ctx);
  double floorUs = 0, openUs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const HistoryEntry& e : s.ctx->history.entries) s.Plain(e.text);
    const auto t1 = std::chrono::steady_clock::now();
    AdvHistoryBegin(*s.ctx);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.ctx->history.window.rowsShown);
    state.PauseTiming();
    AdvHistoryEnd(*s.ctx);
    state.ResumeTiming();
    floorUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
    openUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["ms"] = openUs / n / 1000.0;
  state.counters["ratio"] = floorUs > 0 ? openUs / floorUs : 0;
}

// One scroll step (a new page laid out) and one history_update, against
// rendering the page's texts once.
void Scroll(benchmark::State& state) {
  Session s(true);
  if (!s.ok) {
    state.SkipWithError("QelInit failed");
    return;
  }
  AdvHistoryBegin(*s.ctx);
  const i32 rows = s.ctx->history.window.rowsShown;
  double floorUs = 0, layoutUs = 0, updateUs = 0;
  i32 top = 0;
  for (auto _ : state) {
    top = top == 0 ? 1 : 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (i32 r = 0; r < rows; ++r) s.Plain(s.ctx->history.entries[top + r].text);
    const auto t1 = std::chrono::steady_clock::now();
    AdvHistoryLayout(*s.ctx, top);
    const auto t2 = std::chrono::steady_clock::now();
    AdvHistoryUpdate(*s.ctx);
    const auto t3 = std::chrono::steady_clock::now();
    floorUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
    layoutUs += std::chrono::duration<double, std::micro>(t2 - t1).count();
    updateUs += std::chrono::duration<double, std::micro>(t3 - t2).count();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["rows"] = rows;
  state.counters["layout_ms"] = layoutUs / n / 1000.0;
  state.counters["update_us"] = updateUs / n;
  state.counters["ratio"] = floorUs > 0 ? layoutUs / floorUs : 0;
}

void BM_BacklogOpenBoxFont(benchmark::State& state) { Open(state, true); }
void BM_BacklogScrollBoxFont(benchmark::State& state) { Scroll(state); }
void BM_BacklogOpenRealFont(benchmark::State& state) { Open(state, false); }

}  // namespace

BENCHMARK(BM_BacklogOpenBoxFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogOpenRealFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogScrollBoxFont)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
