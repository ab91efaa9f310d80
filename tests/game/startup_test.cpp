// Start-up in-process: the edition flags, "config.dat", the command-line
// words, the archive list, System.ini, the refusals and the script-stamp
// check with its purge, each through WinMain where the order matters.
#include "game/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/startup_values.h"
#include "game/main_task.h"
#include "game/save_folder.h"
#include "platform/byte_io.h"
#include "platform/qel/qel.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/message_box.h"
#include "platform/win32/system_info.h"
#include "platform/win32/version_info.h"
#include "support/headless_game.h"
#include "support/sandbox.h"
#include "support/script_builder.h"
#include "support/version_file.h"

namespace {

namespace fs = std::filesystem;
using advtest::Sandbox;

// The stamp the test scripts are assembled with. Saves seeded with another value, such as
// 0xDEADBEEF, count as coming from a different script.
constexpr u32 kStamp = 0x12345678;

// Packs the words as file bytes. The result is a string because the sandbox's file helpers take
// and give strings; it is built from a byte range, so zero bytes do not cut it short.
std::string Words(std::initializer_list<u32> words) {
  adv::ByteWriter w;
  for (u32 x : words) w.u32(x);
  const std::vector<u8> bytes = w.take();
  return std::string(bytes.begin(), bytes.end());
}

// The reverse of Words. One to three bytes left over at the end are dropped, so callers that care
// about the length check the count of words themselves.
std::vector<u32> WordsOf(const std::string& bytes) {
  std::vector<u32> out;
  adv::ByteReader r({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
  while (r.remaining() >= 4) out.push_back(r.u32());
  return out;
}

// Every process-wide value start-up leaves behind, back to a first start.
void ResetStartupState() {
  // WinMain runs many times in this one process and start-up keeps its results in globals, so
  // without this a test would see the flags, boxes and paths of the one before it.
  win32::BoxRecordsClear();
  win32::DialogAnswersClear();
  win32::DialogModeSet(win32::DialogMode::Headless);
  win32::SystemInfoOverridesReset();
  QelDisableChangeWindowMode(0);
  QelSystemPathClear();
  AdvSaveFolderOverrideSet({});
  MovieSkip = 0;
  ScreenMode = 0;
  FullScreenOnly = 0;
  SkipInstanceCheck = 0;
  RunMode = 0;
  // These two start at 1, unlike the flags above: the edition words -RUBY and -GRPOS turn them
  // off.
  RubySpacing = 1;
  GridPositions = 1;
}

// Gives each test a sandbox and a clean start-up state. Tests either call one start-up step
// directly, setting the globals it reads by hand, or write a game and a version block and go
// through RunWinMain when the order of the steps matters.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupState();
    qel::StartDefaults d;
    // WinMain has to come back by itself, so a game that gets as far as running stops after five
    // frames.
    d.maxFrames = 5;
    qel::StartDefaultsSet(d);
    qel::LogClear();
  }
  void TearDown() override {
    qel::StartDefaultsSet({});
    ResetStartupState();
  }

  // The version block of the sandbox's game with these edition flags.
  std::string UseVersion(const std::string& comments) {
    // The product name comes from the sandbox folder's name and stays the same for the whole test.
    // The second-copy test depends on this: it holds a semaphore under the returned name while
    // WinMain starts.
    product_ = fs::path(box.root()).filename().string();
    win32::VersionInfoSetText(advtest::VersionFileText(product_, comments));
    return product_;
  }
  // The path on the host's disk, for checking files behind the game's back. The game itself is
  // given box.virtualPath instead; mixing the two up would make a test look in the wrong place.
  std::string SaveReal(const std::string& name = {}) const {
    return box.game() + "/save" + (name.empty() ? "" : "/" + name);
  }
  int RunWinMain(const char* commandLine = "") {
    // WinMain takes a writable char pointer, so the literal is copied together with its
    // terminating zero.
    std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
    return WinMain(nullptr, nullptr, line.data(), 1);
  }
  // A start can show other boxes too, such as the first-run window, so tests pick out theirs by
  // caption before they count.
  std::vector<win32::BoxRecord> BoxesWithCaption(const std::string& caption) const {
    std::vector<win32::BoxRecord> out;
    for (const auto& b : win32::BoxRecords())
      if (b.captionUtf8 == caption) out.push_back(b);
    return out;
  }

  Sandbox box;
  std::string product_;
};

// ---- Edition flags ----------------------------------------------------------

struct FlagsRow {
  const char* comments;
  i32 width, height;
  u32 runMode;
  u8 fullScreenOnly;
  u8 skipInstallerIni;
  // Expected RubySpacing and GridPositions; 1 is the state without a flag.
  u32 ruby, grid;
};

TEST(StartupFlags, CommentsGiveScreenSizeRunModeAndSkips) {
  // Reading the first row: " SVGA" gives 800x600, " -DL" gives run mode 3 and " -DISWND" full
  // screen only. Each word needs the blank before it, which is why the last row, with none, ends
  // up with the same values as the empty one.
  const FlagsRow rows[] = {
      {" SVGA -DL -DISWND", 800, 600, 3, 1, 1, 1, 1},
      {" -TRIAL -DISWND", 1280, 720, 4, 1, 1, 1, 1},
      {"", 1280, 720, 0, 0, 0, 1, 1},
      {" VGA", 640, 480, 0, 0, 0, 1, 1},
      {" W600P", 960, 600, 0, 0, 0, 1, 1},
      {" FHD -RUBY -GRPOS", 1920, 1080, 0, 0, 0, 0, 0},
      {" -DL -TRY", 1280, 720, 2, 0, 1, 1, 1},  // the trial flag is tested after " -DL" and wins
      {"VGA-DL", 1280, 720, 0, 0, 0, 1, 1},     // no blank before either: no flag
  };
  for (const FlagsRow& row : rows) {
    // The flags are globals, so the empty row would otherwise still show run mode 4 from the
    // -TRIAL row before it.
    ResetStartupState();
    u8 skip = 0;
    AdvEditionFlagsApply(row.comments, skip);
    i32 w = 0, h = 0;
    AdvScreenSizeOf(ScreenMode, w, h);
    EXPECT_EQ(w, row.width) << row.comments;
    EXPECT_EQ(h, row.height) << row.comments;
    EXPECT_EQ(RunMode, row.runMode) << row.comments;
    EXPECT_EQ(FullScreenOnly, row.fullScreenOnly) << row.comments;
    EXPECT_EQ(skip, row.skipInstallerIni) << row.comments;
    EXPECT_EQ(RubySpacing, row.ruby) << row.comments;
    EXPECT_EQ(GridPositions, row.grid) << row.comments;
  }
  ResetStartupState();
}

TEST(StartupFlags, ScreenModesBeyondTheFlagsAndUnknownOnes) {
  // 9 and 0xFFFFFFFF name no mode and fall back to 1280x720, the same size as mode 4, so the width
  // and height are filled in for any number.
  const std::pair<u32, std::pair<i32, i32>> rows[] = {
      {4, {1280, 720}}, {6, {2560, 1440}}, {7, {3840, 2160}}, {8, {7680, 4320}}, {9, {1280, 720}}, {0xFFFFFFFF, {1280, 720}}};
  for (const auto& [mode, size] : rows) {
    i32 w = 0, h = 0;
    AdvScreenSizeOf(mode, w, h);
    EXPECT_EQ(std::make_pair(w, h), size) << mode;
  }
}

TEST(StartupFlags, BootToSkipAndTheWindowModeLock) {
  ResetStartupState();
  u8 skip = 0;
  // There is no reset between the two calls: the first shows that -BOOT2SKIP leaves the window
  // mode alone, the second that -DISWND sets the lock.
  AdvEditionFlagsApply(" -BOOT2SKIP", skip);
  EXPECT_EQ(SkipInstanceCheck, 1);
  EXPECT_EQ(FullScreenOnly, 0);
  AdvEditionFlagsApply(" -DISWND", skip);
  EXPECT_EQ(FullScreenOnly, 1);
  ResetStartupState();
}

// ---- Command-line words -----------------------------------------------------

TEST(StartupCommandLine, WordsAfterSlashes) {
  // Words act from left to right, so order counts for DIB and DX: /DX sets bit 3 and /DIB clears
  // it. From 0x5, "/DIB /DX" ends at 0xD, while "/DX /DIB" is back at 0x5. /NA clears bit 0,
  // giving 0x4, and /VS sets libWord2 to 0.
  struct Row {
    const char* line;
    u32 displayFlags, libWord2;
    u8 movieSkip;
  };
  // Start: displayFlags 0x5 (bits 0 and 2), libWord2 7.
  const Row rows[] = {
      {"/DIB /DX", 0xD, 7, 0},      // DX after DIB: bit 3 set
      {"/DX /DIB", 0x5, 7, 0},
      {"/VS /NA", 0x4, 0, 0},
      {"/MOVIESKIPX", 0x5, 7, 1},   // a prefix is enough
      {"DIB NA VS", 0x5, 7, 0},     // no slash: ignored
      {"/dib /Na", 0x5, 7, 0},      // case matters
      {"/X/NA", 0x4, 7, 0},         // an unknown word, then a slash right after it
      {"", 0x5, 7, 0},
  };
  for (const Row& row : rows) {
    // MovieSkip is a global and not part of the parameter block, so it has to be put back for each
    // row by hand.
    MovieSkip = 0;
    QelStartParams p{};
    p.displayFlags = 0x5;
    p.libWord2 = 7;
    AdvCommandLineApply(row.line, p);
    EXPECT_EQ(p.displayFlags, row.displayFlags) << row.line;
    EXPECT_EQ(p.libWord2, row.libWord2) << row.line;
    EXPECT_EQ(MovieSkip, row.movieSkip) << row.line;
  }
  MovieSkip = 0;
}

// ---- AdvStrTrim -------------------------------------------------------------

TEST(StartupTrim, BlanksOfEveryKindGoFromBothEnds) {
  const std::pair<const char*, const char*> rows[] = {
      {" \t\r\n\f\vMaker Name \n", "Maker Name"}, {"", ""}, {" \t ", ""}, {"x", "x"}};
  for (const auto& [in, out] : rows) {
    // The trimmed text is a new array that belongs to the caller, also when nothing is left of it,
    // so it must be released with delete[].
    char* t = AdvStrTrim(in);
    EXPECT_STREQ(t, out) << '[' << in << ']';
    delete[] t;
  }
}

// ---- config.dat -------------------------------------------------------------

TEST_F(StartupTest, ConfigDatWordsSixAndSevenAreCrosswise) {
  // AdvConfigRead finds its file through SaveFolderPath. WinMain is not run here, so the test
  // makes the folder and sets the path itself.
  fs::create_directories(SaveReal());
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("save").c_str());
  ScreenWidth = 1280;
  ScreenHeight = 720;
  // Nine words, 36 bytes. Every value is different, so two fields swapped by mistake cannot pass
  // unnoticed.
  const std::string file = Words({10, 20, 1000, 600, 0x11, 0x22, 0x66, 0x77, 0x88});
  Sandbox::writeReal(SaveReal("config.dat"), file);
  QelStartParams p{};
  AdvConfigRead(p);
  EXPECT_EQ(p.windowX, 10);
  EXPECT_EQ(p.windowY, 20);
  EXPECT_EQ(p.windowW, 1000);
  EXPECT_EQ(p.windowH, 600);
  EXPECT_EQ(p.displayFlags, 0x11u);
  EXPECT_EQ(p.libWord1, 0x22u);
  EXPECT_EQ(p.libWord3, 0x66u) << "word 6 is libWord3";
  EXPECT_EQ(p.libWord2, 0x77u) << "word 7 is libWord2";
  EXPECT_EQ(p.libWord4, 0x88u);
  // Encoding must undo the reading, crosswise words included. If just one of the two were changed,
  // libWord2 and libWord3 would trade places with each start and exit.
  u8 back[kConfigDatSize];
  AdvConfigDatEncode(p, back);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), sizeof back), file) << "the same order back";
  EXPECT_EQ(Sandbox::readReal(SaveReal("config.dat")), file) << "a good file is not rewritten";
}

