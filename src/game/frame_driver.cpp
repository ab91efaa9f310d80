// The frame function and the script driver inside it: every subsystem's
// step in its fixed order, once per frame.
#include "core/advance_bits.h"
#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/engine_messages.h"
#include "core/interpreter.h"
#include "core/script_loader.h"
#include "game/main_task.h"
#include "general/gestures.h"
#include "graphics/actions.h"
#include "graphics/animation.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/screen_effects.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_time.h"
#include "sound/sound_state.h"
#include "text/text_window.h"
#include "ui/buttons.h"
#include "ui/system_buttons.h"

namespace {

u32 WindowMode(const GameContext& ctx) noexcept {
  const GameTaskData* task = AdvGameTaskDataGet();
  return task != nullptr && &task->ctx == &ctx ? static_cast<u32>(task->settings.word[kSettingWindowMode]) : 0;
}

// The script work is somewhere else: on the work process, or in a pending
// continuation.
bool ScriptBusy(const GameContext& ctx) noexcept {
  return ctx.run.workMode.load(std::memory_order_acquire) != 0 ||
         ctx.workerBusy.load(std::memory_order_acquire) != 0 || AdvAsyncFuncIs();
}

// A button or system-button event: its routine runs, and nothing else of
// the script runs this frame.
void RunEventRoutine(GameContext& ctx, u32 runState) noexcept {
  AdvClickLatchReset(g_advClickLatch, true);
  AdvRunStateSet(runState);
  AdvScriptRun(ctx);
}

// Only an event could still move a position at or past the code's end, and
// a game left there would sit silent for ever: it ends, logged once.  A last
// message held at the very end still waits for its click; an `end` that is
// the code's last word has ended the game already.
void StopPastCodeEnd(GameContext& ctx) noexcept {
  const RunContext& r = ctx.run;
  if (ctx.endCalled != 0 || ScriptBusy(ctx) || !AdvScriptPastEnd(r) || (r.pc == r.size && r.pointCount != 0)) return;
  if (AdvScriptRanOffEnd()) return;
  AdvScriptRanOffEndSet(true);
  QelDebugPrintf(0, 0, "[%d]the script ran off the end of its code (size = %d); the game ends",
                 static_cast<int>(r.pc), static_cast<int>(r.size));
  QelEnd();
}

}  // namespace

void AdvGameFrame(GameContext& ctx) noexcept {
  // A first frame that failed left nothing to run (QEL stops after it anyway).
  if (ctx.driver.ready == 0) [[unlikely]] return;

  // Holding the window-mode key posts once, in the frame it goes down.
  const u32 keyEx = QelInputGetKeyEx();
  if ((keyEx & ~ctx.driver.lastKeyEx & kQelKeyExWindowMode) != 0) {
    AdvMessagePost(ctx, 0, WindowMode(ctx) == 0 ? 1 : 0);
  }
  ctx.driver.lastKeyEx = keyEx;

  // A message waits while the script runs elsewhere: moving the position
  // under an asynchronous block or a continuation would corrupt its flow.
  MessageBlock& messages = ctx.messages;
  if (messages.target != 0 && messages.pending != 0) [[unlikely]] {
    if (!ScriptBusy(ctx)) {
      RunContext& r = ctx.run;
      AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryEvent);
      r.pc = r.base + messages.target;
      messages.pending = 0;
      AdvScriptRun(ctx);
      return;
    }
  }

  // A gesture and its routine wait the same way.
  if (ctx.gestures.incomingPending != 0 && !ScriptBusy(ctx)) AdvGestureDeliver(ctx);

  if (IsMovie() != 0) return;
  AdvFrameRateUpdate(AdvSkipIs(ctx));
  ctx.flags.pushedKeys |= QelInputGetKeyPush();
  AdvGraphicSlotFrameOffsetClear(ctx);
  AdvScriptFrame(ctx);
  AdvSoundFrameUpdate(ctx);
  AdvActionUpdate(ctx);
  AdvAnimeUpdate(ctx);
  AdvLayerUpdateFrame(ctx);
  AdvChildButtonFollowAll(ctx);
  AdvGraphicSlotSyncAll(ctx);
}

void AdvScriptFrame(GameContext& ctx) noexcept {
  if (AdvAsyncFuncIs()) {
    AdvAsyncFuncCall(ctx);
    return;
  }
  RunContext& r = ctx.run;
  if (r.workMode.load(std::memory_order_acquire) != 0 || ctx.workerBusy.load(std::memory_order_acquire) != 0) return;
  AdvRunStateSet(kRunStateMain);
  if (AdvEffectPoll(ctx) == 1) return;
  if (AdvActionSyncIs(ctx)) {
    if (QelEffectIs() != 0) return;
    AdvRunStateSet(kRunStateMain);
    AdvTextWaitUpdate(ctx);
    return;
  }
  if (QelEffectIs() != 0) return;

  ButtonManager& buttons = ctx.buttons;
  if (buttons.invalidTime != 0 && QeltimeGetTime() - buttons.invalidStart >= buttons.invalidTime) {
    buttons.invalidTime = 0;
  }

  ThreadBlock& thread = ctx.thread;
  if (thread.exists != 0 && thread.enabled != 0) {
    if (thread.depth == 0) {
      AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryThread);
      r.pc = r.base + thread.target;
      thread.depth = 1;
    }
    AdvRunStateSet(kRunStateThread);
    if (AdvScriptRun(ctx) == 0) return;
    // The thread ended the game: the main script does not run on.
    if (ctx.endCalled != 0) return;
  }

  if (buttons.runSkip == 0) {
    if (AdvButtonTask(ctx) != 0) {
      RunEventRoutine(ctx, kRunStateButton);
      return;
    }
    if (AdvSystemButtonTask(ctx) != 0) {
      RunEventRoutine(ctx, kRunStateSystemButton);
      return;
    }
  }

  AdvRunStateSet(kRunStateMain);
  AdvScriptRun(ctx);
  AdvRunStateSet(kRunStateMain);
  AdvTextWaitUpdate(ctx);
  StopPastCodeEnd(ctx);
}
