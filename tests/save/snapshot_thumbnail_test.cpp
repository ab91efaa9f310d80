// The thumbnail a snapshot carries: the screen at the snapshot, reduced to a
// tenth (plain or mosaic), the same pixels as composing the screen afresh at
// the snapshot and box-filtering it, whatever changed on screen between the
// snapshot and the moment the pixels are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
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

  // A snapshot, then `after` on screen, then its pixels as a reader gets
  // them (settled): from the stream and from the thumbnail buffer, which
  // must agree.
  std::vector<u32> SnapshotPixels(const std::function<void()>& after) {
    SaveState& s = ctx->save;
    s.position = 0;
    AdvSnapshotWrite(*ctx);
    EXPECT_EQ(s.snapshotValid, 1u);
    after();
    AdvThumbnailSettle(s);
    std::vector<u32> px(kTw * kTh);
    std::memcpy(px.data(), s.saveBuffer + kSaveHeaderBytes, px.size() * 4);
    EXPECT_EQ(std::memcmp(s.thumbnail, px.data(), px.size() * 4), 0);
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

TEST_F(SnapshotThumbnailTest, EverySnapshotCarriesTheScreenAsItWasThen) {
  ASSERT_EQ(ctx->save.thumbnailWidth, static_cast<u32>(kTw));
  u32 extra = 0;
  const struct {
    const char* what;
    std::function<void()> before, after;  // on screen before and after the snapshot
    bool mosaic;
  } steps[] = {
      {"the first message", [] {}, [] {}, false},
      {"the next message, nothing changed", [] {}, [] {}, false},
      {"text drawn into the window after", [] {},
       [&] { Paint(window, 20, 20, 300, 40, 0xFFFFFFFFu); }, false},
      {"the window drawn before, moved after", [&] { Paint(window, 20, 60, 300, 80, 0xFF00FF00u); },
       [&] { QelSpriteSetPos(window, 10, 10, 0); }, false},
      {"the window hidden after", [] {}, [&] { QelSpriteViewCtrl(window, 0); }, false},
      {"another background, painted over after", [&] { Paint(back, 0, 0, kW, kH, 0xFF802020u); },
       [&] { Paint(back, 0, 0, 400, 600, 0xFF0000FFu); }, false},
      {"a sprite made before, released after",
       [&] {
         extra = QelSpriteCreate(render, 200, 200, 5);
         Paint(extra, 0, 0, 200, 200, 0xC0FFFF00u);
         QelSpriteViewCtrl(extra, 1);
       },
       [&] { QelSpriteRelease(render, extra); }, false},
      {"a turned sprite, repainted and shown again after",
       [&] {
         extra = QelSpriteCreate(render, 240, 160, 4);
         Paint(extra, 0, 0, 240, 160, 0xFF20C040u);
         QelSpriteSetRotateEx(extra, 0, 0, 17);
         QelSpriteSetScale(extra, 1.3f, 0.9f);
         QelSpriteViewCtrl(extra, 1);
         (void)qel::CaptureFrame();  // the sprite's sampling copy is made for the live scene
       },
       [&] {
         Paint(extra, 0, 0, 240, 160, 0xFFFF00FFu);
         (void)qel::CaptureFrame();  // and made again over the old one
         QelSpriteRelease(render, extra);
       },
       false},
      {"a blur given after", [&] { QelSpriteViewCtrl(window, 1); }, [&] { QelSpriteSetOption(back, 0x205); },
       false},
      {"the mosaic", [] {}, [&] { Paint(window, 0, 0, 700, 150, 0xFF000000u); }, true},
      {"the mosaic, nothing changed", [] {}, [] {}, true},
  };
  for (const auto& step : steps) {
    step.before();
    ctx->save.mosaic = step.mosaic ? 1 : 0;
    const std::vector<u32> want = Recomposed(step.mosaic);
    EXPECT_EQ(SnapshotPixels(step.after), want) << step.what;
  }
}

// What reads a snapshot's pixels gets those of the snapshot: the previous
// state kept from it, and a second snapshot while thumbnails are off (which
// carries the last thumbnail made).
TEST_F(SnapshotThumbnailTest, ReadersOfTheSnapshotGetItsOwnPixels) {
  SaveState& s = ctx->save;
  const std::vector<u32> want = Recomposed(false);
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  Paint(back, 0, 0, kW, kH, 0xFF000000u);
  ASSERT_TRUE(AdvPreviousStateKeep(*ctx));
  ASSERT_TRUE(AdvPreviousStateRestore(*ctx));
  std::vector<u32> kept(want.size());
  std::memcpy(kept.data(), s.saveBuffer + kSaveHeaderBytes, kept.size() * 4);
  EXPECT_EQ(kept, want);

  const std::vector<u32> black = Recomposed(false);  // the screen is black now
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  Paint(back, 0, 0, kW, kH, 0xFFFFFFFFu);
  s.thumbnailOn = 0;
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  std::vector<u32> off(want.size());
  std::memcpy(off.data(), s.saveBuffer + kSaveHeaderBytes, off.size() * 4);
  EXPECT_EQ(off, black);
  EXPECT_EQ(s.thumbnailHeld, 0u);
}

// A stream put into the save buffer over a snapshot whose thumbnail is still
// held is read as it is: the held pixels go to nothing but the thumbnail
// buffer, which the stream's then replace.
TEST_F(SnapshotThumbnailTest, AStreamReadOverAHeldSnapshotIsNotWrittenInto) {
  SaveState& s = ctx->save;
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  AdvThumbnailSettle(s);
  const std::vector<u8> stream(s.saveBuffer, s.saveBuffer + s.snapshotLength);
  Paint(back, 0, 0, kW, kH, 0xFF00FF00u);
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  ASSERT_EQ(s.thumbnailHeld, 1u);
  std::memcpy(s.saveBuffer, stream.data(), stream.size());
  s.size = static_cast<u32>(stream.size());
  s.position = 0;
  ASSERT_TRUE(AdvSnapshotRead(*ctx));
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), s.saveBuffer));
  EXPECT_EQ(std::memcmp(s.thumbnail, stream.data() + kSaveHeaderBytes, s.thumbnailSize), 0);
}

}  // namespace
