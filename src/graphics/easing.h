// Easing curves: progress from elapsed time, shared by the actions, the
// animation programs and the particle effects.  t and d are milliseconds,
// taken as unsigned; callers pass t <= d.
#pragma once

#include "platform/qel/qel_types.h"

// Types 0..3 the built-in curves, 16..48 the table rows; any other: 1.
float AdvEase(u32 type, u32 t, u32 d) noexcept;
float AdvEaseLinear(u32 t, u32 d) noexcept;
float AdvEaseLog55(u32 t, u32 d) noexcept;  // accelerating
float AdvEaseLog80(u32 t, u32 d) noexcept;  // decelerating
float AdvEaseSine(u32 t, u32 d) noexcept;
float AdvEaseQuadOut(u32 t, u32 d) noexcept;

// sin(2 pi i / 512) to six decimals; an angle a in 1/512 turns reads
// [a & 511], its cosine [(a + 128) & 511].
extern const float SineTable512[512];