TEST_F(StartupTest, ConfigDatTooSmallWindowTakesTheScreenSize) {
  fs::create_directories(SaveReal());
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("save").c_str());
  ScreenWidth = 800;
  ScreenHeight = 600;
  // 100 by 30 is too small a window, so both sides are replaced by ScreenWidth and ScreenHeight.
  // The bytes after the ninth word are ignored: a file that is too long still counts as good.
  Sandbox::writeReal(SaveReal("config.dat"), Words({0, 0, 100, 30, 0, 0, 0, 0, 0}) + "extra bytes");
  QelStartParams p{};
  AdvConfigRead(p);
  EXPECT_EQ(p.windowW, 800) << "below the smallest draggable width";
  EXPECT_EQ(p.windowH, 600);
}

TEST_F(StartupTest, ConfigDatOfThirtyFiveBytesIsReplacedByACentredDefault) {
  fs::create_directories(SaveReal());
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("save").c_str());
  // 35 is one byte short of the nine words and 0 is an empty file; both are treated as no usable
  // config.
  for (const std::size_t size : {std::size_t{35}, std::size_t{0}}) {
    // The filler is not zero, so a short file read by mistake would show up as huge numbers in the
    // fields.
    Sandbox::writeReal(SaveReal("config.dat"), std::string(size, '\x7F'));
    QelStartParams p{};
    // With no usable file the values already in the block are the defaults; the position is the
    // one thing worked out anew, from the window size.
    p.windowW = p.screenW = 960;
    p.windowH = p.screenH = 600;
    p.displayFlags = 0x3;
    p.libWord1 = 0x21;
    p.libWord2 = 0x22;
    p.libWord3 = 0x23;
    p.libWord4 = 0x24;
    AdvConfigRead(p);
    i32 cx = 0, cy = 0;
    QelWindowGetPosCenter(960, 600, &cx, &cy);
    EXPECT_EQ(p.windowX, cx) << size;
    EXPECT_EQ(p.windowY, cy) << size;
    EXPECT_EQ(p.windowW, 960);
    // The file has 0x23 before 0x22, because libWord3 is stored ahead of libWord2 here as well.
    EXPECT_EQ(WordsOf(Sandbox::readReal(SaveReal("config.dat"))),
              (std::vector<u32>{static_cast<u32>(cx), static_cast<u32>(cy), 960, 600, 0x3, 0x21, 0x23, 0x22, 1}))
        << "word 8 is 1, not the block's libWord4 (" << size << " bytes before)";
  }
}

