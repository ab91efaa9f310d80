// GameTaskData: the data block of the main task "StartFunc", the one place
// all game state lives.  QEL makes it zero-filled when the task is created
// and runs no constructor, so all-zero is its valid initial state.
//
// Nothing here is ever read or written as raw bytes: every file the game
// keeps is serialised field by field.  The region order is the documented
// one, kept for readability.
#pragma once

#include <type_traits>

#include "core/game_context.h"
#include "core/system_data_format.h"

struct GameTaskData {
  SystemSettings settings;  // the player's settings, kept in system.dat
  u32 voiceCheckLog;  // the voice check's logging flag
  GameContext ctx;
};

static_assert(std::is_trivially_default_constructible_v<GameTaskData>);
static_assert(std::is_trivially_destructible_v<GameTaskData>);

// The main task's data block, kept when the task is created (null before
// and after the game), like AdvGameContextGet.
inline GameTaskData* g_advGameTaskData = nullptr;
inline GameTaskData* AdvGameTaskDataGet() noexcept { return g_advGameTaskData; }
// Makes `data` the game's: AdvGameTaskDataGet and AdvGameContextGet answer it.
inline void AdvGameTaskDataSet(GameTaskData* data) noexcept {
  g_advGameTaskData = data;
  AdvGameContextSet(data != nullptr ? &data->ctx : nullptr);
}
