#include "text/backlog.h"

void AdvBacklogReset(GameContext&) noexcept {}
