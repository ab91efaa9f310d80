// The engine's own small decoder for uncompressed BMP and TGA pictures; it
// reads the ".tga" alpha masks.  Every other picture is decoded by QEL.
#pragma once

#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_types.h"

// Decodes size bytes of a BMP ("BM") or, for anything else, TGA file into
// out: width x height pixels 0xAARRGGBB, row 0 at the top, allocated with
// QelMemoryAlloc (the caller frees them with QelMemoryFree).  1 decoded, 0
// refused; out is zeroed when refused.
//
// Read: BMP 8 bits through the colour table at 14 + header size, 24 bits
// (opaque) and 32 bits (as stored), bottom-up rows padded to 4 bytes, a
// negative height as top-down rows; TGA 8-bit grey, 24 and 32 bits, rows
// bottom-up whatever the descriptor says, after the image-ID field.
// Refused with "err : match / tga index color": a colour-mapped TGA.  With
// "err : load memory / bloken?": other depths, compressed pictures, width
// <= 0, height 0, more than 2^28 pixels, a pixel row or colour-table entry
// outside the file, no memory.
i32 AdvImageDecode(QelImage* out, const u8* data, u32 size) noexcept;
