// Fuzzes the input script parser: what it accepts is ordered and whole,
// what it refuses leaves nothing behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/backend.h"

// Runs the raw bytes through the parser once and traps on a broken promise, with the input's
// newline count bounding the line numbers it reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<qel::InputEvent> events;
  std::vector<qel::InputBoxAnswer> boxes;
  std::string error;
  // The last line may lack a newline: "a\nb" gives 2, empty input 1.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (qel::ParseInputScript(text, events, error, &boxes)) {
    for (std::size_t i = 1; i < events.size(); ++i) {
      // Equal frames pass, so several events may share one.
      if (events[i].frame < events[i - 1].frame) __builtin_trap();
    }
    for (const auto& e : events) {
      if (e.line == 0 || e.line > lines) __builtin_trap();
    }
    for (const auto& b : boxes) {
      if (b.line == 0 || b.line > lines || b.answer < 0) __builtin_trap();
      // An empty caption is allowed, and front() or back() on it would be undefined.
      if (!b.captionUtf8.empty() && (b.captionUtf8.front() == ' ' || b.captionUtf8.back() == ' ')) __builtin_trap();
    }
  } else {
    // rfind from 0 matches only a prefix.
    if (!events.empty() || !boxes.empty() || error.rfind("line ", 0) != 0) __builtin_trap();
  }
  return 0;
}
