// The set-up the system and debug command tests share: QEL headless on a
// 640 x 480 screen (so a window, its backend and the clock exist), a game
// task block whose settings words the commands keep, a call list, labels
// and a helper that calls a command by name with its arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "support/script_builder.h"

namespace systemtest {

constexpr u32 kNone = 0x0FFFFFFF;
constexpr u32 kCodeSize = 0x1000;
// Label n (1..kLabels) names code offset 100 * n.
constexpr u32 kLabels = 8;

class SystemCommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    QelStartParams params;
    QelDefaultCreate(&params);
    params.screenW = 640;
    params.screenH = 480;
    ASSERT_TRUE(QelInit(&params));
    qel::LogClear();
    qel::SetDebugMode(false);
    task = std::make_unique<GameTaskData>();
    AdvGameTaskDataSet(task.get());
    ctx = &task->ctx;
    ctx->callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx->memory);
    RunContext& r = ctx->run;
    r.base = 12;
    r.size = kCodeSize;
    r.pc = 40;
    point.assign(16 + 4 * kLabels, 0);
    for (u32 n = 1; n <= kLabels; ++n) {
      const std::size_t at = point.size() - 4 * n;
      for (u32 i = 0; i < 4; ++i) point[at + i] = static_cast<u8>((100 * n) >> (8 * i));
    }
    ctx->lists.pointDat = point.data();
    ctx->lists.pointSize = static_cast<u32>(point.size());
  }
  void TearDown() override {
    qel::SetDebugMode(false);
    ctx->lists.pointDat = nullptr;
    ctx->lists.pointSize = 0;
    AdvCallListClear(*ctx);
    QelListRelease(ctx->callList);
    AdvGameTaskDataSet(nullptr);
    QelUninit();
    qel::LogClear();
  }

  // A command by name with its arguments in pop order (argument 1 first);
  // its handler's result.  Every argument must be popped.
  u32 Call(const char* name, const std::vector<i64>& args) {
    const u32 before = ctx->memory.stackCount;
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    const u32 result = advtest::CommandFor(name)(*ctx);
    EXPECT_EQ(ctx->memory.stackCount, before) << name << ": every argument is popped";
    return result;
  }
  // The result register after a command.
  i32 Result(const char* name, const std::vector<i64>& args = {}) {
    ctx->memory.resultIndex = 3;
    ctx->memory.registers[3] = -12345;
    EXPECT_EQ(Call(name, args), 1u) << name;
    return ctx->memory.registers[3];
  }
  // A text or file argument naming string register n, which holds text.
  u32 Str(u32 n, const std::string& text) {
    std::snprintf(ctx->memory.strings[n], kStringRegisterSize, "%s", text.c_str());
    return 0x10000000u | n;
  }
  i32& Setting(u32 word) { return task->settings.word[word]; }
  u32 Returns() const { return QelListGetDataCount(ctx->callList, kCallListDataEntry); }

  std::unique_ptr<GameTaskData> task;
  GameContext* ctx = nullptr;
  std::vector<u8> point;
};

}  // namespace systemtest
