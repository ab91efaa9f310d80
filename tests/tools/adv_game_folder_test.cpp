// Broken game folders as a newcomer makes them, run through the adv program:
// each gives its boxes (channel 16 of the log), the lines on stderr that say
// what is wrong and where, and its exit code; none claims a file it did not
// write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/version_file.h"

namespace {

namespace fs = std::filesystem;
constexpr u32 kStamp = 0x12345678;
// The child's exit code when it could not get a user namespace of its own.
constexpr int kNoNamespace = 125;

struct Result {
  int code = -1;
  std::string err;
  std::string log;
};

// Runs adv headless on the sandbox's game.  `ownUsers`: in a user namespace
// of its own, where permission bits bind even a process started as root.
Result RunAdv(const advtest::Sandbox& box, const std::vector<std::string>& extra, bool ownUsers) {
  const std::string errPath = box.root() + "/stderr.txt";
  const std::string logPath = box.root() + "/log.txt";
  const std::string input = box.root() + "/input.txt";
  // Every box is answered; an unanswered one would add a line of its own.
  advtest::Sandbox::writeReal(input, "box ok error\nbox ok error\nbox ok 起動エラー\nbox ok エラー報告\n");
  std::vector<std::string> args = {ADV_ADV_PATH, "--headless", "--frames", "5",   "--game", box.game(),
                                   "--log",      logPath,      "--input",  input};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    if (ownUsers && ::unshare(CLONE_NEWUSER) != 0) ::_exit(kNoNamespace);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Result r;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = advtest::Sandbox::readReal(errPath);
  r.log = fs::exists(logPath) ? advtest::Sandbox::readReal(logPath) : std::string();
  return r;
}

// The boxes as channel 16 records them, in order.
std::vector<std::string> Boxes(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[16] MessageBox ", 0) == 0 || line.rfind("[16] BootMode ", 0) == 0) out.push_back(line.substr(5));
  return out;
}

bool HasLineWith(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

enum class Folder { NoVersionFile, NoArchiveList, ReadOnlySave, SaveIsAFile };

struct Row {
  const char* name;
  Folder folder;
  int code;
  // With "%G" for the game folder and "%P" for the product name.
  std::vector<std::string> boxes;
  std::vector<std::string> stderrLines;  // each a part of one line of stderr
  std::vector<std::string> never;        // in neither stderr nor the log
};

std::string Fill(std::string s, const std::string& game, const std::string& product) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"%G", game}, {"%P", product}}) {
    for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, key.size(), value);
  }
  return s;
}

const char kBootMode[] = "BootMode \"%P\" -> 0";
const char kArchiveBox[] = "MessageBox \"error\" \"ArchiveData Fail\" flags 0x40030 -> 1";
const char kMade[] = "システムファイルを作成。";

const Row kRows[] = {
    {"no version.txt", Folder::NoVersionFile, 1,
     {"MessageBox \"起動エラー\" \"ファイル情報が見つかりませんでした。[0x0001]\" flags 0x40020 -> 1"},
     {"no version.txt in the game folder %G: it gives the game's CompanyName, ProductName and OriginalFilename",
      "adv: the game refused to start: ファイル情報が見つかりませんでした。[0x0001]"},
     {"ArchiveData", kMade}},
    // The list is required: its box comes at the System.ini read and again
    // once the platform runs, and the game goes on without archives.
    {"no archive.dat", Folder::NoArchiveList, 0,
     {kArchiveBox, kBootMode, kArchiveBox},
     {"no archive.dat in %G/data or %G/csv: no archives are registered"},
     {"refused"}},
    {"a file where the save folder goes", Folder::SaveIsAFile, 1,
     {"MessageBox \"起動エラー\" \"セーブフォルダの作成に失敗しました。\\nフォルダの指定先を確認してください。\\n"
      "C:\\Games\\game\\save\" flags 0x40030 -> 1"},
     {"adv: the game refused to start: セーブフォルダの作成に失敗しました。 フォルダの指定先を確認してください。 "
      "C:\\Games\\game\\save"},
     {kMade}},
    // Last: it is skipped where it cannot be made.
    {"a save folder that cannot be written", Folder::ReadOnlySave, 0,
     {kBootMode},
     {"the save folder %G/save cannot be written: system.dat, access.dat, config.dat and saves are not kept"},
     {kMade, "コンフィグ情報の保存に失敗しました"}},
};

TEST(AdvGameFolder, EachBrokenFolderSaysWhatIsWrong) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    advtest::Sandbox box;
    // Held at its frame until the frames run out: the start alone is tested.
    advtest::WriteGame(box, advtest::GameFiles::Assemble("loop:\n    run 0, 0, 0\n    jmp loop\n", kStamp));
    std::string product;
    if (row.folder != Folder::NoVersionFile) product = advtest::WriteVersionFile(box);
    if (row.folder != Folder::NoArchiveList) box.writeGameFile("data/archive.dat", "");
    const std::string save = box.game() + "/save";
    bool ownUsers = false;
    if (row.folder == Folder::ReadOnlySave) {
      fs::create_directories(save);
      ::chmod(save.c_str(), 0555);
      ownUsers = ::geteuid() == 0;  // root writes anywhere its own users' bits say no
    }
    if (row.folder == Folder::SaveIsAFile) advtest::Sandbox::writeReal(save, "not a folder");

    const Result r = RunAdv(box, {}, ownUsers);
    if (row.folder == Folder::ReadOnlySave) ::chmod(save.c_str(), 0755);
    if (ownUsers && r.code == kNoNamespace) {
      GTEST_SKIP() << "running as root without user namespaces: a folder's permission bits cannot hold adv back";
    }
    EXPECT_EQ(r.code, row.code) << r.err;

    std::vector<std::string> boxes;
    const std::string game = fs::canonical(box.game()).string();
    for (const std::string& b : row.boxes) boxes.push_back(Fill(b, game, product));
    EXPECT_EQ(Boxes(r.log), boxes) << r.log;
    for (const std::string& line : row.stderrLines) {
      const std::string want = Fill(line, game, product);
      EXPECT_TRUE(HasLineWith(r.err, want)) << "missing on stderr: " << want << "\n" << r.err;
    }
    for (const std::string& text : row.never) {
      EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
      EXPECT_EQ(r.log.find(text), std::string::npos) << text << "\n" << r.log;
    }
    if (row.folder == Folder::ReadOnlySave) {
      EXPECT_TRUE(fs::is_empty(save)) << "nothing was written, and nothing says so";
    } else if (row.folder == Folder::NoVersionFile) {
      EXPECT_FALSE(fs::exists(save)) << "nothing is made";
    }
  }
}

}  // namespace
