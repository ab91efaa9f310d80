// What the engine learns about itself and where it runs: special folders,
// drive types, extensions, the virtual environment, the module path and the
// fixed module and function tables.
#include "platform/win32/system_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/version_info.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = "junk";
  if (!SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) return path[0] ? "<junk left>" : "<none>";
  return path;
}

// The overrides are set through free functions and belong to no sandbox, so they would outlast the
// test that set them. TearDown clears them after each test, even one that stopped at an ASSERT,
// and runs while box is still alive.
class SystemInfoTest : public ::testing::Test {
 protected:
  void TearDown() override { win32::SystemInfoOverridesReset(); }
  advtest::Sandbox box;
};

// ---------------------------------------------------------------- special folders

TEST_F(SystemInfoTest, SpecialFoldersAreTheMountedVirtualFolders) {
  const std::string programData = fs::is_directory("/etc/xdg") ? "C:\\ProgramData" : "<none>";
  const struct {
    int csidl;
    std::string expected;
  } cases[] = {
      {CSIDL_PERSONAL, "C:\\Users\\Player\\Documents"},
      {CSIDL_APPDATA, "C:\\Users\\Player\\AppData\\Roaming"},
      {CSIDL_COMMON_APPDATA, programData},
      {CSIDL_WINDOWS, "C:\\Windows"},
      {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
      {0x8000 | CSIDL_PERSONAL, "C:\\Users\\Player\\Documents"},  // CSIDL_FLAG_CREATE
      {0x0010, "<none>"},                                          // the desktop: not offered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csidl);
    EXPECT_EQ(SpecialFolder(c.csidl), c.expected);
    // A leading '<' marks a result that is no path. Any real path must also open as a directory
    // through the file calls. The ASSERT comes first because INVALID_FILE_ATTRIBUTES has all bits
    // set and would pass the directory test.
    if (c.expected[0] != '<') {
      const DWORD attributes = GetFileAttributesA(c.expected.c_str());
      ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
}

TEST_F(SystemInfoTest, UserFoldersFollowTheConfiguredUserName) {
  win32::OsConfig config;
  config.userName = "alice";
  // A second sandbox started while the fixture's own is still alive; the answers below must come
  // from the newer configuration.
  advtest::Sandbox other(config);
  EXPECT_EQ(SpecialFolder(CSIDL_PERSONAL), "C:\\Users\\alice\\Documents");
  EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), "C:\\Users\\alice\\AppData\\Roaming");
}

TEST_F(SystemInfoTest, OverrideTableReplacesFoldersAndEmptyMeansUnavailable) {
  win32::SystemInfoOverrides o;
  // An entry holding an empty string makes the call fail, while a folder with no entry keeps its
  // usual path, as CSIDL_PERSONAL does below.
  o.specialFolders[CSIDL_APPDATA] = "";
  o.specialFolders[CSIDL_COMMON_APPDATA] = "C:\\Fake\\ProgramData";
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), "<none>");
  EXPECT_EQ(SpecialFolder(CSIDL_COMMON_APPDATA), "C:\\Fake\\ProgramData");
  EXPECT_EQ(SpecialFolder(CSIDL_PERSONAL), "C:\\Users\\Player\\Documents");  // untouched entries stay
  win32::SystemInfoOverridesReset();
  EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), "C:\\Users\\Player\\AppData\\Roaming");
}

