#include "text/waits.h"

#include <cstring>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/interpreter.h"
#include "core/operands.h"
#include "graphics/actions.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_time.h"
#include "sound/voices.h"
#include "text/link_routines.h"
#include "text/text_window.h"

void AdvWaitReset(GameContext& ctx) noexcept { ctx.wait = WaitState{}; }

namespace {

// The size of a command word with its operands: stepping back by it runs
// the same command again in the next frame.
constexpr u32 kCommandWordSize = 12;
constexpr u32 kHistorySkipBit = 0x20;

u32 Now() noexcept { return QeltimeGetTime(); }
int I(u32 v) noexcept { return static_cast<int>(v); }

bool FastForwarding(const GameContext& ctx) noexcept { return (AdvSkipIs(ctx) & kAdvanceFastForward) != 0; }

void Yield(GameContext& ctx) noexcept { ctx.run.yield.store(1); }

// Runs the command again next frame.  A fast-forward passes it instead; the
// wait it held is over then, or the next wait command would take it for its
// own re-run and not pop its arguments.
void RunAgain(GameContext& ctx, u32& running) noexcept {
  if (FastForwarding(ctx)) {
    running = 0;
    return;
  }
  ctx.run.pc -= kCommandWordSize;
}

void WaitOver(WaitState& s) noexcept { s.start = s.duration = 0; }

// A running wait that has not ended yet.
u32 HoldOn(GameContext& ctx, WaitState& s) noexcept {
  RunAgain(ctx, s.duration);
  if (s.duration == 0) s.start = 0;
  return 1;
}

// The wait wait_clear broke: its re-run ends, and the flag is spent.
bool ClearedTake(WaitState& s) noexcept {
  if (s.cleared == 0) return false;
  s.cleared = 0;
  return true;
}

// A voice plays in slots 0..7 that nobody can hear.
bool VoiceInaudible(const GameContext& ctx) noexcept { return AdvIsVoicePlaying(ctx) && !AdvIsVoiceAudible(ctx); }

u32 wait(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  // The thread runs at the start of every frame and cannot be held: it may
  // not stop (the main script would run on from the thread's position), nor
  // touch the main script's running wait, which it would take for its own.
  if (AdvThreadCallIs(ctx)) {
    const i32 duration = AdvStackPop(ctx);
    const i32 skippable = AdvStackPop(ctx);
    QelDebugPrintf(0, 0, "** error wait method from thread call %d, %d", duration, skippable);
    return 1;
  }
  Yield(ctx);
  if (s.duration != 0) {
    u32 elapsed = Now() - s.start;
    if (s.skippable != 0 && AdvSkipIs(ctx) != 0) {
      QelDebugPrintf(10, 0, "wait: isAdvSkipIs %d, %d", I(s.duration), I(s.skippable));
      s.duration = 0;
      elapsed = 0;
    }
    // In auto mode a voice nobody hears would hold the wait for nothing.
    if (AdvRunStateGet() == kRunStateMain && g_advClickLatch.enabled.load() != 0 && ctx.flags.autoMode != 0 &&
        VoiceInaudible(ctx)) {
      s.duration = 0;
      elapsed = 0;
    }
    if (s.duration != kWaitForever && elapsed >= s.duration) {
      QelDebugPrintf(10, 0, "wait: is over %d, %d", I(s.duration), I(s.skippable));
      WaitOver(s);
      return 1;
    }
    return HoldOn(ctx, s);
  }
  if (ClearedTake(s)) {
    QelDebugPrintf(10, 0, "wait is clear %d, %d", 0, I(s.skippable));
    return 1;
  }
  u32 duration = static_cast<u32>(AdvStackPop(ctx));
  const u32 skippable = static_cast<u32>(AdvStackPop(ctx));
  if (duration == 0) duration = 1;
  s.skippable = skippable;
  QelDebugPrintf(10, 0, "wait %d, %d", I(duration), I(skippable));
  s.start = Now();
  s.duration = FastForwarding(ctx) ? 0 : duration;
  if (s.duration != 0) ctx.run.pc -= kCommandWordSize;
  return 1;
}

u32 wait_click(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  TextWindow& w = ctx.text;
  Yield(ctx);
  const u32 bits = AdvSkipIs(ctx);
  if ((bits & kHistorySkipBit) != 0) AdvActionClearReserved(ctx);
  // The click that ended the text before (click-through, or a self-ending
  // text the player clicked after) ends this wait too.
  const bool advancing = (bits & kAdvanceClick) != 0;
  const bool carried =
      advancing && (g_advClickLatch.clickThrough.load() != 0 ||
                    (g_advClickLatch.textEnded[0].load() != 0 && g_advClickLatch.textEnded[1].load() != 0));
  AdvClickLatchReset(g_advClickLatch, true);
  if (s.duration != 0) {
    const u32 elapsed = AdvSkipIs(ctx) != 0 ? s.duration : Now() - s.start;
    if (elapsed >= s.duration) {
      WaitOver(s);
      return 1;
    }
    return HoldOn(ctx, s);
  }
  if (ClearedTake(s)) return 1;
  u32 t = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "wait_click %d", I(t));
  s.duration = t;
  if (t == kWaitForever) {
    if (w.state == 0) {
      if (!carried) AdvTextWaitClickBegin(ctx, w);
    } else {
      // A self-ending text that still reveals waits for a click instead.
      w.state &= ~kTextVariantSelfEnding;
    }
    if (carried) {
      w.state = 0;
      w.timerStart = Now();
      w.timerDuration = 0;
      WaitOver(s);
      QelDebugPrintf(0, 0, "*text wait done after");
      AdvClickLatchReset(g_advClickLatch, false);
      AdvActionClearReserved(ctx);
      AdvTipsLinkLeave(ctx);
      return 1;
    }
    AdvScriptPointPush(ctx);
    s.duration = 0;
    return 1;
  }
  if (t == 0) t = 1;
  AdvTextWaitClickBegin(ctx, w);
  AdvScriptPointPush(ctx);
  // The window's wait step times the wait out.
  w.state |= kTextStateTimedWait;
  w.timerStart = Now();
  w.timerDuration = t;
  WaitOver(s);
  return 1;
}

