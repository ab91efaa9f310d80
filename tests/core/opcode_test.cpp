// The opcodes: arithmetic, comparisons, jumps, calls and returns, the stack
// and the frame, bad opcode indexes; factorial as a whole program.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/interpreter.h"
#include "graphics/draw_queue.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

class OpcodeTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override { qel::LogClear(); }
};

struct BinaryCase {
  const char* name;
  u32 op;
  i32 a, b;
  i32 want;
};

}  // namespace

TEST_F(OpcodeTest, BinaryOpcodes) {
  const std::vector<BinaryCase> cases = {
      {"mov", kOpMov, 3, -9, -9},
      {"add", kOpAdd, 2, 3, 5},
      {"add wraps", kOpAdd, INT_MAX, 1, INT_MIN},
      {"sub", kOpSub, 2, 5, -3},
      {"sub wraps", kOpSub, INT_MIN, 1, INT_MAX},
      {"mul", kOpMul, -3, 7, -21},
      {"mul keeps the low 32 bits", kOpMul, 0x10000, 0x10001, 0x10000},
      {"mul wraps", kOpMul, INT_MIN, -1, INT_MIN},
      {"div", kOpDiv, 7, 2, 3},
      {"div truncates toward 0", kOpDiv, -7, 2, -3},
      {"div by a negative", kOpDiv, 7, -2, -3},
      {"div by 0 leaves a", kOpDiv, 9, 0, 9},
      {"INT_MIN div -1", kOpDiv, INT_MIN, -1, INT_MIN},
      {"div by -1", kOpDiv, 5, -1, -5},
      {"mod has the sign of a", kOpMod, -7, 2, -1},
      {"mod by a negative", kOpMod, 7, -2, 1},
      {"mod by 0 leaves a", kOpMod, 9, 0, 9},
      {"INT_MIN mod -1", kOpMod, INT_MIN, -1, 0},
      {"and", kOpAnd, 0b1100, 0b1010, 0b1000},
      {"or", kOpOr, 0b1100, 0b1010, 0b1110},
      {"xor", kOpXor, 0b1100, 0b1010, 0b0110},
      {"shl", kOpShl, 1, 4, 16},
      {"shl by 32 shifts by 0", kOpShl, 1, 32, 1},
      {"shl by 33 shifts by 1", kOpShl, 1, 33, 2},
      {"shl into the sign bit", kOpShl, 0x40000000, 1, INT_MIN},
      {"shl by -1 shifts by 31", kOpShl, 1, -1, INT_MIN},
      {"sar is arithmetic", kOpSar, -8, 1, -4},
      {"sar by 33 shifts by 1", kOpSar, -8, 33, -4},
      {"sar by 32 shifts by 0", kOpSar, -8, 32, -8},
      {"sar by 31", kOpSar, INT_MIN, 31, -1},
      {"eq", kOpEq, 4, 4, 1},
      {"eq differs", kOpEq, 4, 5, 0},
      {"ne", kOpNe, 4, 5, 1},
      {"ne same", kOpNe, -1, -1, 0},
      {"lt is signed", kOpLt, -1, 1, 1},
      {"lt", kOpLt, 1, 1, 0},
      {"gt is signed", kOpGt, 1, -1, 1},
      {"gt", kOpGt, INT_MIN, INT_MAX, 0},
      {"le equal", kOpLe, 3, 3, 1},
      {"le is signed", kOpLe, 0, -1, 0},
      {"ge", kOpGe, -5, -4, 0},
      {"ge is signed", kOpGe, 0, INT_MIN, 1},
      {"lor both 0", kOpLor, 0, 0, 0},
      {"lor one", kOpLor, 0, 5, 1},
      {"lor negative", kOpLor, INT_MIN, 0, 1},
      {"land", kOpLand, 5, 7, 1},
      {"land one 0", kOpLand, 5, 0, 0},
      {"land negatives", kOpLand, -1, INT_MIN, 1},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBuilder b;
    b.Emit(OpcodeWord(c.op)).Emit(Reg(0).word).Emit(Reg(1).word);
    LoadedScript s(b.Build());
    s.mem().registers[0] = c.a;
    s.mem().registers[1] = c.b;
    s.Run();
    EXPECT_EQ(s.reg(0), c.want);
    EXPECT_EQ(s.reg(1), c.b);
    EXPECT_TRUE(qel::LogLines(0).empty());
  }
}

