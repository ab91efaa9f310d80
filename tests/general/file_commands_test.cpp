// The file and folder commands on a sandbox: their results and log lines,
// the append target's text mode, the escapes of text_file_save, and the path
// policy that keeps script paths inside the save and temporary folders.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "core/startup_values.h"
#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/paths.h"
#include "string_command_fixture.h"
#include "support/sandbox.h"

namespace {

using advtest::Sandbox;
using advtest::SReg;

// The literal is split before the final B because a hex escape takes every hex digit that follows
// it, so \x81B would be read as one escape. The text begins with a space because FolderQueries
// appends it straight to each command's log line.
const std::string kNotString =
    " : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
// Appended directly to a command name, so the leading space is part of the expected line.
const std::string kNotStringArg =
    " \x88\xf8\x90\x94\x82\xaastring\x8c^\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";

// Keeps each folder in two forms: scripts get virtual paths with backslashes, while the checks
// look at the real files behind them. Files made by the tests go under one folder, ft, so a single
// removal clears them.
class FileCommandTest : public advtest::DirectCommandTest {
 protected:
  // The base fixture is set up first and torn down last. The assert matters because an empty
  // tempReal would turn tempReal + "/ft" into a folder at the root of the file system; a fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    DirectCommandTest::SetUp();
    QelSystemPathInit();
    temp = win32::OsTempFolder();
    tempReal = win32::OsRealPath(temp.c_str());
    ASSERT_FALSE(tempReal.empty());
  }
  void TearDown() override {
    QelSystemPathUninit();
    // remove_all accepts a folder that is not there, so tests that never create ft need no special
    // case.
    std::filesystem::remove_all(tempReal + "/ft");
    DirectCommandTest::TearDown();
  }
  // A file below the private temporary folder: its virtual path.
  std::string TempFile(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(tempReal + "/ft");
    Sandbox::writeReal(tempReal + "/ft/" + name, bytes);
    return temp + "\\ft\\" + name;
  }
  // A missing file gives a marker instead of an empty string, because truncate_file leaves a file
  // that exists and is empty, and the two must stay distinguishable.
  std::string TempRead(const std::string& name) {
    return std::filesystem::exists(tempReal + "/ft/" + name) ? Sandbox::readReal(tempReal + "/ft/" + name)
                                                             : "<missing>";
  }
  // Runs a command that takes one string argument and returns its result. It overwrites string
  // register 12, so a test that keeps its own value there has to set it again after this call.
  i32 Run(std::string_view command, const std::string& a) {
    Set(12, a);
    Call(command, {SReg(12)});
    return Result();
  }

  // Being a member, the sandbox exists before SetUp asks for the temporary folder and outlives
  // TearDown.
  Sandbox box;
  std::string temp, tempReal;
};

TEST_F(FileCommandTest, FileExistSeesPlainFilesAndArchiveMembers) {
  box.writeGameFile("plain.txt", "p");
  std::string error;
  // The loose source file is called src/m and only the archive entry is called member.txt, so a
  // hit on member.txt can come only from the archive.
  ASSERT_TRUE(qel::PacWrite(box.game() + "/data.pac", {{"member.txt", box.writeGameFile("src/m", "m")}}, error));
  QelSystemPathSet("data");
  EXPECT_EQ(Run("file_exist", "plain.txt"), 1);
  EXPECT_EQ(Run("file_exist", "member.txt"), 1);
  EXPECT_EQ(Run("file_exist", "none.txt"), 0);
  // The bracketed number is the command's result, so a miss is logged on channel 10 as well, with
  // 0.
  EXPECT_EQ(Log(10), (std::vector<std::string>{"[1] file_exist plain.txt", "[1] file_exist member.txt",
                                               "[0] file_exist none.txt"}));
}

TEST_F(FileCommandTest, DeleteAndRename) {
  const std::string a = TempFile("a.txt", "A");
  EXPECT_EQ(Run("file_delete", a), 1);
  EXPECT_EQ(TempRead("a.txt"), "<missing>");
  // The same path again: the file is already gone, so this call fails and supplies the one line on
  // channel 0. Comparing whole lists shows that each call logged to one channel only.
  EXPECT_EQ(Run("file_delete", a), 0);
  EXPECT_EQ(Log(10), std::vector<std::string>{"Delete " + a});
  EXPECT_EQ(Log(0), std::vector<std::string>{"Can't Delete " + a});

  qel::LogClear();
  const std::string b = TempFile("b.txt", "B");
  const std::string c = temp + "\\ft\\c.txt";
  Set(12, b);
  Set(13, c);
  Call("file_rename", {SReg(12), SReg(13)});
  EXPECT_EQ(Result(), 1);
  EXPECT_EQ(TempRead("c.txt"), "B");
  // Registers 12 and 13 still hold b and c, but now b.txt is gone and c.txt exists, so the
  // repeated rename must fail.
  Call("file_rename", {SReg(12), SReg(13)});
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(10), std::vector<std::string>{"Rename " + b + " " + c});
  EXPECT_EQ(Log(0), std::vector<std::string>{"Can't Rename " + b + " " + c});
}

