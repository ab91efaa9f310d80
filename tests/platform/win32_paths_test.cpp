// The path model: parsing Windows paths, mounts, trust and roots, case-
// insensitive lookup, links, and the refusals scripts must meet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/qel/qel_debug.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"
#include "win32_sandbox.h"

namespace {

namespace fs = std::filesystem;
using win32::PathTrust;
using win32::PathTrustScope;
using win32test::LogCount;

constexpr const char* kHyou = "\x95\x5C";  // 表: its trail byte is a backslash

// A game folder with a save folder next to the program, a few files, and
// links that stay inside or lead out.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.writeGameFile("save/x.ini", "x");
    box.writeGameFile("save/a.txt", "a");
    box.writeGameFile("save/sub/f.txt", "f");
    box.writeGameFile("save/COM10.txt", "c");
    box.writeGameFile("save/\xE8\xA1\xA8.txt", "hyou");  // 表.txt in UTF-8
    box.writeGameFile("data/d.txt", "d");
    fs::create_directories(box.root() + "/outside");
    // Three kinds of link: "out" leaves the game folder, "up" leaves the save folder but stays in
    // the game folder, and "alias" stays in the save folder. Only the first is refused for
    // reading; writing through "up" is refused for scripts.
    fs::create_symlink(box.root() + "/outside", game("save/out"));
    fs::create_symlink("../data", game("save/up"));
    fs::create_symlink("sub", game("save/alias"));
    // Makes the save folder the place where scripts may write. The log is cleared afterwards, so
    // tests count only their own lines.
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
    qel::LogClear();
  }

  // Builds the real path on disk, with forward slashes and UTF-8, to check results without going
  // through the layer.
  std::string game(const std::string& rel) const { return box.game() + "/" + rel; }

  // Placeholders {game}, {home}, {temp} in an expected real path.
  std::string Expand(std::string s) const {
    const std::pair<std::string, std::string> subs[] = {
        {"{game}", box.game()}, {"{home}", box.home()}, {"{temp}", win32test::TempReal(box)}};
    // The search starts again from the front after each replacement, so a value must not contain
    // its own placeholder, or the loop would not end.
    for (const auto& [key, value] : subs)
      for (auto at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
    return s;
  }

  advtest::Sandbox box;
};