TEST_F(OpcodeTest, EachOpcodeTakesItsNumberOfWords) {
  struct Case {
    u32 op;
    u32 words;  // the opcode word included
  };
  const std::vector<Case> cases = {
      {kOpMov, 3}, {kOpAdd, 3},  {kOpSub, 3},  {kOpMul, 3},   {kOpDiv, 3},   {kOpAnd, 3}, {kOpOr, 3},
      {kOpXor, 3}, {kOpJz, 3},   {kOpEq, 3},   {kOpNe, 3},    {kOpLe, 3},    {kOpGe, 3},  {kOpLt, 3},
      {kOpGt, 3},  {kOpLor, 3},  {kOpLand, 3}, {kOpNot, 2},   {kOpNop, 1},   {kOpCall, 3}, {kOpRunReset, 1},
      {kOpMod, 3}, {kOpShl, 3},  {kOpSar, 3},  {kOpNeg, 2},   {kOpPop, 2},   {kOpPush, 2}, {kOpEnter, 2},
      {kOpLeave, 2}, {kOpEnd, 1},
  };
  ScopedCommand noop(20, 11, [](GameContext&) { return 1u; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // The operand words name register 0 (the jz condition is 1, so it is not
    // taken; the call names the no-op), followed by a marker.
    ScriptBuilder b;
    b.Emit(OpcodeWord(c.op));
    for (u32 i = 1; i < c.words; ++i) b.Emit(c.op == kOpCall && i == 1 ? (20u << 16 | 11) : Reg(0).word);
    b.Mov(Reg(9), Imm(1));
    LoadedScript s(b.Build());
    s.mem().registers[0] = 1;
    s.Frame();
    if (c.op == kOpEnd) {
      EXPECT_EQ(s.pc(), kScriptBase + 4) << "it stopped right after";
    } else {
      EXPECT_EQ(s.reg(9), 1) << "the marker after it ran";
    }
    EXPECT_EQ(LogCount(0, "内部"), 0) << "no operand word was run as a word of its own";
  }
}

TEST_F(OpcodeTest, OperandsAreDecodedDestinationFirst) {
  // a names UserMemory through R1 and b changes nothing: what a addresses is
  // fixed before b is read, whatever b is.
  ScriptBuilder b;
  b.Mov(Reg(1), Imm(3)).Mov(User(1), Imm(8)).Add(User(1), Reg(1));
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.mem().UserMemory[3], 11);
}

TEST_F(OpcodeTest, NotAndNegTakeARawRegisterIndex) {
  ScriptBuilder b;
  b.Not(3).Not(4).Neg(5).Neg(6).Not(0x00010007);  // the index is the low 16 bits
  LoadedScript s(b.Build());
  s.mem().registers[3] = 0;
  s.mem().registers[4] = 5;
  s.mem().registers[5] = 5;
  s.mem().registers[6] = INT_MIN;
  s.mem().registers[7] = 0;
  s.Run();
  EXPECT_EQ(s.reg(3), 1);
  EXPECT_EQ(s.reg(4), 0);
  EXPECT_EQ(s.reg(5), -5);
  EXPECT_EQ(s.reg(6), INT_MIN);
  EXPECT_EQ(s.reg(7), 1);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(OpcodeTest, NotAndNegOfARegisterOutOfRangeAreLoggedAndChangeNothing) {
  ScriptBuilder b;
  b.Not(255).Neg(255).Not(0xFFFF).Neg(0x1234).Mov(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  ScriptMemory before = s.mem();
  s.Run();
  EXPECT_EQ(s.reg(0), 1) << "the script goes on";
  s.mem().registers[0] = 0;
  s.mem().immediate = before.immediate;
  EXPECT_EQ(std::memcmp(&before, &s.mem(), sizeof before), 0);
  EXPECT_EQ(LogCount(0, "register out of range"), 4);
}

TEST_F(OpcodeTest, PushAndPop) {
  ScriptBuilder b;
  b.Push(Imm(4)).Mov(Reg(1), Imm(6)).Push(Reg(1)).Pop(Reg(5)).Pop(Reg(6)).Pop(Reg(7));
  LoadedScript s(b.Build());
  s.mem().registers[7] = 99;
  s.Run();
  EXPECT_EQ(s.reg(5), 6);
  EXPECT_EQ(s.reg(6), 4);
  EXPECT_EQ(s.reg(7), 0) << "a pop from the empty stack gives 0";
  EXPECT_EQ(s.mem().stackCount, 0u);
  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"not stack"});
}

