/*
 * Defines the start-up globals with their initial values, joins file names onto the save folder
 * and keeps the 3D flag as 0 or 1.
 */
#include "core/startup_values.h"

#include <cstdio>

i32 ScreenWidth = 1280;
i32 ScreenHeight = 720;
u32 GridPositions = 1;
u32 RubySpacing = 1;
char SaveFolderPath[kSaveFolderPathSize];

bool AdvSaveFolderFile(const char* name, char* out, std::size_t size) noexcept {
  const int n = std::snprintf(out, size, "%s\\%s", SaveFolderPath, name);
  // snprintf returns the uncut length, so a truncated path gives false.
  return n > 0 && static_cast<std::size_t>(n) < size;
}

namespace {
u32 g_3d = 0;
}  // namespace

u32 Adv3DFlagGet() noexcept { return g_3d; }
void Adv3DFlagSet(u32 on) noexcept { g_3d = on != 0 ? 1 : 0; }

char ProductName[260];
u32 RunMode = 0;
u8 MovieSkip = 0;
GetProductInfoFn GetProductInfoAddress = nullptr;