// One lookup and its outcome. A nonzero error selects the failure checks and leaves real unused;
// error 0 means real is compared.
struct PathCase {
  const char* name;
  std::string input;  // CP932; "{temp}" stands for the virtual temp folder
  PathTrust trust;
  std::string real;   // expected real path, or empty when `error` is expected
  DWORD error;
  // In the table this is true for access refusals and for bytes that are not valid CP932, even
  // under Trusted. Other bad names, such as a second colon or a wildcard, fail without a line.
  bool logged;        // one channel-0 line naming the input
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// "C:\Games\game\save\" is 19 characters: a leaf of 240 makes 259.
const std::string kSaveAbs = "C:\\Games\\game\\save\\";

// Trust can change the outcome for one input: "a:b" is ERROR_PATH_NOT_FOUND for Trusted, but a
// logged ERROR_ACCESS_DENIED for Script. ".." is refused for scripts even if the result stays
// inside, while Trusted paths pop one folder each and stop at the drive: from C:\Games\game, four
// of them end at C:\, then Games\game\save is walked down again. Device names count with an
// extension too, but COM10 is an ordinary name. The length limit allows 19 + 240 = 259 characters
// and refuses 260.
const PathCase kPathCases[] = {
    {"FoldedLeafFindsLowerCaseFile", "save\\X.INI", PathTrust::Script, "{game}/save/x.ini", 0, false},
    {"ForwardSlashesAndFoldedFolder", "SAVE/x.ini", PathTrust::Script, "{game}/save/x.ini", 0, false},
    {"AbsoluteMountPrefixWithoutCase", "c:\\GAMES\\Game\\save\\x.ini", PathTrust::Script, "{game}/save/x.ini", 0,
     false},
    {"RootOfCurrentDrive", "\\Games\\game\\save\\x.ini", PathTrust::Script, "{game}/save/x.ini", 0, false},
    {"DriveRelativeOnCurrentDrive", "C:save\\x.ini", PathTrust::Script, "{game}/save/x.ini", 0, false},
    {"TrailingDotAndBlankStripped", "save\\a.txt. ", PathTrust::Script, "{game}/save/a.txt", 0, false},
    {"EmptyAndDotComponentsCollapse", "save\\.\\sub\\\\f.txt", PathTrust::Script, "{game}/save/sub/f.txt", 0,
     false},
    {"DotDotRefusedForScripts", "..\\x", PathTrust::Script, "", ERROR_ACCESS_DENIED, true},
    {"DotDotRefusedEvenWhenItStaysInside", "save\\..\\save\\x.ini", PathTrust::Script, "", ERROR_ACCESS_DENIED,
     true},
    {"DotDotPopsForTrustedPaths", "..\\game\\save\\x.ini", PathTrust::Trusted, "{game}/save/x.ini", 0, false},
    {"DotDotNeverAboveTheDrive", "..\\..\\..\\..\\Games\\game\\save\\x.ini", PathTrust::Trusted,
     "{game}/save/x.ini", 0, false},
    {"DocumentsOutsideSaveFolderRefusedForScripts", "C:\\Users\\Player\\Documents\\x", PathTrust::Script, "",
     ERROR_ACCESS_DENIED, true},
    {"DocumentsFallBackToDataHome", "C:\\Users\\Player\\Documents\\x", PathTrust::Trusted, "{home}/.local/share/x",
     0, false},
    {"RoamingIsConfigHome", "C:\\Users\\Player\\AppData\\Roaming\\x", PathTrust::Trusted, "{home}/.config/x", 0,
     false},
    {"PosixRootRefusedForScripts", "Z:\\etc\\x", PathTrust::Script, "", ERROR_ACCESS_DENIED, true},
    {"PosixRootForTrustedPaths", "Z:\\etc\\x", PathTrust::Trusted, "/etc/x", 0, false},
    {"TrailByte5CIsNotASeparator", std::string("save\\") + kHyou + ".txt", PathTrust::Script,
     "{game}/save/\xE8\xA1\xA8.txt", 0, false},
    {"InvalidCp932Refused", "save\\\x80.txt", PathTrust::Script, "", ERROR_INVALID_NAME, true},
    {"LoneLeadByteAtTheEndRefused", "save\\a\x95", PathTrust::Trusted, "", ERROR_INVALID_NAME, true},
    {"DeviceNameWithExtension", "CON.txt", PathTrust::Script, "", ERROR_FILE_NOT_FOUND, false},
    {"DeviceNameAnyCase", "save\\nul", PathTrust::Script, "", ERROR_FILE_NOT_FOUND, false},
    {"NumberedDeviceName", "save\\Com1.dat", PathTrust::Script, "", ERROR_FILE_NOT_FOUND, false},
    {"NumberedDeviceNameNine", "save\\LPT9", PathTrust::Script, "", ERROR_FILE_NOT_FOUND, false},
    {"NotADeviceName", "save\\COM10.txt", PathTrust::Script, "{game}/save/COM10.txt", 0, false},
    {"ColonAfterTheDriveRefused", "save\\a:b", PathTrust::Script, "", ERROR_INVALID_NAME, false},
    {"DriveWithoutMount", "a:b", PathTrust::Trusted, "", ERROR_PATH_NOT_FOUND, false},
    {"DriveWithoutMountForScripts", "a:b", PathTrust::Script, "", ERROR_ACCESS_DENIED, true},
    {"UncRefused", "\\\\srv\\x", PathTrust::Trusted, "", ERROR_BAD_NETPATH, false},
    {"DeviceNamespaceRefused", "\\\\?\\C:\\x", PathTrust::Trusted, "", ERROR_BAD_NETPATH, false},
    {"UncWithSlashesRefused", "//srv/x", PathTrust::Trusted, "", ERROR_BAD_NETPATH, false},
    {"WildcardOutsideAPattern", "save\\*.ini", PathTrust::Trusted, "", ERROR_INVALID_NAME, false},
    {"Exactly259Characters", kSaveAbs + Repeat('n', 240), PathTrust::Script,
     "{game}/save/" + Repeat('n', 240), 0, false},
    {"Exactly260Characters", kSaveAbs + Repeat('n', 241), PathTrust::Script, "", ERROR_FILENAME_EXCED_RANGE,
     false},
    {"LinkInSaveFolderLeadingOutRefused", "save\\out\\x", PathTrust::Script, "", ERROR_ACCESS_DENIED, true},
    {"LinkLeadingOutRefusedEvenWhenTrusted", "save\\out\\x", PathTrust::Trusted, "", ERROR_ACCESS_DENIED, true},
    {"LinkInsideTheMountIsFollowed", "save\\up\\d.txt", PathTrust::Script, "{game}/data/d.txt", 0, false},
    {"LinkInsideTheSaveFolder", "save\\alias\\f.txt", PathTrust::Script, "{game}/save/sub/f.txt", 0, false},
    {"TempFolderForScripts", "{temp}\\t.dat", PathTrust::Script, "{temp}/t.dat", 0, false},
    {"FileUsedAsFolder", "save\\x.ini\\y", PathTrust::Trusted, "", ERROR_PATH_NOT_FOUND, false},
    {"MissingFolder", "nosuch\\x", PathTrust::Trusted, "", ERROR_PATH_NOT_FOUND, false},
    {"EmptyPath", "", PathTrust::Trusted, "", ERROR_PATH_NOT_FOUND, false},
};

TEST_F(PathTest, ResolvesOrRefusesAsWindowsAndTheRootsSay) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.name);
    std::string input = c.input;
    // Replaced before the lookup, because the log check below searches for the path as it was
    // really passed; 6 is the length of "{temp}".
    if (auto at = input.find("{temp}"); at != std::string::npos) input.replace(at, 6, win32::OsTempFolder());
    // Needed per row, since some rows share an input: "save\out\x" is refused and logged under
    // both trust levels, and without clearing the second count would be 2.
    qel::LogClear();
    // A value no row expects, so a refusal that forgets to set the last error cannot pass on the
    // error of the row before.
    SetLastError(0xDEAD);
    std::string real;
    {
      // The scope covers just the lookup. Its end comes before GetLastError is read, so leaving a
      // scope must not disturb the last error.
      PathTrustScope scope(c.trust);
      real = win32::OsRealPath(input.c_str());
    }
    if (c.error) {
      EXPECT_EQ(real, "");
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(real, Expand(c.real));
    }
    EXPECT_EQ(LogCount(input), c.logged ? 1 : 0) << "channel-0 lines naming the path";
  }
}