// ---- archive.dat ------------------------------------------------------------

bool Opens(const char* name) {
  // Tells whether a bare name can be found through the folders registered so far. The handle is
  // closed at once, as finding the file is all that is asked.
  QelFileInfo info{};
  HANDLE h = QelFileCreate(name, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

TEST_F(StartupTest, ArchiveListFieldsRegisterTheirNames) {
  // Commas separate the fields that AdvArchiveRegister takes by number, and "|" separates the
  // names inside a field. Field 0 is "a|\r\n b|": blanks and line ends are trimmed and the empty
  // piece after the last "|" is passed over, leaving a and b. Field 1 is c, and there is no field
  // 2.
  box.writeGameFile("data/archive.dat", "a|\r\n b|,c\r\n");
  // Each folder gets a file that no other has, so being able to open it proves that this very
  // folder was registered.
  for (const char* n : {"a", "b", "c"}) box.writeGameFile(std::string(n) + "/only_" + n + ".txt", n);
  struct Row {
    u32 n;
    u32 result;
    bool a, b, c;
  };
  const Row rows[] = {{0, 1, true, true, false}, {1, 1, false, false, true}, {2, 0, false, false, false}};
  for (const Row& row : rows) {
    // Registered folders add up, so without this a and b would still be found in the row for field
    // 1.
    QelSystemPathClear();
    win32::BoxRecordsClear();
    EXPECT_EQ(AdvArchiveRegister(row.n), row.result) << row.n;
    EXPECT_EQ(Opens("only_a.txt"), row.a) << row.n;
    EXPECT_EQ(Opens("only_b.txt"), row.b) << row.n;
    EXPECT_EQ(Opens("only_c.txt"), row.c) << row.n;
    const auto boxes = win32::BoxRecords();
    if (row.result == 0) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].textUtf8, "ArchiveData Read Fail");
      EXPECT_EQ(boxes[0].captionUtf8, "error");
      EXPECT_EQ(boxes[0].flags, 0x40030u);
    } else {
      EXPECT_TRUE(boxes.empty()) << row.n;
    }
  }
}

