// The drawing device's values a script may ask for: texture limits, the
// adapters and their display modes, texture memory.  We compose in software,
// so these are the compositor's own limits and the desktop's displays, not a
// graphics card's.
#pragma once

#include "platform/qel/qel_types.h"

struct QelCore {
  u32 maxTextureWidth;
  u32 maxTextureHeight;
  u32 textureCaps;        // kQelTextureCapsPow2 when textures must be powers of two
  u32 adapterCount;       // the displays
  u32 textureMemoryMiB;
};
inline constexpr u32 kQelTextureCapsPow2 = 0x2;

struct QelDisplayMode {
  u32 width;
  u32 height;
  u32 refreshRate;
};

const QelCore* QelGetCore() noexcept;
// The current mode of display `adapter` (0 the primary); false for an
// adapter that does not exist.
bool QelGetAdapterDisplayMode(u32 adapter, QelDisplayMode* mode) noexcept;
// Stored and read back; nothing depends on it.
void QelSetPow(u32 value) noexcept;
u32 QelGetPow() noexcept;

namespace qel {
// Tests: whether Qel3DIs answers 1 (we draw in 2D, so 0 unless set here).
void Device3DSet(bool on) noexcept;
bool Device3DIs() noexcept;
}  // namespace qel
