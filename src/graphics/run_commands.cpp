// Category 22: `run` shows what the draw queue holds with a full-screen
// effect, `run_no_wait` shows it at once with each layer's own transition,
// and `run_stack` collects either to run later.
#include "core/advance_state.h"
#include "core/command_table.h"
#include "core/operands.h"
#include "graphics/draw_queue.h"
#include "graphics/graphics_commands.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_time.h"

namespace {

// "run error : 範囲外の値を指定しています。no = %d"
constexpr char kMsgRunRange[] =
    "run error : \x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x92\x6c\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb7\x81\x42no = %d";

constexpr u32 kRunEffectMax = 100;
constexpr u32 kRunInputInvalidMs = 100;

// What `run` and a collected `run` (stacked) do after the flush.
void StartRunEffect(GameContext& ctx, u32 no, u32 time, u32 param, bool stacked) noexcept {
  if (AdvSkipIs(ctx) != 0) {
    QelDebugPrintf(10, 0, stacked ? "run_stack[1][skip]" : "run  skip");
  } else {
    ctx.buttons.invalidStart = QeltimeGetTime();
    ctx.buttons.invalidTime = kRunInputInvalidMs;
    QelEffectEx(no, time, param, 0);
    if (stacked) {
      QelDebugPrintf(10, 0, "run_stack[1][%d][%d][%d]", static_cast<int>(no), static_cast<int>(time),
                     static_cast<int>(param));
    } else {
      QelDebugPrintf(10, 0, "run  %d, %d", static_cast<int>(no), static_cast<int>(time));
    }
  }
  // The script waits this frame; the frame driver holds it while the effect runs.
  ctx.run.yield.store(1, std::memory_order_relaxed);
  ctx.runStartTime = QeltimeGetTime();
  ctx.runDuration = time;
}

}  // namespace

static u32 run(GameContext& ctx) noexcept {
  const u32 no = static_cast<u32>(AdvStackPop(ctx));
  const u32 time = static_cast<u32>(AdvStackPop(ctx));
  const u32 param = static_cast<u32>(AdvStackPop(ctx));
  if (no > kRunEffectMax) {
    QelDebugPrintf(0, 0, kMsgRunRange, static_cast<int>(no));
    return 0;
  }
  QelUpdateTime();
  RunRequest& request = ctx.flags.runRequest;
  if (request.collecting != 0) {
    request.no = no;
    request.time = time;
    request.param = param;
    request.mode = 1;
    return 1;
  }
  AdvDrawQueueFlush(ctx);
  StartRunEffect(ctx, no, time, param, false);
  return 1;
}

static u32 run_no_wait(GameContext& ctx) noexcept {
  RunRequest& request = ctx.flags.runRequest;
  if (request.collecting != 0) {
    request.mode = 2;
    return 1;
  }
  QelDebugPrintf(10, 0, "run_no_wait");
  AdvDrawQueueTransitionTimesKeep();
  AdvDrawQueueFlush(ctx);
  return 1;
}

static u32 run_stack(GameContext& ctx) noexcept {
  const i32 flag = AdvStackPop(ctx);
  RunRequest& request = ctx.flags.runRequest;
  if (flag != 0) {
    request.collecting = 1;
    request.mode = 0;
    return 1;
  }
  request.collecting = 0;
  switch (request.mode) {
    case 1:
      AdvDrawQueueFlush(ctx);
      StartRunEffect(ctx, request.no, request.time, request.param, true);
      break;
    case 2:
      AdvDrawQueueTransitionTimesKeep();
      AdvDrawQueueFlush(ctx);
      QelDebugPrintf(10, 0, "run_stack[2]");
      break;
    default:
      return 1;
  }
  request.mode = 0;
  return 1;
}

void RegisterRunCommands() noexcept {
  ADV_COMMAND(run);
  ADV_COMMAND(run_no_wait);
  ADV_COMMAND(run_stack);
}
