// Runs the built adv program headless on a sandbox's game folder, the way
// the tool tests drive whole games across processes.
#pragma once

#include <cstdint>
#include <string>

#include "support/sandbox.h"

namespace advtest {

// s in single quotes for the shell (s holds no quote of its own).
std::string ShellQuote(const std::string& s);

// Put before a command line that runs adv: a run that never ends (a script
// that spins, a click that misses) is killed before the test's own time
// limit, which would end the test but leave adv running, writing its sound
// file without bound.
inline constexpr char kAdvTimeLimit[] = "timeout -k 5 100 ";

// adv --headless --game <the game folder> args, with the game's start-up
// files in place; stdout is dropped and stderr appended to stderr.txt in
// the sandbox root; adv runs under kAdvTimeLimit.  The exit code (124 when
// the time limit ended it), or -1 when adv did not exit.
int RunAdv(const Sandbox& box, const std::string& args);

// The head of a script that two runs of adv share: the first run (with
// SystemMemory[1] still 0) sets that word and goes on at "first:", which
// the rest of the script starts with; every later run loads slot 3.
inline constexpr char kFirstRunElseLoadSlot3[] =
    "    mov r0, 1\n"
    "    mov r8, sys[r0]\n"
    "    jz first, r8\n"
    "    load 3\n"
    "    end\n"
    "first:\n"
    "    mov sys[r0], 1\n";

// The first x on row y of a screenshot PNG whose pixel is argb: -1 when
// there is none, -2 when the file cannot be read.
int ScreenshotFirstX(const std::string& png, int y, std::uint32_t argb);

}  // namespace advtest
