// The adv program on broken Script.src files, headless and on a first run:
// each gives its reason and exit code, none hangs, and a line logged every
// frame of a long run leaves a log of bounded size.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/qel/qel_types.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/version_file.h"

namespace {

// A run that hangs is killed by timeout(1) and exits 124.
constexpr int kTimeoutSeconds = 30;
// Bound for the log and for stderr in the flood runs. Unfolded, 99999 lines of "[10] run  0, 0" at
// 15 bytes each would take about 1.5 MB, so passing the cap proves the folding.
constexpr std::size_t kLogCap = 64 * 1024;

// What one run leaves behind. A code of -1 matches no expected exit code, so a run without a
// normal exit fails its test.
struct Result {
  int code = -1;
  std::string err;
  std::string log;
};

// Keeps a path with spaces as one shell word. The text itself must hold no single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the program through the shell and reads stderr and the log back from files in the sandbox.
// args goes in unquoted, so one string can carry several options.
Result RunAdv(const advtest::Sandbox& box, const std::string& args) {
  advtest::EnsureStartupFiles(box);
  const std::string errPath = box.root() + "/stderr.txt";
  const std::string logPath = box.root() + "/log.txt";
  const std::string command = "timeout " + std::to_string(kTimeoutSeconds) + " " + std::string(ADV_ADV_PATH) +
                              " --headless --game " + Quote(box.game()) + " --log " + Quote(logPath) + " " + args +
                              " >/dev/null 2>" + Quote(errPath);
  const int status = std::system(command.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = advtest::Sandbox::readReal(errPath);
  r.log = advtest::Sandbox::readReal(logPath);
  return r;
}

// Serialises the words to raw bytes, four for each, so that scripts can be built by joining
// strings: kMov's three words give 12 bytes.
std::string Words(std::initializer_list<u32> words) {
  adv::ByteWriter w;
  for (u32 x : words) w.u32(x);
  const std::vector<u8> bytes = w.take();
  return std::string(bytes.begin(), bytes.end());
}

void WriteLists(const advtest::Sandbox& box) {
  // The explicit length is needed: a string made from a literal would stop at the first zero byte.
  for (const char* name : {"File.dat", "Text.dat", "Mem.dat", "Point.dat"})
    box.writeGameFile(name, std::string(16, '\0'));
}

// "システムファイルの読み込みに失敗。[file open error]": a first run has no system.dat.
const std::string kOpenFailed =
    "[errorlog] \xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
    "\xE3\x83\xAB\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1"
    "\xE6\x95\x97\xE3\x80\x82[file open error]";
// "システムファイルの作成に失敗。[Script.rc]"
const std::string kCreateScriptFailed =
    "[errorlog] \xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
    "\xE3\x81\xAE\xE4\xBD\x9C\xE6\x88\x90\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82[Script.rc]";

// mov r0, 5: three words.
const std::string kMov = Words({0x00010001, 0x40000000, 0x00000005});

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct BrokenScript {
  const char* name;
  std::optional<std::string> script;  // nullopt: no Script.src
  int code;
  std::vector<std::string> errLines;  // stderr, whole
  std::vector<std::string> logHas;    // lines the log file holds among others
};

// Code 1 goes with a script that cannot be loaded, 3 with one that starts and runs off its end.
// The header is 12 bytes ("Sv20" and two words), so one mov ends at 24. The cut case adds 8 bytes
// of a second mov: the size is 32, but the reported position is 24 + 12 = 36. The rows use kMov
// and the message strings, which must stay defined above so that they are initialised first.
const BrokenScript kBrokenScripts[] = {
    {"Missing",
     std::nullopt,
     1,
     {kCreateScriptFailed, "adv: the game could not start: Script.src is missing"},
     {kCreateScriptFailed}},
    {"Empty",
     std::string(),
     1,
     {"[error] Script.src is 0 bytes, shorter than its 12-byte header", "[error] script load error",
      "adv: the game could not start: Script.src is 0 bytes, shorter than its 12-byte header"},
     {"[0] script load error"}},
    {"SixBytes",
     std::string("Sv20ab"),
     1,
     {"[error] Script.src is 6 bytes, shorter than its 12-byte header", "[error] script load error",
      "adv: the game could not start: Script.src is 6 bytes, shorter than its 12-byte header"},
     {"[0] script load error"}},
    {"CutAtAnInstructionBoundary",
     "Sv20" + Words({0x1234, 12}) + kMov,
     3,
     {"[error] [24]the script ran off the end of its code (size = 24); the game ends",
      "adv: the game was ended: its script ran off the end of its code"},
     {"[0] [24]the script ran off the end of its code (size = 24); the game ends"}},
    {"CutInsideAnInstruction",
     "Sv20" + Words({0x1234, 12}) + kMov + kMov.substr(0, 8),
     3,
     {"[error] [36]operand out of range code = [0x00000000]", "[error] [36]script position out of range : size = 32",
      "[error] [36]the script ran off the end of its code (size = 32); the game ends",
      "adv: the game was ended: its script ran off the end of its code"},
     {"[0] [36]the script ran off the end of its code (size = 32); the game ends"}},
    // The same first run with a whole script: nothing on stderr at all.
    {"WholeWithEnd", "Sv20" + Words({0x1234, 12}) + kMov + Words({0x00010015}), 0, {}, {}},
};

// Splits at newlines and keeps a last line that has none. A final newline adds no empty line, but
// a blank line inside does: "a\n\nb\n" gives "a", "", "b". Empty text gives an empty list, which
// is what WholeWithEnd expects of stderr.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

class AdvBrokenScript : public ::testing::TestWithParam<BrokenScript> {};

TEST_P(AdvBrokenScript, GivesItsReasonAndExitCodeWithoutHanging) {
  advtest::Sandbox box;
  WriteLists(box);
  // No value leaves the file out, while an empty string writes a file of 0 bytes; Missing and
  // Empty differ only in this.
  if (GetParam().script) box.writeGameFile("Script.src", *GetParam().script);
  // Zero sets no frame limit, so the run lasts until the script ends or fails, or the timeout
  // strikes.
  const Result r = RunAdv(box, "--frames 0");

  EXPECT_EQ(r.code, GetParam().code) << r.err;
  // Comparing the whole list also catches extra, missing or reordered lines.
  EXPECT_EQ(Lines(r.err), GetParam().errLines);
  const std::vector<std::string> log = Lines(r.log);
  // The log holds other lines too, so each expected one is looked up on its own, as a complete
  // line and in any position.
  for (const std::string& line : GetParam().logHas) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line << "\n" << r.log;
  }
  // The first run's missing system.dat is logged, not shown.
  EXPECT_NE(std::find(log.begin(), log.end(), kOpenFailed), log.end()) << r.log;
  EXPECT_LT(r.log.size(), kLogCap);
}

INSTANTIATE_TEST_SUITE_P(FirstRun, AdvBrokenScript, ::testing::ValuesIn(kBrokenScripts),
                         [](const auto& p) { return std::string(p.param.name); });

// One endless script and the folded output it must leave. Shown and counted lines add up to the
// 99999 traced: 3 + 99996 for one line, 6 + 99993 for the block of two.
struct FloodCase {
  const char* name;
  const char* source;
  std::vector<std::string> logTail;  // the log file's last lines
  // Searched for as plain text, so the newline at its end pins the count and the text after it to
  // the end of a line.
  std::string errHas;                // a line stderr holds (debug mode)
};

// 99999 game frames, one trace line each: a block is shown three times, the
// rest counted.
const FloodCase kFloodCases[] = {
    {"OneLine",
     "loop:\n    run 0, 0, 0\n    jmp loop\n",
     {"[10] run  0, 0", "[10] run  0, 0", "[10] run  0, 0", "[10] ... repeated 99996 more times: run  0, 0"},
     "[trace] ... repeated 99996 more times: run  0, 0\n"},
    {"TwoLines",
     "loop:\n    run 0, 0, 0\n    run 1, 0, 0\n    jmp loop\n",
     {"[10] run  0, 0", "[10] run  1, 0", "[10] run  0, 0", "[10] run  1, 0", "[10] run  0, 0", "[10] run  1, 0",
      "[10] ... the last 2 lines repeated: 99993 more lines"},
     "[trace] ... the last 2 lines repeated: 99993 more lines\n"},
};

class AdvBrokenScriptFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(AdvBrokenScriptFlood, IsFoldedInTheLogAndOnStderr) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(GetParam().source));
  // The scripts loop for ever, so the frame limit is what ends the run, and it must count as a
  // normal exit. The debug option brings the trace to stderr, where it has to be folded as well.
  const Result r = RunAdv(box, "--frames 100000 --debug");

  // Only the start of stderr is printed, to keep a failure readable if the folding breaks.
  EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
  EXPECT_LT(r.log.size(), kLogCap);
  EXPECT_LT(r.err.size(), kLogCap);
  const std::vector<std::string> log = Lines(r.log);
  const std::vector<std::string>& tail = GetParam().logTail;
  // Must stop the test here: with fewer lines than the tail, the iterator below would fall before
  // the start of the log.
  ASSERT_GE(log.size(), tail.size()) << r.log;
  // The folded count has to be the very last line, which shows that the pending repeats are
  // written out when the run ends.
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail) << r.log;
  EXPECT_NE(r.err.find(GetParam().errHas), std::string::npos) << r.err;
  // Debug mode shows the first run's quiet line too.
  EXPECT_NE(r.err.find(kOpenFailed.substr(std::string("[errorlog]").size())), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryFrame, AdvBrokenScriptFlood, ::testing::ValuesIn(kFloodCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