// A plain TEST, because the fixture would start a sandbox. The explicit shutdown keeps the result
// independent of the tests that ran earlier in the process.
TEST(SystemInfoNoLayer, NothingIsAvailableBeforeTheLayerStarts) {
  win32::OsShutdown();
  EXPECT_EQ(SpecialFolder(CSIDL_PERSONAL), "<none>");
  char buffer[64] = "junk";
  // Failure is a length of 0 and also an emptied buffer: the "junk" put there must be gone.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

// ---------------------------------------------------------------- drive types

TEST_F(SystemInfoTest, DriveTypesByLetter) {
  // A root is exactly a letter, a colon and one slash of either kind. "C:" lacks the slash and
  // "C:\\Games" goes on after it, so both get the same answer as E:, a letter with no drive.
  const struct {
    const char* root;
    UINT type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED},       {"c:\\", DRIVE_FIXED},     {"Z:\\", DRIVE_FIXED},
      {"D:\\", DRIVE_CDROM},       {"N:\\", DRIVE_REMOTE},    {"E:\\", DRIVE_NO_ROOT_DIR},
      {"C:/", DRIVE_FIXED},        {"C:", DRIVE_NO_ROOT_DIR}, {"C:\\Games", DRIVE_NO_ROOT_DIR},
      {"", DRIVE_NO_ROOT_DIR},     {"\\\\server\\", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
}

TEST(SystemInfoDrives, ConfiguredTypesOverrideEachLetter) {
  win32::OsConfig config;
  // N has no entry and keeps its default. E gains a type although it has no drive by default, and
  // D shows that DRIVE_UNKNOWN, which is 0, counts as a configured type and not as a lack of one.
  config.driveTypes = {{'C', DRIVE_CDROM}, {'e', DRIVE_REMOVABLE}, {'D', DRIVE_UNKNOWN}};
  advtest::Sandbox box(config);
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_REMOVABLE);  // a lower-case key counts for its letter
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_UNKNOWN);
  EXPECT_EQ(GetDriveTypeA("N:\\"), DRIVE_REMOTE);
  // Null asks about the program's own drive.
  const std::string program = win32::OsProgramFolder();
  // The root is built from the program folder's first two characters, so a folder on C: gives
  // "C:\\". Comparing two calls keeps the test free of any fixed letter.
  EXPECT_EQ(GetDriveTypeA(nullptr), GetDriveTypeA((program.substr(0, 2) + "\\").c_str()));
}

// ---------------------------------------------------------------- extensions

TEST(PathRenameExtension, ReplacesOrAppends) {
  // Read byte by byte, "C:\\x\\a." plus this character seems to have its last backslash after the
  // dot. The dot would then belong to a folder, and ".ini" would be appended where it has to
  // replace the extension.
  const std::string hyou = "\x95\x5C";  // 表: its trail byte is a backslash
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"C:\\Users\\P\\AppData\\Roaming\\Maker\\game.exe", "C:\\Users\\P\\AppData\\Roaming\\Maker\\game.ini"},
      {"C:\\a\\game", "C:\\a\\game.ini"},
      {"C:\\a.b\\game", "C:\\a.b\\game.ini"},  // a dot in a folder is no extension
      {"C:\\x\\a.tar.gz", "C:\\x\\a.tar.ini"},
      {"C:\\x\\a." + hyou, "C:\\x\\a.ini"},   // the trail byte does not end the extension
      {"C:\\x\\" + hyou + ".exe", "C:\\x\\" + hyou + ".ini"},
      {"", ".ini"},
  };
  for (const auto& c : cases) {
    char path[MAX_PATH];
    // The path is rewritten in place and the call takes no size, so each row is copied into a full
    // MAX_PATH buffer first.
    std::snprintf(path, sizeof path, "%s", c.in.c_str());
    EXPECT_TRUE(PathRenameExtensionA(path, ".ini")) << c.in;
    EXPECT_EQ(std::string(path), c.out);
  }
}

TEST(PathRenameExtension, RefusesAResultThatDoesNotFit) {
  char path[MAX_PATH];
  // The part before the dot is 3 + 252 = 255 bytes. Adding ".inix" makes 260, which fills MAX_PATH
  // without its NUL; adding ".ini" makes 259, and the NUL takes the last byte.
  const std::string longName = "C:\\" + std::string(252, 'a') + ".e";  // 257 bytes
  std::snprintf(path, sizeof path, "%s", longName.c_str());
  EXPECT_FALSE(PathRenameExtensionA(path, ".inix"));  // a 260-byte path leaves no room for the NUL
  // A refusal leaves the path as it was, so the next call starts from the same name.
  EXPECT_EQ(std::string(path), longName);
  EXPECT_TRUE(PathRenameExtensionA(path, ".ini"));  // 259 bytes fit
}

// ---------------------------------------------------------------- environment

std::string Env(const char* name) {
  char buffer[MAX_PATH];
  // A return of 0 is told apart only by the last error. Without this reset, an
  // ERROR_ENVVAR_NOT_FOUND left by an earlier call could make another failure read as "<unset>".
  SetLastError(0);
  const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? "<unset>" : "<error>";
  // n is the length without the NUL only when the value fitted; the values read here are far
  // shorter than MAX_PATH.
  return std::string(buffer, n);
}