TEST_F(OpcodeTest, JzToLabelZeroGoesToTheFirstCodeWord) {
  ScriptBuilder b;
  // 12: count the passes; stop each frame; back to 12 while R2 is 0.
  b.Add(Reg(1), Imm(1)).Call(18, 1).Emit(OpcodeWord(kOpJz)).Emit(0).Emit(Reg(2).word);
  LoadedScript s(b.Build());
  ScopedCommand yield(18, 1, [](GameContext& c) {
    c.run.yield = 1;
    return 1u;
  });
  s.Frame();
  s.Frame();
  EXPECT_EQ(s.reg(1), 2);
  EXPECT_EQ(s.pc(), 12u + 12 + 12);
  s.mem().registers[2] = 1;
  s.Frame();
  EXPECT_EQ(s.pc(), s.size()) << "c != 0 goes on";
  EXPECT_EQ(s.reg(1), 2);
}

TEST_F(OpcodeTest, JumpsGoToTheirLabels) {
  ScriptBuilder b;
  b.Jmp("a").Mov(Reg(0), Imm(1));                     // skipped
  b.Label("a").Jz("b", Imm(0)).Mov(Reg(1), Imm(1));   // skipped
  b.Label("b").Jz("c", Imm(7)).Mov(Reg(2), Imm(1));   // runs
  b.Label("c").Mov(Reg(3), Imm(static_cast<i32>(b.LabelNo("d")))).JmpTo(Reg(3)).Mov(Reg(4), Imm(1));
  b.Label("d");
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(0), 0);
  EXPECT_EQ(s.reg(1), 0);
  EXPECT_EQ(s.reg(2), 1);
  EXPECT_EQ(s.reg(4), 0) << "computed goto through a register";
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(OpcodeTest, AJumpToALabelBeyondPointDatIsLoggedAndNotTaken) {
  ScriptBuilder b;
  b.Label("x").JmpTo(Imm(99)).Jz("x", Imm(0)).Label("never");
  // Jz to x would loop: make x the label whose number is beyond the table.
  CompiledScript compiled = b.Build();
  compiled.point.resize(kListFileHeaderSize);  // no labels at all
  LoadedScript s(compiled);
  s.Run(1);
  EXPECT_EQ(s.pc(), s.size());
  EXPECT_EQ(LogCount(0, "label out of range : 99"), 1);
  EXPECT_EQ(LogCount(0, "label out of range : 1"), 1);
}

TEST_F(OpcodeTest, NestedGosubAndRetReturnAfterTheirOperands) {
  ScriptBuilder b;
  b.Gosub("a");
  u32 backA = b.Here();
  b.Mov(Reg(0), Imm(1)).Jmp("end");
  b.Label("a").Gosub("b");
  u32 backB = b.Here();
  b.Mov(Reg(1), Imm(2)).Ret();
  b.Label("b").Mov(Reg(2), Imm(3)).Ret();
  b.Label("end");
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(0), 1);
  EXPECT_EQ(s.reg(1), 2);
  EXPECT_EQ(s.reg(2), 3);
  EXPECT_EQ(QelListGetDataCount(s.ctx().callList, kCallListDataEntry), 0u);
  auto line = [](const char* f, u32 x, u32 y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, x, y);
    return std::string(buf);
  };
  std::vector<std::string> want = {
      "",
      line("gosub %u [%u] stack(0)", backA, s.label("a")),
      "",
      line("gosub %u [%u] stack(0)", backB, s.label("b")),
      line("ret [%u] stack(%u)", backB, 0),
      "",
      line("ret [%u] stack(%u)", backA, 0),
      "",
  };
  EXPECT_EQ(LogUtf8(10), want);
}