TEST_F(StartupTest, ArchiveListInCsvAndMissing) {
  QelSystemPathClear();
  EXPECT_EQ(AdvArchiveRegister(0), 0u);
  auto boxes = win32::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textUtf8, "ArchiveData Fail");
  const std::string game = win32::OsGetConfig().gameFolder;
  // The box names no file: the error line before it says where it was looked for.
  const std::vector<std::string> errors = advtest::LogUtf8(0);
  ASSERT_FALSE(errors.empty());
  // Both folders are named in the line because data and csv are each tried before the list is
  // given up.
  EXPECT_EQ(errors[0], "no archive.dat in " + game + "/data or " + game + "/csv: no archives are registered");
  qel::LogClear();

  // With no list in data, the one in csv is used, without a box or an error line. "z" also shows
  // that a single name needs no separator after it.
  box.writeGameFile("csv/archive.dat", "z");
  box.writeGameFile("z/only_z.txt", "z");
  win32::BoxRecordsClear();
  QelSystemPathClear();
  EXPECT_EQ(AdvArchiveRegister(0), 1u);
  EXPECT_TRUE(Opens("only_z.txt"));
  EXPECT_TRUE(win32::BoxRecords().empty());
  EXPECT_TRUE(advtest::LogUtf8(0).empty());
}

// ---- System.ini -------------------------------------------------------------

TEST_F(StartupTest, SystemIniNamesAreTrimmedAndSplit) {
  // The folder "nosave" is never made, so nothing that lies in a save folder can have a part in
  // the result.
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("nosave").c_str());
  std::snprintf(ProductName, sizeof ProductName, "Old");
  std::snprintf(CompanyName, sizeof CompanyName, "OldCo");
  // The company name is split at the slash and both halves are trimmed: " Maker / Sub" becomes
  // "Maker" and the subfolder "Sub".
  box.writeGameFile("System.ini", "[initialize]\r\nPRODUCT_NAME= New Game \r\nCOMPANY_NAME= Maker / Sub\r\n");
  AdvSystemIniRead(nullptr);
  EXPECT_STREQ(ProductName, "New Game");
  EXPECT_STREQ(CompanyName, "Maker");
  EXPECT_STREQ(CompanySubFolder, "Sub");
  EXPECT_STREQ(ExeFileName, "game.exe") << "the running program's own name";
}

TEST_F(StartupTest, SystemIniMissingKeepsTheNames) {
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("nosave").c_str());
  std::snprintf(ProductName, sizeof ProductName, "Old");
  std::snprintf(CompanyName, sizeof CompanyName, "OldCo");
  // The subfolder is a global that the test before may have left as "Sub", and ResetStartupState
  // does not clear it.
  CompanySubFolder[0] = '\0';
  AdvSystemIniRead(nullptr);
  EXPECT_STREQ(ProductName, "Old");
  EXPECT_STREQ(CompanyName, "OldCo");
}

// ---- Refusals ---------------------------------------------------------------

TEST_F(StartupTest, VersionBlockRefusalsHaveTheirCodes) {
  struct Row {
    std::string text;  // empty: no file
    const char* message;
    std::string line;  // the error line that names the file and its folder
  };
  const std::string p = "Prod" + fs::path(box.root()).filename().string();
  const std::string in = "version.txt in the game folder " + win32::OsGetConfig().gameFolder;
  // Each text leaves out one of the three names and keeps the other two, so the code in the
  // message can come from that one alone. The first row has no file at all.
  const Row rows[] = {
      {"", "ファイル情報が見つかりませんでした。[0x0001]",
       "no version.txt in the game folder " + win32::OsGetConfig().gameFolder +
           ": it gives the game's CompanyName, ProductName and OriginalFilename"},
      {"ProductName=" + p + "\nOriginalFilename=game.exe\n", "ファイル情報に会社名が見つかりませんでした。[0x0004]",
       in + " has no CompanyName line"},
      {"CompanyName=c\nOriginalFilename=game.exe\n", "ファイル情報に製品名が見つかりませんでした。[0x0006]",
       in + " has no ProductName line"},
      {"CompanyName=c\nProductName=" + p + "\n", "ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]",
       in + " has no OriginalFilename line"},
  };
  for (const Row& row : rows) {
    win32::BoxRecordsClear();
    qel::LogClear();
    // An empty text stands for a missing file, which is not the same as a file without lines.
    if (row.text.empty()) {
      win32::VersionInfoSetMissing();
    } else {
      win32::VersionInfoSetText(row.text);
    }
    // A refusal makes WinMain return 1; a start that the player ends at a question returns 0
    // instead, as the stamp tests show.
    EXPECT_EQ(RunWinMain(), 1) << row.message;
    EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Refused);
    const auto boxes = win32::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u) << row.message;
    EXPECT_EQ(boxes[0].textUtf8, row.message);
    EXPECT_EQ(boxes[0].captionUtf8, "起動エラー");
    EXPECT_EQ(boxes[0].flags, 0x40020u);
    // The box keeps its own text; the error line before it names the file.
    const std::vector<std::string> errors = advtest::LogUtf8(0);
    ASSERT_FALSE(errors.empty()) << row.message;
    EXPECT_EQ(errors[0], row.line);
  }
  EXPECT_FALSE(fs::exists(SaveReal())) << "nothing is made before the names are known";
}

