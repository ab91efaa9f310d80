// Runs a game folder in-process on the headless frame loop, the way the adv
// program does, and hands the test the game's state: before and after the
// main task in every frame, and as the game left it at the end.
//
//   advtest::Sandbox box;
//   advtest::WriteGame(box, advtest::GameFiles::Assemble("mov r0, 1\nend\n"));
//   advtest::HeadlessGame game(box);
//   game.after = [](GameTaskData& t, u32 frame) { ... };
//   advtest::GameRun run = game.Run(10);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/game_task.h"
#include "support/sandbox.h"
#include "support/script_builder.h"

namespace advtest {

// The five files of a game folder; a file left empty (nullopt) is not written.
struct GameFiles {
  std::optional<std::string> script, file, text, mem, point;
  std::map<std::string, u32> labels;  // code offset (from base 12) of each label

  // advasm source assembled in-process (the test fails on an error).
  static GameFiles Assemble(const std::string& source, u32 stamp = 0x12345678);
  // A ScriptBuilder script with header-only File.dat and Text.dat.
  static GameFiles FromBuilder(const CompiledScript& compiled);
};

// Writes the files that are set into the sandbox's game folder.
void WriteGame(const Sandbox& box, const GameFiles& files);

// advasm source of a subroutine `label` that waits `frames` frames, each
// ended by a text_hide yield; it uses r7 and r9.
std::string WaitFramesRoutine(const std::string& label, int frames);

struct GameRun {
  u32 frames = 0;     // main-task frames, the first one included
  bool released = false;
  std::unique_ptr<GameTaskData> last;  // the block as the release left it
  u32 liveBlocksBefore = 0;  // QEL blocks before QelInit and after QelUninit
  u32 liveBlocksAfter = 0;
};

class HeadlessGame {
 public:
  // The save folder is "save" in the game folder.
  explicit HeadlessGame(const Sandbox& box);

  // Called in every frame before and after the main task; frame 1 is the
  // loading frame.  A frame the script ends has no `after` call.
  std::function<void(GameTaskData&, u32 frame)> before;
  std::function<void(GameTaskData&, u32 frame)> after;
  // An input script for the headless backend (written to a file).
  std::string inputScript;

  GameRun Run(int maxFrames);

 private:
  const Sandbox& box_;
};

}  // namespace advtest
