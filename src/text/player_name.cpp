#include "text/player_name.h"

#include "core/game_context.h"

const char* AdvPlayerNameText(const GameContext& ctx, u32* length) noexcept {
  const PlayerName& p = ctx.playerName;
  // A damaged save could carry any length: never read past the field.
  *length = p.length < kPlayerNameBytes ? p.length : kPlayerNameBytes;
  return p.name;
}

void AdvPlayerNameDestroyWindow(GameContext&) noexcept {}

void AdvPlayerNameReset(GameContext&) noexcept {}
