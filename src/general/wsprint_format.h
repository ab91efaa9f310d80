// The format language of wsprint: the two-byte text, file and punctuation
// forms of the script, and general specs handed to the wsprintfA stand-in
// with one value each.  Free of the game context, so it can be tested and
// fuzzed on its own: texts and file names come from the caller.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"

inline constexpr std::size_t kWsprintBufferSize = 4096;  // the format, each piece and the result
inline constexpr u32 kWsprintValueCount = 8;

// Where %s/%t and %f find their texts: each call returns a NUL-terminated
// text that stays valid until the next call.
struct WsprintSources {
  void* user;
  const char* (*text)(void* user, u32 value);
  const char* (*file)(void* user, u32 value);
};

// Formats `format` (NUL-terminated) with the eight values into out, at most
// capacity - 1 bytes and always terminated; returns the length.  A
// conversion after the eighth value gets 0, an empty text or name.
std::size_t AdvWsprintFormat(const char* format, const i32 (&values)[kWsprintValueCount], const WsprintSources& sources,
                             char* out, std::size_t capacity) noexcept;
