// Time and random numbers.
#pragma once

#include "platform/qel/qel_types.h"

u32 QeltimeGetTime() noexcept;  // ms, sampled at frame start; compare unsigned
void QelUpdateTime() noexcept;  // re-samples (real-time backend)
u32 QelRandom() noexcept;       // 0..0x7FFFFFFF
u32 QelRandomEx() noexcept;     // 0..0x7FFFFFFF, an independent stream
DWORD timeGetTime() noexcept;   // the same clock as QeltimeGetTime