TEST_F(StartupTest, ASecondCopyOfTheSameProductIsRefused) {
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  // The list may be empty but must exist: without it the start would put up the archive box, and
  // these tests count boxes.
  box.writeGameFile("data/archive.dat", "");
  const std::string product = UseVersion("");
  // Plays the first copy: the check goes by a semaphore named after the product. The handle has to
  // stay open during RunWinMain, because the name is free again once its last handle is closed.
  HANDLE first = CreateSemaphoreA(nullptr, 0, 1, product.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RunWinMain(), 1);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::AnotherCopy);
  EXPECT_TRUE(win32::BoxRecords().empty()) << "silently";
  CloseHandle(first);

  UseVersion(" -BOOT2SKIP");
  // The semaphore is held again, so this start gets through because of the flag and not because
  // the name is free.
  HANDLE again = CreateSemaphoreA(nullptr, 0, 1, product.c_str());
  EXPECT_EQ(RunWinMain(), 0) << "-BOOT2SKIP makes no check";
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  CloseHandle(again);

  UseVersion("");
  EXPECT_EQ(RunWinMain(), 0) << "the lock is free again once the first copy closed it";
  EXPECT_EQ(RunWinMain(), 0) << "and WinMain releases its own at the end";
}

TEST(StartupRefusal, AProgramFolderWithACharacterShiftJisLacks) {
  // The process id keeps two test runs at the same time out of each other's folders.
  const std::string root = (fs::temp_directory_path() / "adv-test-sjis").string() + std::to_string(::getpid());
  win32::OsConfig config;
  // Shift-JIS has no Hangul, so this folder name cannot be spelled in the code page the game uses
  // for its paths.
  config.gameFolder = root + "/게임";
  fs::create_directories(config.gameFolder);
  {
    // The inner block ends the sandbox's life before the folder it was set up on is removed below.
    Sandbox box(config);
    ResetStartupState();
    win32::VersionInfoSetText(advtest::VersionFileText("SjisRefusal" + std::to_string(::getpid()), ""));
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), 1);
    const auto boxes = win32::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].captionUtf8, "エラー フォルダー名");
    EXPECT_EQ(boxes[0].flags, 0x40010u);
    EXPECT_FALSE(boxes[0].owned);
    // rfind with position 0 can match at the start only, so this asks whether the message begins
    // with the text.
    EXPECT_EQ(boxes[0].textUtf8.rfind("フォルダー名に SHIFT-JIS 以外の文字コードが入っています。\n", 0), 0u);
    const std::string folder = win32::OsProgramFolder();
    std::string folderUtf8;
    ASSERT_TRUE(win32::Cp932ToUtf8(folder, folderUtf8));
    // The characters that could not be converted come out as "?", and the message shows the folder
    // in that form.
    EXPECT_NE(folderUtf8.find('?'), std::string::npos) << folderUtf8;
    EXPECT_EQ(boxes[0].textUtf8.substr(boxes[0].textUtf8.size() - folderUtf8.size()), folderUtf8)
        << "the folder path ends the message";
    ResetStartupState();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(StartupRefusal, AProgramPathOf260CharactersOrMore) {
  const std::string root = (fs::temp_directory_path() / "adv-test-long").string() + std::to_string(::getpid());
  win32::OsConfig config;
  // 250 characters fit in a single folder name, and with the folders above it and the program's
  // file name the path passes the limit of 260.
  config.gameFolder = root + "/" + std::string(250, 'g');
  fs::create_directories(config.gameFolder);
  {
    Sandbox box(config);
    ResetStartupState();
    win32::VersionInfoSetText(advtest::VersionFileText("LongRefusal" + std::to_string(::getpid()), ""));
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), 1);
    const auto boxes = win32::BoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8,
              "フォルダー名が長すぎます。フォルダー名を短くするか、フォルダー階層の浅い場所へ移動し、起動してください。");
    EXPECT_EQ(boxes[0].captionUtf8, "エラー フォルダー名");
    EXPECT_EQ(boxes[0].flags, 0x40010u);
    ResetStartupState();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST_F(StartupTest, AnOverLongSaveFolderIsRefusedNeverCut) {
  // On a disc the save folder goes under Documents, where a long product
  // name makes it too long.
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  box.writeGameFile("data/archive.dat", "");
  win32::OsConfig config = win32::OsGetConfig();
  // Drive types are kept by drive letter, the first character of the program folder. Calling the
  // drive a CD-ROM sends the save folder to Documents, since a disc cannot be written.
  config.driveTypes[win32::OsProgramFolder()[0]] = DRIVE_CDROM;
  ASSERT_TRUE(win32::OsInit(config));
  // "C:\Users\Player\Documents\" has 26 characters, so with 240 for the product and 5 for "\save"
  // the path is at least 271 long, even before the company's folder.
  const std::string product = std::string(240, 'p');
  win32::VersionInfoSetText(advtest::VersionFileText(product, ""));
  EXPECT_EQ(RunWinMain(), 1);
  const auto boxes = BoxesWithCaption("起動エラー");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textUtf8.rfind("セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n", 0), 0u);
  EXPECT_EQ(boxes[0].flags, 0x40030u);
  EXPECT_STREQ(SaveFolderPath, "") << "no cut path is kept";
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Refused);
}

