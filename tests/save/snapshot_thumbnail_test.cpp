// The thumbnail a snapshot carries: the screen at the snapshot, reduced to a
// tenth (plain or mosaic), the same pixels as composing the screen afresh
// and box-filtering it, whether or not the scene changed since the last
// snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/game_context.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_thumbnail.h"
#include "platform/qel/thumbnail_box.h"
#include "platform/qel_render_fixture.h"
#include "save/snapshot.h"

namespace {

constexpr i32 kW = 800, kH = 600, kTw = 80, kTh = 60;

class SnapshotThumbnailTest : public qeltest::QelRenderFixture {
 protected:
  void SetUp() override {
    qeltest::QelRenderFixture::SetUp();
    savedW = ScreenWidth;
    savedH = ScreenHeight;
    ScreenWidth = kW;
    ScreenHeight = kH;
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    AdvGameContextSet(ctx.get());
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
    ctx->run.base = 12;
    ctx->run.size = 0x1000;
    ctx->save.resumePc = 12;
    back = QelSpriteCreate(render, kW, kH, 20);
    Paint(back, 0, 0, kW, kH, 0xFF306090u);
    Paint(back, 120, 80, 420, 333, 0xFFE0A010u);
    QelSpriteViewCtrl(back, 1);
    window = QelSpriteCreate(render, 700, 150, 10);
    Paint(window, 0, 0, 700, 150, 0xA0101010u);
    QelSpriteSetPos(window, 50, 430, 0);
    QelSpriteViewCtrl(window, 1);
  }
  void TearDown() override {
    AdvSaveBuffersFree(*ctx);
    QelListRelease(ctx->callList);
    AdvGameContextSet(nullptr);
    ScreenWidth = savedW;
    ScreenHeight = savedH;
    qeltest::QelRenderFixture::TearDown();
  }

  static void Paint(u32 sprite, i32 x0, i32 y0, i32 x1, i32 y1, u32 argb) {
    const QelRect r{x0, y0, x1, y1};
    QelSpritePaint(sprite, &r, argb);
  }

  // The pixels of the snapshot just written, from the stream.
  std::vector<u32> SnapshotPixels() {
    SaveState& s = ctx->save;
    s.position = 0;
    AdvSnapshotWrite(*ctx);
    EXPECT_EQ(s.snapshotValid, 1u);
    std::vector<u32> px(kTw * kTh);
    std::memcpy(px.data(), s.saveBuffer + kSaveHeaderBytes, px.size() * 4);
    return px;
  }

  // The screen composed now and box-filtered: what every snapshot did before.
  static std::vector<u32> Recomposed(bool mosaic) {
    const qel::Frame f = qel::CaptureFrame();
    std::vector<u32> px(kTw * kTh);
    qel::thumbnail::BoxRgbaGeneral(f.rgba.data(), f.width, f.height, px.data(), kTw, kTh);
    if (!mosaic) return px;
    std::vector<u32> cells(px.size());
    EXPECT_TRUE(QelThumbnailCreateMosaicEx(cells.data(), static_cast<u32>(cells.size() * 4), kTw, kTh, px.data(),
                                           kTw, kTh, 6));
    return cells;
  }

  i32 savedW = 0, savedH = 0;
  std::unique_ptr<GameContext> ctx;
  u32 back = 0, window = 0;
};

TEST_F(SnapshotThumbnailTest, EverySnapshotCarriesTheScreenAsItIsThen) {
  ASSERT_EQ(ctx->save.thumbnailWidth, static_cast<u32>(kTw));
  const struct {
    const char* what;
    void (*change)(u32 back, u32 window);
    bool mosaic;
  } steps[] = {
      {"the first message", [](u32, u32) {}, false},
      {"the next message, nothing changed", [](u32, u32) {}, false},
      {"text drawn into the window", [](u32, u32 w) { Paint(w, 20, 20, 300, 40, 0xFFFFFFFFu); }, false},
      {"the window hidden", [](u32, u32 w) { QelSpriteViewCtrl(w, 0); }, false},
      {"another background", [](u32 b, u32) { Paint(b, 0, 0, kW, kH, 0xFF802020u); }, false},
      {"the mosaic", [](u32, u32 w) { QelSpriteViewCtrl(w, 1); }, true},
      {"the mosaic, nothing changed", [](u32, u32) {}, true},
  };
  for (const auto& step : steps) {
    step.change(back, window);
    ctx->save.mosaic = step.mosaic ? 1 : 0;
    const std::vector<u32> want = Recomposed(step.mosaic);
    EXPECT_EQ(SnapshotPixels(), want) << step.what;
    EXPECT_EQ(std::memcmp(ctx->save.thumbnail, want.data(), want.size() * 4), 0) << step.what;
  }
}

}  // namespace
