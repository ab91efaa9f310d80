// The set-up the state, slider and animation command tests share: groups 0
// and 1 initialised, the result register preset so that a command that writes
// no result shows, and the draw queue's entries.
#pragma once

#include <utility>
#include <vector>

#include "ui/button_fixture.h"

namespace buttontest {

constexpr i32 kUntouched = 77;  // the result register before a command

class ButtonResultFixture : public ButtonFixture {
 protected:
  void SetUp() override {
    ButtonFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
    ASSERT_EQ(Call("btn_init", {1, kNone, kNone}), 1u);
    qel::LogClear();
    SetResult(kUntouched);
  }
  i32 Result() const { return ctx->memory.registers[ctx->memory.resultIndex]; }
  void SetResult(i32 v) { ctx->memory.registers[ctx->memory.resultIndex] = v; }
  // Channel 0 holds exactly that line, or nothing for null.
  static void ExpectErrorLine(const char* line) {
    const auto lines = advtest::LogUtf8(0);
    if (line == nullptr) {
      EXPECT_TRUE(lines.empty()) << Lines(0);
      return;
    }
    ASSERT_EQ(lines.size(), 1u) << Lines(0);
    EXPECT_EQ(lines[0], line);
  }
  // The queued entries as {code, first argument}.
  std::vector<std::pair<u32, u32>> Queued() {
    std::vector<std::pair<u32, u32>> out;
    const u32 n = QelListGetDataCount(ctx->callList, kCallListDrawQueue);
    for (u32 i = 0; i < n; ++i) {
      const auto* e = static_cast<const u32*>(QelListGetData(ctx->callList, kCallListDrawQueue, i));
      out.emplace_back(e[0], e[1]);
    }
    return out;
  }
};

}  // namespace buttontest
