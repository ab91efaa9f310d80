/*
 * Assembles opcode words and labels into the three script files, loads them into a GameContext and
 * runs them frame by frame. ScriptBuilder collects words, label numbers and label positions
 * separately, so jumps may name a label before it is defined; Build joins them. LoadedScript
 * copies the result into QEL memory and registers its context globally, undoing both when
 * destroyed. The remaining helpers look up or swap command handlers and search the log as UTF-8.
 */
#include "support/script_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/call_list.h"
#include "core/command_catalogue.h"
#include "core/interpreter.h"
#include "core/save_buffer.h"
#include "core/script_memory.h"
#include "game/script_reset.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/codepage.h"

namespace advtest {

namespace {

void PutU32(std::vector<u8>& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

// Twelve zero bytes and the entry count, so the entries start at byte 16.
std::vector<u8> ListHeader(u32 entries) {
  std::vector<u8> out(12, 0);
  PutU32(out, entries);
  return out;
}

// The copy belongs to the caller, which frees it with QelMemoryFree; empty input allocates
// nothing.
u8* CopyToQel(const std::vector<u8>& bytes) {
  if (bytes.empty()) return nullptr;
  auto* p = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(bytes.size())));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

}  // namespace

Operand Imm(i32 value) {
  u32 w = static_cast<u32>(value);
  // The top four bits hold the operand kind. -1 is 0xFFFFFFFF, kind 15, and -0x60000000 is
  // 0xA0000000, kind 10; 0x10000000 is refused because it would read as a User operand.
  bool ok = (value >= 0 && w <= 0x0FFFFFFFu) || (w >> 28) >= 10;
  EXPECT_TRUE(ok) << value << " cannot be written as an immediate";
  return {w};
}

ScriptBuilder& ScriptBuilder::Emit(u32 word) {
  code_.push_back(word);
  return *this;
}

u32 ScriptBuilder::LabelNo(const std::string& name) {
  auto it = numbers_.find(name);
  if (it != numbers_.end()) return it->second;
  // Numbers start at 1 and follow the order of first mention, whether that is a jump, an entry or
  // a definition.
  u32 n = static_cast<u32>(numbers_.size() + 1);
  numbers_.emplace(name, n);
  return n;
}

ScriptBuilder& ScriptBuilder::Label(const std::string& name) {
  LabelNo(name);
  // On a duplicate, emplace keeps the first position and the test fails.
  EXPECT_TRUE(positions_.emplace(name, Here()).second) << "label defined twice: " << name;
  return *this;
}

ScriptBuilder& ScriptBuilder::LabelAt(const std::string& name, u32 position) {
  LabelNo(name);
  EXPECT_TRUE(positions_.emplace(name, position).second) << "label defined twice: " << name;
  return *this;
}

ScriptBuilder& ScriptBuilder::Entry(const std::string& name) {
  LabelNo(name);
  entry_ = name;
  return *this;
}

ScriptBuilder& ScriptBuilder::MemData(std::vector<u32> words) {
  mem_ = std::move(words);
  return *this;
}

CompiledScript ScriptBuilder::Build() const {
  CompiledScript out;
  for (const auto& [name, n] : numbers_) {
    if (!positions_.count(name)) ADD_FAILURE() << "label never defined: " << name;
  }
  // Without an entry label, or with one that was never defined, execution starts at the first code
  // word.
  u32 entry = kScriptBase;
  if (!entry_.empty() && positions_.count(entry_)) entry = positions_.at(entry_);

  out.script = {'S', 'v', '2', '0'};
  PutU32(out.script, 0x20240101);  // stamp
  PutU32(out.script, entry);
  for (u32 w : code_) PutU32(out.script, w);

  // Offsets from the end backwards: label n at size - 4n.
  std::vector<u32> offsets(numbers_.size(), 0);
  for (const auto& [name, n] : numbers_) {
    auto it = positions_.find(name);
    // Positions count the 12-byte header and table offsets do not: position 20 is stored as 8. An
    // undefined label keeps offset 0.
    if (it != positions_.end()) offsets[n - 1] = it->second - kScriptBase;
  }
  out.point = ListHeader(static_cast<u32>(offsets.size()));
  // With three labels the table is 16 + 12 = 28 bytes, and label 1 comes last, at 28 - 4 = 24.
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) PutU32(out.point, *it);

  out.mem = ListHeader(static_cast<u32>(mem_.size()));
  for (u32 w : mem_) PutU32(out.mem, w);

