#include "text/player_name.h"

void AdvPlayerNameDestroyWindow(GameContext&) noexcept {}

void AdvPlayerNameReset(GameContext&) noexcept {}
