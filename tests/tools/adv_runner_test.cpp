// The adv program run on game folders: its exit codes, the dump of the
// script memories, the channel-prefixed log, the save folder, and the errors
// of its command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/qel/qel_types.h"
#include "support/adv_program.h"
#include "support/sandbox.h"
#include "support/version_file.h"

namespace {

namespace fs = std::filesystem;

// Starts the adv binary as a child process on small hand-built game folders and judges it from
// outside, by exit code, stderr and the files it leaves. A test writes the fixture into a sandbox,
// hands RunAdv a command line and then reads the dump, log, pictures or save folder. Exit code 0
// means a normal end, 1 a game that could not load, 2 a refused command line. Runs that share a
// sandbox also share its save folder, so a second run starts from what the first one saved.
struct Result {
  int code = -1;
  std::string err;
};

// Keeps the shell from splitting or expanding a path; the path must hold no single quote of its
// own.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The shell rewrites stderr.txt for each run, so err holds this run's text alone. Callers write
// ::RunAdv because the Sandbox argument would otherwise let argument-dependent lookup find
// advtest::RunAdv too, and the call would be ambiguous.
Result RunAdv(const advtest::Sandbox& box, const std::string& args) {
  advtest::EnsureStartupFiles(box);
  const std::string errPath = box.root() + "/stderr.txt";
  const std::string command = std::string(advtest::kAdvTimeLimit) + ADV_ADV_PATH + " " + args + " >/dev/null 2>" + Quote(errPath);
  const int status = std::system(command.c_str());
  Result r;
  // std::system returns a wait status, not an exit code. Anything but a normal exit becomes -1,
  // which no test expects.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = advtest::Sandbox::readReal(errPath);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The iterator pair keeps the zero bytes inside the words; a C string would end at the first.
std::string Words(std::initializer_list<u32> words) {
  adv::ByteWriter w;
  for (u32 x : words) w.u32(x);
  const std::vector<u8> bytes = w.take();
  return std::string(bytes.begin(), bytes.end());
}

// The first game: 64 bytes of Script.src written word by word, one label.
void WriteFirstFixture(const advtest::Sandbox& box, bool withPointDat = true) {
  // Twelve bytes stand before the code, so the instructions begin at file offsets 12, 24, 36
  // (gosub), 44 (end), 48 (L1) and 60 (ret). The pc in the dump and the addresses in the log count
  // the same way.
  std::string script = "Sv20" + Words({0x12345678, 12,
                                       0x00010001, 0x40000000, 0x00000005,    // mov r0, 5
                                       0x00010001, 0x20000000, 0x000004D2,    // mov sys[r0], 1234
                                       0x0001000B, 0x00000001,                // gosub L1
                                       0x00010015,                            // end
                                       0x00010002, 0x10000001, 0x00000001,    // L1: add user[r1], 1
                                       0x00010018});                          // ret
  ASSERT_EQ(script.size(), 64u);
  box.writeGameFile("Script.src", script);
  const std::string header = std::string(16, '\0');
  box.writeGameFile("File.dat", header);
  box.writeGameFile("Text.dat", header);
  box.writeGameFile("Mem.dat", header);
  // The last word places L1 36 bytes into the code: file offset 48 less the 12 bytes before the
  // code.
  if (withPointDat) box.writeGameFile("Point.dat", Words({0, 0, 0, 1, 36}));
}

TEST(AdvRunner, RunsTheFirstGameToItsEndAndDumpsItsMemory) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  const std::string save = box.root() + "/save";
  const std::string dump = box.root() + "/dump.txt";
  const std::string log = box.root() + "/log.txt";
  const Result r = ::RunAdv(box, "--headless --game " + Quote(box.game()) + " --save " + Quote(save) +
                                   " --frames 10 --dump " + Quote(dump) + " --log " + Quote(log));
  EXPECT_EQ(r.code, 0) << r.err;
  // A fresh save folder has no system.dat: it is built, and the error log
  // says so in the log; stderr stays quiet, since nothing is wrong.
  // "システムファイルの読み込みに失敗。[file open error]"
  const std::string openFailed =
      "[errorlog] \xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
      "\xE3\x83\xAB\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1"
      "\xE6\x95\x97\xE3\x80\x82[file open error]";
  // "システムファイルを作成。"
  const std::string created =
      "[errorlog] \xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
      "\xE3\x83\xAB\xE3\x82\x92\xE4\xBD\x9C\xE6\x88\x90\xE3\x80\x82";
  EXPECT_EQ(r.err, "");
  // r0 is 5 and serves as the index, hence sys 5; r1 is never set and stays 0, hence user 0. pc 48
  // is just past the end instruction at 44, and stack 0 shows that ret took back what gosub
  // pushed.
  EXPECT_EQ(advtest::Sandbox::readReal(dump),
            "adv-dump 1\n"
            "frames 2\n"
            "status ok\n"
            "pc 48\n"
            "stack 0\n"
            "ebp 0\n"
            "esp 0\n"
            "reg 0 5\n"
            "user 0 1\n"
            "sys 5 1234\n");
  // The first run asks for the window mode (unanswered: windowed).
  const std::string bootMode = "[16] BootMode \"" + fs::path(box.root()).filename().string() + "\" -> 0";
  // gosub logs its return address 44 and then its target 48; ret logs 44 again.
  const std::vector<std::string> expected = {bootMode, openFailed, created, "[10] ",
                                             "[10] gosub 44 [48] stack(0)", "[10] ret [44] stack(0)", "[10] "};
  EXPECT_EQ(Lines(advtest::Sandbox::readReal(log)), expected) << "every channel, none but the trace written to";
  EXPECT_TRUE(fs::is_directory(save));
}

TEST(AdvRunner, ALogHoldsOneRun) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  const std::string log = box.root() + "/log.txt";
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::RunAdv(box, "--game " + Quote(box.game()) + " --log " + Quote(log)).code, 0);
  }
  // The second run finds the first one's save folder, so the box and the two error log lines are
  // gone and the four trace lines remain. An appended log would hold the first run's lines as
  // well.
  EXPECT_EQ(Lines(advtest::Sandbox::readReal(log)).size(), 4u);
}

