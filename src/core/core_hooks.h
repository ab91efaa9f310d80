// What core calls on the floors above it while a game runs: the full reset,
// the snapshot, its resume, the previous state and the history file, the
// draw queue, and system.dat's sound block.  The game fills the table at
// start; until then every entry is inert, so core alone runs scripts
// without any of them.
#pragma once

#include "core/game_context.h"
#include "core/system_data_format.h"

struct CoreHooks {
  // The full reset of the game state for a new game or a load.
  void (*scriptReset)(GameContext&) noexcept = [](GameContext&) noexcept {};
  // The snapshot of the whole game at a message or save point, and reading
  // the save buffer back into the game (false: nothing valid was read).
  void (*snapshotWrite)(GameContext&) noexcept = [](GameContext&) noexcept {};
  bool (*snapshotRead)(GameContext&) noexcept = [](GameContext&) noexcept { return false; };
  // Back to the last snapshot (a skip cancelled); false when there is none
  // to go back to and nothing changed.
  bool (*snapshotResume)(GameContext&) noexcept = [](GameContext&) noexcept { return false; };
  // Packs the save buffer up to its position as the previous state.
  bool (*previousStateKeep)(GameContext&) noexcept = [](GameContext&) noexcept { return false; };
  // Writes the current state to its history file.
  void (*historyFileSave)(GameContext&) noexcept = [](GameContext&) noexcept {};
  // Runs what the draw queue holds; the result as a command gives it.
  u32 (*drawQueueFlush)(GameContext&) noexcept = [](GameContext&) noexcept -> u32 { return 0; };
  // A message ends the transition that is running.
  void (*forceRunNoWait)(GameContext&) noexcept = [](GameContext&) noexcept {};
  // system.dat's sound settings: into the sound state, out of it, defaults.
  void (*soundConfigRead)(GameContext&, const SystemSoundSettings&) noexcept =
      [](GameContext&, const SystemSoundSettings&) noexcept {};
  void (*soundConfigWrite)(const GameContext&, SystemSoundSettings&) noexcept =
      [](const GameContext&, SystemSoundSettings&) noexcept {};
  void (*soundConfigDefault)(GameContext&) noexcept = [](GameContext&) noexcept {};
};

inline CoreHooks g_coreHooks;
