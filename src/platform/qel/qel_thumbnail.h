// Thumbnails: a picture reduced to a small size (box filter), optionally
// pixelated.  Pixels are 32-bit 0xAARRGGBB, rows top-down, alpha forced to
// 0xFF.  Nothing is ever written past `bytes`.
#pragma once

#include "platform/qel/qel_types.h"

// The screen as it is now (the active render's scene, a frame already
// composed for it reused: qel::ReadScene) reduced into w x h pixels.
BOOL QelThumbnailCreate(u32* pixels, u32 bytes, i32 w, i32 h) noexcept;
// The same, then averaged in block x block cells (a mosaic).
BOOL QelThumbnailCreateMosaic(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept;
// The screen as it is now kept for a thumbnail made later (qel::HoldScene):
// nothing is composed until QelThumbnailCreateHeld, which reduces the kept
// scene (block > 1: then the mosaic) and ends the hold.  FALSE when nothing
// can be kept (no render, a full-screen effect running: make the thumbnail
// at once) or nothing is held any more.
BOOL QelThumbnailHold() noexcept;
BOOL QelThumbnailCreateHeld(u32* pixels, u32 bytes, i32 w, i32 h, i32 block) noexcept;
void QelThumbnailDrop() noexcept;
// From given pixels (srcW x srcH) instead of the screen.
BOOL QelThumbnailCreateEx(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH) noexcept;
BOOL QelThumbnailCreateMosaicEx(u32* dst, u32 bytes, i32 w, i32 h, const u32* src, i32 srcW, i32 srcH,
                                i32 block) noexcept;
