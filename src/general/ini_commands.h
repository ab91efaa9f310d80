// The profile commands of category 18, slots 36 to 39.
#pragma once

#include "core/game_context.h"

constexpr u32 kCmdGetPrivateProfileString = 36;
constexpr u32 kCmdGetPrivateProfileInt = 37;
constexpr u32 kCmdSetPrivateProfileString = 38;
constexpr u32 kCmdSetPrivateProfileInt = 39;

