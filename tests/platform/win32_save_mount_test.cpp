// Real folders given to the engine as virtual paths: inside the game folder
// below the program folder, elsewhere on drive Z:.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// The mapping must resolve the real path before it swaps the game folder for the program folder:
// "save/./slot" comes back as "\save\slot", without the dot. The game folder itself maps to the
// bare program folder, with no trailing backslash.
TEST(SaveMount, AFolderInTheGameFolderStaysBelowTheProgramFolder) {
  advtest::Sandbox box;
  fs::create_directories(box.game() + "/save/slot");
  std::string path;
  ASSERT_TRUE(win32::OsVirtualFolderOf(box.game() + "/save/./slot", path));
  EXPECT_EQ(path, win32::OsProgramFolder() + "\\save\\slot");
  ASSERT_TRUE(win32::OsVirtualFolderOf(box.game(), path));
  EXPECT_EQ(path, win32::OsProgramFolder());
}

TEST(SaveMount, AFolderElsewhereIsOnDriveZAndCanBeMadeTheScriptsSaveRoot) {
  advtest::Sandbox box;
  const std::string real = box.root() + "/saves";
  fs::create_directories(real);
  std::string path;
  ASSERT_TRUE(win32::OsVirtualFolderOf(real, path));
  EXPECT_EQ(path.rfind("Z:\\", 0), 0u) << path;
  // The way back is compared with the canonical folder, so a symbolic link in the sandbox's own
  // path does not fail the test.
  EXPECT_EQ(win32::OsRealPath(path.c_str()), fs::canonical(real).string());

  const std::string file = path + "\\system.dat";
  {
    // The inner block ends this Script scope before the roots are set. The same open is then
    // repeated below, so only OsSetScriptRoots can explain its success.
    win32::PathTrustScope script(win32::PathTrust::Script);
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE)
        << "not a script root yet";
  }
  ASSERT_TRUE(win32::OsSetScriptRoots(path));
  win32::PathTrustScope script(win32::PathTrust::Script);
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "ok", 2, &written, nullptr));
  CloseHandle(h);
  EXPECT_EQ(advtest::Sandbox::readReal(real + "/system.dat"), "ok");
}

TEST(SaveMount, AFolderThatDoesNotExistHasNoPath) {
  advtest::Sandbox box;
  // A marker value, so a refused call that still wrote to its output would show.
  std::string path = "unchanged";
  EXPECT_FALSE(win32::OsVirtualFolderOf(box.root() + "/none", path));
  EXPECT_EQ(path, "unchanged");
  box.writeGameFile("file.txt", "x");
  EXPECT_FALSE(win32::OsVirtualFolderOf(box.game() + "/file.txt", path)) << "a file is no folder";
}

}  // namespace
