// QEL started with its default parameters (headless, the virtual clock
// standing still between frames) and one active render, the log cleared on
// both sides: the set-up of the tests that draw sprites and read frames.
#pragma once

#include <gtest/gtest.h>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_texture.h"

namespace qeltest {

class QelRenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    QelStartParams params;
    QelDefaultCreate(&params);
    ASSERT_TRUE(QelInit(&params));
    render = QelRenderInit();
    ASSERT_NE(render, 0u);
    QelRenderSetActive(render);
  }
  void TearDown() override {
    QelRenderUninit(render);
    QelUninit();
    qel::LogClear();
  }

  // Paints rect [x0, x1) x [y0, y1) of a sprite's texture.
  static void Paint(u32 sprite, i32 x0, i32 y0, i32 x1, i32 y1, u32 argb) {
    const QelRect r{x0, y0, x1, y1};
    QelSpritePaint(sprite, &r, argb);
  }

  u32 render = 0;
};

}  // namespace qeltest
