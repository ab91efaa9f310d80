// Interpreter throughput: a tight arithmetic loop (add / lt / jz), a loop
// with a modulo and a branch (s += i for every i divisible by 3), op_call of
// a no-op handler, gosub/ret pairs and the operand decoder alone; and the two
// loops in Lua 5.4 when it is available, with the ratios printed at the end.
// bench/heldout_loop.sh compares the second loop as whole processes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/call_list.h"
#include "core/game_context.h"
#include "core/interpreter.h"
#include "core/opcodes.h"
#include "core/script_lists.h"
#include "game/script_reset.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"

#ifdef ADV_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr u32 Reg(u32 i) { return 0x40000000u | i; }
constexpr u32 Imm(u32 v) { return v; }
constexpr i32 kLoopCount = 1'000'000;

// Code words and labels, as the compiler lays them out.
struct Program {
  std::vector<u32> code;
  std::vector<u32> labelOffsets;  // label n - 1 -> offset from base

  Program& w(u32 word) {
    code.push_back(word);
    return *this;
  }
  Program& op(u32 o) { return w(OpcodeWord(o)); }
  u32 label() {
    labelOffsets.push_back(static_cast<u32>(code.size() * 4));
    return static_cast<u32>(labelOffsets.size());
  }
  u32 here() const { return static_cast<u32>(code.size() * 4); }
};

std::vector<u8> Le(const std::vector<u32>& words, std::size_t pad = 0) {
  std::vector<u8> out(pad, 0);
  for (u32 v : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
  }
  return out;
}

// A GameContext holding one program, ready to run from its first word.
class Machine {
 public:
  explicit Machine(const Program& p) : ctx_(std::make_unique<GameContext>()) {
    std::vector<u32> header = {0x30327653u /* "Sv20" */, 0, kScriptBase};
    header.insert(header.end(), p.code.begin(), p.code.end());
    script_ = Le(header);
    std::vector<u32> backwards(p.labelOffsets.rbegin(), p.labelOffsets.rend());
    point_ = Le(backwards, kListFileHeaderSize);
    GameContext& c = *ctx_;
    c.run.code = script_.data();
    c.run.size = static_cast<u32>(script_.size());
    c.run.base = kScriptBase;
    c.run.entry = kScriptBase;
    c.lists.pointDat = point_.data();
    c.lists.pointSize = static_cast<u32>(point_.size());
    c.callList = QelListCreate();
    c.wordBudget = 0xFFFFFFFFu;
    AdvGameContextSet(&c);
    AdvScriptReset(c);
  }
  ~Machine() {
    AdvCallListClear(*ctx_);
    QelListRelease(ctx_->callList);
    AdvGameContextSet(nullptr);
  }

  // Runs the program from the entry to the end of the code.
  void RunToEnd() {
    GameContext& c = *ctx_;
    c.run.pc = c.run.entry;
    while (c.run.pc != c.run.size) AdvScriptRun(c);
  }
  GameContext& ctx() { return *ctx_; }

 private:
  std::unique_ptr<GameContext> ctx_;
  std::vector<u8> script_, point_;
};

// i = 0; s = 0; while (i < n) { s += i; i += 1; }: six opcodes a turn.
Program ArithmeticLoop(i32 n) {
  Program p;
  p.op(kOpMov).w(Reg(0)).w(Imm(0));
  p.op(kOpMov).w(Reg(1)).w(Imm(0));
  u32 loop = p.label();
  u32 done = 2;
  p.op(kOpMov).w(Reg(2)).w(Reg(0));
  p.op(kOpLt).w(Reg(2)).w(Imm(static_cast<u32>(n)));
  p.op(kOpJz).w(done).w(Reg(2));
  p.op(kOpAdd).w(Reg(1)).w(Reg(0));
  p.op(kOpAdd).w(Reg(0)).w(Imm(1));
  p.op(kOpJmp).w(Imm(loop));
  p.label();  // done: the end of the code
  return p;
}

