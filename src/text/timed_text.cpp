#include "text/timed_text.h"

void AdvTextTimeCheckFree(GameContext&) noexcept {}
