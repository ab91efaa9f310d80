// Start-up as the adv program runs it: the refusals with exit code 1, the
// single-instance lock between two processes, and the script-update purge
// answered from an input script or skipped with "-DISWND".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_io.h"
#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/version_file.h"

// Starts the real adv program on small sandbox games and judges it by exit code, stderr, its log
// and what is left in the save folder. Most runs go through a shell command that waits for the
// end; the lock test also spawns one copy directly, because it needs a process that is still alive
// while the second is tried. The purge tests first seed a save folder with a foreign stamp, then
// see which files survive.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// Must differ from the 0xDEADBEEF that SeedStaleSaveFolder writes, or the seeded folder would not
// count as belonging to another script.
constexpr u32 kStamp = 0x12345678;

// code stays -1 when the command did not exit normally, so it matches neither 0 nor 1.
struct Result {
  int code = -1;
  std::string err;
};

// Adds quotes without escaping, so the text itself must hold no single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Blocks until adv ends. Every call overwrites the same stderr.txt, so the text is copied into the
// result before another run can replace it.
Result RunAdv(const advtest::Sandbox& box, const std::string& args) {
  const std::string errPath = box.root() + "/stderr.txt";
  const std::string command = std::string(advtest::kAdvTimeLimit) + ADV_ADV_PATH + " --headless --game " + Quote(box.game()) + " " + args +
                              " >/dev/null 2>" + Quote(errPath);
  const int status = std::system(command.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = advtest::Sandbox::readReal(errPath);
  return r;
}

// A save folder left by a game whose script had another stamp.
void SeedStaleSaveFolder(const advtest::Sandbox& box) {
  // Builds a 70-byte file: a 16-bit 1, the 32-bit stamp and 64 zero bytes.
  adv::ByteWriter w;
  w.u16(1);
  w.u32(0xDEADBEEF);
  const std::vector<u8> head = w.take();
  advtest::Sandbox::writeReal(box.game() + "/save/system.dat",
                              std::string(head.begin(), head.end()) + std::string(64, '\0'));
  // The names cover both outcomes of a purge: save001.dat and a.jpg are to go, while X.DAT and
  // notes.txt are to stay.
  for (const char* name : {"save001.dat", "a.jpg", "X.DAT", "notes.txt"})
    advtest::Sandbox::writeReal(box.game() + "/save/" + name, name);
}

bool InSave(const advtest::Sandbox& box, const char* name) { return fs::exists(box.game() + "/save/" + name); }

TEST(AdvStartup, AGameWithoutVersionFileIsRefused) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  box.writeGameFile("data/archive.dat", "");
  const std::string log = box.root() + "/log.txt";
  // The leading :: picks the helper above. A plain call would also consider advtest::RunAdv, found
  // through the type of box.
  const Result r = ::RunAdv(box, "--log " + Quote(log));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("adv: the game refused to start"), std::string::npos) << r.err;
  // "ファイル情報が見つかりませんでした。[0x0001]", caption "起動エラー"
  EXPECT_NE(advtest::Sandbox::readReal(log).find("\"起動エラー\" \"ファイル情報が見つかりませんでした。[0x0001]\""),
            std::string::npos)
      << advtest::Sandbox::readReal(log);
  EXPECT_FALSE(fs::exists(box.game() + "/save")) << "nothing is made";
}

