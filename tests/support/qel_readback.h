// Reading back what QEL holds, for tests: a sprite's pixels and the log lines
// as they were logged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_texture.h"

namespace advtest {

// The sprite's texture, pitch x rows, top row first; empty when it has no
// pixels to lock (and then it is not unlocked either).
inline std::vector<u32> Pixels(u32 sprite) {
  i32 pitch = 0, rows = 0;
  u32* p = QelSpriteLock(sprite, &pitch, &rows);
  if (p == nullptr) return {};
  std::vector<u32> out(p, p + static_cast<std::size_t>(pitch) * rows);
  QelSpriteUnlock(sprite);
  return out;
}

// Lines of a channel, unconverted, that contain needle.
inline int LinesWith(u32 channel, const std::string& needle) {
  int n = 0;
  for (const std::string& line : qel::LogLines(channel)) n += line.find(needle) != std::string::npos;
  return n;
}

}  // namespace advtest
