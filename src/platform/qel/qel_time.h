// Time and random numbers.
#pragma once

#include "platform/qel/qel_types.h"

u32 QeltimeGetTime() noexcept;  // ms, sampled at frame start; compare unsigned
void QelUpdateTime() noexcept;  // re-samples (real-time backend)
u32 QelRandom() noexcept;       // 0..0x7FFFFFFF
u32 QelRandomEx() noexcept;     // 0..0x7FFFFFFF, an independent stream
DWORD timeGetTime() noexcept;   // the same clock as QeltimeGetTime

namespace qel {
// Wiring used by the frame loop.  QelInit: the clock reads baseMs at frame 0;
// seed 0 = the default (fixed on a virtual clock, from the clock otherwise).
void TimeStart(u32 baseMs, u32 seed) noexcept;
// Frame start: the time QeltimeGetTime answers during the frame.
void TimeSampleFrame() noexcept;
}  // namespace qel
