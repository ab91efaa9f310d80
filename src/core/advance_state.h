// AdvanceBits: whether the player advances, skips, or the script is being
// fast-forwarded.  Called after every script word: a fast-forward answers
// from the context alone, anything else reads the frame's input snapshot
// (a few loads, no lock, no call into the backend).
#pragma once

#include "core/advance_bits.h"
#include "core/game_context.h"

constexpr u32 kAdvanceSkipMode = kAdvanceBitSkipMode;
constexpr u32 kAdvanceSkipKey = kAdvanceBitSkipKey;
constexpr u32 kAdvanceClick = kAdvanceBitAdvance;
constexpr u32 kAdvanceSceneSkip = kAdvanceBitsSceneSkip;
constexpr u32 kAdvanceHistorySkip = kAdvanceBitsHistorySkip;
constexpr u32 kAdvanceFastForward = kAdvanceBitsFastForward;

// The bits for this moment.  Updates the process's click latch (main script
// only) and the game's begin-skip key state.  The context is const to its
// callers: the two latches are shared words the bits are made to change.
inline u32 AdvSkipIs(const GameContext& ctx) noexcept {
  if (ctx.flags.sceneSkip != 0) return kAdvanceSceneSkip;
  if (ctx.flags.historySkip != 0) return kAdvanceHistorySkip;
  const AdvanceModes modes{.sceneSkip = 0,
                           .historySkip = 0,
                           .skipMode = ctx.flags.skipMode,
                           .clickOnRelease = ctx.buttons.clickOnRelease,
                           .runState = AdvRunStateGet(),
                           .beginSkip = const_cast<AdvBeginSkip*>(&ctx.flags.beginSkip)};
  return AdvSkipBits(modes, qel::InputRead(), g_advClickLatch);
}

// The fast-forward part of the bits alone, from the flags: the scene- and
// history-skip words, else 0.
inline u32 AdvFastForwardIs(const GameContext& ctx) noexcept {
  if (ctx.flags.sceneSkip != 0) return kAdvanceSceneSkip;
  if (ctx.flags.historySkip != 0) return kAdvanceHistorySkip;
  return 0;
}

inline u32 AdvSkipIs() noexcept {
  const GameContext* ctx = AdvGameContextGet();
  return ctx != nullptr ? AdvSkipIs(*ctx) : 0;
}
