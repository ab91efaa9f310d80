// AdvanceBits: whether the player advances, skips, or the script is being
// fast-forwarded.  Called after every script word, so it only reads words of
// the context; the input subsystem keeps advanceBits up to date.
#pragma once

#include "core/game_context.h"

constexpr u32 kAdvanceSkipMode = 0x01;
constexpr u32 kAdvanceSkipKey = 0x04;
constexpr u32 kAdvanceClick = 0x08;
constexpr u32 kAdvanceSceneSkip = 0xFFFFFFDFu;    // every bit but 0x20
constexpr u32 kAdvanceHistorySkip = 0xFFFFFFEFu;  // every bit but 0x10
constexpr u32 kAdvanceFastForward = 0x30;         // either kind of skip

inline u32 AdvSkipIs(const GameContext& ctx) noexcept {
  if (ctx.flags.sceneSkip != 0) return kAdvanceSceneSkip;
  if (ctx.flags.historySkip != 0) return kAdvanceHistorySkip;
  return (ctx.flags.skipMode != 0 ? kAdvanceSkipMode : 0u) | ctx.advanceBits;
}

inline u32 AdvSkipIs() noexcept {
  const GameContext* ctx = AdvGameContextGet();
  return ctx != nullptr ? AdvSkipIs(*ctx) : 0;
}
