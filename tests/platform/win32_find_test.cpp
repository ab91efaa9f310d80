// FindFirstFileA / FindNextFileA: Windows matching, the "." entries, the
// attributes, CP932 names, snapshots, and synthetic folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"
#include "win32_sandbox.h"

namespace {

namespace fs = std::filesystem;

// Holds copies of the three fields the tests compare, because the one WIN32_FIND_DATAA in FindAll
// is overwritten by the next FindNextFileA call.
struct Found {
  std::string name;  // CP932
  DWORD attributes;
  // Low 32 bits only; enough here, since the sandbox files are a few bytes long.
  DWORD size;
};

// Every entry a pattern finds, in order; empty with GetLastError on failure.
std::vector<Found> FindAll(const std::string& pattern) {
  std::vector<Found> out;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  // Nothing that touches the last error runs between the failed call and the return, so callers
  // can still read GetLastError after FindAll.
  if (h == INVALID_HANDLE_VALUE) return out;
  // FindFirstFileA has already filled fd with the first entry, so the loop must store before it
  // advances; a plain while loop would drop that entry.
  do out.push_back({fd.cFileName, fd.dwFileAttributes, fd.nFileSizeLow});
  while (FindNextFileA(h, &fd));
  // Shows that the loop ended because the entries ran out and not on some other error. It has to
  // be read before FindClose, which may change the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return out;
}

// Joins the names with single blanks so that one string comparison checks both the set and the
// order. No entries give "", which is how the tables spell "nothing found".
std::string Names(const std::vector<Found>& found) {
  std::string out;
  for (const auto& f : found) out += (out.empty() ? "" : " ") + f.name;
  return out;
}

// Lower-case save files as a shipped game has them, a folder, and a
// leftover temp file of the layer.
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name doubles as the content, so AttributesAndSizes can predict each size: "sys.dat" must
    // report 7 bytes.
    for (const char* name : {"save001.dat", "save002.dat", "save010.dat", "sys.dat", "readme.txt", "noext"})
      box.writeGameFile(std::string("save/") + name, name);
    // Written before OsSetScriptRoots, while .sys.dat.tmp-Zz9Zz9 is written after it. Neither may
    // show up in a listing, and the second one has to be hidden by the search itself, since it did
    // not exist when the roots were set.
    box.writeGameFile("save/.save001.dat.tmp-AbC123", "half");
    fs::create_directories(box.game() + "/save/sub");
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
    box.writeGameFile("save/.sys.dat.tmp-Zz9Zz9", "written after start-up");
    // Taken at the end of SetUp, so TearDown compares only what the test body opened and did not
    // close.
    baseline = win32::HandleLiveCount();
  }
  void TearDown() override { EXPECT_EQ(win32::HandleLiveCount(), baseline); }

  advtest::Sandbox box;
  std::size_t baseline = 0;
};

struct PatternCase {
  const char* pattern;
  const char* names;  // in order; empty = nothing found
  DWORD error;        // when nothing is found
};