// Paths that leave the save and temporary folders are refused with the
// command's own line, and the file stays.
TEST_F(FileCommandTest, PathsOutsideTheirFoldersAreRefused) {
  const std::string outsideReal = box.root() + "/outside.txt";
  Sandbox::writeReal(outsideReal, "keep");
  std::string outsideFolder;
  ASSERT_TRUE(win32::OsVirtualFolderOf(box.root(), outsideFolder));
  box.writeGameFile("game.txt", "keep");
  const std::string kept = TempFile("kept.txt", "keep");
  // The fourth path leaves the game folder and comes back in by the folder's own name, so it
  // reaches the same game.txt as the plain name after it. A check that looked only at where the
  // path starts or ends would not treat these alike.
  const std::string paths[] = {
      outsideFolder + "\\outside.txt",         // an absolute path elsewhere
      temp + "\\ft\\..\\..\\..\\outside.txt",  // up and out of the temporary folder
      "..\\..\\outside.txt",                   // up from the game folder
      "..\\" + std::filesystem::path(box.game()).filename().string() + "\\game.txt",
      "game.txt",  // the game folder is read only
      win32::OsProgramFolder() + "\\game.txt",
  };
  // Each path is tried in four roles: file to delete, rename target, rename source and save
  // target. All of them must give 0.
  for (const std::string& path : paths) {
    qel::LogClear();
    EXPECT_EQ(Run("file_delete", path), 0) << path;
    EXPECT_EQ(Log(0).back(), "Can't Delete " + path) << path;
    // Run left the refused path in register 12, so the source has to be set again. Here only the
    // target is out of bounds.
    Set(12, kept);
    Set(13, path);
    Call("file_rename", {SReg(12), SReg(13)});
    EXPECT_EQ(Result(), 0) << path;
    Set(12, path);
    // Now the target is allowed and the source is not, which shows that both arguments are
    // checked.
    Set(13, temp + "\\ft\\moved.txt");
    Call("file_rename", {SReg(12), SReg(13)});
    EXPECT_EQ(Result(), 0) << path;
    Set(12, path);
    Set(13, "x");
    Call("text_file_save", {SReg(12), SReg(13)});
    EXPECT_EQ(Result(), 0) << path;
    EXPECT_EQ(Log(0).back(), "Text File Save error [" + path + "]");
  }
  // Contents are compared, not just existence: text_file_save appends, so a save that got through
  // would leave "keepx".
  EXPECT_EQ(Sandbox::readReal(outsideReal), "keep");
  EXPECT_EQ(Sandbox::readReal(box.game() + "/game.txt"), "keep");
  EXPECT_EQ(TempRead("kept.txt"), "keep");
  EXPECT_EQ(TempRead("moved.txt"), "<missing>");
}

// The pattern sub* matches both the folder sub1 and the file subfile.txt and gives 1, because one
// folder among the matches is enough. The pattern other* matches a file only and gives 0, the same
// as no match.
TEST_F(FileCommandTest, DirExistLooksForAFolderAmongTheMatches) {
  std::filesystem::create_directories(tempReal + "/ft/sub1");
  TempFile("subfile.txt", "f");
  TempFile("other.txt", "f");
  EXPECT_EQ(Run("dir_exist", temp + "\\ft\\sub*"), 1);
  EXPECT_EQ(Run("dir_exist", temp + "\\ft\\other*"), 0);
  EXPECT_EQ(Run("dir_exist", temp + "\\ft\\none*"), 0);
  EXPECT_EQ(Log(10).front(), "[1] dir_exist " + temp + "\\ft\\sub*");
  qel::LogClear();
  // An argument of 260 bytes is over the limit and gives 0 with its own line on channel 0, unlike
  // a plain miss.
  Set(12, std::string(260, 'd'));
  EXPECT_EQ(Call("dir_exist", {SReg(12)}), 0u);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(0), std::vector<std::string>{"dir_exist: param size over"});
}

