#include "platform/qel/qel_thumbnail.h"

// Not built yet.
BOOL QelThumbnailCreate(u32*, u32, i32, i32) noexcept { return 0; }
BOOL QelThumbnailCreateMosaic(u32*, u32, i32, i32, i32) noexcept { return 0; }
BOOL QelThumbnailCreateEx(u32*, u32, i32, i32, const u32*, i32, i32) noexcept { return 0; }
BOOL QelThumbnailCreateMosaicEx(u32*, u32, i32, i32, const u32*, i32, i32, i32) noexcept { return 0; }
