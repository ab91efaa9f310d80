// The interpreter loop, script points, the pending asynchronous continuation
// and the asynchronous block on the work process.
#pragma once

#include "core/game_context.h"

// Words one AdvScriptRun call runs at most, the runs nested in it (a command
// that runs the script within itself) included.  A script loop that never yields,
// or any loop while fast-forwarding (yields are then ignored), would otherwise
// hold the frame thread for ever; the call ends as a yield would, logged once.
constexpr u32 kScriptWordBudget = 10'000'000;

// Runs words from the position until something stops the script for now: the
// end of the code, the top script point, the history-skip target, a yield
// (ignored while fast-forwarding), a pending continuation, op_end, or the
// word budget.  1, or 0 when the script went to the work process.
u32 AdvScriptRun(GameContext& ctx) noexcept;

// Holds the script at the current position until the point is popped.  The
// position, or -1 with 32 points held; 0 and nothing held while fast-forwarding.
i32 AdvScriptPointPush(GameContext& ctx) noexcept;
// Drops the top point; nothing while fast-forwarding.
void AdvScriptPointPop(GameContext& ctx) noexcept;

// What the interpreter does when the position reaches the history-skip target.
void AdvHistorySkipEnd(GameContext& ctx) noexcept;

// Runs the end routine set by set_last_process, once.
void AdvLastProcessRun(GameContext& ctx) noexcept;

// The pending asynchronous continuation: while set, the script driver calls
// it instead of running the script.  Process-wide.
using AdvAsyncFunc = void (*)(GameContext& ctx);
void AdvAsyncFuncSet(AdvAsyncFunc fn) noexcept;
AdvAsyncFunc AdvAsyncFuncGet() noexcept;
bool AdvAsyncFuncIs() noexcept;
void AdvAsyncFuncCall(GameContext& ctx) noexcept;

// The asynchronous block's loop, given to QelAttachWorkProcess with the
// GameContext.  It waits until the frame thread has left the interpreter,
// then runs words inside the render lock until async_end.
void AdvWorkProcessLoop(void* gameContext) noexcept;

// Makes a running asynchronous block return and waits for it (the end of the
// game).  Call on the frame thread, outside the interpreter.
void AdvWorkProcessStop(GameContext& ctx) noexcept;

// The player's effect setting (QelEffectEnableIs / QelEffectEnable): 1
// unless switched off.
u32 AdvEffectEnableIs() noexcept;
void AdvEffectEnableSet(u32 on) noexcept;
