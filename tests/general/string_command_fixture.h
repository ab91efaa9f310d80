// Calls category-18 and category-20 handlers directly on a game context of
// their own: arguments pushed so that the first is popped first, the result
// register 0 preset to a sentinel, the handler run through the dispatcher
// (so file access has the script's trust).
#pragma once

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_memory.h"
#include "game/game_install.h"
#include "platform/qel/qel_debug.h"
#include "support/script_builder.h"

namespace advtest {

constexpr i32 kResultUntouched = 0x5EED;

inline i32 SReg(u32 n) { return static_cast<i32>(0x10000000u | n); }
constexpr i32 kScratch = 0x1FFFFFFF;

// A gtest parameter name made of a case's name: letters and digits kept,
// anything else "_".
inline std::string CaseName(std::string name) {
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

class DirectCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AdvGameInstall();
    qel::LogClear();
    std::memset(AdvScratchString(), 0, kScratchStringSize);
    AdvGameTaskDataSet(task.get());
  }
  void TearDown() override { AdvGameTaskDataSet(nullptr); }

  GameContext& ctx() { return task->ctx; }

  // Runs the command with its arguments in order (argument 1 first); returns
  // what the handler returned.
  u32 Call(std::string_view name, std::initializer_list<i32> args) {
    ctx().memory.stackCount = 0;
    const std::vector<i32> v(args);
    for (auto it = v.rbegin(); it != v.rend(); ++it) AdvStackPush(ctx(), *it);
    ctx().memory.resultIndex = 0;
    ctx().memory.registers[0] = kResultUntouched;
    return AdvCommandCall(ctx(), CommandWord(name));
  }
  i32 Result() { return ctx().memory.registers[0]; }

  void Set(u32 n, const std::string& bytes) {
    char* r = ctx().memory.strings[n];
    std::memset(r, 0, kStringRegisterSize);
    std::memcpy(r, bytes.data(), bytes.size() < kStringRegisterSize ? bytes.size() : kStringRegisterSize);
  }
  std::string Str(u32 n) {
    return std::string(ctx().memory.strings[n], strnlen(ctx().memory.strings[n], kStringRegisterSize));
  }
  // The register's raw bytes, NULs included.
  std::string Raw(u32 n, std::size_t count) { return std::string(ctx().memory.strings[n], count); }

  std::vector<std::string> Log(u32 channel) {
    std::vector<std::string> out;
    for (const std::string& line : qel::LogLines(channel)) out.push_back(line);
    return out;
  }

  std::unique_ptr<GameTaskData> task = std::make_unique<GameTaskData>();
};

}  // namespace advtest
