// Command dispatch: the category table of handler tables that op_call reads.
//
// A CommandWord is category << 16 | index.  Categories 2..23 each have a
// handler table of a fixed size; a subsystem puts its handlers into their
// slots with AdvCommandRegister when it starts.  An empty slot, an index
// beyond its table or a category without a table make op_call give 0, which
// the interpreter logs as an internal error before it goes on.
#pragma once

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
CommandHandler AdvCommandGet(u32 category, u32 index) noexcept;

// Runs the handler of a CommandWord, with every file access it makes treated
// as a script access; 0 when there is no handler.
u32 AdvCommandCall(GameContext& ctx, u32 command) noexcept;

// A command that must wait runs again next frame: unless fast-forwarding,
// the position goes back to its op_call word and the result is 1; while
// fast-forwarding nothing moves and the result is 0, so the script runs on.
u32 AdvPcBack(GameContext& ctx) noexcept;

// Indexes of the category-18 commands the interpreter itself provides.
constexpr u32 kCategoryMisc = 18;
constexpr u32 kCmdGetAccess = 12;
constexpr u32 kCmdEntry = 13;
constexpr u32 kCmdUpdateAccess = 14;
constexpr u32 kCmdClearAccess = 40;
constexpr u32 kCmdAsyncBegin = 28;
constexpr u32 kCmdAsyncEnd = 29;
constexpr u32 kCmdSetLastProcess = 35;
constexpr u32 kCmdClearSavePoint = 53;
constexpr u32 kCmdSetSavePoint = 54;
constexpr u32 kCmdSetThreadResume = 81;

u32 get_access(GameContext& ctx) noexcept;
u32 entry(GameContext& ctx) noexcept;
u32 update_access(GameContext& ctx) noexcept;
u32 clear_access(GameContext& ctx) noexcept;
u32 async_begin(GameContext& ctx) noexcept;
u32 async_end(GameContext& ctx) noexcept;
u32 set_last_process(GameContext& ctx) noexcept;
u32 clear_save_point(GameContext& ctx) noexcept;
u32 set_save_point(GameContext& ctx) noexcept;
u32 set_thread_resume(GameContext& ctx) noexcept;
