// Script memory as the game context holds it: the fixed word memories, the
// value stack, the locals, the memory stack and the string registers.  Their
// operations and save blocks are in script_memory.h.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kValueStackSize = 64;
constexpr u32 kRegisterCount = 255;
constexpr u32 kUserMemoryWords = 1024;
constexpr u32 kTempMemoryWords = 4096;
constexpr u32 kSystemMemoryWords = 1024;
constexpr u32 kLocalWords = 512;
constexpr u32 kMemoryFrameWords = 256;  // TempMemory words 0..255 form the frame
constexpr u32 kMemoryStackFrames = 32;
constexpr u32 kStringRegisterCount = 16;
constexpr u32 kStringRegisterSize = 2047;

// Field order is the documented one; the save blocks are written field by
// field, never as raw struct bytes.
struct ScriptMemory {
  u32 immediate;  // receives an immediate operand so it can be addressed like memory
  i32 stack[kValueStackSize];
  i32 registers[kRegisterCount];
  i32 UserMemory[kUserMemoryWords];      // saved with every save
  i32 TempMemory[kTempMemoryWords];      // not saved
  i32 SystemMemory[kSystemMemoryWords];  // kept in system.dat
  i32 ebp;
  i32 esp;  // one past the last local in use
  i32 locals[kLocalWords];
  // UserMemory, TempMemory, SystemMemory, ebp and esp, for the debug windows.
  u32* views[5];
  u32 stackCount;
  u32 resultIndex;  // register that receives the running command's result
  u32 memoryStackCount;
  i32 memoryStack[kMemoryStackFrames][kMemoryFrameWords];
  u32 ringIndex;  // the string register `string` hands out next
  char strings[kStringRegisterCount][kStringRegisterSize];
};
