// Builds compiled scripts for tests, so that a test reads as a script:
//
//   ScriptBuilder b;
//   b.Mov(Reg(0), Imm(1)).Label("loop").Add(Reg(0), Reg(0)).Jmp("loop");
//   LoadedScript s(b.Build());
//   s.Run();
//
// Labels are numbered from 1 in the order they are first named, and their
// offsets (from base 12) go into a Point.dat table as the compiler writes it:
// label n at byte (size - 4n).  Script.src is "Sv20", a stamp, the entry
// position, then the code from byte 12.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "core/game_context.h"
#include "core/opcodes.h"

namespace advtest {

// The word of a command by its catalogue name; fails the test for a name the
// catalogue does not have.
u32 CommandWord(std::string_view name);
// The handler registered for a command, by its catalogue name; fails the test
// when there is none.
CommandHandler CommandFor(std::string_view name);


struct Operand {
  u32 word;
};

// Immediates: 0..0x0FFFFFFF as kind 0, negatives down to -0x60000000 as
// kinds 10..15.
Operand Imm(i32 value);
inline Operand Word(u32 word) { return {word}; }  // any operand word as it is
inline Operand User(u16 reg) { return {0x10000000u | reg}; }   // UserMemory[R[reg]]
inline Operand Sys(u16 reg) { return {0x20000000u | reg}; }    // SystemMemory[R[reg]]
inline Operand Stack(u16 slot) { return {0x30000000u | slot}; }  // stack[slot]
inline Operand Reg(u16 i) { return {0x40000000u | i}; }
// TempMemory[R[reg]], or TempMemory[R[reg] + ebp + off] when off != 0.
inline Operand Temp(u16 reg, u16 off = 0) { return {0x50000000u | u32{off & 0xFFFu} << 16 | reg}; }
inline Operand MemWord(u16 reg, u16 off = 0) { return {0x60000000u | u32{off & 0xFFFu} << 16 | reg}; }
// Mem.dat word R[reg] + (bits 16..27 of Mem.dat word off).
inline Operand MemIndirect(u16 reg, u16 off) { return {0x70000000u | u32{off & 0xFFFu} << 16 | reg}; }
inline Operand Local(u16 i) { return {0x80000000u | i}; }  // locals[esp - i]
inline Operand Ebp() { return {0x90000000u}; }

struct CompiledScript {
  std::vector<u8> script;  // Script.src
  std::vector<u8> point;   // Point.dat
  std::vector<u8> mem;     // Mem.dat
  std::map<std::string, u32> labelPositions;  // absolute positions
  std::map<std::string, u32> labelNumbers;
};

class ScriptBuilder {
 public:
  using B = ScriptBuilder&;

  B Mov(Operand a, Operand b) { return Op2(kOpMov, a, b); }
  B Add(Operand a, Operand b) { return Op2(kOpAdd, a, b); }
  B Sub(Operand a, Operand b) { return Op2(kOpSub, a, b); }
  B Mul(Operand a, Operand b) { return Op2(kOpMul, a, b); }
  B Div(Operand a, Operand b) { return Op2(kOpDiv, a, b); }
  B And(Operand a, Operand b) { return Op2(kOpAnd, a, b); }
  B Or(Operand a, Operand b) { return Op2(kOpOr, a, b); }
  B Xor(Operand a, Operand b) { return Op2(kOpXor, a, b); }
  B Eq(Operand a, Operand b) { return Op2(kOpEq, a, b); }
  B Ne(Operand a, Operand b) { return Op2(kOpNe, a, b); }
  B Le(Operand a, Operand b) { return Op2(kOpLe, a, b); }
  B Ge(Operand a, Operand b) { return Op2(kOpGe, a, b); }
  B Lt(Operand a, Operand b) { return Op2(kOpLt, a, b); }
  B Gt(Operand a, Operand b) { return Op2(kOpGt, a, b); }
  B Lor(Operand a, Operand b) { return Op2(kOpLor, a, b); }
  B Land(Operand a, Operand b) { return Op2(kOpLand, a, b); }
  B Mod(Operand a, Operand b) { return Op2(kOpMod, a, b); }
  B Shl(Operand a, Operand b) { return Op2(kOpShl, a, b); }
  B Sar(Operand a, Operand b) { return Op2(kOpSar, a, b); }
  B Jmp(const std::string& label) { return Op1(kOpJmp, Imm(static_cast<i32>(LabelNo(label)))); }
  B JmpTo(Operand labelNumber) { return Op1(kOpJmp, labelNumber); }  // computed goto
  B Jz(const std::string& label, Operand c) { return Emit(OpcodeWord(kOpJz)).Emit(LabelNo(label)).Emit(c.word); }
  B Gosub(const std::string& label) { return Op1(kOpGosub, Imm(static_cast<i32>(LabelNo(label)))); }
  B Not(u32 reg) { return Emit(OpcodeWord(kOpNot)).Emit(reg); }
  B Neg(u32 reg) { return Emit(OpcodeWord(kOpNeg)).Emit(reg); }
  B End() { return Emit(OpcodeWord(kOpEnd)); }
  B Nop() { return Emit(OpcodeWord(kOpNop)); }
  B Ret() { return Emit(OpcodeWord(kOpRet)); }
  B RunReset() { return Emit(OpcodeWord(kOpRunReset)); }
  B Pop(Operand a) { return Op1(kOpPop, a); }
  B Push(Operand a) { return Op1(kOpPush, a); }
  B Enter(Operand n) { return Op1(kOpEnter, n); }
  B Leave(Operand n) { return Op1(kOpLeave, n); }
  // op_call of (category, index) with its result into register result.
  B Call(u32 category, u32 index, u32 result = 0) {
    return Emit(OpcodeWord(kOpCall)).Emit(category << 16 | index).Emit(result);
  }
  // A call of a command by its catalogue name.
  B Call(std::string_view command, u32 result = 0) {
    const u32 word = CommandWord(command);
    return Call(word >> 16, word & 0xFFFF, result);
  }
  B Emit(u32 word);  // any word

