// Base types of the platform library.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;

// Handles of sprites, sounds, fonts, buttons, lists, tasks and transitions:
// index + generation, 0 = none.
using QelHandle = u32;

using TaskFn = void (*)(void* data);
using WorkFn = void (*)(void* param);

struct QelRect {
  i32 l, t, r, b;
};
