#include "text/link_routines.h"

void AdvTipsLinkEnter(GameContext&) noexcept {}

void AdvTipsLinkLeave(GameContext&) noexcept {}
