// GetLocalTime: the wall clock in the machine's time zone, or a fixed time
// that headless runs and tests set so that what a script reads from the
// clock is the same on every run.
#pragma once

#include <optional>

#include "platform/win32/types.h"

void GetLocalTime(SYSTEMTIME* out) noexcept;

namespace win32 {

// The time GetLocalTime answers from now on, every call alike; nullopt: the
// real clock again.
void SetFixedLocalTime(std::optional<SYSTEMTIME> time) noexcept;
// The headless runner's fixed time: 2024-03-15 (a Friday) 13:45:01.250.
SYSTEMTIME HeadlessLocalTime() noexcept;

}  // namespace win32