TEST_F(StartupTest, ADiscGameTellsThenMakesItsFolderUnderDocumentsLevelByLevel) {
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  box.writeGameFile("data/archive.dat", "");
  win32::OsConfig config = win32::OsGetConfig();
  config.driveTypes[win32::OsProgramFolder()[0]] = DRIVE_CDROM;
  ASSERT_TRUE(win32::OsInit(config));
  // "表" ends in the byte of "\": no level may end inside the pair.
  const std::string product = "表示" + fs::path(box.root()).filename().string();
  // The slash in the company name makes two folder levels, one inside the other, so four levels
  // have to be made one after the other below Documents.
  win32::VersionInfoSetText(advtest::VersionFileText(product, "", "会社/部"));
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  const auto notices = BoxesWithCaption("ディスクメディアドライブからの起動");
  ASSERT_EQ(notices.size(), 1u);
  std::string folderUtf8;
  // The game keeps the path in code page 932, so it is converted before it is compared with the
  // UTF-8 text of this test.
  ASSERT_TRUE(win32::Cp932ToUtf8(SaveFolderPath, folderUtf8));
  EXPECT_EQ(folderUtf8, "C:\\Users\\Player\\Documents\\会社\\部\\" + product + "\\save");
  EXPECT_EQ(notices[0].textUtf8, "セーブフォルダを " + folderUtf8 + " に作成します。");
  const DWORD attributes = GetFileAttributesA(SaveFolderPath);
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The 16 extra bytes leave room for "\system.dat", which is 11 characters, and the closing zero.
  char systemDat[kSaveFolderPathSize + 16];
  std::snprintf(systemDat, sizeof systemDat, "%s\\system.dat", SaveFolderPath);
  EXPECT_NE(GetFileAttributesA(systemDat), INVALID_FILE_ATTRIBUTES) << "the game wrote its data there";

  win32::BoxRecordsClear();
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_TRUE(BoxesWithCaption("ディスクメディアドライブからの起動").empty()) << "the folder exists now";
}

// ---- The script-stamp check -------------------------------------------------

class StampCheckTest : public StartupTest {
 protected:
  // The base class must come first, as it clears the state. After it there is a complete game in
  // the sandbox, and each test has just the version block and the save folder left to choose.
  void SetUp() override {
    StartupTest::SetUp();
    advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
    box.writeGameFile("data/archive.dat", "");
  }
  // The save folder of a game run before with another script.
  void SeedSaveFolder(u32 storedStamp) {
    // The stamp lies behind two leading bytes, at offset 2, and StoredStamp reads it from the same
    // place. The two must be changed together.
    const std::string system = std::string("\x01\x00", 2) + Words({storedStamp}) + std::string(64, '\0');
    Sandbox::writeReal(SaveReal("system.dat"), system);
    // save001.dat and a.jpg have the endings a purge takes; X.DAT and notes.txt must outlive it.
    // The folder made below has a matching ending too, but is no file.
    for (const char* name : {"save001.dat", "a.jpg", "X.DAT", "notes.txt"}) Sandbox::writeReal(SaveReal(name), name);
    fs::create_directories(SaveReal("folder.dat"));
  }
  std::vector<std::string> SaveNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SaveReal())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  u32 StoredStamp() const {
    const std::string s = Sandbox::readReal(SaveReal("system.dat"));
    // Six bytes are the least that can hold the stamp: two before it and four of its own. A
    // shorter file gives 0, which none of these tests uses as a stamp.
    return s.size() >= 6 ? WordsOf(s.substr(2, 4))[0] : 0;
  }
};

TEST_F(StampCheckTest, YesDeletesOnlyDatAndJpgInExactCase) {
  UseVersion("");
  SeedSaveFolder(0xDEADBEEF);
  win32::DialogAnswerPush(IDYES, "検証結果");
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  const auto asked = BoxesWithCaption("検証結果");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].textUtf8, "スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？");
  EXPECT_EQ(asked[0].flags, 0x40024u);
  EXPECT_FALSE(fs::exists(SaveReal("save001.dat")));
  EXPECT_FALSE(fs::exists(SaveReal("a.jpg")));
  EXPECT_TRUE(fs::exists(SaveReal("X.DAT"))) << "the ending is matched in exact case";
  EXPECT_TRUE(fs::exists(SaveReal("notes.txt")));
  EXPECT_TRUE(fs::is_directory(SaveReal("folder.dat"))) << "folders are skipped";
  // The old system.dat has a matching ending and went with the purge, so the new stamp shows that
  // the run after it wrote a fresh file.
  EXPECT_EQ(StoredStamp(), kStamp) << "the game made system.dat anew";
}

