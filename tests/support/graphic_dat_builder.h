// "graphic.dat" files for tests, written field by field to the layout at the
// top of graphics/pictures.h, so the reader meets files it did not make.
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

namespace advtest {

// One record as the tool writes it; names longer than 32 bytes are cut.
struct DatRecord {
  std::string key, file = {}, anime = {};
  u32 flags = 0;
  i32 priority = 0, renderMode = 0, x = 0, y = 0, scale = 0;
  u32 colour = 0;
  i32 centreX = 0, centreY = 0;
};

// The whole file: records grouped by the key's first byte, each group's
// count and offset in the index; scrambled marks the header "$" and
// scrambles all after it.
std::vector<u8> GraphicDat(const std::vector<DatRecord>& records, bool scrambled = false);

}  // namespace advtest
