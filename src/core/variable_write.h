// Commands that hand results back through variables: a variable is the
// number of a TempMemory word, and -1 asks for nothing to be written.
#pragma once

#include "core/game_context.h"

// TempMemory[index] = value for 0..4095; -1 writes nothing; any other index
// is refused with "<command> : variable <index> is outside TempMemory" on
// channel 0 and writes nothing.
void AdvVariableWrite(GameContext& ctx, i32 index, i32 value, const char* command) noexcept;
