// Helpers shared by the fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/game_install.h"
#include "platform/win32/log_sink.h"

// Every target that includes this reads what a running game reads: the
// game's commands registered and the floors wired together first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AdvGameInstall();
  return 0;
}

namespace adv_fuzz {

// A broken invariant: stop so that libFuzzer reports the input.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Empties the log rings when an input is done.  Lines an input logs would
// otherwise stay allocated after it, and libFuzzer, seeing more mallocs
// than frees in every run, stops checking each input for leaks.
struct LogClearedAfter {
  LogClearedAfter() = default;
  LogClearedAfter(const LogClearedAfter&) = delete;
  LogClearedAfter& operator=(const LogClearedAfter&) = delete;
  ~LogClearedAfter() { win32::LogClear(); }
};

// Takes the next n bytes (fewer at the end) off the front of the input.
inline std::vector<std::uint8_t> Take(std::span<const std::uint8_t>& in, std::size_t n) {
  n = std::min(n, in.size());
  std::vector<std::uint8_t> out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
  in = in.subspan(n);
  return out;
}

}  // namespace adv_fuzz
