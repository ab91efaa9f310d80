// The game runner: the program's options, the run of a game folder on the
// frame loop, and the state dump written at exit.
//
//   adv [--headless | --window] --game DIR [--save DIR] [--frames N]
//       [--input FILE] [--log FILE] [--dump FILE] [--screenshot FRAME:FILE.png]...
//       [--debug] [-- GAME ARGS...]
//
// Our own options never reach the game: what follows "--" is kept as the
// game's own command line, which start-up parses.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/game_task.h"

namespace adv {

struct RunnerOptions {
  bool headless = true;
  long frames = -1;          // -1: the default (600 headless, none in real time); 0: until the game ends
  std::string game;          // real folder; empty: the current folder
  std::string save;          // real folder used instead of the game's own choice; empty: the game chooses
  std::string input;         // input script (real path)
  std::string log;           // every log line, channel-prefixed (real path)
  std::string dump;          // the state at exit (real path)
  std::string soundWav;      // everything mixed, as a 16-bit stereo WAV (real path)
  bool debug = false;
  std::vector<std::pair<u64, std::string>> screenshots;  // frame (from 0), real PNG path
  std::vector<std::string> gameArgs;
};

// Exit codes.
constexpr int kExitOk = 0;            // the game ran: it ended, or its frames ran out
constexpr int kExitNotStarted = 1;    // the game could not start (files, folders, load errors)
constexpr int kExitUsage = 2;         // a bad command line or input script
constexpr int kExitScriptRanOff = 3;  // the script ran off the end of its code: the game was ended

// False with a message when the command line is wrong; `help` is set for
// --help (and true returned).
bool RunnerParse(int argc, const char* const* argv, RunnerOptions& out, bool& help, std::string& error);
void RunnerUsage(std::FILE* out);

// The dump of a task's state, as a plain text (README.md, "The game runner"):
// a header line, then one "name value" line per field, the memories only
// where a word is not 0.
std::string RunnerDumpText(const GameTaskData& task);

// The whole program: returns the exit code.
int RunnerMain(int argc, const char* const* argv);

}  // namespace adv
