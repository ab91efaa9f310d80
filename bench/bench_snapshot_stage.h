// The set-up the snapshot benchmarks share: QEL headless on a w x h screen
// with an active render, and a bare game context with its save buffers and a
// script of 1 MiB (code positions in a snapshot are checked against it).
#pragma once

#include <cstdlib>

#include "core/game_context.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"

// params gets the screen size; the caller may have set its other fields.
inline GameContext* BenchSnapshotStage(QelStartParams& params, i32 w, i32 h, u32& render) {
  params.screenW = w;
  params.screenH = h;
  QelInit(&params);
  ScreenWidth = w;
  ScreenHeight = h;
  render = QelRenderInit();
  QelRenderSetActive(render);
  auto* ctx = new GameContext{};
  ctx->callList = QelListCreate();
  AdvScriptMemoryViewsSet(ctx->memory);
  AdvGameContextSet(ctx);
  if (!AdvSaveBuffersCreate(*ctx)) std::abort();
  ctx->run.base = 12;
  ctx->run.size = 0x100000;
  return ctx;
}
