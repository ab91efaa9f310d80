// Process-wide values that start-up sets before the main task exists.
#pragma once

#include <cstddef>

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
// "<save folder>\<name>" into out (size bytes); false when it does not fit.
bool AdvSaveFolderFile(const char* name, char* out, std::size_t size) noexcept;
template <std::size_t N>
bool AdvSaveFolderFile(const char* name, char (&out)[N]) noexcept {
  return AdvSaveFolderFile(name, out, N);
}

// Qel3DIs() as the first frame found it.
u32 Adv3DFlagGet() noexcept;
void Adv3DFlagSet(u32 on) noexcept;

// The product's name: window class, title, single-instance name, save folder.
extern char ProductName[260];
// 0 plain, 1 " -DL", 2 trial, 3 "-DISWND", 4 "-DISWND" with trial.
extern u32 RunMode;
// Set by the command-line word "MOVIESKIP".
extern u8 MovieSkip;
// The system's GetProductInfo, or null where it lacks one.
using GetProductInfoFn = BOOL (*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
extern GetProductInfoFn GetProductInfoAddress;