TEST(AdvStartup, ASecondCopyIsRefusedWhileTheFirstRuns) {
  advtest::Sandbox box;
  advtest::EnsureStartupFiles(box);
  advtest::WriteGame(box, advtest::GameFiles::Assemble("loop:\n    run 0, 0, 0\n    jmp loop\n", kStamp));

  const std::string adv = ADV_ADV_PATH;
  const std::string game = box.game();
  // argv points into these strings, so the vector must outlive the spawn and must not change once
  // the pointers are taken.
  std::vector<std::string> args = {adv, "--headless", "--frames", "0", "--game", game};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t first = -1;
  // Returns at once with the process id, unlike std::system, which would wait for a script that
  // loops for ever.
  ASSERT_EQ(posix_spawn(&first, adv.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The first frame writes system.dat: by then the first copy holds the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looks every 20 ms for up to 20 seconds; the assertion after the loop tells a start from a
  // timeout.
  while (!InSave(box, "system.dat") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(InSave(box, "system.dat")) << "the first copy did not start";

  const Result second = ::RunAdv(box, "--frames 5");
  int status = 0;
  // With WNOHANG, 0 means that the child has not ended; its process id would mean that it had.
  // This has to come before the kill to say anything about the refusal.
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first copy keeps running";
  kill(first, SIGKILL);
  // Waits for the killed process to be gone, so that the last run cannot meet a lock it still
  // holds.
  waitpid(first, &status, 0);
  EXPECT_EQ(second.code, 1) << second.err;
  EXPECT_NE(second.err.find("adv: the game refused to start: another copy of it is running"), std::string::npos)
      << second.err;

  // The lock died with the first process.
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  EXPECT_EQ(::RunAdv(box, "--frames 5").code, 0);
}

TEST(AdvStartup, TheScriptUpdateQuestionIsAnsweredFromTheInputScript) {
  advtest::Sandbox box;
  advtest::EnsureStartupFiles(box);
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));

  SeedStaleSaveFolder(box);
  // Without an input script the question gets no yes, and the game ends with code 0 before a
  // frame. The seeded files survive, so the next run meets the same question without seeding
  // again.
  const Result unanswered = ::RunAdv(box, "--frames 5");
  EXPECT_EQ(unanswered.code, 0) << unanswered.err;
  EXPECT_NE(unanswered.err.find("adv: the game ended before its first frame"), std::string::npos) << unanswered.err;
  EXPECT_TRUE(InSave(box, "save001.dat")) << "nobody said yes: nothing is deleted";

  const std::string input = box.root() + "/input.txt";
  advtest::Sandbox::writeReal(input, "box yes\n");
  const Result yes = ::RunAdv(box, "--frames 5 --input " + Quote(input));
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_FALSE(InSave(box, "save001.dat"));
  EXPECT_FALSE(InSave(box, "a.jpg"));
  EXPECT_TRUE(InSave(box, "X.DAT"));
  EXPECT_TRUE(InSave(box, "notes.txt"));
  EXPECT_TRUE(InSave(box, "system.dat")) << "made anew by the game";
}

TEST(AdvStartup, FullScreenOnlyEditionsPurgeWithoutAsking) {
  advtest::Sandbox box;
  advtest::WriteVersionFile(box, " -DISWND");
  advtest::EnsureStartupFiles(box);
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  SeedStaleSaveFolder(box);
  const std::string log = box.root() + "/log.txt";
  // No input script is given here either. In the test above such a run left save001.dat in place;
  // here it must be gone.
  const Result r = ::RunAdv(box, "--frames 5 --log " + Quote(log));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(InSave(box, "save001.dat"));
  EXPECT_TRUE(InSave(box, "notes.txt"));
  EXPECT_EQ(advtest::Sandbox::readReal(log).find("MessageBox"), std::string::npos) << "no box at all";
}

TEST(AdvStartup, OnlyTheWordsAfterTheDoubleDashReachTheGame) {
  advtest::Sandbox box;
  advtest::EnsureStartupFiles(box);
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  // A folder of ours whose name holds "/NA" changes nothing; the game's own
  // "/NA" clears bit 0 of the display flags kept in config.dat.
  const std::string save = box.root() + "/NA/save";
  // Writes config.dat afresh on each call, so the second run does not start from the flags the
  // first one left.
  const auto runWithFlags = [&](const std::string& extra) {
    adv::ByteWriter w;
    // Nine 32-bit words make 36 bytes. The fifth, at byte 16, holds the display flags and starts
    // as 0x1.
    for (u32 word : {0u, 0u, 1280u, 720u, 0x1u, 0u, 0u, 0u, 1u}) w.u32(word);
    const std::vector<u8> config = w.take();
    advtest::Sandbox::writeReal(save + "/config.dat", std::string(config.begin(), config.end()));
    EXPECT_EQ(::RunAdv(box, "--frames 5 --save " + Quote(save) + extra).code, 0);
    const std::string after = advtest::Sandbox::readReal(save + "/config.dat");
    // Reads the low byte of the flags. A file of another size gives 0xFF, which matches neither
    // expected value: 0x1 with bit 3 added is 0x9, and with bit 0 cleared it is 0x8.
    return after.size() == 36 ? static_cast<u8>(after[16]) : 0xFF;
  };
  EXPECT_EQ(runWithFlags(""), 0x9) << "bit 0 kept; bit 3 set at exit";
  EXPECT_EQ(runWithFlags(" -- /NA"), 0x8) << "the game's own /NA clears bit 0";
}

}  // namespace
