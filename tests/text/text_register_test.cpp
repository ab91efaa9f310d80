// get_text writes the window's name, voice and body into the string registers
// the script names: only real registers or the scratch string, each cut to its
// own room on a character boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/game_task.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"
#include "support/script_builder.h"
#include "text/text_commands.h"

namespace {

constexpr u32 kReg = kStringRegisterBit;

struct GetTextCase {
  const char* name;
  u32 nameReg, voiceReg, bodyReg;
  i32 result;
  std::size_t nameLen, voiceLen, bodyLen;  // what the targets hold afterwards
};

TEST(GetTextRegisterTest, EachTargetIsARegisterAndGetsAtMostItsRoom) {
  const std::string longBody = "a" + std::string(3000, '\x8a');  // "a" then lead bytes in pairs
  const GetTextCase cases[] = {
      {"three registers", kReg | 0, kReg | 1, kReg | 2, 1, 5, 4, 2045},
      {"the scratch string keeps 15 bytes", kReg | 0, kReg | 1, kScratchStringValue, 1, 5, 4, 15},
      {"register 16 is refused", kReg | 16, kReg | 1, kReg | 2, 0, 0, 0, 0},
      {"0x1FFFFFFE is no register", kReg | 0, 0x1FFFFFFEu, kReg | 2, 0, 0, 0, 0},
      {"a plain value is refused", 5, kReg | 1, kReg | 2, 0, 0, 0, 0},
      {"a high nibble beyond bit 28 is refused", kReg | 0, kReg | 1, 0x30000002u, 0, 0, 0, 0},
  };
  for (const GetTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    auto task = std::make_unique<GameTaskData>();
    GameContext& ctx = task->ctx;
    std::strcpy(ctx.text.name, "Alice");
    std::strcpy(ctx.text.voiceName, "v001");
    std::memcpy(ctx.text.body, longBody.data(), longBody.size());
    std::memset(AdvScratchString(), 0, kScratchStringSize);
    ctx.memory.resultIndex = 1;
    AdvStackPush(ctx, static_cast<i32>(c.bodyReg));
    AdvStackPush(ctx, static_cast<i32>(c.voiceReg));
    AdvStackPush(ctx, static_cast<i32>(c.nameReg));
    advtest::CommandFor("get_text")(ctx);
    EXPECT_EQ(ctx.memory.registers[1], c.result);
    // A value that names no register reads as empty.
    const auto held = [&](u32 value) -> std::size_t {
      const AdvStringRegister r = AdvStringRegisterRef(ctx, value);
      return r.text != nullptr ? strnlen(r.text, r.size) : 0;
    };
    EXPECT_EQ(held(c.nameReg), c.nameLen);
    EXPECT_EQ(held(c.voiceReg), c.voiceLen);
    EXPECT_EQ(held(c.bodyReg), c.bodyLen);
  }
  std::memset(AdvScratchString(), 0, kScratchStringSize);
  qel::LogClear();
}

}  // namespace