TEST_F(FindTest, PatternsMatchAsOnWindows) {
  // Entries come in name order with files and folders mixed, after the two dot entries: "sub"
  // stands between save010.dat and sys.dat. "*.*" and "noext.*" also match a name without a dot.
  // Each "?" takes one character, so save00?.dat leaves out save010.dat. A missing folder is
  // ERROR_PATH_NOT_FOUND, a missing name in an existing folder ERROR_FILE_NOT_FOUND.
  const PatternCase cases[] = {
      {"save\\*", ". .. noext readme.txt save001.dat save002.dat save010.dat sub sys.dat", 0},
      {"save\\*.*", ". .. noext readme.txt save001.dat save002.dat save010.dat sub sys.dat", 0},
      {"save\\*.dat", "save001.dat save002.dat save010.dat sys.dat", 0},
      {"save\\*.DAT", "save001.dat save002.dat save010.dat sys.dat", 0},
      {"save\\SAVE0??.DAT", "save001.dat save002.dat save010.dat", 0},
      {"save\\save00?.dat", "save001.dat save002.dat", 0},
      {"SAVE\\s*1*", "save001.dat save010.dat", 0},
      {"save\\noext.*", "noext", 0},
      {"save\\sub", "sub", 0},
      {"save\\README.TXT", "readme.txt", 0},
      {"save\\*.xyz", "", ERROR_FILE_NOT_FOUND},
      {"save\\missing.dat", "", ERROR_FILE_NOT_FOUND},
      {"nosuch\\*", "", ERROR_PATH_NOT_FOUND},
      {"save\\", "", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Without the reset, an error left by the row before could satisfy a row whose call set none.
    SetLastError(0);
    const auto found = FindAll(c.pattern);
    EXPECT_EQ(Names(found), c.names);
    if (found.empty()) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST_F(FindTest, AttributesAndSizes) {
  const auto found = FindAll("save\\*");
  // Two dot entries, six files and "sub"; the two leftover temp files are not counted.
  ASSERT_EQ(found.size(), 9u);
  for (const auto& f : found) {
    SCOPED_TRACE(f.name);
    const bool folder = f.name == "." || f.name == ".." || f.name == "sub";
    EXPECT_EQ(f.attributes, folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
    if (!folder) {
      EXPECT_EQ(f.size, f.name.size()) << "each file holds its own name";
    }
  }
  // Without a wildcard the pattern names the folder itself, so its content and dot entries are not
  // listed.
  const auto plain = FindAll("save\\sub");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].attributes, FILE_ATTRIBUTE_DIRECTORY) << "a plain folder path: one entry, a folder";
}

TEST_F(FindTest, NamesComeBackInCp932) {
  box.writeGameFile("save/\xE8\xA1\xA8.ini", "");        // 表.ini
  box.writeGameFile("save/\xF0\x9F\x98\x80.ini", "");    // an emoji CP932 lacks
  // The expected order follows the UTF-8 names on disk, where E8 sorts before F0. Sorted by the
  // CP932 result, "?" (3F) would come before 95.
  EXPECT_EQ(Names(FindAll("save\\*.ini")), "\x95\x5C.ini ?.ini");
  // The CP932 name finds the file again; the "?" one cannot, as on Windows.
  EXPECT_EQ(Names(FindAll("save\\\x95\x5C.ini")), "\x95\x5C.ini");
}

TEST_F(FindTest, DeletingWhileIteratingIsSafe) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("save\\*.dat", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> seen;
  do {
    seen.push_back(fd.cFileName);
    // Removes the entry just returned while the search is still open. The later matches must
    // neither be skipped nor end the loop early, hence the count of 4 below.
    EXPECT_TRUE(DeleteFileA((std::string("save\\") + fd.cFileName).c_str())) << fd.cFileName;
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(Names(FindAll("save\\*.dat")), "");
}

TEST_F(FindTest, DriveRootsListNoDotEntries) {
  const std::string root = Names(FindAll("C:\\*"));
  // One search covers both dot entries, because ".. " contains ". " as well.
  EXPECT_EQ(root.find(". "), std::string::npos) << root;
  EXPECT_NE(root.find("Games"), std::string::npos) << root;
  EXPECT_NE(root.find("Users"), std::string::npos) << root;
  EXPECT_NE(root.find("Windows"), std::string::npos) << root;
  EXPECT_EQ(Names(FindAll("C:\\Users\\*")), ". .. Player");
  const auto games = FindAll("C:\\Games\\*");
  // The dot entries take indexes 0 and 1, so the mounted game folder is at index 2.
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[2].name, "game");
  EXPECT_EQ(games[2].attributes, FILE_ATTRIBUTE_DIRECTORY) << "a mounted folder the user may write";
  const std::string z = Names(FindAll("Z:\\*"));
  EXPECT_EQ(z.rfind(". ", 0), std::string::npos) << "Z:\\ is a drive root too";
  EXPECT_NE(z.find("etc"), std::string::npos);
}

TEST_F(FindTest, ProgramFolderListingStartsWithDots) {
  EXPECT_EQ(Names(FindAll("*")), ". .. save");
  EXPECT_EQ(Names(FindAll(win32::OsProgramFolder() + "\\*")), ". .. save");
}

// A plain path finds one entry under the name it has in its folder: a link's
// own name, a mount's or synthetic folder's own spelling.
TEST_F(FindTest, PlainPathsReportTheirOwnNames) {
  // Both link targets are relative to the save folder. The entry keeps the link's name but takes
  // its attributes from the target: SubLink reports a folder, Alias.dat a file.
  fs::create_symlink("sys.dat", box.game() + "/save/Alias.dat");
  fs::create_symlink("sub", box.game() + "/save/SubLink");
  const struct {
    const char* path;
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"save\\alias.dat", "Alias.dat", FILE_ATTRIBUTE_ARCHIVE},
      {"save\\sublink", "SubLink", FILE_ATTRIBUTE_DIRECTORY},
      {"C:\\GAMES\\GAME", "game", FILE_ATTRIBUTE_DIRECTORY},
      {"c:\\users", "Users", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto found = FindAll(c.path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, c.name);
    EXPECT_EQ(found[0].attributes, c.attributes);
  }
  EXPECT_EQ(Names(FindAll("C:\\")), "") << "a drive root has no entry of its own";
}

TEST_F(FindTest, HandlesAreCheckedByKind) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("save\\*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The refusal must leave the search open: FindClose on the same handle still succeeds further
  // down.
  EXPECT_FALSE(CloseHandle(h)) << "find handles belong to FindClose";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD got = 0;
  char buf[4];
  EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindNextFileA(h, &fd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The same check the other way round: a file handle given to the find functions is refused and
  // stays open, so CloseHandle still succeeds at the end.
  HANDLE file = CreateFileA("save\\sys.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileA(file, &fd));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FindTest, ScriptsFindOnlyInsideTheirRoots) {
  qel::LogClear();
  // Lasts until the end of the test, so each search below runs with script rights.
  win32::PathTrustScope script(win32::PathTrust::Script);
  EXPECT_EQ(Names(FindAll("save\\*.dat")), "save001.dat save002.dat save010.dat sys.dat");
  EXPECT_EQ(Names(FindAll("C:\\Users\\Player\\Documents\\*")), "");
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(win32test::LogCount("C:\\Users\\Player\\Documents\\*"), 1);
  EXPECT_EQ(Names(FindAll("C:\\*")), "");
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