TEST_F(SystemInfoTest, EnvironmentIsVirtualAndNeverThePosixOne) {
  ::setenv("ADV_SYSTEM_INFO_TEST", "secret", 1);
  // The variable was just put into the real process environment, so "<unset>" shows that the
  // lookup does not fall through to it. HOME and PATH repeat this with names a host normally sets.
  EXPECT_EQ(Env("ADV_SYSTEM_INFO_TEST"), "<unset>");
  EXPECT_EQ(Env("HOME"), "<unset>");
  EXPECT_EQ(Env("PATH"), "<unset>");
  ::unsetenv("ADV_SYSTEM_INFO_TEST");
  EXPECT_EQ(Env("ProgramFiles"), "C:\\Program Files");
  EXPECT_EQ(Env("PROGRAMFILES"), "C:\\Program Files");  // names without case
  EXPECT_EQ(Env("SystemRoot"), "C:\\Windows");
  // A 32-bit system has neither of the 64-bit names.
  EXPECT_EQ(Env("ProgramFiles(x86)"), "<unset>");
  EXPECT_EQ(Env("ProgramW6432"), "<unset>");
}

TEST_F(SystemInfoTest, EnvironmentOverridesAndTheSixtyFourBitNames) {
  win32::SystemInfoOverrides o;
  // This flag alone brings in ProgramW6432, which has no entry in the table below. Its value stays
  // "C:\\Program Files" even though ProgramFiles itself is unset here.
  o.wow64 = true;
  // Override keys ignore case as well: this one is read back as "ProgramFiles(x86)", and GAME_VAR
  // as "game_var".
  o.environment["programfiles(x86)"] = "D:\\PF86";
  o.environment["ProgramFiles"] = "";  // unset
  o.environment["GAME_VAR"] = "v";
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(Env("ProgramFiles(x86)"), "D:\\PF86");
  EXPECT_EQ(Env("ProgramW6432"), "C:\\Program Files");
  EXPECT_EQ(Env("ProgramFiles"), "<unset>");
  EXPECT_EQ(Env("game_var"), "v");
}

TEST_F(SystemInfoTest, EnvironmentBufferTooSmallGivesTheSizeNeeded) {
  char small[4] = "abc";
  // The two results count differently: a buffer that is too small gets the size with the NUL, 17,
  // and a successful copy gets the length without it, 16. A buffer of exactly 17 is therefore the
  // smallest that works.
  EXPECT_EQ(GetEnvironmentVariableA("ProgramFiles", small, sizeof small), 17u);  // 16 + NUL
  EXPECT_EQ(GetEnvironmentVariableA("ProgramFiles", nullptr, 0), 17u);
  char exact[17];
  EXPECT_EQ(GetEnvironmentVariableA("ProgramFiles", exact, sizeof exact), 16u);
  EXPECT_STREQ(exact, "C:\\Program Files");
}

// ---------------------------------------------------------------- the module

TEST_F(SystemInfoTest, ModuleFileNameIsTheProgramFolderAndTheVersionBlocksExeName) {
  char buffer[1024];
  // The file name is chosen in steps: "game.exe" with no version block, then OriginalFilename,
  // then ExeName, which wins when both are present. Each step sets the version block before
  // asking, so the name is worked out from the current block.
  win32::VersionInfoSetMissing();
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), win32::OsProgramFolder() + "\\game.exe");
  win32::VersionInfoSetText("OriginalFilename=orig.exe\n");
  n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), win32::OsProgramFolder() + "\\orig.exe");
  win32::VersionInfoSetText("OriginalFilename=orig.exe\nExeName=Sample.exe\n");
  // The handle for a null name stands for the program, just as a null module does.
  n = GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), win32::OsProgramFolder() + "\\Sample.exe");
}

TEST_F(SystemInfoTest, ModuleFileNameCutsToTheBuffer) {
  win32::VersionInfoSetMissing();
  char buffer[10];
  // The buffer is filled without a NUL, so reading it as a string below depends on the call having
  // ended the cut text itself.
  std::memset(buffer, 'x', sizeof buffer);
  // A cut path returns the buffer size, 10, although only 9 characters and a NUL were stored. The
  // last error is what tells this from a path that fits.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), 10u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buffer), win32::OsProgramFolder().substr(0, 9));
}