TEST_F(PathTest, CaseCollisionTakesFirstInByteOrderAndLogsOnce) {
  box.writeGameFile("save/Dup.txt", "mixed");
  box.writeGameFile("save/DUP.txt", "upper");
  // "U" (55) sorts before "u" (75), so DUP.txt comes first in byte order, and a spelling that
  // matches neither file exactly gets it.
  EXPECT_EQ(win32::OsRealPath("save\\dup.txt"), game("save/DUP.txt"));
  EXPECT_EQ(LogCount("several names"), 1);
  EXPECT_EQ(win32::OsRealPath("save\\dUP.TXT"), game("save/DUP.txt"));
  EXPECT_EQ(LogCount("several names"), 1) << "logged once, not per lookup";
  // An exact match is taken before the byte order counts, although DUP.txt would sort first.
  EXPECT_EQ(win32::OsRealPath("save\\Dup.txt"), game("save/Dup.txt")) << "the exact name wins";
}

TEST_F(PathTest, CreatingAnotherCaseReusesTheExistingName) {
  ASSERT_TRUE(win32test::WriteVia("save\\X.INI", "new"));
  // The write went into the existing lower-case file. A second file differing only in case would
  // leave two candidates for each later lookup.
  EXPECT_EQ(advtest::Sandbox::readReal(game("save/x.ini")), "new");
  EXPECT_FALSE(win32test::RealExists(game("save/X.INI")));

  // CREATE_NEW must see x.ini under any spelling; a check of the exact name alone would create a
  // twin.
  EXPECT_EQ(CreateFileA("save\\X.Ini", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("SAVE", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Proves that the refused CreateDirectoryA left no "SAVE" next to "save".
  EXPECT_EQ(win32test::Listing(box.game()), "data save");
}

// The per-folder cache must never hide a change, whether the layer made it
// or something outside did.
TEST_F(PathTest, FoldedLookupsSeeEveryCreateDeleteAndRename) {
  // The miss comes first on purpose: if it were remembered, the file created next, outside the
  // layer, would stay invisible.
  EXPECT_EQ(GetFileAttributesA("save\\LATE.TXT"), INVALID_FILE_ATTRIBUTES);
  box.writeGameFile("save/late.txt", "outside");
  EXPECT_EQ(GetFileAttributesA("save\\LATE.TXT"), FILE_ATTRIBUTE_ARCHIVE);

  // A rename changes two names at once, so the old one must vanish and the new one appear, each
  // looked up in another case than on disk.
  ASSERT_TRUE(MoveFileA("save\\X.INI", "save\\y.ini"));
  EXPECT_EQ(GetFileAttributesA("save\\X.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("save\\Y.INI"), FILE_ATTRIBUTE_ARCHIVE);

  // Deletes by a third spelling, then checks that the name is gone and reported as a missing file,
  // not as a missing folder.
  ASSERT_TRUE(DeleteFileA("save\\Y.Ini"));
  EXPECT_EQ(GetFileAttributesA("save\\Y.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(CreateDirectoryA("save\\NewDir", nullptr));
  EXPECT_EQ(GetFileAttributesA("save\\NEWDIR"), FILE_ATTRIBUTE_DIRECTORY);
}

// What a script command may do where.  Every refusal fails with the
// function's own failure value and ERROR_ACCESS_DENIED, logs one line naming
// the path, and touches nothing.
struct RightsCase {
  const char* name;
  // Returns true when the call succeeded. It runs inside a Script scope opened by the loop, so it
  // sets no trust itself.
  std::function<bool()> run;
  bool allowed;
  // Null for allowed rows, where it is not read.
  const char* logged;  // the path the refusal names
};

TEST_F(PathTest, ScriptRightsFollowTheRoots) {
  const std::string temp = win32::OsTempFolder();
  const std::string tempFile = temp + "\\t.dat";
  auto openRead = [](const char* p) {
    HANDLE h = CreateFileA(p, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Returns without another call, so the last error of the refusal survives for the check in the
    // loop. The find helper does the same.
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  auto find = [](const char* p) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(p, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
  };
  // Reading works in the program folder, writing only in the save and temp folders. A move changes
  // both ends, so it is refused if either lies outside, and the log names that end: the target for
  // MoveOutOfSaveFolder, the source for MoveIntoSaveFolder. A copy out of the program folder is
  // refused as well, although opening the same file to read is allowed. Rows share the disk:
  // CopySaveToTemp needs a.txt to have survived the refused move, and passes FALSE so that it may
  // overwrite the t.dat written earlier.
  const RightsCase cases[] = {
      {"ReadInProgramFolder", [&] { return openRead("data\\d.txt"); }, true, nullptr},
      {"WriteInProgramFolder", [] { return win32test::WriteVia("data\\new.txt", "n"); }, false, "data\\new.txt"},
      {"AppendInProgramFolder", [] { return win32test::WriteVia("data\\d.txt", "n", OPEN_ALWAYS); }, false,
       "data\\d.txt"},
      {"DeleteInProgramFolder", [] { return DeleteFileA("data\\d.txt") != FALSE; }, false, "data\\d.txt"},
      {"FolderInProgramFolder", [] { return CreateDirectoryA("data\\sub", nullptr) != FALSE; }, false,
       "data\\sub"},
      {"WriteInSaveFolder", [] { return win32test::WriteVia("save\\new.txt", "n"); }, true, nullptr},
      {"WriteInTempFolder", [&] { return win32test::WriteVia(tempFile.c_str(), "t"); }, true, nullptr},
      {"MoveOutOfSaveFolder", [] { return MoveFileA("save\\a.txt", "data\\a.txt") != FALSE; }, false,
       "data\\a.txt"},
      {"MoveIntoSaveFolder", [] { return MoveFileA("data\\d.txt", "save\\d.txt") != FALSE; }, false,
       "data\\d.txt"},
      {"CopyFromProgramFolder", [] { return CopyFileA("data\\d.txt", "save\\d.txt", FALSE) != FALSE; }, false,
       "data\\d.txt"},
      {"CopySaveToTemp", [&] { return CopyFileA("save\\a.txt", tempFile.c_str(), FALSE) != FALSE; }, true,
       nullptr},
      {"WriteThroughLinkOutOfSaveFolder", [] { return win32test::WriteVia("save\\up\\new.txt", "n"); }, false,
       "save\\up\\new.txt"},
      {"ListDocuments", [&] { return find("C:\\Users\\Player\\Documents\\*"); }, false,
       "C:\\Users\\Player\\Documents\\*"},
      {"ListSaveFolder", [&] { return find("save\\*"); }, true, nullptr},
      {"AttributesOutsideRoots", [] { return GetFileAttributesA("Z:\\etc") != INVALID_FILE_ATTRIBUTES; }, false,
       "Z:\\etc"},
      {"ExistsOutsideRoots", [] { return PathFileExistsA("C:\\Users") != FALSE; }, false, "C:\\Users"},
      {"AbsolutePathIntoSaveFolder", [] { return win32test::WriteVia("C:\\Games\\game\\save\\abs.txt", "n"); },
       true, nullptr},
  };
  // Taken before the rows run, to show afterwards that the refused writes, folders and moves
  // changed nothing in data.
  const std::string before = win32test::Listing(game("data"));
  for (const RightsCase& c : cases) {
    SCOPED_TRACE(c.name);
    qel::LogClear();
    SetLastError(0);
    bool ok;
    {
      PathTrustScope scope(PathTrust::Script);
      ok = c.run();
    }
    EXPECT_EQ(ok, c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      // Together with the next check this means one line in all, and that line names the path; a
      // second line about anything else would fail here.
      EXPECT_EQ(qel::LogLines(0).size(), 1u);
      EXPECT_EQ(LogCount(c.logged), 1);
    }
  }
  EXPECT_EQ(win32test::Listing(game("data")), before) << "a refusal never falls back or leaves a file";
  // The listing compares names only, so the content is checked too: the refused append must not
  // have added to the file.
  EXPECT_EQ(advtest::Sandbox::readReal(game("data/d.txt")), "d");
  EXPECT_TRUE(win32test::RealExists(game("save/a.txt")));
}

TEST_F(PathTest, TrustIsPerThreadAndNests) {
  PathTrustScope script(PathTrust::Script);
  EXPECT_EQ(win32::CurrentPathTrust(), PathTrust::Script);
  EXPECT_EQ(win32::OsRealPath("Z:\\etc\\x"), "");
  std::string other;
  // The new thread opens no scope and still reaches Z:\, so trust is not inherited from the thread
  // that starts it. The join comes before other is read.
  std::thread([&] { other = win32::OsRealPath("Z:\\etc\\x"); }).join();
  EXPECT_EQ(other, "/etc/x") << "another thread keeps its own trust";
  {
    PathTrustScope trusted(PathTrust::Trusted);
    EXPECT_EQ(win32::OsRealPath("Z:\\etc\\x"), "/etc/x");
  }
  // The end of the inner scope brings back Script, the level that was set before it, and not a
  // fixed default.
  EXPECT_EQ(win32::CurrentPathTrust(), PathTrust::Script);
}

TEST_F(PathTest, SyntheticFoldersExistAndAreReadOnly) {
  for (const char* folder : {"C:\\", "C:\\Users", "C:\\Users\\Player", "C:\\Windows", "C:\\Program Files",
                             "C:\\Games", "C:\\Users\\Player\\AppData\\Local"}) {
    SCOPED_TRACE(folder);
    // Both bits are expected, unlike for a mounted folder such as the game folder, which reports
    // only FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesA(folder), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(PathFileExistsA(folder));
  }
  // No Script scope is open here, so these refusals come from the folder being synthetic and not
  // from missing script rights.
  EXPECT_EQ(CreateFileA("C:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectoryA("C:\\Users\\Other", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // An existing synthetic folder must answer ERROR_ALREADY_EXISTS and not ERROR_ACCESS_DENIED, so
  // code that creates a path level by level can go on. The && keeps the order: the last error is
  // read after the call.
  EXPECT_TRUE(CreateDirectoryA("C:\\Users", nullptr) == FALSE && GetLastError() == ERROR_ALREADY_EXISTS)
      << "creating each level of a save folder meets existing folders";
  // A missing name in a synthetic folder is a missing file, since the folder itself exists.
  EXPECT_EQ(GetFileAttributesA("C:\\Users\\nobody.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PathTest, ProgramAndTempFolderNames) {
  EXPECT_EQ(win32::OsProgramFolder(), "C:\\Games\\game");
  EXPECT_EQ(win32::OsTempFolder(), "C:\\Users\\Player\\AppData\\Local\\Temp");
  struct stat st;
  // lstat does not follow links, so a link standing in for the folder would fail the S_ISDIR
  // check.
  ASSERT_EQ(::lstat(win32test::TempReal(box).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(PathTest, LeftoverTempFilesGoWhenTheSaveFolderIsSet) {
  // Written after SetUp has already set the roots, so it takes the second call below to remove it.
  // The pair shows that the temp pattern decides, not the leading dot.
  box.writeGameFile("save/.x.ini.tmp-AbC123", "half");
  box.writeGameFile("save/.hidden", "keep");
  ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
  EXPECT_FALSE(win32test::RealExists(game("save/.x.ini.tmp-AbC123")));
  EXPECT_TRUE(win32test::RealExists(game("save/.hidden")));
}

TEST_F(PathTest, SaveFolderRootMovesWithOsSetScriptRoots) {
  box.writeGameFile("other/o.txt", "o");
  // Replaces the save folder set in SetUp instead of adding to it, so write access moves from one
  // folder to the other.
  ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\other"));
  PathTrustScope script(PathTrust::Script);
  EXPECT_TRUE(win32test::WriteVia("other\\n.txt", "n"));
  EXPECT_FALSE(win32test::WriteVia("save\\n.txt", "n")) << "the old save folder is no longer a write root";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---- configurations that need their own OsInit

TEST(PathConfig, DocumentsMountOntoTheDocumentsFolderWhenItExists) {
  advtest::Sandbox box;
  // Created after the sandbox has set itself up, so OsInit has to run again to find it. Without
  // this folder the same virtual path leads to .local/share, as the path table shows.
  fs::create_directories(box.home() + "/Documents");
  // Starts from the active configuration, so the sandbox folders stay in use; the other tests that
  // call OsInit again do the same and change only what they need.
  win32::OsConfig config = win32::OsGetConfig();
  ASSERT_TRUE(win32::OsInit(config));
  EXPECT_EQ(win32::OsRealPath("C:\\Users\\Player\\Documents\\x"), box.home() + "/Documents/x");
}

TEST(PathConfig, LongGameNameReachesTheLengthLimit) {
  win32::OsConfig config;
  config.gameNameOverride = std::string(240, 'g');  // "C:\Games\ggg...": 249 characters
  advtest::Sandbox box(config);
  ASSERT_EQ(win32::OsProgramFolder().size(), 249u);
  // The 249 characters of the folder, a backslash and nine letters make 259. One letter more makes
  // 260 and is refused, however long the real path is.
  EXPECT_EQ(win32::OsRealPath("abcdefghi"), box.game() + "/abcdefghi") << "259 characters";
  EXPECT_EQ(win32::OsRealPath("abcdefghij"), "");
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE) << "260 characters, counted on the virtual path";
}

TEST(PathConfig, GameNameInCp932) {
  win32::OsConfig config;
  config.gameNameOverride = kHyou;
  advtest::Sandbox box(config);
  // The folder name ends in the byte 5C, which is also the backslash, so the whole two-byte
  // character must be kept when the path is built and when it is parsed again.
  EXPECT_EQ(win32::OsProgramFolder(), std::string("C:\\Games\\") + kHyou);
  EXPECT_EQ(win32::OsRealPath((std::string("C:\\Games\\") + kHyou + "\\x").c_str()), box.game() + "/x");
}

TEST(PathConfig, GameFolderNameCp932LacksGetsAQuestionMark) {
  advtest::Sandbox box;
  const std::string folder = box.root() + "/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xF0\x9F\x98\x80";  // ゲーム😀
  fs::create_directories(folder);
  win32::OsConfig config = win32::OsGetConfig();
  config.gameFolder = folder;
  // With the override empty the virtual name is taken from the last part of gameFolder.
  config.gameNameOverride.clear();
  ASSERT_TRUE(win32::OsInit(config));
  // The three kana become two bytes each, and the emoji, four bytes in UTF-8, becomes a single
  // "?".
  EXPECT_EQ(win32::OsProgramFolder(), "C:\\Games\\\x83\x51\x81\x5B\x83\x80?");
}

TEST(PathConfig, TempFolderIsMadePrivate) {
  advtest::Sandbox box;
  const std::string root = box.root() + "/tmp2";
  const std::string dir = root + "/adv-" + std::to_string(::geteuid());
  // The folder exists beforehand under the name OsInit will use, then chmod opens it to everyone,
  // since the mode at creation depends on the umask. OsInit must tighten a folder it finds, not
  // only one it makes.
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0777);
  win32::OsConfig config = win32::OsGetConfig();
  config.tempRoot = root;
  ASSERT_TRUE(win32::OsInit(config));
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PathConfig, TempFolderOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by someone else";
  advtest::Sandbox box;
  const std::string root = box.root() + "/tmp2";
  // The suffix is the effective user id, which is 0 once the skip above has been passed.
  const std::string dir = root + "/adv-0";
  fs::create_directories(dir);
  // Gives the folder to another user id. OsInit must fail then, although root could still write
  // there.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  win32::OsConfig config = win32::OsGetConfig();
  config.tempRoot = root;
  EXPECT_FALSE(win32::OsInit(config));
}

TEST(PathConfig, TempFolderThatIsALinkIsRefused) {
  advtest::Sandbox box;
  const std::string root = box.root() + "/tmp2";
  fs::create_directories(root);
  fs::create_directories(box.root() + "/elsewhere");
  // The link has the name OsInit expects and leads to an ordinary folder made by the same user, so
  // the link itself is the only reason left for the refusal.
  fs::create_symlink(box.root() + "/elsewhere", root + "/adv-" + std::to_string(::geteuid()));
  win32::OsConfig config = win32::OsGetConfig();
  config.tempRoot = root;
  EXPECT_FALSE(win32::OsInit(config));
}

}  // namespace
