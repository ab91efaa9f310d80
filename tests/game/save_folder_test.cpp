// The save-folder choice over fake special folders, environment and drive
// types: the resolver table, the protected-folder prefix test, the installer
// ini, the notices, and paths too long to use.
#include "game/save_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/startup_values.h"
#include "game/startup.h"
#include "platform/win32/files.h"
#include "platform/win32/message_box.h"
#include "platform/win32/system_info.h"
#include "support/sandbox.h"

namespace {

// The expected Documents paths are built from this string and the fake special folder returns it,
// so both sides change together. Its 25 characters also count in the path lengths of the last
// test.
constexpr const char* kDocuments = "C:\\Users\\Player\\Documents";

// Only the letters with an unusual drive type are listed. C: is left out, and the resolver table
// expects it to answer as a fixed disk, type 3.
win32::OsConfig Drives() {
  win32::OsConfig c;
  c.driveTypes = {{'D', DRIVE_CDROM}, {'E', DRIVE_UNKNOWN}, {'F', DRIVE_NO_ROOT_DIR}};
  return c;
}

// A full set in which each protected folder differs from the others, so a row can match just one
// of them. Tests that need a gap or a 64-bit system change their own copy and set it again.
win32::SystemInfoOverrides Folders() {
  win32::SystemInfoOverrides o;
  o.specialFolders[CSIDL_PERSONAL] = kDocuments;
  o.specialFolders[CSIDL_APPDATA] = "C:\\Users\\Player\\AppData\\Roaming";
  o.specialFolders[CSIDL_COMMON_APPDATA] = "C:\\ProgramData";
  o.specialFolders[CSIDL_WINDOWS] = "C:\\Windows";
  o.specialFolders[CSIDL_PROGRAM_FILES] = "C:\\Program Files";
  return o;
}

// The defaults give the usual case, with a sub-folder and the installer ini allowed. The fields
// are fixed arrays, so snprintf cuts a longer name and still ends it with a zero.
SaveFolderNames Names(const std::string& programDir, const std::string& sub = "Sub", u8 skip = 0) {
  SaveFolderNames n{};
  std::snprintf(n.programDir, sizeof n.programDir, "%s", programDir.c_str());
  std::snprintf(n.company, sizeof n.company, "Maker");
  std::snprintf(n.companySub, sizeof n.companySub, "%s", sub.c_str());
  std::snprintf(n.exeName, sizeof n.exeName, "game.exe");
  std::snprintf(n.product, sizeof n.product, "Prod");
  n.skipInstallerIni = skip;
  return n;
}

class SaveFolderTest : public ::testing::Test {
 protected:
  // The drive types go in while the box is built, so they are in force before SetUp and before any
  // path is resolved.
  SaveFolderTest() : box(Drives()) {}
  void SetUp() override {
    // Special folders, box records, dialog answers and the folder override are shared by the
    // process. They are put back before each test, so the order of the tests does not matter.
    win32::SystemInfoOverridesSet(Folders());
    win32::BoxRecordsClear();
    win32::DialogAnswersClear();
    AdvSaveFolderOverrideSet({});
  }
  void TearDown() override { win32::SystemInfoOverridesReset(); }
  advtest::Sandbox box;
};

struct ResolveRow {
  const char* what;
  std::string programDir;
  std::string sub;
  std::string path;
  i32 driveType;
  i32 kind;
};

TEST_F(SaveFolderTest, ResolverTable) {
  // The order of the levels is Documents, company, sub-folder, product, save. An empty sub-folder
  // drops its level whole and leaves no double backslash, as the row without one shows.
  const std::string docs = std::string(kDocuments) + "\\Maker\\Sub\\Prod\\save";
  // Kind 0 keeps the save folder beside the program, kind 1 moves it under Documents. The
  // protected test compares beginnings without regard to case and asks for no separator after the
  // match, so "C:\Program Files Games" counts too. Of the drive types here only 5, the CD-ROM,
  // moves the folder.
  const ResolveRow rows[] = {
      {"a fixed disk", "C:\\Games\\G", "Sub", "C:\\Games\\G\\save", 3, 0},
      {"Program Files in another case", "C:\\PROGRAM files\\Maker\\G", "Sub", docs, 3, 1},
      {"the Windows folder", "c:\\windows\\G", "Sub", docs, 3, 1},
      {"the common data folder", "C:\\ProgramData\\G", "Sub", docs, 3, 1},
      {"a name that only begins like Program Files", "C:\\Program Files Games\\x", "Sub", docs, 3, 1},
      {"a CD-ROM", "D:\\G", "Sub", docs, 5, 1},
      {"no sub-folder: one level fewer", "D:\\G", "", std::string(kDocuments) + "\\Maker\\Prod\\save", 5, 1},
      {"a network share", "\\\\server\\share\\G", "Sub", "\\\\server\\share\\G\\save", 4, 0},
      {"an unknown drive", "E:\\G", "Sub", "E:\\G\\save", 0, 0},
      {"no root folder", "F:\\G", "Sub", "F:\\G\\save", 1, 0},
  };
  for (const ResolveRow& row : rows) {
    // The constructor does the whole choice and the getters just hand out its result, so each row
    // needs an object of its own.
    CSaveFolder f(Names(row.programDir, row.sub));
    EXPECT_STREQ(f.path(), row.path.c_str()) << row.what;
    EXPECT_EQ(f.driveType(), row.driveType) << row.what;
    EXPECT_EQ(f.kind(), row.kind) << row.what;
    EXPECT_TRUE(f.pathComplete()) << row.what;
  }
}

TEST_F(SaveFolderTest, SixtyFourBitSystemsTestTheirTwoProgramFolders) {
  win32::SystemInfoOverrides o = Folders();
  // With wow64 set, the two program folders come from the environment and not from the special
  // folder list.
  o.wow64 = true;
  o.environment["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
  o.environment["ProgramW6432"] = "C:\\Program Files";
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(AdvIsProtectedInstallFolder(Names("C:\\Program Files (x86)\\G")), 1u);
  EXPECT_EQ(AdvIsProtectedInstallFolder(Names("C:\\Program Files\\G")), 1u);
  EXPECT_EQ(AdvIsProtectedInstallFolder(Names("C:\\Games\\G")), 0u);

  // No variables: the program-files folder is not asked on a 64-bit system.
  o.environment["ProgramFiles(x86)"] = "";
  // The special folder for Program Files is still set in `o`, so the 0 below shows that it was not
  // used in place of the empty variables.
  o.environment["ProgramW6432"] = "";
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(AdvIsProtectedInstallFolder(Names("C:\\Program Files\\G")), 0u);
}

TEST_F(SaveFolderTest, MissingSpecialFoldersAreSkipped) {
  win32::SystemInfoOverrides o;
  for (int csidl : {CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_WINDOWS, CSIDL_PROGRAM_FILES})
    o.specialFolders[csidl] = "";
  win32::SystemInfoOverridesSet(o);
  EXPECT_EQ(AdvIsProtectedInstallFolder(Names("C:\\Windows\\G")), 0u) << "an unavailable folder protects nothing";
  CSaveFolder f(Names("D:\\G"));
  // D: is a CD-ROM, which would normally give kind 1. With no Documents folder to move to, the
  // choice falls back to kind 0.
  EXPECT_STREQ(f.path(), "D:\\G\\save") << "no Documents: the program folder stays";
  EXPECT_EQ(f.kind(), 0);
}

TEST_F(SaveFolderTest, TheInstallerIniWinsEvenOnADiscUnlessSkipped) {
  // <application data>\Maker\game.ini, the extension replaced.
  advtest::Sandbox::writeReal(box.home() + "/.config/Maker/game.ini",
                              "[INSTALL]\r\nSaveFold=C:\\Users\\Player\\Documents\\Chosen\r\n");
  CSaveFolder f(Names("D:\\G"));
  EXPECT_STREQ(f.path(), "C:\\Users\\Player\\Documents\\Chosen");
  EXPECT_EQ(f.kind(), 2);
  // The ini is looked at first and settles the matter, so the drive type keeps its starting value
  // of -1.
  EXPECT_EQ(f.driveType(), -1) << "no drive test";

  // The same ini file is still there; just the skip flag differs, and the disc rule applies again.
  CSaveFolder skipped(Names("D:\\G", "Sub", 1));
  EXPECT_EQ(skipped.kind(), 1) << "the download and trial editions never read it";

  SaveFolderNames n = Names("D:\\G");
  CompanyName[0] = '\0';
  // The setup takes its names from these globals, not from a SaveFolderNames. They have to be
  // filled before the call, or the ini would be looked for under other names.
  std::snprintf(CompanyName, sizeof CompanyName, "Maker");
  std::snprintf(CompanySubFolder, sizeof CompanySubFolder, "Sub");
  std::snprintf(ExeFileName, sizeof ExeFileName, "game.exe");
  std::snprintf(ProductName, sizeof ProductName, "Prod");
  ASSERT_TRUE(AdvSaveFolderSetup(n.programDir, 0));
  EXPECT_STREQ(SaveFolderPath, "C:\\Users\\Player\\Documents\\Chosen");
  EXPECT_TRUE(win32::BoxRecords().empty()) << "no notice for the installer's folder";
}

TEST_F(SaveFolderTest, NoticesForNewFoldersOnADiscOrUnderDocuments) {
  std::snprintf(CompanyName, sizeof CompanyName, "Maker");
  std::snprintf(CompanySubFolder, sizeof CompanySubFolder, "Sub");
  std::snprintf(ExeFileName, sizeof ExeFileName, "game.exe");
  std::snprintf(ProductName, sizeof ProductName, "Prod");
  const std::string docs = std::string(kDocuments) + "\\Maker\\Sub\\Prod\\save";
  struct Row {
    const char* programDir;
    const char* caption;  // null: no notice
  };
  const Row rows[] = {{"D:\\G", "ディスクメディアドライブからの起動"},
                      {"C:\\Program Files\\G", "システムフォルダからの起動"},
                      {"C:\\Games\\G", nullptr}};
  // The first two rows lead to the same folder. That the second one still gives a notice shows
  // that the setup announces the folder but does not create it.
  for (const Row& row : rows) {
    win32::BoxRecordsClear();
    ASSERT_TRUE(AdvSaveFolderSetup(row.programDir, 1)) << row.programDir;
    const auto boxes = win32::BoxRecords();
    if (row.caption == nullptr) {
      EXPECT_TRUE(boxes.empty()) << row.programDir;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << row.programDir;
    EXPECT_EQ(boxes[0].captionUtf8, row.caption);
    EXPECT_EQ(boxes[0].textUtf8, "セーブフォルダを " + docs + " に作成します。");
    // 0x40 is the information icon with a single OK button. The box has no owner window.
    EXPECT_EQ(boxes[0].flags, 0x40u);
    EXPECT_FALSE(boxes[0].owned);
  }

  // Once the folder exists there is nothing to tell.
  std::string level;
  // CreateDirectoryA makes one level at a time and needs the parent to exist, so the path is built
  // up from Documents until it equals `docs`.
  for (const char* part : {"\\Maker", "\\Sub", "\\Prod", "\\save"}) {
    level = (level.empty() ? std::string(kDocuments) : level) + part;
    CreateDirectoryA(level.c_str(), nullptr);
  }
  win32::BoxRecordsClear();
  ASSERT_TRUE(AdvSaveFolderSetup("D:\\G", 1));
  EXPECT_TRUE(win32::BoxRecords().empty());
}

TEST_F(SaveFolderTest, AnOverLongPathIsMarkedAndRefusedWhole) {
  SaveFolderNames n = Names("D:\\G");
  // 25 characters of Documents, 6 for \Maker, 4 for \Sub, 251 for the product and 5 for \save make
  // 291: too long for the game's path, but within the resolver's 520.
  std::memset(n.product, 'p', 250);
  n.product[250] = '\0';
  CSaveFolder f(n);
  EXPECT_EQ(f.kind(), 1);
  EXPECT_TRUE(f.pathComplete()) << "it fits the resolver's own 520 bytes";
  EXPECT_GE(std::strlen(f.path()), kSaveFolderPathSize);

  // A company of 259 characters brings the sum to 545, past the resolver's own limit, so the path
  // is marked as incomplete.
  std::memset(n.company, 'c', 259);
  n.company[259] = '\0';
  CSaveFolder g(n);
  EXPECT_FALSE(g.pathComplete()) << "more than 520 bytes";

  std::snprintf(CompanyName, sizeof CompanyName, "Maker");
  CompanySubFolder[0] = '\0';
  std::snprintf(ExeFileName, sizeof ExeFileName, "game.exe");
  std::memset(ProductName, 'p', 250);
  ProductName[250] = '\0';
  std::string refused;
  // The caller gets the refused path through the third argument, while SaveFolderPath is left
  // empty: a cut path could name some other folder.
  EXPECT_FALSE(AdvSaveFolderSetup("D:\\G", 1, &refused));
  EXPECT_STREQ(SaveFolderPath, "");
  EXPECT_EQ(refused.rfind(std::string(kDocuments) + "\\Maker\\ppp", 0), 0u);
  EXPECT_TRUE(win32::BoxRecords().empty()) << "refused before any notice";
  // The name is shared by the process; left at 250 characters, it would make the path too long for
  // a later test that did not set its own.
  ProductName[0] = '\0';
}

}  // namespace