// Runs a loop program to its end each iteration; its sum is in r1.
void RunLoop(benchmark::State& state, const Program& p, i32 turns) {
  Machine m(p);
  for (auto _ : state) {
    m.RunToEnd();
    benchmark::DoNotOptimize(m.ctx().memory.registers[1]);
  }
  state.SetItemsProcessed(state.iterations() * turns);
}

void BM_ArithmeticLoop(benchmark::State& state) {
  RunLoop(state, ArithmeticLoop(kLoopCount), kLoopCount);
  state.counters["opcodes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopCount * 6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

constexpr i32 kHeldOutCount = 20'000'000;

// s = 0; for i in 0 .. n - 1: if i % 3 == 0 then s += i.  The same words as
// bench/heldout_loop.adv.
Program HeldOutLoop(i32 n) {
  Program p;
  p.op(kOpMov).w(Reg(0)).w(Imm(0));
  p.op(kOpMov).w(Reg(1)).w(Imm(0));
  u32 loop = p.label();
  u32 skip = 2;
  p.op(kOpMov).w(Reg(2)).w(Reg(0));
  p.op(kOpMod).w(Reg(2)).w(Imm(3));
  p.op(kOpEq).w(Reg(2)).w(Imm(0));
  p.op(kOpJz).w(skip).w(Reg(2));
  p.op(kOpAdd).w(Reg(1)).w(Reg(0));
  p.label();  // skip
  p.op(kOpAdd).w(Reg(0)).w(Imm(1));
  p.op(kOpMov).w(Reg(3)).w(Reg(0));
  p.op(kOpGe).w(Reg(3)).w(Imm(static_cast<u32>(n)));
  p.op(kOpJz).w(loop).w(Reg(3));
  return p;
}

void BM_HeldOutLoop(benchmark::State& state) { RunLoop(state, HeldOutLoop(kHeldOutCount), kHeldOutCount); }
BENCHMARK(BM_HeldOutLoop)->Unit(benchmark::kMillisecond);

constexpr u32 kStraightLine = 4096;
constexpr u32 kNoopCategory = 20;
constexpr u32 kNoopIndex = 11;

u32 Noop(GameContext&) { return 1; }

void BM_CallNoop(benchmark::State& state) {
  CommandHandler previous = AdvCommandGet(kNoopCategory, kNoopIndex);
  AdvCommandRegister(kNoopCategory, kNoopIndex, Noop);
  Program p;
  for (u32 i = 0; i < kStraightLine; ++i) p.op(kOpCall).w(kNoopCategory << 16 | kNoopIndex).w(0);
  Machine m(p);
  for (auto _ : state) m.RunToEnd();
  state.SetItemsProcessed(state.iterations() * kStraightLine);
  AdvCommandRegister(kNoopCategory, kNoopIndex, previous);
}
BENCHMARK(BM_CallNoop);

// jmp start; f: ret; start: gosub f ... gosub f
void BM_GosubRet(benchmark::State& state) {
  Program p;
  p.op(kOpJmp).w(Imm(2));
  u32 f = p.label();
  p.op(kOpRet);
  p.label();
  for (u32 i = 0; i < kStraightLine; ++i) p.op(kOpGosub).w(Imm(f));
  Machine m(p);
  for (auto _ : state) {
    m.RunToEnd();
    qel::LogClear();
  }
  state.SetItemsProcessed(state.iterations() * kStraightLine);
}
BENCHMARK(BM_GosubRet);

// The decoder alone over a mix of register, immediate and stack operands.
void BM_OperandFetch(benchmark::State& state) {
  Program p;
  for (u32 i = 0; i < kStraightLine; ++i) {
    switch (i % 4) {
      case 0: p.w(Reg(i % 200)); break;
      case 1: p.w(Imm(i)); break;
      case 2: p.w(Reg(3)); break;
      default: p.w(0x30000000u | (i % 64)); break;
    }
  }
  Machine m(p);
  GameContext& c = m.ctx();
  for (auto _ : state) {
    c.run.pc = kScriptBase;
    for (u32 i = 0; i < kStraightLine; ++i) benchmark::DoNotOptimize(*AdvOperandFetch(c));
  }
  state.SetItemsProcessed(state.iterations() * kStraightLine);
}
BENCHMARK(BM_OperandFetch);

#ifdef ADV_HAVE_LUA
constexpr char kLuaLoop[] =
    "local n = ...\n"
    "local i, s = 0, 0\n"
    "while i < n do s = s + i; i = i + 1 end\n"
    "return s\n";

// Runs the chunk (which takes n and returns the sum) for n = count.
void LuaLoop(benchmark::State& state, const char* chunk, i32 count) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, chunk) != LUA_OK) {
    state.SkipWithError("lua: cannot load the loop");
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_pushinteger(L, count);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * count);
  lua_close(L);
}

