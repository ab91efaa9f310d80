// The pre-decoded run against the plain word loop: the same script from the
// same state must leave the same position, memory, last word and log lines
// either way, wherever it jumps, stops or runs out of words.  And the decoder's
// own view of odd code: where instructions start, what a jump to nowhere
// lands on, which runs it fuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/decoded_script.h"
#include "core/interpreter.h"
#include "core/script_loader.h"
#include "graphics/layers.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "support/script_builder.h"

using namespace advtest;

namespace {

// What a run leaves that the two ways must agree on.
struct Outcome {
  u32 pc = 0, curPc = 0, command = 0, yield = 0, pointCount = 0, historySkip = 0, budgetLogged = 0;
  std::vector<u8> memory;  // ScriptMemory without its view pointers
  std::vector<std::string> log0, log10;
};

// Zeroes the view pointers in a copy, because addresses can differ between two runs that are
// otherwise equal. The script's own memory stays as it was.
std::vector<u8> MemoryBytes(const ScriptMemory& m) {
  ScriptMemory copy = m;
  std::memset(copy.views, 0, sizeof copy.views);
  std::vector<u8> out(sizeof copy);
  std::memcpy(out.data(), &copy, sizeof copy);
  return out;
}

using Setup = std::function<void(LoadedScript&)>;

// Plays the script once on a fresh LoadedScript with the decoder on or off. The setup runs after
// loading and before the first frame, so it can change the budget, points or flags. The run ends
// at the end of the code or after the given frames, which bounds scripts that loop.
Outcome RunOnce(const CompiledScript& script, bool predecode, const Setup& setup, int frames) {
  qel::LogClear();
  AdvScriptPredecodeSet(predecode);
  LoadedScript s(script);
  if (setup) setup(s);
  for (int i = 0; i < frames && s.pc() != s.size(); ++i) s.Frame();
  AdvScriptPredecodeSet(true);
  GameContext& c = s.ctx();
  Outcome o{c.run.pc,           c.curPc, c.run.command, c.run.yield.load(), c.run.pointCount, c.flags.historySkip,
            c.budgetLogged,     MemoryBytes(c.memory),  LogUtf8(0),         LogUtf8(10)};
  AdvLayerResetAll(c);  // the history-skip end's black picture, for the next run
  qel::LogClear();
  return o;
}

// The plain word loop gives the expected values and the decoded run must match them. The setup is
// called for each, so it must do the same thing both times.
void ExpectSameRun(const CompiledScript& script, const Setup& setup = {}, int frames = 4) {
  const Outcome plain = RunOnce(script, false, setup, frames);
  const Outcome decoded = RunOnce(script, true, setup, frames);
  EXPECT_EQ(decoded.pc, plain.pc);
  EXPECT_EQ(decoded.curPc, plain.curPc);
  EXPECT_EQ(decoded.command, plain.command);
  EXPECT_EQ(decoded.yield, plain.yield);
  EXPECT_EQ(decoded.pointCount, plain.pointCount);
  EXPECT_EQ(decoded.historySkip, plain.historySkip);
  EXPECT_EQ(decoded.budgetLogged, plain.budgetLogged);
  EXPECT_TRUE(decoded.memory == plain.memory) << "script memory differs";
  EXPECT_EQ(decoded.log0, plain.log0);
  EXPECT_EQ(decoded.log10, plain.log10);
}

// A loop of the runs the decoder fuses, with i in r0 and s in r1.
ScriptBuilder FusedLoop(i32 turns) {
  // Adds up the multiples of 3 below turns: 10 turns give 0 + 3 + 6 + 9 = 18 in r1 and leave 10 in
  // r0. The exit test is at the bottom, so the body runs once even for 0 turns.
  ScriptBuilder b;
  b.Mov(Reg(0), Imm(0)).Mov(Reg(1), Imm(0));
  b.Label("loop").Mov(Reg(2), Reg(0)).Mod(Reg(2), Imm(3)).Eq(Reg(2), Imm(0)).Jz("skip", Reg(2));
  b.Add(Reg(1), Reg(0));
  b.Label("skip").Add(Reg(0), Imm(1)).Mov(Reg(3), Reg(0)).Ge(Reg(3), Imm(turns)).Jz("loop", Reg(3));
  return b;
}

// A free slot of category 18 for a test's own command.
constexpr u32 kInstall = 1;

class DecodedRunTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override {
    AdvScriptPredecodeSet(true);
    qel::LogClear();
  }
};

}  // namespace

