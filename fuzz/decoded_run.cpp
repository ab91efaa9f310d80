// Runs random code twice, once from the pre-decoded stream and once in the
// plain word loop, from the same state, and traps when the two differ in the
// position, the last word, the yield, the script memory, the call list or a
// log line.
//
// Input: a byte of settings (word budget, a script point), a byte n, n
// little-endian u16 label offsets for Point.dat (any value: unaligned, inside
// instructions and past the end included), a u16 script-point position, then
// the code as u32 words, each shaped by its top two bits: 0 an opcode word,
// 1 a register operand (255 is out of range), 2 a small immediate (also a
// label number), 3 any word.  Words that end the game, reset it or call a
// command are made nops: those reach other parts of the engine, and the two
// runs would then share their state.  So is op_ret: with nothing to return
// to it resets the whole game, slowly, and starts again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/decoded_script.h"
#include "core/interpreter.h"
#include "core/opcodes.h"
#include "core/script_memory.h"
#include "fuzz_support.h"
#include "game/script_reset.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"

namespace {

using adv_fuzz::Check;
using Bytes = std::vector<u8>;

void PutU32(Bytes& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

u32 ShapeWord(u32 w) {
  u32 out = 0;
  switch (w >> 30) {
    case 0: out = OpcodeWord(w % 36); break;  // 0 and 34, 35 are no opcode
    case 1: out = 0x40000000u | (w & 0xFF); break;
    case 2: out = (w & 0x20) != 0 ? 0xFFFFFFFFu - (w & 0x1F) : w & 0x1F; break;
    default: out = (w & 0x0FFFFFFFu) | ((w >> 24) & 0xF) << 28; break;
  }
  if (out == OpcodeWord(kOpEnd) || out == OpcodeWord(kOpRunReset) || out == OpcodeWord(kOpCall) ||
      out == OpcodeWord(kOpRet)) {
    out = OpcodeWord(kOpNop);
  }
  return out;
}

struct Outcome {
  u32 pc, curPc, command, yield, pointCount, budgetLogged;
  Bytes memory;
  std::vector<u32> calls;
  std::vector<std::string> log0, log10;

  bool operator==(const Outcome&) const = default;
};

Outcome Run(const Bytes& script, const Bytes& point, u32 budget, u32 pointAt, bool predecode) {
  win32::LogClear();
  AdvScriptPredecodeSet(predecode);
  auto owner = std::make_unique<GameContext>();
  GameContext& c = *owner;
  auto* code = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(script.size())));
  auto* labels = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(point.size())));
  Check(code != nullptr && labels != nullptr);
  std::memcpy(code, script.data(), script.size());
  std::memcpy(labels, point.data(), point.size());
  c.run.code = code;
  c.run.size = static_cast<u32>(script.size());
  c.run.base = kScriptBase;
  c.run.entry = kScriptBase;
  c.lists.pointDat = labels;
  c.lists.pointSize = static_cast<u32>(point.size());
  c.callList = QelListCreate();
  AdvScriptMemoryViewsSet(c.memory);
  AdvGameContextSet(&c);
  AdvScriptReset(c);
  c.run.pc = kScriptBase;
  c.wordBudget = budget;
  if (pointAt != 0) {
    c.run.points[0] = pointAt;
    c.run.pointCount = 1;
  }
  for (int frame = 0; frame < 3; ++frame) AdvScriptRun(c);

  Outcome o{c.run.pc, c.curPc, c.run.command, c.run.yield.load(), c.run.pointCount, c.budgetLogged, {}, {}, {}, {}};
  ScriptMemory m = c.memory;
  std::memset(m.views, 0, sizeof m.views);
  o.memory.resize(sizeof m);
  std::memcpy(o.memory.data(), &m, sizeof m);
  QelListIter it;
  for (void* p = QelListFind(c.callList, kCallListDataEntry, &it); p != nullptr; p = QelListFindNext(&it)) {
    o.calls.push_back(static_cast<const DataEntry*>(p)->pc);
  }
  o.log0 = win32::LogLines(0);
  o.log10 = win32::LogLines(10);

  AdvCallListClear(c);
  QelListRelease(c.callList);
  QelMemoryFree(c.run.code);
  QelMemoryFree(c.lists.pointDat);
  AdvGameContextSet(nullptr);
  AdvDecodedScriptsRelease();  // as many frees as allocations, or libFuzzer checks every input for leaks
  AdvScriptPredecodeSet(true);
  win32::LogClear();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const u8 settings = data[0];
  const u32 labelCount = data[1] % 33;
  std::size_t at = 2;
  Bytes point(16, 0);  // the list header: its count is not what the interpreter reads
  for (u32 i = 0; i < labelCount && at + 2 <= size; ++i, at += 2) PutU32(point, data[at] | data[at + 1] << 8);
  u32 pointAt = 0;
  if (at + 2 <= size) {
    if ((settings & 0x80) != 0) pointAt = data[at] | data[at + 1] << 8;
    at += 2;
  }
  Bytes script;
  PutU32(script, 0x30327653u);  // "Sv20"
  PutU32(script, 0);
  PutU32(script, kScriptBase);
  for (; at + 4 <= size && script.size() < 4096; at += 4) {
    u32 w = 0;
    std::memcpy(&w, data + at, 4);
    PutU32(script, ShapeWord(w));
  }
  const u32 budget = 1 + (settings & 0x7F) * 13;
  const Outcome plain = Run(script, point, budget, pointAt, false);
  const Outcome decoded = Run(script, point, budget, pointAt, true);
  Check(plain == decoded);
  return 0;
}
