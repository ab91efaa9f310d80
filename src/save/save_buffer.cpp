/*
 * Sets up and releases the save buffers in ctx.save; create overwrites the old pointers, so free
 * must run before a second create.
 */
#include "save/save_buffer.h"

#include "core/startup_values.h"
#include "platform/qel/qel_memory.h"

bool AdvSaveBuffersCreate(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  s.resumePc = 0;
  s.snapshotValid = 0;
  s.savePointLock = 0;
  // 1280x720 gives 128x72, hence 36864 bytes; a screen size of zero or less gives 0 instead of
  // wrapping.
  s.thumbnailWidth = ScreenWidth > 0 ? static_cast<u32>(ScreenWidth) / 10 : 0;
  s.thumbnailHeight = ScreenHeight > 0 ? static_cast<u32>(ScreenHeight) / 10 : 0;
  s.thumbnailOn = 1;
  s.thumbnailSize = s.thumbnailWidth * s.thumbnailHeight * 4;
  s.saveBuffer = static_cast<u8*>(QelMemoryAlloc(kSaveBufferSize, 1));
  s.previousBuffer = static_cast<u8*>(QelMemoryAlloc(kSaveBufferSize, 1));
  // A zero-sized thumbnail still requests 1 byte, never 0.
  s.thumbnail = static_cast<u8*>(QelMemoryAlloc(s.thumbnailSize != 0 ? s.thumbnailSize : 1, 1));
  if (s.saveBuffer != nullptr && s.previousBuffer != nullptr && s.thumbnail != nullptr) return true;
  AdvSaveBuffersFree(ctx);
  return false;
}

void AdvSaveBuffersFree(GameContext& ctx) noexcept {
  SaveState& s = ctx.save;
  QelMemoryFree(s.thumbnail);
  QelMemoryFree(s.previousBuffer);
  QelMemoryFree(s.saveBuffer);
  QelMemoryFree(s.thumbnailWork);
  // Cleared so a repeated call cannot free the same memory twice.
  s.thumbnail = nullptr;
  s.previousBuffer = nullptr;
  s.saveBuffer = nullptr;
  s.thumbnailWork = nullptr;
}