  // Defines a label at the current position.
  B Label(const std::string& name);
  // Defines a label at any absolute position, even outside the code (for
  // scripts that jump where they should not).
  B LabelAt(const std::string& name, u32 position);
  // Execution starts at this label (default: the first code word).
  B Entry(const std::string& name);
  // Mem.dat data words.
  B MemData(std::vector<u32> words);

  // The label's number, assigned when first named.
  u32 LabelNo(const std::string& name);
  // Absolute position of the next word.
  u32 Here() const { return kScriptBase + static_cast<u32>(code_.size() * 4); }

  // Fails the test on a label that was named but never defined.
  CompiledScript Build() const;

 private:
  B Op1(u32 op, Operand a) { return Emit(OpcodeWord(op)).Emit(a.word); }
  B Op2(u32 op, Operand a, Operand b) { return Emit(OpcodeWord(op)).Emit(a.word).Emit(b.word); }

  std::vector<u32> code_;
  std::vector<u32> mem_;
  std::map<std::string, u32> numbers_;
  std::map<std::string, u32> positions_;
  std::string entry_;
};

// A compiled script loaded into a fresh GameContext the way the first frame
// loads one: code and list files in QEL memory, a call list, the context
// registered as the game's, and a full reset.  The context lives as long as
// this object.
class LoadedScript {
 public:
  explicit LoadedScript(const CompiledScript& compiled);
  ~LoadedScript();
  LoadedScript(const LoadedScript&) = delete;
  LoadedScript& operator=(const LoadedScript&) = delete;

  GameContext& ctx() { return *ctx_; }
  ScriptMemory& mem() { return ctx_->memory; }
  i32 reg(u32 i) const { return ctx_->memory.registers[i]; }
  u32 pc() const { return ctx_->run.pc; }
  u32 size() const { return ctx_->run.size; }
  u32 label(const std::string& name) const { return compiled_.labelPositions.at(name); }
  u32 labelNo(const std::string& name) const { return compiled_.labelNumbers.at(name); }

  // One AdvScriptRun, as one frame's main-script run.
  u32 Frame();
  // Frames until the position reaches the end of the code or maxFrames ran;
  // the number of frames run.
  int Run(int maxFrames = 1000);

 private:
  CompiledScript compiled_;
  std::unique_ptr<GameContext> ctx_;
};

// Puts a handler into a command slot for one test and restores the slot after.
class ScopedCommand {
 public:
  ScopedCommand(u32 category, u32 index, CommandHandler handler);
  ~ScopedCommand();
  ScopedCommand(const ScopedCommand&) = delete;
  ScopedCommand& operator=(const ScopedCommand&) = delete;

 private:
  u32 category_, index_;
  CommandHandler previous_;
};

// A channel's lines as UTF-8, so tests compare against readable text.
std::vector<std::string> LogUtf8(u32 channel);
// Lines of a channel (UTF-8) that contain text.
int LogCount(u32 channel, const std::string& text);
// Whether a channel holds exactly that line (UTF-8).
bool LogHasLine(u32 channel, const std::string& line);
// A channel's lines, one bracketed line each, for a failure message.
std::string LogShow(u32 channel);

// A command handler that ends the frame's script run, for idle loops.
u32 YieldHere(GameContext& ctx) noexcept;

}  // namespace advtest
