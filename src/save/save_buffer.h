// The save buffer, the previous-state buffer and the thumbnail.
#pragma once

#include "core/game_context.h"

// Resume position 0, no valid snapshot, save points unlocked, thumbnails on
// at a tenth of the screen, and the three buffers zero-filled.  False when
// any cannot be had; then none is kept.
bool AdvSaveBuffersCreate(GameContext& ctx) noexcept;
// Frees the thumbnail, previous-state, save and thumbnail work buffers.
void AdvSaveBuffersFree(GameContext& ctx) noexcept;
