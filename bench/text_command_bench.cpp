// The `text` command from its arguments to the shown message: the snapshot
// call, the name and a 200-character body drawn into their sprites (box
// font), the backlog and save-point text, the script point.  A message
// should cost well under 2 ms so that it never costs a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench_commands.h"
#include "core/game_task.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "text/text_commands.h"

namespace {

constexpr u32 kNone = 0x0FFFFFFF;
constexpr u32 kRegister0 = 0x10000000;  // the body comes from string register 0

std::string Body() {
  static const char* const kChars[] = {"\x82\xa0", "\x82\xa2", "\x8a\xbf", "\x8e\x9a", "\x82\xa9"};
  std::string text;
  for (int i = 0; i < 200; ++i) text += kChars[i % 5];
  return text;
}

void BM_TextCommand(benchmark::State& state) {
  QelStartParams params;
  QelDefaultCreate(&params);
  if (!QelInit(&params)) {
    state.SkipWithError("QelInit failed");
    return;
  }
  const u32 render = QelRenderInit();
  QelRenderSetActive(render);
  qel::FontUseBoxFont(true);
  {
    auto task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    GameContext& ctx = task->ctx;
    ctx.run.pc = 24;
    for (i32 v : {0, 0, 0, 120, 640, 400, 0, 24}) AdvStackPush(ctx, v);  // pushed last = popped first
    BenchCommand("text_init")(ctx);
    const std::string body = Body();
    std::memcpy(ctx.memory.strings[0], body.c_str(), body.size() + 1);
    const CommandHandler text = BenchCommand("text");
    for (auto _ : state) {
      AdvStackPush(ctx, 0);  // time
      AdvStackPush(ctx, static_cast<i32>(kRegister0));
      AdvStackPush(ctx, static_cast<i32>(kNone));  // name
      AdvStackPush(ctx, static_cast<i32>(kNone));  // voice
      benchmark::DoNotOptimize(text(ctx));
      AdvScriptPointPop(ctx);
      ctx.run.yield.store(0);
    }
    AdvTextWindowRelease(ctx);
    AdvGameTaskDataSet(nullptr);
  }
  qel::FontUseBoxFont(false);
  QelRenderUninit(render);
  QelUninit();
}

}  // namespace

BENCHMARK(BM_TextCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
