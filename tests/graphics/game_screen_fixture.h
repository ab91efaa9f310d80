// QEL headless on a w x h screen (the engine's screen size set to match and
// put back afterwards) with a bare game context whose commands are called
// directly: the set-up the draw-queue and layer command tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/call_list.h"
#include "core/game_context.h"
#include "core/run_context.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "platform/qel/qel.h"

namespace graphicstest {

class GameScreenFixture : public ::testing::Test {
 protected:
  GameScreenFixture(i32 w, i32 h) : screenW_(w), screenH_(h) {}

  void SetUp() override {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = screenW_;
    params.screenH = screenH_;
    ASSERT_TRUE(QelInit(&params));
    qel::LogClear();
    AdvGraphicSlotPoolReset();
    render = QelRenderInit();
    QelRenderSetActive(render);
    savedW = ScreenWidth;
    savedH = ScreenHeight;
    ScreenWidth = screenW_;
    ScreenHeight = screenH_;
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx.get());
  }
  void TearDown() override {
    AdvGameContextSet(nullptr);
    AdvDrawQueueFlush(*ctx);
    AdvCallListClear(*ctx);
    QelListRelease(ctx->callList);
    AdvGraphicSlotPoolReset();
    ScreenWidth = savedW;
    ScreenHeight = savedH;
    QelRenderUninit(render);
    QelUninit();
    qel::LogClear();
  }

  u32 render = 0;
  i32 savedW = 0, savedH = 0;
  std::unique_ptr<GameContext> ctx;

 private:
  i32 screenW_, screenH_;
};

}  // namespace graphicstest