TEST_F(OpcodeTest, EnterTakesTheArgumentsAndLeaveRestoresTheFrame) {
  ScriptBuilder b;
  b.Push(Imm(10)).Push(Imm(20)).Enter(Imm(2)).Mov(Reg(1), Local(1)).Mov(Reg(2), Local(2)).Call(18, 1);
  b.Leave(Imm(2));
  LoadedScript s(b.Build());
  ScopedCommand yield(18, 1, [](GameContext& c) {
    c.run.yield = 1;
    return 1u;
  });
  s.mem().esp = 3;
  s.Frame();
  ScriptMemory& m = s.mem();
  EXPECT_EQ(m.esp, 5);
  EXPECT_EQ(m.locals[m.esp - 1], 10);
  EXPECT_EQ(m.locals[m.esp - 2], 20);
  EXPECT_EQ(s.reg(1), 10) << "local 1 is argument 1 as pushed";
  EXPECT_EQ(s.reg(2), 20);
  ASSERT_EQ(m.stackCount, 1u);
  EXPECT_EQ(m.stack[0], 5) << "the new esp is on the stack";
  s.Frame();
  EXPECT_EQ(m.esp, 3);
  EXPECT_EQ(m.stackCount, 0u);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(OpcodeTest, EnterBeyondTheLocalsIsClampedAndLogged) {
  struct Case {
    const char* name;
    i32 esp, n;
    i32 wantEsp;
    u32 wantStack;  // values left, the pushed esp included
  };
  const std::vector<Case> cases = {
      {"three args, two slots left", 510, 3, 512, 2},
      {"negative count", 10, -1, 10, 4},
      {"esp beyond the locals", 900, 1, 512, 4},
      {"negative esp", -5, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    ScriptBuilder b;
    b.Push(Imm(1)).Push(Imm(2)).Push(Imm(3)).Enter(Imm(c.n));
    LoadedScript s(b.Build());
    ScriptMemory& m = s.mem();
    m.esp = c.esp;
    u32* views[5];
    std::memcpy(views, m.views, sizeof views);
    s.Run();
    EXPECT_EQ(m.esp, c.wantEsp);
    EXPECT_EQ(m.stackCount, c.wantStack);
    EXPECT_EQ(std::memcmp(views, m.views, sizeof views), 0) << "nothing written past the locals";
    EXPECT_EQ(LogCount(0, "op_enter locals over"), 1);
  }
}

TEST_F(OpcodeTest, BadOpcodeIndexesAreLoggedAndSkipped) {
  ScriptBuilder b;
  b.Emit(OpcodeWord(0)).Mov(Reg(0), Imm(1)).Emit(OpcodeWord(34)).Emit(OpcodeWord(0xFFFF)).Add(Reg(0), Imm(1));
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(0), 2);
  EXPECT_EQ(LogUtf8(0), (std::vector<std::string>{
                            "[16]内部エラー code = [0x00010000]",
                            "[32]内部エラー code = [0x00010022]",
                            "[36]内部エラー code = [0x0001FFFF]",
                        }));
}

TEST_F(OpcodeTest, NopDoesNothing) {
  ScriptBuilder b;
  b.Nop().Nop();
  LoadedScript s(b.Build());
  ScriptMemory before = s.mem();
  s.Run();
  EXPECT_EQ(std::memcmp(&before, &s.mem(), sizeof before), 0);
  EXPECT_EQ(s.pc(), s.size());
}

TEST_F(OpcodeTest, RunResetFlushesTheDrawQueueAndResetsTheGame) {
  ScriptBuilder b;
  b.Mov(Reg(4), Imm(4)).Push(Imm(1)).RunReset().Mov(Reg(5), Imm(5));
  LoadedScript s(b.Build());
  GameContext& c = s.ctx();
  const u32 render = QelRenderInit();
  const u32 sprite = QelSpriteCreate(render, 4, 4, 0);
  QelSpriteInfo info{};
  ASSERT_TRUE(QelSpriteGetInfo(sprite, &info));
  ASSERT_EQ(info.shown, 0u);
  u32 blocks = QelGetAllocCount();
  AdvDrawQueuePush(c, kDrawQueueViewShow, sprite, 1);
  c.memory.TempMemory[9] = 9;
  s.Run();
  ASSERT_TRUE(QelSpriteGetInfo(sprite, &info));
  EXPECT_EQ(info.shown, 1u) << "the queue was applied, not only dropped by the reset";
  EXPECT_EQ(QelGetAllocCount(), blocks) << "the queued entry was freed";
  EXPECT_EQ(s.reg(4), 0);
  EXPECT_EQ(s.reg(5), 5) << "the script goes on after the reset";
  EXPECT_EQ(c.memory.stackCount, 0u);
  EXPECT_EQ(c.memory.TempMemory[9], 9);
  QelRenderUninit(render);
}

// factorial(n) = n * factorial(n - 1), with the argument as a local.
TEST_F(OpcodeTest, FactorialOfTenRecursively) {
  ScriptBuilder b;
  b.Push(Imm(10)).Gosub("fact").Jmp("done");
  b.Label("fact")
      .Enter(Imm(1))
      .Mov(Reg(1), Local(1))
      .Gt(Reg(1), Imm(1))
      .Jz("base", Reg(1))
      .Mov(Reg(2), Local(1))
      .Sub(Reg(2), Imm(1))
      .Push(Reg(2))
      .Gosub("fact")
      .Mul(Reg(0), Local(1))
      .Leave(Imm(1))
      .Ret();
  b.Label("base").Mov(Reg(0), Imm(1)).Leave(Imm(1)).Ret();
  b.Label("done");
  LoadedScript s(b.Build());
  s.Run();
  EXPECT_EQ(s.reg(0), 3628800);
  EXPECT_EQ(s.pc(), s.size());
  EXPECT_EQ(s.mem().esp, 0);
  EXPECT_EQ(s.mem().stackCount, 0u);
  EXPECT_EQ(QelListGetDataCount(s.ctx().callList, kCallListDataEntry), 0u);
  EXPECT_TRUE(qel::LogLines(0).empty());
}

TEST_F(OpcodeTest, OneStepRunsAnOpcodeAndStopsOnACallWithoutRunningIt) {
  ScriptBuilder b;
  b.Mov(Reg(0), Imm(5));
  const u32 call = b.Here();
  b.Call(6, 3, 2);                               // end_select, result into r2
  b.Emit(0x00060001);                            // a command word where an opcode belongs
  b.Emit(OpcodeWord(kOpCall)).Emit(0x00060003);  // a call cut by the code end
  LoadedScript s(b.Build());
  s.ctx().memory.registers[2] = 77;
  u32 command = 0;
  EXPECT_EQ(AdvOpcodeStep(s.ctx(), command), OpcodeStep::kRan);
  EXPECT_EQ(s.reg(0), 5);
  EXPECT_EQ(s.pc(), call);
  EXPECT_EQ(AdvOpcodeStep(s.ctx(), command), OpcodeStep::kCall);
  EXPECT_EQ(command, 0x00060003u);
  EXPECT_EQ(s.pc(), call + 12) << "past the command and result words";
  EXPECT_EQ(s.reg(2), 77) << "the command did not run";
  EXPECT_EQ(AdvOpcodeStep(s.ctx(), command), OpcodeStep::kNotOpcode);
  EXPECT_EQ(s.pc(), call + 12) << "left on the word";
  s.ctx().run.pc += 4;
  EXPECT_EQ(AdvOpcodeStep(s.ctx(), command), OpcodeStep::kCodeEnd);
  EXPECT_EQ(s.pc(), call + 16);
  s.ctx().run.pc = s.size();
  EXPECT_EQ(AdvOpcodeStep(s.ctx(), command), OpcodeStep::kCodeEnd);
  EXPECT_EQ(s.pc(), s.size());
}
