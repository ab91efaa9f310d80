// Command dispatch: the category table of handler tables that op_call reads.
//
// A CommandWord is category << 16 | index.  Categories 2..23 each have a
// handler table as large as the catalogue makes it.  Each `*_commands.cpp`
// binds its handlers by name in its Register…Commands function, which the
// game calls at start; the catalogue alone knows the slots.  An empty slot,
// an index beyond its table or a category without a table make op_call give
// 0, which the interpreter logs as an internal error before it goes on.
#pragma once

#include <string_view>

#include "core/game_context.h"

// A handler pops its arguments (first pop = argument 1), writes its result
// with AdvResultSet and returns 1, or 0 on an error the interpreter should log.
using CommandHandler = u32 (*)(GameContext& ctx);

constexpr u32 kCommandCategoryFirst = 2;
constexpr u32 kCommandCategoryLast = 23;
constexpr u32 kCommandCategorySlots = 25;  // 0, 1 and 24 are empty

// Size of a category's handler table; 0 for a category without one.
u32 AdvCommandTableSize(u32 category) noexcept;

// Puts handler into (category, index); null empties the slot.  False when the
// slot does not exist.  Tables are filled at start-up, before any script runs.
bool AdvCommandRegister(u32 category, u32 index, CommandHandler handler) noexcept;

// Puts handler into the slot the catalogue gives `name`.  False, with a line
// on channel 0, when the catalogue has no such command.
bool AdvCommandBind(const char* name, CommandHandler handler) noexcept;

// Binds the handler function named like the command to it: ADV_COMMAND(bgm_play).
#define ADV_COMMAND(name) AdvCommandBind(#name, &name)
CommandHandler AdvCommandGet(u32 category, u32 index) noexcept;
// The handler in the slot the catalogue gives `name`; null when the catalogue
// has no such command or the slot is empty.
CommandHandler AdvCommandFind(std::string_view name) noexcept;

// Runs the handler of a CommandWord, with every file access it makes treated
// as a script access; 0 when there is no handler.
u32 AdvCommandCall(GameContext& ctx, u32 command) noexcept;

// A command that must wait runs again next frame: unless fast-forwarding,
// the position goes back to its op_call word and the result is 1; while
// fast-forwarding nothing moves and the result is 0, so the script runs on.
u32 AdvPcBack(GameContext& ctx) noexcept;