TEST(SystemInfoModule, AFolderNameOutsideCp932ReadsAsQuestionMarks) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path parent = fs::temp_directory_path() / ("adv-sysinfo-" + std::to_string(::getpid()));
  const fs::path game = parent / "\xEA\xB2\x8C\xEC\x9E\x84";  // 게임 (Hangul)
  fs::create_directories(game);
  {
    // This scope ends the sandbox before the folder it uses as its game folder is removed.
    win32::OsConfig config;
    config.gameFolder = game.string();
    advtest::Sandbox box(config);
    char buffer[1024];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    const std::string path(buffer, n);
    // One mark per character: the name is two characters in six UTF-8 bytes, so replacing byte by
    // byte would give six. The backslashes on both sides make the two marks the whole folder name.
    EXPECT_NE(path.find("\\??\\"), std::string::npos) << path;
  }
  fs::remove_all(parent);
}

TEST_F(SystemInfoTest, OnlyThePlatformLibraryNextToTheProgramLoads) {
  const std::string program = win32::OsProgramFolder();
  std::string upper = program + "\\DLL\\qel.DLL";
  EXPECT_NE(LoadLibraryExA((program + "\\dll\\QEL.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_NE(LoadLibraryExA(upper.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  // Near misses, each wrong in one way: a longer extension, the dll folder left out, no folder at
  // all, and another program's folder.
  for (const std::string& other : {program + "\\dll\\QEL.dllx", program + "\\QEL.dll", std::string("QEL.dll"),
                                   std::string("C:\\Other\\dll\\QEL.dll")}) {
    EXPECT_EQ(LoadLibraryExA(other.c_str(), nullptr, 0), nullptr) << other;
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  EXPECT_EQ(LoadLibraryExA(nullptr, nullptr, 0), nullptr);
  win32::SystemInfoOverrides o;
  // The same path loaded at the top of this test, so the failure can only come from this switch.
  o.failLibraryLoad = true;
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(LoadLibraryExA((program + "\\dll\\QEL.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
}

TEST_F(SystemInfoTest, KernelFunctionsByName) {
  const HMODULE kernel = GetModuleHandleA("Kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // Module names match without case and with or without ".dll", and each spelling gives the same
  // handle.
  EXPECT_EQ(GetModuleHandleA("KERNEL32.DLL"), kernel);
  EXPECT_EQ(GetModuleHandleA("kernel32"), kernel);
  EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);

  const auto productInfo = reinterpret_cast<GetProductInfoFn>(GetProcAddress(kernel, "GetProductInfo"));
  ASSERT_NE(productInfo, nullptr);
  DWORD type = 0;
  // type starts at 0, so the value checked next must have been written by the call. A null output
  // pointer makes the call fail.
  EXPECT_TRUE(productInfo(6, 1, 0, 0, &type));
  EXPECT_EQ(type, PRODUCT_PROFESSIONAL);
  EXPECT_FALSE(productInfo(6, 1, 0, 0, nullptr));
  EXPECT_EQ(GetProcAddress(kernel, "getproductinfo"), nullptr);  // export names keep their case
  EXPECT_EQ(GetProcAddress(nullptr, "GetProductInfo"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);  // a 32-bit system by default
  // A real Kernel32 export, yet not found: only the names in the fixed table resolve.
  EXPECT_EQ(GetProcAddress(kernel, "CreateFileW"), nullptr);

  win32::SystemInfoOverrides o;
  o.wow64 = true;
  // The handle fetched earlier stays valid, and the overrides apply at each lookup: GetProductInfo
  // disappears and IsWow64Process appears on the same module.
  o.noProductInfo = true;
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(GetProcAddress(kernel, "GetProductInfo"), nullptr);
  const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process"));
  ASSERT_NE(isWow64, nullptr);
  BOOL wow64 = FALSE;
  EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
}

TEST(SystemMetrics, SmallestTrackingSize) {
  EXPECT_EQ(GetSystemMetrics(SM_CXMINTRACK), 136);
  EXPECT_EQ(GetSystemMetrics(SM_CYMINTRACK), 39);
  // An index with no known metric reads as 0.
  EXPECT_EQ(GetSystemMetrics(1000), 0);
}

}  // namespace
