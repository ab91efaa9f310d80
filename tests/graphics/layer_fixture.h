// A headless QEL session (1280 x 720, virtual clock, fixed random seed) with
// a game context whose layers have been reset, for the layer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"
#include "platform/qel/qel_work.h"
#include "support/qel_readback.h"

namespace layertest {

using advtest::LinesWith;
using advtest::Pixels;

inline LayerExText Text(std::string text, i32 x = 0, i32 y = 0) {
  LayerExText t{};
  t.one = 1;
  t.x = x;
  t.y = y;
  t.text = std::move(text);
  return t;
}

class LayerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    QelStartParams params;
    QelDefaultCreate(&params);
    params.backend = backend;
    params.screenW = 1280;
    params.screenH = 720;
    params.frameRate = -1;
    params.randomSeed = 12345;
    ASSERT_TRUE(QelInit(&params));
    ScreenWidth = 1280;
    ScreenHeight = 720;
    GridPositions = 1;
    AdvGraphicSlotPoolReset();
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
    AdvGameContextSet(ctx.get());
    AdvLayerResetAll(*ctx);
    liveAtStart = qel::SpriteLiveCount();
  }
  void TearDown() override {
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);
    AdvGameContextSet(nullptr);
    QelListRelease(ctx->callList);
    AdvGraphicSlotPoolReset();
    QelRenderUninit(render);
    QelUninit();
    GridPositions = 1;
    qel::LogClear();
  }

  // Layer n showing a w x h sprite of one colour, as a picture command leaves it.
  LayerRecord& Layer(i32 n, i32 w = 8, i32 h = 8, u32 argb = 0xFF808080u, u32 picture = 1) {
    LayerRecord& r = ctx->layers[n];
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, static_cast<u32>(n));
    EXPECT_NE(slot, nullptr);
    slot->sprite = QelSpriteCreate(render, w, h, AdvLayerPriority(*ctx, n));
    QelSpritePaint(slot->sprite, nullptr, argb);
    QelSpriteViewCtrl(slot->sprite, 1);
    slot->picture = picture;
    r.slot = slot;
    r.pictureSet = 1;
    return r;
  }

  // Moves the virtual clock on by ms and samples it as a frame start would.
  static void Advance(u32 ms) {
    Sleep(ms);
    qel::TimeSampleFrame();
  }

  QelBackendKind backend = QelBackendKind::Headless;  // set in a derived constructor
  u32 render = 0;
  u32 liveAtStart = 0;
  std::unique_ptr<GameContext> ctx;
};

}  // namespace layertest
