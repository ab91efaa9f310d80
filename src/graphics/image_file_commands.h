// The category-18 picture-file commands: a layer's texture saved as JPEG or
// PNG, stretched from another layer, or loaded from a file.
#pragma once

#include "core/game_context.h"

constexpr u32 kCmdSaveJpeg = 43;
constexpr u32 kCmdSavePng = 45;
constexpr u32 kCmdGraphStretch = 46;
constexpr u32 kCmdLoadFile = 48;

