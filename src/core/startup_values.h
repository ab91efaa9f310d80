// Process-wide values that start-up sets before the main task exists.
#pragma once

#include "platform/qel/qel_types.h"

// The game's screen in pixels.
extern i32 ScreenWidth;
extern i32 ScreenHeight;
// Layer x position codes: 1 the 21-position grid, 0 (" -GRPOS") the 9-position one.
extern u32 GridPositions;
// Ruby line spacing: 1 a pixel between the reading and its base, 0 (" -RUBY") two pixels of overlap.
extern u32 RubySpacing;
// The save folder: a virtual Windows path (CP932) without a trailing "\".
constexpr u32 kSaveFolderPathSize = 260;
extern char SaveFolderPath[kSaveFolderPathSize];

// Qel3DIs() as the first frame found it.
u32 Adv3DFlagGet() noexcept;
void Adv3DFlagSet(u32 on) noexcept;
