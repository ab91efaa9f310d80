/*
 * Hands out consecutive pieces of one fixed-size save buffer, with s.position as the single cursor
 * for both writing and reading. Writes go through AdvSaveBufferReserve, which makes the one bounds
 * check and sets the overflow mark, while reads stop at s.size as well. Rewinding the cursor,
 * setting s.size and clearing the overflow mark are left to the caller.
 */
#include "core/save_buffer.h"

#include <cstring>

#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_thumbnail.h"

bool AdvSaveBuffersCreate(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  s.resumePc = 0;
  s.snapshotValid = 0;
  s.snapshotLength = 0;
  s.previousRawSize = 0;
  s.previousPackedSize = 0;
  s.savePointLock = 0;
  // A 1280 x 720 screen gives 128 x 72 and 36,864 bytes; a size of zero or less gives 0 instead of
  // wrapping in the cast.
  s.thumbnailWidth = ScreenWidth > 0 ? static_cast<u32>(ScreenWidth) / 10 : 0;
  s.thumbnailHeight = ScreenHeight > 0 ? static_cast<u32>(ScreenHeight) / 10 : 0;
  s.thumbnailOn = 1;
  s.thumbnailSize = s.thumbnailWidth * s.thumbnailHeight * 4;
  s.saveBuffer = static_cast<u8*>(QelMemoryAlloc(kSaveBufferSize, 1));
  s.previousBuffer = static_cast<u8*>(QelMemoryAlloc(kSaveBufferSize, 1));
  // At least one byte is requested, so null here means a failed allocation and not an empty
  // thumbnail.
  s.thumbnail = static_cast<u8*>(QelMemoryAlloc(s.thumbnailSize != 0 ? s.thumbnailSize : 1, 1));
  if (s.saveBuffer != nullptr && s.previousBuffer != nullptr && s.thumbnail != nullptr) return true;
  // This also reads thumbnailHeld and thumbnailWork, which are not set above, so both must hold
  // valid values before the call.
  AdvSaveBuffersFree(ctx);
  return false;
}

void AdvSaveBuffersFree(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  if (s.thumbnailHeld != 0) QelThumbnailDrop();
  s.thumbnailHeld = 0;
  QelMemoryFree(s.thumbnail);
  QelMemoryFree(s.previousBuffer);
  QelMemoryFree(s.saveBuffer);
  QelMemoryFree(s.thumbnailWork);
  s.thumbnail = nullptr;
  s.previousBuffer = nullptr;
  s.saveBuffer = nullptr;
  s.thumbnailWork = nullptr;
}

u8* AdvSaveBufferReserve(SaveState& s, u32 n) noexcept {
  // The position test comes first so that the subtraction cannot wrap; adding n to the position
  // could. With 8 bytes left, n = 12 is refused.
  if (s.saveBuffer == nullptr || s.position > kSaveBufferSize || n > kSaveBufferSize - s.position) {
    QelDebugPrintf(0, 0, "save buffer over");
    s.overflow = 1;
    return nullptr;
  }
  u8* p = s.saveBuffer + s.position;
  s.position += n;
  return p;
}

adv::SpanWriter AdvSaveBufferPiece(SaveState& s, u32 n) noexcept {
  u8* p = AdvSaveBufferReserve(s, n);
  return adv::SpanWriter(p != nullptr ? std::span<u8>(p, n) : std::span<u8>());
}

bool AdvSaveBufferWrite(SaveState& s, const void* data, u32 n) noexcept {
  u8* p = AdvSaveBufferReserve(s, n);
  if (p == nullptr) return false;
  if (n != 0) std::memcpy(p, data, n);
  return true;
}

bool AdvSaveBufferWriteU32(SaveState& s, u32 value) noexcept {
  const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                       static_cast<u8>(value >> 24)};
  return AdvSaveBufferWrite(s, bytes, 4);
}

bool AdvSaveBufferRead(SaveState& s, void* out, u32 n) noexcept {
  const u32 end = s.size < kSaveBufferSize ? s.size : kSaveBufferSize;
  if (s.saveBuffer == nullptr || s.position > end || n > end - s.position) return false;
  // A zero-length read succeeds without touching `out`.
  if (n != 0) std::memcpy(out, s.saveBuffer + s.position, n);
  s.position += n;
  return true;
}

bool AdvSaveBufferReadU32(SaveState& s, u32& value) noexcept {
  u8 b[4];
  if (!AdvSaveBufferRead(s, b, 4)) return false;
  value = u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24;
  return true;
}