void BM_LuaArithmeticLoop(benchmark::State& state) { LuaLoop(state, kLuaLoop, kLoopCount); }
BENCHMARK(BM_LuaArithmeticLoop)->Unit(benchmark::kMillisecond);

constexpr char kLuaHeldOutLoop[] =
    "local n = ...\n"
    "local s = 0\n"
    "for i = 0, n - 1 do if i % 3 == 0 then s = s + i end end\n"
    "return s\n";

void BM_LuaHeldOutLoop(benchmark::State& state) { LuaLoop(state, kLuaHeldOutLoop, kHeldOutCount); }
BENCHMARK(BM_LuaHeldOutLoop)->Unit(benchmark::kMillisecond);
#endif

// Keeps the items/s of every run so the ratios can be printed after them:
// of the single run, or with --benchmark_repetitions of the median and the
// mean over the repetitions.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        aggregates[name][r.aggregate_name] = it->second.value;
      } else {
        single[name] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Ours / theirs, by the statistic given ("" for a single run); 0 when
  // either is missing.
  double Ratio(const std::string& ours, const std::string& theirs, const std::string& statistic) const {
    const double a = Rate(ours, statistic), b = Rate(theirs, statistic);
    return a > 0 && b > 0 ? a / b : 0;
  }

 private:
  double Rate(const std::string& name, const std::string& statistic) const {
    if (statistic.empty()) {
      auto it = single.find(name);
      return it != single.end() ? it->second : 0;
    }
    auto it = aggregates.find(name);
    if (it == aggregates.end()) return 0;
    auto st = it->second.find(statistic);
    return st != it->second.end() ? st->second : 0;
  }

  std::map<std::string, double> single;  // the last run of each benchmark
  std::map<std::string, std::map<std::string, double>> aggregates;
};

void PrintRatio(const RateReporter& reporter, const char* what, const std::string& ours, const std::string& lua) {
  const double median = reporter.Ratio(ours, lua, "median");
  const double mean = reporter.Ratio(ours, lua, "mean");
  const double single = reporter.Ratio(ours, lua, "");
  if (median > 0) {
    std::printf("%s, interpreter / Lua 5.4: median %.2f, mean %.2f (loop turns per second, higher is faster)\n",
                what, median, mean);
  } else if (single > 0) {
    std::printf("%s, interpreter / Lua 5.4: %.2f (loop turns per second, higher is faster)\n", what, single);
  } else {
    std::printf("%s: no Lua 5.4 comparison in this run\n", what);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // As in the game runner: trace lines nobody shows are not formatted.
  qel::SetKeepTraces(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintRatio(reporter, "arithmetic loop", "BM_ArithmeticLoop", "BM_LuaArithmeticLoop");
  PrintRatio(reporter, "i % 3 loop", "BM_HeldOutLoop", "BM_LuaHeldOutLoop");
  return 0;
}
