#include "platform/qel/qel_image_ops.h"

// Not built yet: every operation refuses.
BOOL QelMixSpriteToSprite(u32, i32, i32, i32, i32, u32, i32, i32) noexcept { return 0; }
BOOL QelCopySpriteToSpriteRGB(u32, i32, i32, u32, i32, i32, i32, i32) noexcept { return 0; }
BOOL QelCopySpriteToSpriteChannel(u32, i32, i32, u32, u32, i32, i32, i32, i32, u32) noexcept { return 0; }
BOOL QelSpriteMaskAlpha(u32, i32, i32, i32, i32, const QelImage*, i32, i32) noexcept { return 0; }
BOOL QelSpriteDeleteNoAlpha(u32, i32, i32, i32, i32) noexcept { return 0; }
BOOL QelSpriteDeleteNoAlpha255(u32, i32, i32, i32, i32) noexcept { return 0; }
BOOL QelBoxBlurFilter(u32, u32, i32, i32, i32) noexcept { return 0; }
BOOL QelGaussianBlurFilter(u32, u32, i32) noexcept { return 0; }
BOOL QelAlphaCopyFilter(u32, u32, u32) noexcept { return 0; }
BOOL QelMotionBlurFilter(u32, u32, i32, double, i32) noexcept { return 0; }
BOOL StretchImage(u32, u32, u32) noexcept { return 0; }
