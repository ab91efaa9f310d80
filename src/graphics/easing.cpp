// Placeholder: the curves are being built.
#include "graphics/easing.h"

const float SineTable512[512] = {};

float AdvEase(u32, u32, u32) noexcept { return 1.0f; }
float AdvEaseLinear(u32, u32) noexcept { return 1.0f; }
float AdvEaseLog55(u32, u32) noexcept { return 1.0f; }
float AdvEaseLog80(u32, u32) noexcept { return 1.0f; }
float AdvEaseSine(u32, u32) noexcept { return 1.0f; }
float AdvEaseQuadOut(u32, u32) noexcept { return 1.0f; }