u32 wait_sync_begin(GameContext& ctx) noexcept {
  ctx.wait.syncStart = Now();
  ctx.wait.syncDuration = 0;
  QelDebugPrintf(10, 0, "wait_sync_begin");
  return 1;
}

u32 wait_sync(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  if (s.syncDuration != 0) {
    const u32 elapsed = Now() - s.syncStart;
    if (elapsed >= s.syncDuration) {
      s.syncDuration = 0;
      QelDebugPrintf(10, 0, "wait_sync_release %d", I(elapsed));
    }
  } else {
    s.syncDuration = static_cast<u32>(AdvStackPop(ctx));
    if (FastForwarding(ctx)) {
      s.syncDuration = 0;
      QelDebugPrintf(10, 0, "wait_sync skip");
    } else {
      QelDebugPrintf(10, 0, "wait_sync %d", I(s.syncDuration));
    }
  }
  if (s.syncDuration == 0) return 1;
  RunAgain(ctx, s.syncDuration);
  Yield(ctx);
  return 1;
}

u32 wait_sync_end(GameContext& ctx) noexcept {
  ctx.wait.syncStart = ctx.wait.syncDuration = 0;
  QelDebugPrintf(10, 0, "wait_sync_end");
  return 1;
}

u32 wait_next_frame(GameContext& ctx) noexcept {
  Yield(ctx);
  return 1;
}

// How a button routine or the script thread breaks the main script out of a
// wait or a message: every script point goes.
u32 wait_clear(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  s.cleared = s.duration != 0 ? 1 : 0;
  s.duration = s.syncDuration = s.syncStart = s.pushMark = 0;
  RunContext& r = ctx.run;
  std::memset(r.points, 0, sizeof r.points);
  r.pointCount = 0;
  QelDebugPrintf(10, 0, "wait_clear");
  return 1;
}

u32 wait_click_no_anim(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  Yield(ctx);
  if ((AdvSkipIs(ctx) & kHistorySkipBit) != 0) AdvActionClearReserved(ctx);
  AdvClickLatchReset(g_advClickLatch, false);
  if (s.duration != 0) {
    const bool ends = AdvSkipIs(ctx) != 0 || ctx.text.forceAdvance != 0 ||
                      (s.duration == kWaitForever ? ctx.flags.autoMode != 0 && !AdvIsVoicePlaying(ctx)
                                                  : Now() - s.start >= s.duration);
    if (ends) {
      WaitOver(s);
      return 1;
    }
    return HoldOn(ctx, s);
  }
  if (ClearedTake(s)) return 1;
  u32 t = static_cast<u32>(AdvStackPop(ctx));
  if (t == 0) t = 1;
  QelDebugPrintf(10, 0, "wait_click_no_anim %d", I(t));
  s.start = Now();
  s.duration = FastForwarding(ctx) ? 0 : t;
  if (s.duration != 0) ctx.run.pc -= kCommandWordSize;
  return 1;
}

u32 wait_sync_get_time(GameContext& ctx) noexcept {
  const u32 t = Now() - ctx.wait.syncStart;
  QelDebugPrintf(10, 0, "[%d] wait_sync_get_time", I(t));
  AdvResultSet(ctx, static_cast<i32>(t));
  return 1;
}

// Parks a running wait, for a routine that needs waits of its own.
u32 wait_time_push(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  s.pushMark = s.duration;
  s.pushedStart = s.start;
  s.pushedDuration = s.duration;
  s.duration = 0;
  s.cleared = 0;
  QelDebugPrintf(10, 0, "wait_time_push");
  return 1;
}

u32 wait_time_pop(GameContext& ctx) noexcept {
  WaitState& s = ctx.wait;
  s.start = s.pushedStart;
  s.duration = s.pushedDuration;
  s.pushMark = 0;
  QelDebugPrintf(10, 0, "wait_time_pop");
  return 1;
}

u32 wait_get_time(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d] wait_get_time", I(ctx.wait.duration));
  AdvResultSet(ctx, static_cast<i32>(ctx.wait.duration));
  return 1;
}

u32 wait_is_clear(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d] wait_is_clear", I(ctx.wait.cleared));
  AdvResultSet(ctx, static_cast<i32>(ctx.wait.cleared));
  return 1;
}

}  // namespace

void RegisterWaitCommands() noexcept {
  ADV_COMMAND(wait);
  ADV_COMMAND(wait_click);
  ADV_COMMAND(wait_sync_begin);
  ADV_COMMAND(wait_sync);
  ADV_COMMAND(wait_sync_end);
  ADV_COMMAND(wait_next_frame);
  ADV_COMMAND(wait_clear);
  ADV_COMMAND(wait_click_no_anim);
  ADV_COMMAND(wait_sync_get_time);
  ADV_COMMAND(wait_time_push);
  ADV_COMMAND(wait_time_pop);
  ADV_COMMAND(wait_get_time);
  ADV_COMMAND(wait_is_clear);
}
