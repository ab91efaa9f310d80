// The raster (wave) effect: on one sprite, or on the whole screen from a
// priority on.  Each row of the affected pixels shifts sideways by
//   a * sin(2 pi (y / (b * 100) + t / 1000))
// pixels, y the row counted from the sprite's top (the screen's for the
// screen effect), t the ms since the effect started, a = params.amplitude
// and b = params.period (the engine passes hundredths).  A start ramps the
// amplitude in from 0 over its ms; an end ramps it out over its ms, after
// which the effect reports state 0 and draws nothing until released.
#pragma once

#include "platform/qel/qel_types.h"

struct QelFxParams {
  u32 ms;
  float amplitude;
  float period;
};

enum : u32 {
  kQelFxSprite = 0,            // *target is a sprite handle
  kQelFxScreen = 0x10000000u,  // the screen effect; *target its first priority
  kQelFxStart = 1,
  kQelFxEnd = 2,
  kQelFxSelectSprite = 0x0FFFFFFFu,
  kQelFxSelectScreen = 0x1FFFFFFFu,
};

// Starts (cmd 1, params given) or ends (cmd 2) an effect.  A start replaces
// the target's running effect.  The screen effect's end ignores target: there
// is one screen effect.  FALSE for a bad command, a missing sprite or params.
BOOL QelSetFxEffect(const u32* target, u32 flags, u32 cmd, u32 ms, const QelFxParams* params) noexcept;
// 1 while the effect shows or ramps out, 0 when it has finished or there is
// none.  Selector 0x0FFFFFFF: the sprite *target's effect; 0x1FFFFFFF: the
// screen effect (target may be null).
u32 QelGetFxEffectState(const u32* target, u32 selector) noexcept;
// The same as selector 0x0FFFFFFF, by handle.
u32 QelSpriteGetFxEffectState(u32 sprite) noexcept;
// Removes the effect at once.
void QelReleaseFxEffect(const u32* target, u32 selector) noexcept;
