// A save of the layer block and its load into a fresh game, as a saved game
// comes back: the reset clears every layer, then the block is read.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

#include "core/game_context.h"
#include "core/save_buffer.h"
#include "graphics/draw_queue.h"
#include "graphics/layers.h"

namespace layertest {

// Makes the save buffers when the context has none; they stay until the
// caller frees them (AdvSaveBuffersFree).
inline void LayerSaveRoundTrip(GameContext& ctx) {
  if (ctx.save.saveBuffer == nullptr) {
    ASSERT_TRUE(AdvSaveBuffersCreate(ctx));
  }
  ctx.save.position = 0;
  AdvGraphicSave(ctx);
  const std::vector<u8> bytes(ctx.save.saveBuffer, ctx.save.saveBuffer + ctx.save.position);
  AdvLayerResetAll(ctx);
  AdvDrawQueueFlush(ctx);
  std::copy(bytes.begin(), bytes.end(), ctx.save.saveBuffer);
  ctx.save.position = 0;
  ctx.save.size = static_cast<u32>(bytes.size());
  ASSERT_TRUE(AdvGraphicLoad(ctx));
}

}  // namespace layertest
