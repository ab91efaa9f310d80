#include "text/waits.h"

void AdvWaitReset(GameContext&) noexcept {}