TEST_F(FileCommandTest, TextFileSaveTurnsEscapesIntoBytesAndAppends) {
  const std::string path = temp + "\\ft\\saved.txt";
  std::filesystem::create_directories(tempReal + "/ft");
  Set(12, path);
  Set(13, "a\\nb\\'c\\d\\");
  Call("text_file_save", {SReg(12), SReg(13)});
  EXPECT_EQ(Result(), 9);
  Call("text_file_save", {SReg(12), SReg(13)});
  EXPECT_EQ(TempRead("saved.txt"), "a\r\nb\"c\\d\\a\r\nb\"c\\d\\");
  // The log shows the text as the script passed it, before the escapes are converted.
  EXPECT_EQ(Log(10).front(), "Text File Save [" + path + "][a\\nb\\'c\\d\\]");
  // Every line end doubles: a register of them still fits the 4,095 bytes.
  Set(12, temp + "\\ft\\long.txt");
  std::string many;
  // Each two-byte escape becomes the two bytes CR LF, so 1,000 of them take 2,000 bytes before and
  // after.
  for (int i = 0; i < 1000; ++i) many += "\\n";
  Set(13, many);  // 2,000 bytes that become 2,000 line ends
  Call("text_file_save", {SReg(12), SReg(13)});
  EXPECT_EQ(Result(), 2000);
}

TEST_F(FileCommandTest, AppendFileWritesLineEndsInTextMode) {
  const std::string path = temp + "\\ft\\log.txt";
  TempFile("log.txt", "old contents");
  Set(11, path);
  // truncate_file also makes the file the append target: the append_file calls below name no file.
  // Register 11 is used because Run overwrites 12.
  Call("truncate_file", {SReg(11)});
  EXPECT_EQ(TempRead("log.txt"), "");
  EXPECT_EQ(Run("append_file", "abc"), 1);
  EXPECT_EQ(TempRead("log.txt"), "abc\r\n");
  EXPECT_EQ(Run("append_file", "x\ny\r\n"), 1);
  EXPECT_EQ(TempRead("log.txt"), "abc\r\nx\r\ny\r\r\n\r\n") << "an existing CR LF becomes CR CR LF";
  // The bracketed number is the length of the argument, 3 and 5, not of the bytes written: "abc"
  // puts five bytes in the file once its line end is added.
  EXPECT_EQ(Log(10), (std::vector<std::string>{"[3]append_file abc", "[5]append_file x\ny\r\n"}));

  const std::string other = temp + "\\ft\\other.txt";
  TempFile("other.txt", "kept ");
  Set(11, other);
  Call("append_set_file", {SReg(11)});
  Run("append_file", "more");
  EXPECT_EQ(TempRead("other.txt"), "kept more\r\n") << "append_set_file keeps the contents";

  qel::LogClear();
  Set(11, "");
  Call("append_set_file", {SReg(11)});
  // append_set_file logs no error of its own; the failed open is reported by the append_file that
  // follows.
  EXPECT_EQ(Call("append_file", {SReg(11)}), 0u);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(0), std::vector<std::string>{"append_file open error "});

  qel::LogClear();
  for (const char* command : {"truncate_file", "append_set_file"}) {
    EXPECT_EQ(Call(command, {advtest::kScratch}), 0u);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Log(0).back(), command + kNotStringArg);
  }
}

TEST_F(FileCommandTest, FolderQueries) {
  // SaveFolderPath is a global buffer shared with other tests, so its value is kept here and put
  // back before the strings are compared.
  const std::string savedFolder = SaveFolderPath;
  std::snprintf(SaveFolderPath, sizeof SaveFolderPath, "%s", (temp + "\\ft").c_str());
  Call("get_temp_folder", {SReg(1)});
  EXPECT_EQ(Result(), 1);
  Call("get_save_folder", {SReg(2)});
  EXPECT_EQ(Result(), 1);
  Call("get_exe_folder", {SReg(3)});
  EXPECT_EQ(Result(), 1);
  std::snprintf(SaveFolderPath, sizeof SaveFolderPath, "%s", savedFolder.c_str());
  EXPECT_EQ(Str(1), temp);
  EXPECT_EQ(Str(2), temp + "\\ft");
  EXPECT_EQ(Str(3), win32::OsProgramFolder());
  // The folders come back without a closing backslash, so a script has to add one before a file
  // name.
  for (u32 n : {1u, 2u, 3u}) EXPECT_NE(Str(n).back(), '\\');
  EXPECT_EQ(Log(10), (std::vector<std::string>{"Get Temp Folder " + temp, "Get Save Folder " + temp + "\\ft",
                                               "Get Exe Folder " + win32::OsProgramFolder()}));
  qel::LogClear();
  for (const auto& [command, line] :
       std::vector<std::pair<const char*, std::string>>{{"get_temp_folder", "Get Temp Folder"},
                                                        {"get_save_folder", "Get Save Folder"},
                                                        {"get_exe_folder", "Get Exe Folder"}}) {
    Call(command, {0x10000010});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Log(0).back(), line + kNotString);
  }
}

}  // namespace