TEST(AdvRunner, WithoutSaveTheSaveFolderIsMadeInTheGameFolder) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  ASSERT_FALSE(fs::exists(box.game() + "/save"));
  EXPECT_EQ(::RunAdv(box, "--game " + Quote(box.game())).code, 0);
  EXPECT_TRUE(fs::is_directory(box.game() + "/save"));
}

TEST(AdvRunner, AGameThatCannotLoadStopsWithItsMessageAndExitCode1) {
  advtest::Sandbox box;
  WriteFirstFixture(box, /*withPointDat=*/false);
  const std::string dump = box.root() + "/dump.txt";
  const Result r = ::RunAdv(box, "--game " + Quote(box.game()) + " --frames 10 --dump " + Quote(dump));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("[error] pointlist load error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("adv: the game could not start"), std::string::npos) << r.err;
  const std::vector<std::string> lines = Lines(advtest::Sandbox::readReal(dump));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "frames 1");
  EXPECT_EQ(lines[2], "status failed");
  // Had the script started, its second instruction would have left sys 5 1234 here.
  EXPECT_EQ(advtest::Sandbox::readReal(dump).find("sys "), std::string::npos) << "no word ran";
}

TEST(AdvRunner, AnInputScriptIsPlayed) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  const std::string input = box.root() + "/input.txt";
  advtest::Sandbox::writeReal(input, "# one click\n1 click\n");
  // An unreadable script would give exit code 2, so 0 shows that the comment line and the click
  // were accepted.
  EXPECT_EQ(::RunAdv(box, "--game " + Quote(box.game()) + " --input " + Quote(input)).code, 0);
}

TEST(AdvRunner, ScreenshotsAreWrittenForTheirFramesAndMissedOnesReported) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  const std::string shot = box.root() + "/frame1.png";
  const std::string late = box.root() + "/late.png";
  const Result r = ::RunAdv(box, "--game " + Quote(box.game()) + " --screenshot 1:" + Quote(shot) +
                                   " --screenshot 500:" + Quote(late));
  EXPECT_EQ(r.code, 0);
  // The script ends in frame 2, so frame 500 never comes.
  EXPECT_FALSE(fs::exists(late));
  EXPECT_NE(r.err.find("1 screenshot(s) not written"), std::string::npos) << r.err;
  const std::string png = advtest::Sandbox::readReal(shot);
  // The height field ends at byte 23, so be32 needs 24 bytes.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  auto be32 = [&](std::size_t at) {
    // char may be signed: the low byte of 720 (0x2D0) is 0xD0, which without the cast to u8 would
    // widen to 0xFFFFFFD0 and spoil the sum.
    return static_cast<u32>(static_cast<u8>(png[at])) << 24 | static_cast<u32>(static_cast<u8>(png[at + 1])) << 16 |
           static_cast<u32>(static_cast<u8>(png[at + 2])) << 8 | static_cast<u8>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 720u);
}

// name becomes part of the test's name, so it must be unique and made of letters and digits. args
// reaches the shell unquoted, so it may hold several words.
struct UsageCase {
  const char* name;
  std::string args;
  std::string message;
};

class AdvRunnerUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(AdvRunnerUsage, IsRefusedBeforeAnyFrameWithExitCode2) {
  advtest::Sandbox box;
  WriteFirstFixture(box);
  // The second line steps back from frame 1 to frame 0; InputScriptBadLine expects the complaint
  // to name it.
  advtest::Sandbox::writeReal(box.root() + "/bad-input.txt", "1 click\n0 click\n");
  std::string args = GetParam().args;
  const std::string root = "ROOT";
  // The sandbox path is not known when the table is built, so ROOT stands for it; only the first
  // ROOT is replaced.
  if (const auto at = args.find(root); at != std::string::npos) args.replace(at, root.size(), box.root());
  const Result r = ::RunAdv(box, "--game " + Quote(box.game()) + " " + args);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // Without --save a started game makes this folder, so its absence shows that the refusal came
  // first.
  EXPECT_FALSE(fs::exists(box.game() + "/save")) << "nothing was set up";
}

// --dump lacks a value only because it comes last: RunAdv adds nothing but redirections after it,
// and the shell removes those.
const UsageCase kUsageCases[] = {
    {"UnknownOption", "--bogus", "adv: unknown option --bogus"},
    {"FramesNotANumber", "--frames ten", "--frames takes a count of frames, not 'ten'"},
    {"FramesNegative", "--frames -1", "--frames takes a count of frames"},
    {"OptionWithoutValue", "--dump", "--dump needs a value"},
    {"InputScriptMissing", "--input ROOT/none.txt", "cannot read the input script"},
    {"InputScriptBadLine", "--input ROOT/bad-input.txt", "line 2:"},
    {"ScreenshotWithoutFrame", "--screenshot shot.png", "--screenshot takes FRAME:FILE.png"},
    {"ScreenshotFrameNotANumber", "--screenshot x:shot.png", "--screenshot takes FRAME:FILE.png"},
};
INSTANTIATE_TEST_SUITE_P(CommandLine, AdvRunnerUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
