// How commands hand results back and trace them: a variable is the number
// of a TempMemory word, and -1 asks for nothing to be written; traces go to
// channel 10.
#pragma once

#include "core/game_context.h"

// TempMemory[index] = value for 0..4095; -1 writes nothing; any other index
// is refused with "<command> : variable <index> is outside TempMemory" on
// channel 0 and writes nothing.
void AdvVariableWrite(GameContext& ctx, i32 index, i32 value, const char* command) noexcept;

// The result register = value, and "[<position>]<trace>" on channel 10.
void AdvResultTraced(GameContext& ctx, i32 value, const char* trace) noexcept;

// Pops one argument and traces "<command> <value>" on channel 10.
i32 AdvArgTraced(GameContext& ctx, const char* command) noexcept;
