// Script memory: the fixed word memories the script computes in, the value
// stack, the locals, the memory stack and the string registers, with their
// save blocks.  Operand decoding and the stack operations that need the whole
// GameContext are in core/operands.h.
#pragma once

#include "core/script_memory_record.h"
#include "platform/byte_io.h"
#include "platform/qel/qel_types.h"

constexpr u32 kScratchStringSize = 16;

// Script values that name strings instead of Text.dat / File.dat entries.
constexpr u32 kStringRegisterBit = 0x10000000u;
constexpr u32 kScratchStringValue = 0x1FFFFFFFu;
constexpr u32 kScratchStringIndex = 0x0FFFFFFFu;  // AdvStringRegisterGet's n for the scratch string

// The process-wide scratch string (value 0x1FFFFFFF), 16 bytes, empty at start.
char* AdvScratchString() noexcept;

// Saves TempMemory words 0..255 as a new frame; returns the new count.  With
// 32 frames saved: "push memory stack over", nothing saved.
u32 AdvMemoryStackPush(ScriptMemory& m) noexcept;
// Copies the top frame back and clears it; returns the new count.  With no
// frame: "pop memory stack none", nothing changes.
u32 AdvMemoryStackPop(ScriptMemory& m) noexcept;

// The reset of a new game: stack, frame words, memory stack, registers,
// locals and UserMemory are zeroed; TempMemory, SystemMemory, the string
// registers, ringIndex and resultIndex are kept.
void AdvScriptMemoryReset(ScriptMemory& m) noexcept;

// Points the debug views at the memories.
void AdvScriptMemoryViewsSet(ScriptMemory& m) noexcept;

// Save blocks, little-endian, in the order the snapshot stores them.  Every
// reader takes its whole block or nothing (false when the data is short) and
// then clamps what a damaged save could carry, logging each clamp on channel 0.
constexpr std::size_t kUserMemoryBlockSize = 4096;
constexpr std::size_t kMemoryStackBlockSize = 4 + 32768;
constexpr std::size_t kStringRegistersBlockSize = 4 + 32752;
constexpr std::size_t kStackCountBlockSize = 4;
constexpr std::size_t kValueStackBlockSize = 256;
constexpr std::size_t kFrameWordsBlockSize = 8;
constexpr std::size_t kLocalsBlockSize = 2048;

void AdvUserMemoryWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvUserMemoryRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvMemoryStackWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvMemoryStackRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvStringRegistersWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvStringRegistersRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvStackCountWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvStackCountRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvValueStackWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvValueStackRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvFrameWordsWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvFrameWordsRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
void AdvLocalsWrite(adv::ByteWriter& out, const ScriptMemory& m);
bool AdvLocalsRead(adv::ByteReader& in, ScriptMemory& m) noexcept;
