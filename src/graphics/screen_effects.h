// Screen effects: a shake of the script layers, a colour flash, falling snow
// and sakura petals, and the screen-wide raster wave.  The commands start
// them; the script driver's poll advances them once a frame before the
// script runs.
#pragma once

#include "core/game_context.h"

namespace adv {
class ByteReader;
}

// Advances the running effects; 1 when a flash has just ended and released
// the script point that held the script, which then waits for the next frame.
u32 AdvEffectPoll(GameContext& ctx) noexcept;
// Releases the effects' sprites, drops a script point an effect holds
// (unless fast-forwarding) and zeroes the effect state.
void AdvEffectReset(GameContext& ctx) noexcept;

// One frame of an effect; 1 when it has ended.
u32 AdvEffectShakeUpdate(GameContext& ctx) noexcept;
u32 AdvEffectSnowUpdate(GameContext& ctx) noexcept;
u32 AdvEffectSakuraUpdate(GameContext& ctx) noexcept;

// The save block: u32 mask of the running shake (1), snow (4), sakura (8)
// and raster (16), then 16 bytes for each in that order: shake direction,
// amplitude, ms, flags; snow and sakura graphic, mode, count, wind; raster
// layer, p1, p2, ms (i32 each).  The flash and stopping effects are left out.
void AdvEffectSave(GameContext& ctx) noexcept;
// Whether a block of that form starts at the reader (it is passed over).
bool AdvEffectBlockValidate(adv::ByteReader& in) noexcept;
// Starts the saved effects again, each through its command's own start.
void AdvEffectLoad(GameContext& ctx, adv::ByteReader& in) noexcept;

// How the particle pictures are loaded (AdvSpriteLoadThreadSafe); tests put
// a failing loader in.  Null restores the default.
using AdvEffectSpriteLoader = u32 (*)(const char* name, i32 w, i32 h, i32 z);
void AdvEffectSpriteLoaderSet(AdvEffectSpriteLoader loader) noexcept;