TEST_F(DecodedRunTest, JumpsToPlacesWhereNoInstructionStartsRunAsTheWordLoopRunsThem) {
  struct Case {
    const char* name;
    std::function<void(ScriptBuilder&)> build;
  };
  const Case cases[] = {
      {"an unaligned target",
       [](ScriptBuilder& b) { b.Mov(Reg(0), Imm(1)).Jmp("odd").LabelAt("odd", kScriptBase + 2).Mov(Reg(1), Imm(2)); }},
      {"the middle of an instruction whose operand is an opcode word",
       [](ScriptBuilder& b) {
         // Taken before the jmp is added, so it is the jmp's own address. Adding 8 passes the
         // two-word jmp, and 8 more reaches the third word of the mov, which holds op_nop. The run
         // goes on from there with the add.
         const u32 mov = b.Here();
         b.Jmp("inside").Mov(Reg(0), Word(OpcodeWord(kOpNop))).Add(Reg(1), Imm(5));
         b.LabelAt("inside", mov + 8 + 8);
       }},
      {"past the end of the code",
       [](ScriptBuilder& b) { b.Mov(Reg(0), Imm(1)).Jmp("far").Mov(Reg(1), Imm(2)).LabelAt("far", 0x10000); }},
      {"exactly the end of the code",
       [](ScriptBuilder& b) {
         b.Jz("end", Reg(9)).Mov(Reg(1), Imm(2));
         b.LabelAt("end", b.Here());
       }},
      {"a computed jump into an operand",
       [](ScriptBuilder& b) {
         // The label number goes through a register, so the target is known only when the jump
         // runs.
         b.Mov(Reg(4), Imm(static_cast<i32>(b.LabelNo("into")))).JmpTo(Reg(4));
         const u32 at = b.Here();
         // The address at + 8 is the third word of the add, its second operand, which holds op_nop
         // and can therefore run as an instruction.
         b.Add(Reg(1), Word(OpcodeWord(kOpNop))).LabelAt("into", at + 8);
       }},
      {"labels beyond Point.dat, taken and not",
       [](ScriptBuilder& b) {
         // The script defines no labels, so 99, 77, 78 and 3 all lie beyond the table. Jz jumps on
         // zero, so the one given 0 asks for its jump and the one given 1 falls through.
         b.JmpTo(Imm(99)).Emit(OpcodeWord(kOpJz)).Emit(77).Emit(Imm(0).word);
         b.Emit(OpcodeWord(kOpJz)).Emit(78).Emit(Imm(1).word).Mov(Reg(0), Imm(3)).JmpTo(Reg(0));
       }},
      {"an instruction cut off by the end of the code",
       [](ScriptBuilder& b) { b.Mov(Reg(0), Imm(1)).Emit(OpcodeWord(kOpAdd)).Emit(Reg(0).word); }},
      {"operands out of range",
       [](ScriptBuilder& b) {
         b.Mov(Word(0x40000000u | 300), Imm(1)).Add(Reg(0), Word(0x30000000u | 64)).Push(Word(0x400000FFu));
         b.Mov(Reg(5), Imm(5000)).Mov(User(5), Imm(1)).Mov(Temp(5), Reg(0)).Pop(Imm(3));
         b.Jz("l", Word(0x40001000u)).Label("l").Mov(Imm(4), Imm(5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBuilder b;
    c.build(b);
    ExpectSameRun(b.Build());
  }
}

TEST_F(DecodedRunTest, DivisionByAnImmediateGivesTheWordLoopsResults) {
  // Dividends: INT_MIN (1 << 31), -7, 0, 7, INT_MAX; each divided alone, as
  // the second instruction of a fused mov + op, and as the first of op + jz.
  const i32 divisors[] = {0, -1, 1, 2, -2, 3, -3, 7, 0x0FFFFFFF, -0x60000000};
  ScriptBuilder b;
  b.Mov(Reg(0), Imm(1)).Shl(Reg(0), Imm(31)).Mov(Reg(1), Imm(-7)).Mov(Reg(2), Imm(0)).Mov(Reg(3), Imm(7));
  // INT_MIN - 1 wraps round to INT_MAX, which gives the fifth dividend.
  b.Mov(Reg(4), Reg(0)).Sub(Reg(4), Imm(1));
  u16 out = 10;
  for (i32 k : divisors) {
    // Each pair of divisor and dividend gets four registers, so the 10 * 5 pairs take registers 10
    // to 209.
    for (u16 in = 0; in < 5; ++in, out += 4) {
      // The nop keeps the mov and the mod apart, so the mod runs unfused; the next line has no nop
      // and can fuse.
      b.Mov(Reg(out), Reg(in)).Nop().Mod(Reg(out), Imm(k));
      b.Mov(Reg(out + 1), Reg(in)).Div(Reg(out + 1), Imm(k));
      // A zero remainder jumps over the div below, which leaves register out + 3 untouched for
      // that pair. The label carries out, so its name differs for each pair.
      b.Mov(Reg(out + 2), Reg(in)).Mod(Reg(out + 2), Imm(k)).Jz("next" + std::to_string(out), Reg(out + 2));
      b.Mov(Reg(out + 3), Reg(in)).Nop().Div(Reg(out + 3), Imm(k)).Label("next" + std::to_string(out));
    }
  }
  ExpectSameRun(b.Build());
  // Agreement alone would not show a mistake common to both ways, so a few results are checked
  // against fixed values. This run uses the decoder, which RunOnce has switched back on.
  LoadedScript s(b.Build());
  s.Run();
  // The register is 10 + 20 * divisor index + 4 * dividend index + slot. Divisor 3 has index 5 and
  // dividend -7 has index 1, so this is register 114. Division truncates towards zero: -7 = -2 * 3
  // - 1.
  EXPECT_EQ(s.reg(10 + 4 * 5 * 5 + 4 * 1 + 0), -1) << "-7 mod 3";
  EXPECT_EQ(s.reg(10 + 4 * 5 * 5 + 4 * 1 + 1), -2) << "-7 div 3";
  EXPECT_EQ(s.reg(10 + 4 * 5 * 1 + 4 * 0 + 1), INT32_MIN) << "INT_MIN div -1 wraps";
  EXPECT_EQ(s.reg(10 + 4 * 5 * 0 + 4 * 3 + 0), 7) << "mod 0 leaves a";
}

TEST_F(DecodedRunTest, TheWordBudgetEndsTheRunAtTheSameWordInsideFusedRuns) {
  // The same loop as a while loop: mov + lt + jz at the top, add + jmp at
  // the bottom.
  ScriptBuilder whileLoop;
  whileLoop.Mov(Reg(0), Imm(0)).Label("top").Mov(Reg(3), Reg(0)).Lt(Reg(3), Imm(20)).Jz("out", Reg(3));
  whileLoop.Mov(Reg(2), Reg(0)).Mod(Reg(2), Imm(3)).Eq(Reg(2), Imm(0)).Jz("skip", Reg(2)).Add(Reg(1), Reg(0));
  whileLoop.Label("skip").Add(Reg(0), Imm(1)).Jmp("top").Label("out");
  for (const CompiledScript& script : {FusedLoop(50).Build(), whileLoop.Build()}) {
    // One turn of either loop is less than 30 words, so budgets up to 40 put the cut at each place
    // in the first turn, inside fused runs and between them. Three frames also cover resuming
    // after a cut.
    for (u32 budget = 1; budget <= 40; ++budget) {
      SCOPED_TRACE(budget);
      ExpectSameRun(script, [budget](LoadedScript& s) { s.ctx().wordBudget = budget; }, 3);
    }
  }
}

TEST_F(DecodedRunTest, AScriptPointOrTheHistorySkipTargetStopsTheRunOnAnyInstructionOfAFusedRun) {
  const CompiledScript script = FusedLoop(10).Build();
  const u32 loop = script.labelPositions.at("loop");
  const u32 skip = script.labelPositions.at("skip");
  // Every instruction of the two fused runs: mov, mod, eq, jz, add; add,
  // mov, ge, jz.
  const u32 stops[] = {loop,      loop + 4,  loop + 12, loop + 24, loop + 36, loop + 48,
                       skip,      skip + 8,  skip + 12, skip + 24, skip + 36};
  // The entries loop + 4 and skip + 8 are operand words and not starts of instructions, so they
  // test a stop that execution passes over without landing on it.
  for (u32 at : stops) {
    SCOPED_TRACE(at);
    ExpectSameRun(script, [at](LoadedScript& s) {
      s.ctx().run.points[0] = at;
      s.ctx().run.pointCount = 1;
    });
    ExpectSameRun(script, [at](LoadedScript& s) {
      s.ctx().flags.historySkip = 1;
      s.ctx().flags.historySkipTarget = at;
      s.ctx().save.afterLoadLabel = -1;
    });
  }
}

TEST_F(DecodedRunTest, ACommandThatInstallsOtherCodeInTheSameBufferRunsTheNewCode) {
  // Both scripts are the same size, so the new code goes where the old was.
  ScriptBuilder first;
  first.Mov(Reg(0), Imm(1)).Call(18, kInstall).Mov(Reg(1), Imm(1)).Jmp("top").Label("top");
  ScriptBuilder second;
  second.Mov(Reg(0), Imm(2)).Nop().Nop().Nop().Mov(Reg(2), Imm(7)).Jmp("top").Label("top");
  static CompiledScript next;
  next = second.Build();
  const CompiledScript script = first.Build();
  // The command copies next over the running buffer, so a different size would write past it or
  // leave old words behind.
  ASSERT_EQ(next.script.size(), script.script.size());
  ScopedCommand swap(18, kInstall, [](GameContext& ctx) -> u32 {
    std::memcpy(ctx.run.code, next.script.data(), next.script.size());
    EXPECT_EQ(AdvScriptInstall(ctx.run, ctx.run.code, ctx.run.size), nullptr);
    // The old code had its mov r1 at this same address, so a stale decoded stream would set r1
    // instead of r2.
    ctx.run.pc = ctx.run.base + 24;  // the second script's mov r2
    return 1;
  });
  for (bool predecode : {false, true}) {
    SCOPED_TRACE(predecode);
    AdvScriptPredecodeSet(predecode);
    LoadedScript s(script);
    s.Frame();
    EXPECT_EQ(s.reg(0), 1);
    EXPECT_EQ(s.reg(1), 0) << "the old code's words after the command do not run";
    EXPECT_EQ(s.reg(2), 7);
  }
}

TEST_F(DecodedRunTest, TheDecoderKnowsWhereInstructionsStartAndLandsOddJumpsOnWordRecords) {
  ScriptBuilder b;
  b.Mov(Reg(0), Imm(1)).Jmp("odd").Jmp("far").Jz("mid", Reg(0)).Call(18, kInstall).Nop();
  b.LabelAt("odd", kScriptBase + 6).LabelAt("far", 0x9000).LabelAt("mid", kScriptBase + 4);
  LoadedScript s(b.Build());
  const DecodedScript* d = AdvDecodedScriptFor(s.ctx());
  ASSERT_NE(d, nullptr);
  // Code starts at 12 and a word is 4 bytes: the mov takes 12 bytes, the two jmps 8 each, the jz
  // and the call 12 each and the nop 4, which puts the end at 68.
  const u32 starts[] = {12, 24, 32, 40, 52, 64};
  for (u32 pc : starts) EXPECT_NE(d->IndexAt(pc), kNoDecodedIns) << pc;
  // 16, 20 and 28 are operand words, 14 is unaligned, 68 is the end of the code, and 8 and 0 lie
  // before its start.
  for (u32 pc : {16u, 20u, 14u, 28u, 68u, 8u, 0u}) EXPECT_EQ(d->IndexAt(pc), kNoDecodedIns) << pc;
  const DecodedIns& call = d->ins[d->IndexAt(52)];
  EXPECT_EQ(call.handler, kDecWord) << "a command runs in the word loop";
  // Each jump lands on a word record at its target.
  const u32 targets[][2] = {{24, kScriptBase + 6}, {32, 0x9000}, {40, kScriptBase + 4}};
  for (const auto& [from, to] : targets) {
    const DecodedIns& jump = d->ins[d->IndexAt(from)];
    ASSERT_LT(jump.target, d->ins.size());
    EXPECT_EQ(d->ins[jump.target].handler, kDecWord) << from;
    EXPECT_EQ(d->ins[jump.target].pc, to) << from;
  }
  EXPECT_EQ(d->ins[d->IndexAt(64) + 1].pc, 68u) << "a word record follows the last instruction";
  EXPECT_EQ(AdvDecodedScriptFor(s.ctx()), d) << "the stream is kept while the code stays";
}

TEST_F(DecodedRunTest, TheDecoderFusesOnlyRunsOnTheSameFixedWord) {
  struct Case {
    const char* name;
    std::function<void(ScriptBuilder&)> build;
    // The number of instructions joined into one; 1 means that nothing was fused.
    u32 span;  // of the first record
  };
  const Case cases[] = {
      {"mov then op on its destination", [](ScriptBuilder& b) { b.Mov(Reg(1), Reg(0)).Mod(Reg(1), Imm(3)); }, 2},
      {"op then jz on its result", [](ScriptBuilder& b) { b.Eq(Reg(1), Imm(0)).Jz("x", Reg(1)).Label("x"); }, 2},
      {"mov, op, jz", [](ScriptBuilder& b) { b.Mov(Reg(3), Reg(0)).Ge(Reg(3), Imm(9)).Jz("x", Reg(3)).Label("x"); }, 3},
      {"the end of a counted loop",
       [](ScriptBuilder& b) { b.Add(Reg(0), Imm(1)).Mov(Reg(3), Reg(0)).Lt(Reg(3), Reg(4)).Jz("x", Reg(3)).Label("x"); },
       4},
      {"op then jmp", [](ScriptBuilder& b) { b.Add(Reg(0), Imm(1)).Jmp("x").Label("x"); }, 2},
      {"op on another word", [](ScriptBuilder& b) { b.Mov(Reg(1), Reg(0)).Mod(Reg(2), Imm(3)); }, 1},
      {"jz on another word", [](ScriptBuilder& b) { b.Eq(Reg(1), Imm(0)).Jz("x", Reg(2)).Label("x"); }, 1},
      {"a memory operand", [](ScriptBuilder& b) { b.Mov(Reg(1), User(0)).Mod(Reg(1), Imm(3)); }, 1},
      {"jz to a label beyond Point.dat",
       [](ScriptBuilder& b) { b.Eq(Reg(1), Imm(0)).Emit(OpcodeWord(kOpJz)).Emit(50).Emit(Reg(1).word); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBuilder b;
    c.build(b);
    LoadedScript s(b.Build());
    const DecodedScript* d = AdvDecodedScriptFor(s.ctx());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DecodedSpan(d->ins[0].handler), c.span);
  }
}