TEST_F(StampCheckTest, NoOrNoAnswerEndsTheProgramAndDeletesNothing) {
  for (const bool scripted : {true, false}) {
    UseVersion("");
    SeedSaveFolder(0xDEADBEEF);
    win32::BoxRecordsClear();
    // Nothing is queued in the second round, so the headless dialog has to answer by itself, and
    // that must count as a no.
    if (scripted) win32::DialogAnswerPush(IDNO);
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_EQ(AdvStartStageGet(), AdvStartStage::EndedBeforeRun);
    EXPECT_EQ(BoxesWithCaption("検証結果").size(), 1u);
    // config.dat was not seeded: a start that ends at the question has made it all the same.
    // Capitals sort first, which puts X.DAT at the front.
    EXPECT_EQ(SaveNames(), (std::vector<std::string>{"X.DAT", "a.jpg", "config.dat", "folder.dat", "notes.txt",
                                                      "save001.dat", "system.dat"}))
        << (scripted ? "no" : "unanswered: the safe answer");
    EXPECT_EQ(StoredStamp(), 0xDEADBEEFu);
  }
}

TEST_F(StampCheckTest, FullScreenOnlyPurgesWithoutAsking) {
  // With -DISWND the purge goes ahead without a question, so no answer is queued here.
  UseVersion(" SVGA -DL -DISWND");
  SeedSaveFolder(0xDEADBEEF);
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  EXPECT_TRUE(win32::BoxRecords().empty()) << "no question, no first-run window";
  EXPECT_FALSE(fs::exists(SaveReal("save001.dat")));
  EXPECT_TRUE(fs::exists(SaveReal("X.DAT")));
  EXPECT_EQ(ScreenWidth, 800);
  EXPECT_EQ(RunMode, 3u);
}

TEST_F(StampCheckTest, MatchingStampsAndAShortSystemDatAskNothing) {
  // Under -DISWND a mismatch would purge without a word, so the save files still being there
  // proves that the stamps were taken as equal.
  UseVersion(" -DISWND");
  SeedSaveFolder(kStamp);
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_TRUE(fs::exists(SaveReal("save001.dat")));

  // A system.dat cut short holds no stamp: never a reason to delete saves.
  Sandbox::writeReal(SaveReal("system.dat"), "\x01\x02\x03");
  win32::BoxRecordsClear();
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  EXPECT_TRUE(fs::exists(SaveReal("save001.dat")));
  EXPECT_TRUE(fs::exists(SaveReal("a.jpg")));
}

TEST_F(StampCheckTest, AMissingScriptAsks) {
  UseVersion("");
  // The stored stamp is the right one, so the missing script is the one thing that can bring up
  // the question.
  SeedSaveFolder(kStamp);
  fs::remove(box.game() + "/Script.src");
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(BoxesWithCaption("検証結果").size(), 1u);
  EXPECT_TRUE(fs::exists(SaveReal("save001.dat"))) << "declined";
}

TEST_F(StampCheckTest, NoSystemDatMeansAFirstRunWithoutCheck) {
  UseVersion("");
  fs::create_directories(SaveReal());
  // A save without system.dat beside it: the check hangs on system.dat alone, so the save is
  // neither asked about nor deleted.
  Sandbox::writeReal(SaveReal("save001.dat"), "x");
  win32::DialogAnswerPush(IDYES);  // the first-run window: full screen
  // No window mode has this value, so it would show that the hook below was never called.
  u32 mode = 99;
  // The mode is read while the game is ending, before WinMain has returned.
  AdvGameEndHookSet([](const GameTaskData&, void* user) { *static_cast<u32*>(user) = QelCheckWindowMode(); },
                    &mode);
  EXPECT_EQ(RunWinMain(), 0);
  // The hook holds the address of a local variable and must not outlive this test.
  AdvGameEndHookSet(nullptr, nullptr);
  EXPECT_TRUE(BoxesWithCaption("検証結果").empty());
  EXPECT_TRUE(fs::exists(SaveReal("save001.dat")));
  EXPECT_EQ(mode, 1u) << "the first-run window's answer is the window mode";
}

TEST_F(StampCheckTest, AFailedDeletionIsReported) {
  UseVersion(" -DISWND");
  SeedSaveFolder(0xDEADBEEF);
  // A name the code page cannot spell is listed with "?" and cannot be deleted.
  Sandbox::writeReal(SaveReal("한.dat"), "x");
  // One file that cannot be deleted ends the start before the game runs, though WinMain still
  // returns 0. The purge does not stop at that file, as the missing save001.dat shows below.
  EXPECT_EQ(RunWinMain(), 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::EndedBeforeRun);
  const auto boxes = BoxesWithCaption("予期せぬエラー");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textUtf8, "データの削除に失敗しました。\n手動で削除してください。");
  EXPECT_EQ(boxes[0].flags, 0x40020u);
  EXPECT_FALSE(fs::exists(SaveReal("save001.dat"))) << "the others are deleted still";
}

