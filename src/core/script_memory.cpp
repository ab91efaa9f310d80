/*
 * Keeps the script's fixed memories: saves and restores TempMemory frames, resets the state for a
 * new game, and moves each memory to and from its save block. Writers and readers come in pairs
 * that must agree on field order and size. A reader first takes its whole block, so short data
 * changes nothing in ScriptMemory, and only then copies the words. Counts and indexes that later
 * code relies on are brought back into range after the copy.
 */
#include "core/script_memory.h"

#include <cstring>

#include "core/operands.h"
#include "platform/qel/qel_debug.h"

namespace {

char g_scratch[kScratchStringSize];

// The cast keeps the bit pattern, so the bytes FF FF FF FF load as -1.
i32 LoadI32(const u8* p) { return static_cast<i32>(adv::detail::LoadLe32(p)); }

// The block's bytes, or an empty span (and false) when the data is short.
bool Take(adv::ByteReader& in, std::size_t n, std::span<const u8>& out) {
  // The bytes must be requested before ok() is asked, because the answer has to cover this
  // request.
  out = in.bytes(n);
  return in.ok();
}

void WriteWords(adv::ByteWriter& out, const i32* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.i32(words[i]);
}

void ReadWords(const u8* p, i32* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) words[i] = LoadI32(p + 4 * i);
}

}  // namespace

char* AdvScratchString() noexcept { return g_scratch; }

u32 AdvMemoryStackPush(ScriptMemory& m) noexcept {
  if (m.memoryStackCount >= kMemoryStackFrames) {
    QelDebugPrintf(0, 0, "push memory stack over");
    return m.memoryStackCount;
  }
  // The size is that of one frame, 1024 bytes, not of the whole TempMemory. The count is also the
  // next free index: with 2 frames saved, the new one goes to index 2 and 3 is returned.
  std::memcpy(m.memoryStack[m.memoryStackCount], m.TempMemory, sizeof m.memoryStack[0]);
  return ++m.memoryStackCount;
}

u32 AdvMemoryStackPop(ScriptMemory& m) noexcept {
  // The second test keeps a count above 32 from indexing past the last frame.
  if (m.memoryStackCount == 0 || m.memoryStackCount > kMemoryStackFrames) {
    QelDebugPrintf(0, 0, "pop memory stack none");
    return m.memoryStackCount;
  }
  u32 top = m.memoryStackCount - 1;
  std::memcpy(m.TempMemory, m.memoryStack[top], sizeof m.memoryStack[0]);
  // Clearing must follow the copy. Since the save block holds all frames, used or not, it also
  // keeps popped words out of later saves.
  std::memset(m.memoryStack[top], 0, sizeof m.memoryStack[0]);
  return m.memoryStackCount = top;
}

// The debug views stay valid, because the memories are cleared in place and do not move.
void AdvScriptMemoryReset(ScriptMemory& m) noexcept {
  m.stackCount = 0;
  m.ebp = 0;
  m.esp = 0;
  std::memset(m.memoryStack, 0, sizeof m.memoryStack);
  m.memoryStackCount = 0;
  std::memset(m.stack, 0, sizeof m.stack);
  std::memset(m.registers, 0, sizeof m.registers);
  std::memset(m.locals, 0, sizeof m.locals);
  std::memset(m.UserMemory, 0, sizeof m.UserMemory);
}

// The views point into `m` itself, so a copy of the struct needs this call again, or its views
// would still show the original.
void AdvScriptMemoryViewsSet(ScriptMemory& m) noexcept {
  m.views[0] = reinterpret_cast<u32*>(m.UserMemory);
  m.views[1] = reinterpret_cast<u32*>(m.TempMemory);
  m.views[2] = reinterpret_cast<u32*>(m.SystemMemory);
  m.views[3] = reinterpret_cast<u32*>(&m.ebp);
  m.views[4] = reinterpret_cast<u32*>(&m.esp);
}

void AdvUserMemoryWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  WriteWords(out, m.UserMemory, kUserMemoryWords);
}

bool AdvUserMemoryRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kUserMemoryBlockSize, b)) return false;
  ReadWords(b.data(), m.UserMemory, kUserMemoryWords);
  return true;
}

void AdvMemoryStackWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  out.u32(m.memoryStackCount);
  // All 32 frames are written whatever the count, which keeps the block at 4 + 32 * 256 * 4 =
  // 32772 bytes.
  WriteWords(out, &m.memoryStack[0][0], kMemoryStackFrames * kMemoryFrameWords);
}

bool AdvMemoryStackRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kMemoryStackBlockSize, b)) return false;
  m.memoryStackCount = adv::detail::LoadLe32(b.data());
  ReadWords(b.data() + 4, &m.memoryStack[0][0], kMemoryStackFrames * kMemoryFrameWords);
  // A count of 32 is valid and means full. A stored 40 becomes 32, and every frame it then covers
  // was filled by the read above.
  if (m.memoryStackCount > kMemoryStackFrames) {
    QelDebugPrintf(0, 0, "load: memory stack count %u out of range, set to %u", m.memoryStackCount,
                   kMemoryStackFrames);
    m.memoryStackCount = kMemoryStackFrames;
  }
  return true;
}

void AdvStringRegistersWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  out.u32(m.ringIndex);
  out.bytes({reinterpret_cast<const u8*>(m.strings), sizeof m.strings});
}

bool AdvStringRegistersRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kStringRegistersBlockSize, b)) return false;
  m.ringIndex = adv::detail::LoadLe32(b.data());
  std::memcpy(m.strings, b.data() + 4, sizeof m.strings);
  // Here the index wraps instead of stopping at the limit: 16 becomes 0 and 18 becomes 2, always
  // one of the 16 registers.
  if (m.ringIndex >= kStringRegisterCount) {
    QelDebugPrintf(0, 0, "load: string ring index %u out of range, set to %u", m.ringIndex,
                   m.ringIndex % kStringRegisterCount);
    m.ringIndex %= kStringRegisterCount;
  }
  // Commands read the registers as C strings.
  for (auto& s : m.strings) s[kStringRegisterSize - 1] = '\0';
  return true;
}

void AdvStackCountWrite(adv::ByteWriter& out, const ScriptMemory& m) { out.u32(m.stackCount); }

bool AdvStackCountRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kStackCountBlockSize, b)) return false;
  m.stackCount = adv::detail::LoadLe32(b.data());
  // The count may equal 64, a full stack, so only larger values are cut. The stack's words travel
  // in a block of their own.
  if (m.stackCount > kValueStackSize) {
    QelDebugPrintf(0, 0, "load: stack count %u out of range, set to %u", m.stackCount, kValueStackSize);
    m.stackCount = kValueStackSize;
  }
  return true;
}

void AdvValueStackWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  WriteWords(out, m.stack, kValueStackSize);
}

bool AdvValueStackRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kValueStackBlockSize, b)) return false;
  ReadWords(b.data(), m.stack, kValueStackSize);
  return true;
}

void AdvFrameWordsWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  out.i32(m.ebp);
  out.i32(m.esp);
}

bool AdvFrameWordsRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kFrameWordsBlockSize, b)) return false;
  m.ebp = LoadI32(b.data());
  m.esp = LoadI32(b.data() + 4);
  // ebp is checked wherever it is used; esp bounds op_enter's stores.
  if (m.esp < 0 || m.esp > static_cast<i32>(kLocalWords)) {
    i32 esp = m.esp < 0 ? 0 : static_cast<i32>(kLocalWords);
    QelDebugPrintf(0, 0, "load: esp %d out of range, set to %d", m.esp, esp);
    m.esp = esp;
  }
  return true;
}

void AdvLocalsWrite(adv::ByteWriter& out, const ScriptMemory& m) {
  // All 512 words are written, not just those below esp, so the block is always 2048 bytes.
  WriteWords(out, m.locals, kLocalWords);
}

bool AdvLocalsRead(adv::ByteReader& in, ScriptMemory& m) noexcept {
  std::span<const u8> b;
  if (!Take(in, kLocalsBlockSize, b)) return false;
  ReadWords(b.data(), m.locals, kLocalWords);
  return true;
}
