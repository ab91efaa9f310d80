// Sprite-to-sprite pixel operations and filters on textures.  Every
// operation clips to both textures; dst may be src.  0 for a dead handle or
// an info sprite (no pixels).  Channels are numbered in memory order:
// 0 blue, 1 green, 2 red, 3 alpha.
#pragma once

#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_types.h"

// src's w x h block at (sx, sy) alpha-blended over dst at (dx, dy).
BOOL QelMixSpriteToSprite(u32 dst, i32 dx, i32 dy, i32 w, i32 h, u32 src, i32 sx, i32 sy) noexcept;
// The 32-bit pixels copied unblended, alpha included.
BOOL QelCopySpriteToSpriteRGB(u32 dst, i32 dx, i32 dy, u32 src, i32 sx, i32 sy, i32 w, i32 h) noexcept;
// One byte channel of src into one byte channel of dst.
BOOL QelCopySpriteToSpriteChannel(u32 dst, i32 dx, i32 dy, u32 dstChannel, u32 src, i32 sx, i32 sy, i32 w, i32 h,
                                  u32 srcChannel) noexcept;
// dst's alpha in the block := the mask's blue byte at (sx, sy) on.
BOOL QelSpriteMaskAlpha(u32 dst, i32 dx, i32 dy, i32 w, i32 h, const QelImage* mask, i32 sx, i32 sy) noexcept;
// Pixels of alpha 0 (NoAlpha) / below 255 (NoAlpha255) become 0x00000000.
BOOL QelSpriteDeleteNoAlpha(u32 sprite, i32 x, i32 y, i32 w, i32 h) noexcept;
BOOL QelSpriteDeleteNoAlpha255(u32 sprite, i32 x, i32 y, i32 w, i32 h) noexcept;
// Box blur of src into dst: radius x, radius y, passes.
BOOL QelBoxBlurFilter(u32 dst, u32 src, i32 radiusX, i32 radiusY, i32 passes) noexcept;
BOOL QelGaussianBlurFilter(u32 dst, u32 src, i32 radius) noexcept;
// dst := src with its alpha scaled by alpha / 255.
BOOL QelAlphaCopyFilter(u32 dst, u32 src, u32 alpha) noexcept;
// Blur along a direction: length in pixels, angle in radians, samples.
BOOL QelMotionBlurFilter(u32 dst, u32 src, i32 length, double angle, i32 samples) noexcept;
// src scaled to dst's texture size: mode 0 nearest, other modes bilinear.
BOOL StretchImage(u32 dst, u32 src, u32 mode) noexcept;
