// Textures and picture files: pixel access, the back-buffer copy, saving and
// loading a sprite's texture, and the picture loader behind QelSpriteLoad.
//
// A texture is width x height straight-alpha 0xAARRGGBB pixels (bytes B, G,
// R, A), rows top-down, tightly packed: the pitch is the width.  Info sprites
// have none: their pixel calls do nothing.
//
// Our ".pgd" container (46-byte header, little-endian):
//   0  "PGD1" (a whole picture) or "PGD3" (a difference over a base picture)
//   4  i16 x, 6 i16 y       PGD1: the stored position; PGD3: where the PNG
//                           patch goes in the base picture
//   8  u16 cell width, 10 u16 cell height (0: the whole picture)
//   12 u16 flags (none defined; written 0)
//   14 char[32] base picture name, NUL-padded (PGD3 only)
//   46 a PNG stream
// A PGD3 picture is its base (found through the archives like any picture;
// without an extension the loader's extensions are tried) with the PNG drawn
// over it, alpha blended; position and cells are the base's.
#pragma once

#include <string>

#include "platform/qel/image_codec.h"
#include "platform/qel/qel_types.h"

// A decoded picture handed between the engine and QEL (alpha masks).
struct QelImage {
  i32 width;
  i32 height;
  u32* pixels;  // width * height 0xAARRGGBB, top row first
  u32 bytes;    // width * height * 4
};

// Pointer to the pixels and *pitch = the texture width in pixels, *rows (when
// not null) = its height.  Null (and 0s) for info sprites and dead handles.
u32* QelSpriteLock(u32 sprite, i32* pitch, i32* rows) noexcept;
void QelSpriteUnlock(u32 sprite) noexcept;
// Fills {l, t, r, b} (clipped), or the whole texture, with argb: no blending.
void QelSpritePaint(u32 sprite, const QelRect* rect, u32 argb) noexcept;
// 0 outside the texture.
u32 QelGetPixel(u32 sprite, i32 x, i32 y) noexcept;
// Ignored outside the texture.
void QelSetPixel(u32 sprite, i32 x, i32 y, u32 argb) noexcept;
// The current screen, composed now, copied 1:1 from its top-left into the
// texture (clipped), opaque.
void QelSpriteBackBafferCopy(u32 sprite) noexcept;
// The texture as a JPEG (quality 90) / PNG file at a path of the file layer.
BOOL QelSpriteSaveTextureToFile(u32 sprite, const char* path) noexcept;
BOOL QelSpriteSaveTextureToPngFile(u32 sprite, const char* path) noexcept;
// Decodes a picture file (any format QelSpriteLoad reads) into the existing
// texture from its top-left, clipped; pixels beyond the picture are kept.
BOOL QelSpriteLoadTextureToFile(u32 sprite, const char* path) noexcept;

namespace qel {

struct LoadedPicture {
  Image image;        // headerOnly: width and height only
  float x = 0, y = 0; // stored position
  i32 cellW = 0, cellH = 0;
};

// Reads a picture through QelFileCreate and decodes it by content.  False
// when the file is missing (silently) or cannot be decoded (logged on
// channel 0).  The file's bytes become the last file read (QelGetlpPool).
bool LoadPicture(const char* path, LoadedPicture& out, bool headerOnly) noexcept;

// Decoded pictures are kept by name and file stamp (where the file layer
// found it, its size and its write time), so that loading one picture for
// many sprites decodes it once; an edited file decodes again.  For tests and
// benchmarks: switching the cache off (which empties it), emptying it, and
// the number of pictures decoded so far in the process.
void PictureCacheEnable(bool on) noexcept;
void PictureCacheClear() noexcept;
u64 PictureDecodeCount() noexcept;

// The bytes of a file of the file layer; false when it cannot be opened or
// read whole.
bool ReadWholeFile(const char* path, std::vector<u8>& out) noexcept;

}  // namespace qel
