// Fuzzes what the first frame does with a game's files and what every
// command then does with them: Script.src and the four list files installed
// into a game context as the loader installs them, the context's argument
// fetchers (labels, TextArgs, file names with their access marks, string
// registers included), and a bounded run of the script over them.
//
// Input: five little-endian u16 sizes (File.dat, Text.dat, Mem.dat,
// Point.dat, then the string registers' texts, NUL-separated), each part cut
// to what is left, then Script.src as the rest.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/call_list.h"
#include "core/interpreter.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "core/script_loader.h"
#include "core/script_memory.h"
#include "core/system_data.h"
#include "platform/qel/qel.h"

#include "fuzz_support.h"
#include "game/script_reset.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::Take;

using Bytes = std::vector<u8>;

u8* ToQel(const Bytes& b) {
  auto* p = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(b.size())));
  if (p != nullptr && !b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

// The values a script could hand a fetcher: special values, offsets around
// the files' ends, registers in and out of range, and Mem.dat's own words.
std::vector<u32> Values(const GameContext& ctx) {
  const ScriptListFiles& l = ctx.lists;
  std::vector<u32> v = {0,           1,           15,          16,          17,          l.textSize,
                        l.textSize - 1, l.textSize - 4, l.fileSize, 0x0FFFFFFFu, 0x1FFFFFFFu, 0x10000000u,
                        0x1000000Fu, 0x10000010u, 0x30000001u, 0xFFFFFFFFu};
  const u32 words = AdvMemDatWordCount(l);
  for (u32 i = 0; i < words && i < 16; ++i) {
    u32 w = 0;
    std::memcpy(&w, l.memDat + 16 + 4 * i, 4);
    v.push_back(w);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    qel::SetKeepTraces(false);
    return true;
  }();
  (void)quiet;
  std::span<const u8> in(data, size);
  std::array<std::size_t, 5> sizes{};
  for (std::size_t& s : sizes) {
    Bytes two = Take(in, 2);
    s = two.size() == 2 ? std::size_t{two[0]} | std::size_t{two[1]} << 8 : 0;
  }
  std::array<Bytes, 4> lists;
  for (std::size_t i = 0; i < 4; ++i) lists[i] = Take(in, sizes[i]);
  const Bytes strings = Take(in, sizes[4]);
  const Bytes script(in.begin(), in.end());

  const u32 blocksBefore = QelGetAllocCount();
  auto task = std::make_unique<GameTaskData>();
  GameContext& ctx = task->ctx;
  AdvGameTaskDataSet(task.get());

  u8* code = ToQel(script);
  if (AdvScriptInstall(ctx.run, code, static_cast<u32>(script.size())) != nullptr) {
    QelMemoryFree(code);
  } else {
    Check(ctx.run.entry >= 12 && ctx.run.entry + 4 <= ctx.run.size && ctx.run.pc == ctx.run.entry);
  }
  u8* ScriptListFiles::*buffers[] = {&ScriptListFiles::fileDat, &ScriptListFiles::textDat, &ScriptListFiles::memDat,
                                     &ScriptListFiles::pointDat};
  u32 ScriptListFiles::*lengths[] = {&ScriptListFiles::fileSize, &ScriptListFiles::textSize,
                                     &ScriptListFiles::memSize, &ScriptListFiles::pointSize};
  for (std::size_t i = 0; i < 4; ++i) {
    u8* p = ToQel(lists[i]);
    if (AdvListInstall(p, static_cast<u32>(lists[i].size())) != nullptr) {
      Check(lists[i].size() < 16);
      QelMemoryFree(p);
      continue;
    }
    ctx.lists.*buffers[i] = p;
    ctx.lists.*lengths[i] = static_cast<u32>(lists[i].size());
  }

  // String registers from the input; the last one may lack its NUL.
  std::size_t at = 0;
  for (u32 r = 0; r < kStringRegisterCount && at < strings.size(); ++r) {
    const std::size_t n = std::min<std::size_t>(strings.size() - at, kStringRegisterSize);
    const u8* nul = static_cast<const u8*>(std::memchr(strings.data() + at, 0, n));
    const std::size_t len = nul != nullptr ? static_cast<std::size_t>(nul - (strings.data() + at)) : n;
    std::memcpy(ctx.memory.strings[r], strings.data() + at, len);
    at += len + 1;
  }

  // Access arrays a little smaller than File.dat needs, so that marks past
  // their end are tried.
  ctx.access.accessStatesSize = adv::FileDatRecordCount(AdvFileDat(ctx.lists)) / 8 + 1;
  ctx.access.accessStates = static_cast<u8*>(QelMemoryAlloc(ctx.access.accessStatesSize, 1));
  ctx.access.list = QelListCreate();
  ctx.callList = QelListCreate();
  AdvScriptMemoryViewsSet(ctx.memory);

  const u32 points = adv::PointDatLabelCount(AdvPointDat(ctx.lists));
  for (u32 label : {0u, 1u, points, points + 1, 0xFFFFFFFFu}) {
    const u32 offset = AdvLabelOffsetGet(ctx.lists, label);
    if (label == 0 || label > points) Check(offset == 0);
  }
  for (u32 value : Values(ctx)) {
    for (u32 destSize : {1u, 5u, 2100u}) {
      static u8 dest[2104];
      std::memset(dest, 0xEE, destSize + 4);
      AdvTextArgFetch(ctx, dest, value, destSize);
      Check(dest[destSize - 1] == 0);
      Check(dest[destSize] == 0xEE);
    }
    u8 name[33];
    name[32] = 0xEE;
    AdvFileArgFetch(ctx, name, value, 1);
    Check(name[32] == 0xEE);
    // A name from a register always fits with its NUL; File.dat records are
    // copied as they are.
    Check(value < adv::kValueRegisterBit || std::memchr(name, 0, 32) != nullptr);
  }

  if (ctx.run.code != nullptr) {
    ctx.wordBudget = 300;
    AdvScriptReset(ctx);
    for (int frame = 0; frame < 2 && ctx.run.code != nullptr; ++frame) AdvScriptRun(ctx);
  }

  AdvCallListClear(ctx);
  QelListRelease(ctx.callList);
  AdvSystemFlagsFree(*task);
  AdvAccessListFree(*task);
  QelMemoryFree(ctx.run.code);
  for (auto b : buffers) QelMemoryFree(ctx.lists.*b);
  AdvGameTaskDataSet(nullptr);
  Check(QelGetAllocCount() == blocksBefore);
  return 0;
}
