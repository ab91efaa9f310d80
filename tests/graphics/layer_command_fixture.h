// The set-up the layer command tests share: QEL headless on a 640 x 480
// screen, a sandbox game folder for picture files, a bare game context whose
// commands are called directly with their arguments in pop order, and
// helpers to look at layers, sprites, the draw queue and the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/run_context.h"
#include "core/startup_values.h"
#include "game_screen_fixture.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layer_commands.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/backend/backend.h"
#include "platform/byte_io.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_screen.h"
#include "support/graphic_dat_builder.h"
#include "support/picture_files.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace layertest {

constexpr i32 kW = 640, kH = 480;
constexpr u32 kNone = 0x0FFFFFFF;

// "graph error : 範囲外の値を指定しています。no = " in UTF-8.
inline std::string RangeLine(i32 n) {
  return "graph error : \xE7\xAF\x84\xE5\x9B\xB2\xE5\xA4\x96\xE3\x81\xAE\xE5\x80\xA4\xE3\x82\x92\xE6\x8C\x87\xE5\xAE\x9A"
         "\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82no = " +
         std::to_string(n);
}

using advtest::DatRecord;
using advtest::GraphicDat;

class LayerCommandFixture : public graphicstest::GameScreenFixture {
 protected:
  LayerCommandFixture() : GameScreenFixture(kW, kH) {}

  void SetUp() override {
    GameScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    QelEffectEnable(1);
    AdvLayerResetAll(*ctx);
    spritesAtStart = qel::SpriteLiveCount();
  }
  void TearDown() override {
    AdvLayerResetAll(*ctx);
    // Flushed while the context is still the game's, before the shared
    // tear-down clears it.
    AdvDrawQueueFlush(*ctx);
    AdvGraphicDatFreeTable();
    QelEffectEnable(1);
    GameScreenFixture::TearDown();
  }

  // ---- inputs ----------------------------------------------------------------

  // A picture argument naming string register n, which holds text.
  u32 Str(u32 n, const std::string& text) {
    std::snprintf(ctx->memory.strings[n], kStringRegisterSize, "%s", text.c_str());
    return 0x10000000u | n;
  }
  // A one-colour PNG picture file "name.png".
  void Png(const std::string& name, int w, int h, u32 argb) {
    box.writeGameFile(name + ".png",
                      advtest::PngBytes(std::vector<u32>(static_cast<std::size_t>(w) * h, argb), w, h));
  }
  // A one-colour picture in our container, with a stored position.
  void PgdAt(const std::string& name, int w, int h, u32 argb, i16 x, i16 y) {
    adv::ByteWriter head;
    head.text("PGD1");
    head.u16(static_cast<u16>(x));
    head.u16(static_cast<u16>(y));
    for (int i = 0; i < 38; ++i) head.u8(0);
    std::vector<u8> bytes = head.take();
    std::string file(bytes.begin(), bytes.end());
    file += advtest::PngBytes(std::vector<u32>(static_cast<std::size_t>(w) * h, argb), w, h);
    box.writeGameFile(name + ".pgd", file);
  }
  void LoadDat(const std::vector<DatRecord>& records) {
    const std::vector<u8> bytes = GraphicDat(records);
    ASSERT_EQ(AdvGraphicDatLoadBytes(bytes.data(), static_cast<u32>(bytes.size())), 1u);
  }

  // A command with its arguments in pop order; its handler result.
  u32 Call(u32 (*command)(GameContext&), std::initializer_list<i64> args = {}) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    const u32 result = command(*ctx);
    EXPECT_EQ(ctx->memory.stackCount, 0u) << "every argument is popped";
    return result;
  }
  i32 Result() const { return ctx->memory.registers[ctx->memory.resultIndex]; }

  // ---- state -----------------------------------------------------------------

  LayerRecord& L(u32 layer) { return ctx->layers[layer]; }
  GraphicSlot* SlotOf(u32 layer) { return ctx->layers[layer].slot; }
  u32 SpriteOf(u32 layer) { return SlotOf(layer) != nullptr ? SlotOf(layer)->sprite : 0; }
  static QelSpriteInfo Info(u32 sprite) {
    QelSpriteInfo info{};
    QelSpriteGetInfo(sprite, &info);
    return info;
  }
  static bool Shown(u32 sprite) { return Info(sprite).shown != 0; }

  // The queued draw-queue entries as {code, arg0, arg1}, oldest first.
  std::vector<std::vector<u32>> Queue() {
    std::vector<std::vector<u32>> out;
    const u32 n = QelListGetDataCount(ctx->callList, kCallListDrawQueue);
    for (u32 i = 0; i < n; ++i) {
      const u32* e = static_cast<const u32*>(QelListGetData(ctx->callList, kCallListDrawQueue, i));
      out.push_back({e[0], e[1], e[2]});
    }
    return out;
  }
  std::vector<u32> QueuedCodes() {
    std::vector<u32> out;
    for (const auto& e : Queue()) out.push_back(e[0]);
    return out;
  }

  // Sprites alive now beyond those of the start.
  u32 LiveSprites() const { return qel::SpriteLiveCount() - spritesAtStart; }
  // Layers that show a picture (their slot holds a sprite).
  u32 PictureLayers() {
    u32 n = 0;
    for (u32 i = 0; i < kLayerCount; ++i) n += SpriteOf(i) != 0 ? 1 : 0;
    return n;
  }

  // `run_no_wait`, then the clock moves on and the layer update runs, so
  // every started layer transition plays out and ends.
  void RevealAndSettle(u32 ms) {
    EXPECT_EQ(advtest::CommandFor("run_no_wait")(*ctx), 1u);
    Advance(ms);
    AdvLayerUpdateFrame(*ctx);
    Advance(16);
    AdvLayerUpdateFrame(*ctx);
  }
  static void Advance(u32 ms) {
    qel::ActiveBackend()->advance(ms);
    qel::TimeSampleFrame();
  }
  // What the frame shows at (x, y), as 0xRRGGBB.
  static u32 RgbAt(int x, int y) {
    qel::Frame f = qel::CaptureFrame();
    if (f.width != kW) return 0xDEADu;
    const std::size_t at = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return static_cast<u32>(f.rgba[at]) << 16 | static_cast<u32>(f.rgba[at + 1]) << 8 | f.rgba[at + 2];
  }

  // ---- log -------------------------------------------------------------------

  static bool HasLine(u32 channel, const std::string& line) { return advtest::LogHasLine(channel, line); }
  static std::string Lines(u32 channel) { return advtest::LogShow(channel); }

  advtest::Sandbox box;
  u32 spritesAtStart = 0;
};

}  // namespace layertest
