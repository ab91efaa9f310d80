// The category-3 commands that put pictures on layers and take them off:
// load (at once or asynchronously), clear, transitions, show and hide, lock,
// animation attach, and queries.  Most of them only prepare: what becomes
// visible is queued for the next `run`.
#pragma once

#include "core/game_context.h"

constexpr u32 kCategorySprite = 3;