TEST_F(StampCheckTest, ConfigDatIsWrittenAtExitWithTheRendererBit) {
  UseVersion("");
  SeedSaveFolder(kStamp);
  // Words 6 and 7 are in the file's crosswise order, 0x23 before 0x22, and must come back the same
  // after a whole run. The stamp matches, so no question gets in the way.
  Sandbox::writeReal(SaveReal("config.dat"), Words({5, 6, 1280, 720, 0x1, 0x21, 0x23, 0x22, 0x24}));
  EXPECT_EQ(RunWinMain("/NA"), 0);
  const std::vector<u32> words = WordsOf(Sandbox::readReal(SaveReal("config.dat")));
  ASSERT_EQ(words.size(), 9u);
  // The start value 0x1 loses bit 0 to /NA, which leaves 0, and the exit write adds bit 3: 0x8.
  EXPECT_EQ(words[4], 0x8u) << "bit 0 cleared by /NA, bit 3 set at exit";
  EXPECT_EQ(words[5], 0x21u);
  EXPECT_EQ(words[6], 0x23u);
  EXPECT_EQ(words[7], 0x22u);
  EXPECT_EQ(words[8], 0x24u);
}

TEST_F(StampCheckTest, DebugModeOpensTheWindowsItsIniLeavesOn) {
  UseVersion("");
  // The matching stamp keeps the question away, so the run gets far enough to open its debug
  // windows.
  SeedSaveFolder(kStamp);
  // "game.exe" with ".ini" appended, in the program folder.
  box.writeGameFile("game.exe.ini", "[DebugWindow]\r\nSE=0\r\nBGM=0\r\nOutput=0\r\n");
  qel::SetDebugMode(true);
  QelDebugWindowSetState(0);
  EXPECT_EQ(RunWinMain(), 0);
  // The state is taken before the two resets below, which keep debug mode and its windows from
  // reaching into later tests.
  const u32 state = QelDebugWindowGetState();
  qel::SetDebugMode(false);
  QelDebugWindowSetState(0);
  EXPECT_EQ(state, 0x0Fu) << "History and the three memories; SE, BGM and Output are off";
}

// A replace that cannot even begin (a folder that may not be written)
// skips the exit write silently; one cut short by a full disk is reported.
TEST_F(StartupTest, ConfigDatAtExitIsReportedOnlyWhenAWriteIsCutShort) {
  struct Row {
    DWORD error;
    bool box;
  };
  const Row rows[] = {{ERROR_ACCESS_DENIED, false}, {ERROR_PATH_NOT_FOUND, false}, {ERROR_DISK_FULL, true}};
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", box.virtualPath("save").c_str());
  fs::create_directories(SaveReal());
  const std::string before = Words({1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    Sandbox::writeReal(SaveReal("config.dat"), before);
    win32::BoxRecordsClear();
    // The failure is meant for the next replace alone, so it is set again for each row, after the
    // test has written its own file.
    win32::detail::FailNextReplace(row.error);
    AdvConfigWriteAtExit();
    // The new contents replace the old file in one step at the end, so a failure of either kind
    // leaves the nine old words as they were.
    EXPECT_EQ(Sandbox::readReal(SaveReal("config.dat")), before) << "the old file stays whole";
    const auto boxes = win32::BoxRecords();
    if (!row.box) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8, "コンフィグ情報の保存に失敗しました。\n" + box.virtualPath("save\\config.dat"));
    EXPECT_EQ(boxes[0].captionUtf8, "エラー報告");
    EXPECT_EQ(boxes[0].flags, 0x40030u);
  }
  // No failure is set this time: the same call now gets through, which shows that the rows above
  // failed because of the injected error and not the set-up.
  win32::BoxRecordsClear();
  AdvConfigWriteAtExit();
  EXPECT_TRUE(win32::BoxRecords().empty());
  EXPECT_NE(Sandbox::readReal(SaveReal("config.dat")), before) << "written once nothing fails";
}

// A first start whose every write fails: the game still runs on its
// defaults, nothing claims system.dat was made, and the exit write's failure
// is the one box.
TEST_F(StartupTest, AFirstStartThatCannotWriteClaimsNoFile) {
  advtest::WriteGame(box, advtest::GameFiles::Assemble("end\n", kStamp));
  box.writeGameFile("data/archive.dat", "");
  UseVersion(" -DISWND");
  fs::create_directories(SaveReal());
  // Writes fail from here until the call with -1. The test's own files must therefore be in place
  // already, and the result is kept in a variable so that nothing is checked before writing works
  // again.
  win32::OsSetFaultInjection(0);
  const int code = RunWinMain();
  win32::OsSetFaultInjection(-1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(AdvStartStageGet(), AdvStartStage::Ran);
  const std::vector<std::string> errors = advtest::LogUtf8(qel::kErrorLogChannel);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "システムファイルを作成。"), 0) << "nothing was made";
  // Two failed attempts are logged but bring up no box; the single box below belongs to config.dat
  // at exit.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "システムファイルの読み込みに失敗 [file write error]"), 2)
      << "the first frame's defaults and the release both fail to be kept";
  const auto boxes = win32::BoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].captionUtf8, "エラー報告");
  EXPECT_FALSE(fs::exists(SaveReal("system.dat")));
  EXPECT_FALSE(fs::exists(SaveReal("config.dat")));
}

}  // namespace
