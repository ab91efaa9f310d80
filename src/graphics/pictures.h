// Picture loading and the picture table ("graphic.dat").  Not built yet.
#pragma once

#include "core/game_context.h"

// Reads "graphic.dat" when the game has one; a game without it is fine.
void AdvGraphicDatLoad(GameContext& ctx) noexcept;
// Frees what AdvGraphicDatLoad read and clears its loaded flag.
void AdvGraphicDatFree(GameContext& ctx) noexcept;
