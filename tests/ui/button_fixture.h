// The set-up the button tests that call commands directly share: QEL
// headless on a 640 x 480 screen, a bare game context with a script of
// 4 KiB and a Point.dat of labels, save buffers, and helpers to make buttons
// and look at them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "graphics/game_screen_fixture.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_sprite.h"
#include "support/script_builder.h"
#include "ui/buttons.h"

namespace buttontest {

constexpr u32 kNone = 0x0FFFFFFF;
constexpr u32 kCodeSize = 0x1000;
// Label n (1..kLabels) names code offset 100 * n.
constexpr u32 kLabels = 8;

inline u32 LabelOffset(u32 label) { return 100 * label; }

class ButtonFixture : public graphicstest::GameScreenFixture {
 protected:
  ButtonFixture() : GameScreenFixture(640, 480) {}

  void SetUp() override {
    GameScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
    RunContext& r = ctx->run;
    r.base = 12;
    r.size = kCodeSize;
    r.pc = 40;
    point.assign(16 + 4 * kLabels, 0);
    for (u32 n = 1; n <= kLabels; ++n) {
      const std::size_t at = point.size() - 4 * n;
      const u32 v = LabelOffset(n);
      for (u32 i = 0; i < 4; ++i) point[at + i] = static_cast<u8>(v >> (8 * i));
    }
    ctx->lists.pointDat = point.data();
    ctx->lists.pointSize = static_cast<u32>(point.size());
    spritesAtStart = qel::SpriteLiveCount();
  }
  void TearDown() override {
    AdvButtonReleaseAll(*ctx);
    AdvChildButtonReset(*ctx);
    ctx->lists.pointDat = nullptr;
    ctx->lists.pointSize = 0;
    AdvDrawQueueFlush(*ctx);
    AdvSaveBuffersFree(*ctx);
    GameScreenFixture::TearDown();
  }

  // A command by name with its arguments in pop order; its handler result.
  u32 Call(const char* name, std::initializer_list<i64> args) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    const u32 result = advtest::CommandFor(name)(*ctx);
    EXPECT_EQ(ctx->memory.stackCount, 0u) << name << ": every argument is popped";
    return result;
  }

  // A picture argument naming string register n, which holds text.
  u32 Str(u32 n, const std::string& text) {
    std::snprintf(ctx->memory.strings[n], kStringRegisterSize, "%s", text.c_str());
    return 0x10000000u | n;
  }

  // A w x h button of one colour at (x, y) with routines of labels 1, 2, 3.
  u32 Make(u32 group, u32 number, u32 argb = 0xFFFF0000u, i32 x = 0, i32 y = 0, i32 w = 40, i32 h = 20) {
    char name[16];
    std::snprintf(name, sizeof name, "#%08X", argb);
    return Call("btn_set_ex", {group, number, Str(number % 16, name), 1, 2, 3, 0, x, y, 0, 0, w, h});
  }

  ButtonGroup& G(u32 group) { return ctx->buttons.groups[group]; }
  ButtonSlot& B(u32 group, u32 number) { return ctx->buttons.groups[group].buttons[number]; }
  u32 SpriteOf(u32 group, u32 number) {
    const GraphicSlot* s = B(group, number).slot;
    return s != nullptr ? s->sprite : 0;
  }
  static QelSpriteInfo Info(u32 sprite) {
    QelSpriteInfo info{};
    QelSpriteGetInfo(sprite, &info);
    return info;
  }
  // The returns on the call list, newest first, as {pc, type}.
  std::vector<std::pair<u32, u32>> Returns() {
    std::vector<std::pair<u32, u32>> out;
    const u32 n = QelListGetDataCount(ctx->callList, kCallListDataEntry);
    for (u32 i = 0; i < n; ++i) {
      const auto* e = static_cast<const DataEntry*>(QelListGetData(ctx->callList, kCallListDataEntry, i));
      out.emplace_back(e->pc, e->type);
    }
    return out;
  }
  static bool HasLine(u32 channel, const std::string& line) { return advtest::LogHasLine(channel, line); }
  static std::string Lines(u32 channel) { return advtest::LogShow(channel); }
  u32 LiveSprites() const { return qel::SpriteLiveCount() - spritesAtStart; }

  std::vector<u8> point;
  u32 spritesAtStart = 0;
};

}  // namespace buttontest