  out.labelPositions = positions_;
  out.labelNumbers = numbers_;
  return out;
}

LoadedScript::LoadedScript(const CompiledScript& compiled)
    : compiled_(compiled), ctx_(std::make_unique<GameContext>()) {
  GameContext& c = *ctx_;
  RunContext& r = c.run;
  r.code = CopyToQel(compiled_.script);
  // The size includes the header, so pc, the label positions and this end mark share one scale.
  r.size = static_cast<u32>(compiled_.script.size());
  r.base = kScriptBase;
  // The entry position is the third header word, after the magic and the stamp.
  std::memcpy(&r.entry, compiled_.script.data() + 8, 4);
  r.pc = r.entry;
  c.lists.pointDat = CopyToQel(compiled_.point);
  c.lists.pointSize = static_cast<u32>(compiled_.point.size());
  c.lists.memDat = CopyToQel(compiled_.mem);
  c.lists.memSize = static_cast<u32>(compiled_.mem.size());
  c.callList = QelListCreate();
  AdvScriptMemoryViewsSet(c.memory);
  AdvSaveBuffersCreate(c);
  AdvGameContextSet(&c);
  // The reset comes last, when the files, call list, memory views, save buffers and global context
  // are all in place.
  AdvScriptReset(c);
}

LoadedScript::~LoadedScript() {
  GameContext& c = *ctx_;
  // Work is stopped and the call list emptied before the memory behind them is released.
  AdvWorkProcessStop(c);
  AdvCallListClear(c);
  QelListRelease(c.callList);
  QelMemoryFree(c.run.code);
  QelMemoryFree(c.lists.pointDat);
  QelMemoryFree(c.lists.memDat);
  AdvSaveBuffersFree(c);
  // Another LoadedScript may have registered its context since, and that one must stay.
  if (AdvGameContextGet() == &c) AdvGameContextSet(nullptr);
}

u32 LoadedScript::Frame() { return AdvScriptRun(*ctx_); }

int LoadedScript::Run(int maxFrames) {
  int frames = 0;
  // Only a pc exactly at the end stops the loop early; a script that idles or jumps elsewhere runs
  // until maxFrames.
  while (frames < maxFrames && ctx_->run.pc != ctx_->run.size) {
    Frame();
    ++frames;
  }
  return frames;
}

u32 CommandWord(std::string_view name) {
  const adv::CommandInfo* info = adv::FindCommand(name);
  EXPECT_NE(info, nullptr) << name << " is not in the catalogue";
  // EXPECT does not stop the test, so an unknown name carries on with word 0.
  return info != nullptr ? info->word() : 0;
}

CommandHandler CommandFor(std::string_view name) {
  const u32 word = CommandWord(name);
  // The category is in the high half of the word and the index in the low half.
  const CommandHandler handler = AdvCommandGet(word >> 16, word & 0xFFFF);
  EXPECT_NE(handler, nullptr) << name << " has no handler";
  return handler;
}

// The old handler is read in the initialiser list, before the body replaces it. Scopes on the same
// slot must end in reverse order to restore the first handler.
ScopedCommand::ScopedCommand(u32 category, u32 index, CommandHandler handler)
    : category_(category), index_(index), previous_(AdvCommandGet(category, index)) {
  EXPECT_TRUE(AdvCommandRegister(category, index, handler)) << category << "/" << index;
}

ScopedCommand::~ScopedCommand() { AdvCommandRegister(category_, index_, previous_); }

std::vector<std::string> LogUtf8(u32 channel) {
  std::vector<std::string> out;
  for (const std::string& line : qel::LogLines(channel)) out.push_back(win32::Cp932ToUtf8Lossy(line));
  return out;
}

int LogCount(u32 channel, const std::string& text) {
  int n = 0;
  // Counts lines, not occurrences: a line that holds the text twice adds 1, and an empty text
  // matches every line.
  for (const std::string& line : LogUtf8(channel)) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

bool LogHasLine(u32 channel, const std::string& line) {
  const std::vector<std::string> lines = LogUtf8(channel);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string LogShow(u32 channel) {
  std::string all;
  for (const std::string& l : LogUtf8(channel)) all += "  [" + l + "]\n";
  return all;
}

u32 YieldHere(GameContext& ctx) noexcept {
  // The handler only raises the yield flag in the run context; the run loop has to see it to end
  // the frame.
  ctx.run.yield.store(1);
  return 1;
}

}  // namespace advtest
