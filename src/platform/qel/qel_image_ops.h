// Sprite-to-sprite pixel operations and filters on textures.  Every
// operation clips to both textures; dst may be src.  0 for a dead handle or
// an info sprite (no pixels).  Channels are numbered in memory order:
// 0 blue, 1 green, 2 red, 3 alpha.
#pragma once

#include <vector>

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
// The filters below work on the whole of src and write the overlap of the
// two textures from the top-left; blurs average premultiplied colour, with
// edges repeated and radii cut to the texture size.
//
// Box blur of src into dst: radius x, radius y, passes (1..8); the cost does
// not depend on the radius.
BOOL QelBoxBlurFilter(u32 dst, u32 src, i32 radiusX, i32 radiusY, i32 passes) noexcept;
// Three box passes of radius (radius + 1) / 3 (at least 1); radius 0 or
// less copies.
BOOL QelGaussianBlurFilter(u32 dst, u32 src, i32 radius) noexcept;
// dst := src with its alpha scaled by alpha / 255.
BOOL QelAlphaCopyFilter(u32 dst, u32 src, u32 alpha) noexcept;
// Blur along a direction: the mean of `samples` (1..64) nearest texels spread
// over `length` pixels centred on each pixel, at `angle` radians (clockwise
// on screen from +x).
BOOL QelMotionBlurFilter(u32 dst, u32 src, i32 length, double angle, i32 samples) noexcept;
// src scaled to dst's texture size, pixel centres onto pixel centres: mode 0
// nearest, other modes bilinear (premultiplied).
BOOL StretchImage(u32 dst, u32 src, u32 mode) noexcept;

namespace qel {
// The box blur of QelBoxBlurFilter on plain pixels: w x h src into out
// (resized to w x h).  False when out of memory.
bool BoxBlurPixels(const u32* src, i32 w, i32 h, i32 radiusX, i32 radiusY, i32 passes, std::vector<u32>& out) noexcept;
}  // namespace qel
