// The file functions: replacing files atomically (and failing safely),
// in-place writes, reads and seeks, moves that never overwrite, copies that
// keep the date, deletes, folders, attributes and file times.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/qel/qel_debug.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/handles.h"
#include "platform/win32/late_close.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"
#include "win32_sandbox.h"

namespace {

namespace fs = std::filesystem;
using advtest::Sandbox;
using win32test::Listing;
using win32test::RealExists;

// Gives each test a game folder with one 11-byte file, "save/old.dat", and checks at the end that
// the test closed its handles. The tests act through the Win32 calls and then look at the real
// files behind them.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.writeGameFile("save/old.dat", "OLD CONTENT");
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
    // Taken last, so that handles which set-up leaves open are not counted against the test.
    baseline = win32::HandleLiveCount();
  }
  void TearDown() override {
    // The fault budget outlives the test that set it, so it is switched off here; -1 means no
    // limit. TearDown also runs after a failed ASSERT.
    win32::OsSetFaultInjection(-1);
    EXPECT_EQ(win32::HandleLiveCount(), baseline) << "a handle leaked";
  }

  std::string game(const std::string& rel) const { return box.game() + "/" + rel; }
  std::string read(const std::string& rel) const { return Sandbox::readReal(game(rel)); }

  Sandbox box;
  std::size_t baseline = 0;
};

// CREATE_ALWAYS is the mode that writes to a temp file. The target changes at CloseHandle, so a
// caller has to close the handle and check that result as well as those of the writes.
HANDLE OpenForReplace(const char* path) {
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ---- replace (CREATE_ALWAYS) and the atomic writer

TEST_F(FileTest, ReplaceWritesATempFileAndRenamesItAtClose) {
  HANDLE h = OpenForReplace("save\\old.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The open succeeded and still sets an error code, so the handle, not GetLastError, tells
  // whether it worked.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "as Windows says for an existing file";
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(h, "NEW", 3, &wrote, nullptr));
  EXPECT_EQ(wrote, 3u);
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT") << "readers see the old content while the replace is pending";
  const std::string during = Listing(game("save"));
  EXPECT_NE(during.find(".old.dat.tmp-"), std::string::npos) << during;
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(read("save/old.dat"), "NEW");
  EXPECT_EQ(Listing(game("save")), "old.dat") << "the temp file is gone";
}

TEST_F(FileTest, ReplaceOfANewFileLeavesNoErrorAndCreatesIt) {
  // A leftover error from before: the check for ERROR_SUCCESS shows that a successful open resets
  // it.
  SetLastError(0xBEEF);
  HANDLE h = OpenForReplace("save\\fresh.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(RealExists(game("save/fresh.dat"))) << "nothing appears under the name before the close";
  // Nothing was written, yet the close puts an empty file in place, as CREATE_ALWAYS should.
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(read("save/fresh.dat"), "");
}

TEST_F(FileTest, ReplaceKeepsTheSpellingAndModeOfTheExistingFile) {
  box.writeGameFile("save/Slot.DAT", "old");
  // A mode that new files do not usually get, so it can be there afterwards just because the
  // replace carried it over.
  ASSERT_EQ(::chmod(game("save/Slot.DAT").c_str(), 0640), 0);
  ASSERT_TRUE(win32test::WriteVia("save\\slot.dat", "new"));
  EXPECT_EQ(Listing(game("save")), "Slot.DAT old.dat");
  EXPECT_EQ(read("save/Slot.DAT"), "new");
  struct stat st;
  ASSERT_EQ(::stat(game("save/Slot.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write that fails or comes up short on a replace handle makes the close
// drop the temp file: the old file stays byte-identical and GetLastError
// says why (112 for a full disk).
struct FaultCase {
  const char* name;
  // Counted over the writes of a handle together: with 5, "abc" takes three bytes and "defg" gets
  // the remaining two.
  long long budget;                // bytes the "disk" takes before it is full
  std::vector<std::string> writes;
  std::size_t writtenByLast;       // what the failing WriteFile reports
};

class ReplaceFault : public FileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplaceFault, OldFileSurvivesAndTheTempIsGone) {
  const FaultCase& c = GetParam();
  win32::OsSetFaultInjection(c.budget);
  HANDLE h = OpenForReplace("save\\old.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BOOL lastOk = TRUE;
  DWORD wrote = 0;
  // `lastOk` and `wrote` are overwritten each round, so they describe the final write. Earlier
  // writes may have succeeded, as "abc" does in the last two rows.
  for (const auto& w : c.writes) lastOk = WriteFile(h, w.data(), static_cast<DWORD>(w.size()), &wrote, nullptr);
  EXPECT_FALSE(lastOk);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(wrote, c.writtenByLast);
  // Cleared so that the error read after the close must come from CloseHandle and not from the
  // failed write.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT");
  EXPECT_EQ(Listing(game("save")), "old.dat");
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceFault,
                         ::testing::Values(FaultCase{"FullFromTheStart", 0, {"new content"}, 0},
                                           FaultCase{"ShortWrite", 4, {"new content"}, 4},
                                           FaultCase{"SecondWriteShort", 5, {"abc", "defg"}, 2},
                                           FaultCase{"LaterWritesFailToo", 3, {"abc", "d", "e"}, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST_F(FileTest, WritesWithinTheFaultBudgetSucceed) {
  // The budget equals the size of the write: the disk counts as full when a byte does not fit, not
  // when the last one was used.
  win32::OsSetFaultInjection(3);
  EXPECT_TRUE(win32test::WriteVia("save\\old.dat", "abc"));
  EXPECT_EQ(read("save/old.dat"), "abc");
}

TEST_F(FileTest, FaultInjectionLeavesInPlaceWritesAlone) {
  // A budget of 0 would fail a replace at its first byte. OPEN_EXISTING writes into the file
  // itself, so it goes through, and just the first three of the eleven bytes change.
  win32::OsSetFaultInjection(0);
  EXPECT_TRUE(win32test::WriteVia("save\\old.dat", "NEW", OPEN_EXISTING));
  EXPECT_EQ(read("save/old.dat"), "NEW CONTENT");
}

TEST_F(FileTest, AFailedRenameKeepsTheOldFile) {
  HANDLE h = OpenForReplace("save\\old.dat");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(h, "NEW", 3, &wrote, nullptr));
  // Set after the write, so the data is complete and the step that fails is the rename in
  // CloseHandle. It holds for one replace.
  win32::detail::FailNextReplace(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT");
  EXPECT_EQ(Listing(game("save")), "old.dat");
}

TEST_F(FileTest, AtomicWriteReplacesWholeOrNotAtAll) {
  const std::string big(200000, 'z');
  ASSERT_TRUE(win32::AtomicWriteFile("save\\old.dat", big.data(), big.size()));
  EXPECT_EQ(read("save/old.dat"), big);
  ASSERT_TRUE(win32::AtomicWriteFile("save\\new.dat", "n", 1));
  EXPECT_EQ(read("save/new.dat"), "n");

  // Room for the 5-byte write but not for the 200000 bytes after it. The failed call has to leave
  // "short", the result of the last good one.
  win32::OsSetFaultInjection(100000);
  ASSERT_TRUE(win32::AtomicWriteFile("save\\old.dat", "short", 5));
  EXPECT_FALSE(win32::AtomicWriteFile("save\\old.dat", big.data(), big.size())) << "the disk fills half way";
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(read("save/old.dat"), "short");
  // Switched off so that the next failure can come from the rename alone.
  win32::OsSetFaultInjection(-1);

  win32::detail::FailNextReplace(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(win32::AtomicWriteFile("save\\old.dat", "lost", 4));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read("save/old.dat"), "short");

  fs::create_directories(game("save/folder"));
  EXPECT_FALSE(win32::AtomicWriteFile("save\\folder", "x", 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // No temp file is left from the full disk, the failed rename or the folder that stood in the
  // way.
  EXPECT_EQ(Listing(game("save")), "folder new.dat old.dat");
}

// Counts through Linux's /proc. The iterator's own descriptor is in the count as well, but it is
// in both counts that are compared.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(FileTest, TheFileAReplaceTookTheNameOfIsLetGoAndNoDescriptorStays) {
  // Opened without the layer and kept to the end, to hold on to the very first content. It is part
  // of the count taken below, so it does not look like a leak.
  const int before = ::open(game("save/old.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(before, 0);
  // Replaced files are closed later and not within the replace itself. Waiting here keeps closes
  // that are still pending from earlier work out of the starting count.
  ASSERT_TRUE(win32::detail::LateCloseDrain(5000));
  const std::size_t open = OpenDescriptors();
  std::string last;
  for (int i = 0; i < 100; ++i) {
    last = "content " + std::to_string(i);
    // Each tenth round fails its rename, so the error path is checked for leaked descriptors too.
    // Rounds 9, 19 and so on to 99 fail, which makes "content 98" the last one written.
    if (i % 10 == 9) {
      win32::detail::FailNextReplace(ERROR_ACCESS_DENIED);
      EXPECT_FALSE(win32::AtomicWriteFile("save\\old.dat", "lost", 4));
      continue;
    }
    ASSERT_TRUE(win32::AtomicWriteFile("save\\old.dat", last.data(), last.size()));
  }
  EXPECT_EQ(read("save/old.dat"), "content 98");
  ASSERT_TRUE(win32::detail::LateCloseDrain(5000)) << "the late closer never finished";
  EXPECT_EQ(OpenDescriptors(), open) << "descriptors of replaced files stay open";
  struct stat st;
  ASSERT_EQ(::fstat(before, &st), 0);
  // With no links left, the inode lives on just through `before`; a count of 1 would mean a backup
  // under some name.
  EXPECT_EQ(st.st_nlink, 0u) << "the first content is unlinked, not kept under another name";
  ::close(before);
  EXPECT_EQ(Listing(game("save")), "old.dat");
}

// ---- in-place writes, reads, seeks

TEST_F(FileTest, OpenAlwaysAppendsInPlace) {
  struct stat before, after;
  ASSERT_EQ(::stat(game("save/old.dat").c_str(), &before), 0);
  // Unlike CREATE_ALWAYS this keeps the file and its content. The write position starts at 0, so
  // the move to the end is what makes the write an append.
  HANDLE h = CreateFileA("save\\old.dat", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 11u);
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(h, "+1", 2, &wrote, nullptr));
  ASSERT_TRUE(CloseHandle(h));
  ASSERT_EQ(::stat(game("save/old.dat").c_str(), &after), 0);
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT+1");
  EXPECT_EQ(before.st_ino, after.st_ino) << "the same file, not a replacement";

  SetLastError(0xBEEF);
  h = CreateFileA("save\\log.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);
  // In place also means at once: a new file opened this way stands under its own name without a
  // temp file.
  EXPECT_TRUE(RealExists(game("save/log.txt")));
}

TEST_F(FileTest, OpenFailuresSayWhatIsMissing) {
  // A missing last part gives "file not found" and a missing folder before it "path not found",
  // whatever the disposition. A folder in the file's place is refused with "access denied".
  const struct {
    const char* path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {"save\\none.dat", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"nosuch\\none.dat", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"nosuch\\none.dat", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"save\\old.dat", CREATE_NEW, ERROR_FILE_EXISTS},
      {"save", OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"save", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + std::to_string(c.disposition));
    EXPECT_EQ(CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Listing(game("save")), "old.dat");
}

TEST_F(FileTest, ReadReturnsTrueWithFewerBytesAtTheEnd) {
  HANDLE h = CreateFileA("save\\old.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[64];
  DWORD got = 99;
  ASSERT_TRUE(ReadFile(h, buf, 4, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "OLD ");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "CONTENT");
  // The end of the file is a success with 0 bytes, so a read loop has to stop on the count and not
  // on the return value.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  EXPECT_FALSE(WriteFile(h, "x", 1, &got, nullptr)) << "a read handle does not write";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

TEST_F(FileTest, SetFilePointerMovesAndRefusesBeforeTheStart) {
  HANDLE h = CreateFileA("save\\old.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The steps share one handle, and each starts where the one before left off: 4, then 4-2=2, then
  // 11-1=10. Moving by -11 from 10 would give -1 and is refused, so the next step still finds 10.
  // The last row has an origin that does not exist.
  const struct {
    LONG distance;
    DWORD origin;
    DWORD result;
    DWORD error;  // when result is INVALID_SET_FILE_POINTER
  } steps[] = {
      {4, FILE_BEGIN, 4, 0},
      {-2, FILE_CURRENT, 2, 0},
      {-1, FILE_END, 10, 0},
      {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
      {-11, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
      {0, FILE_CURRENT, 10, 0},  // a refused move leaves the position where it was
      {5, FILE_END, 16, 0},      // past the end is allowed
      {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.distance) + " from " + std::to_string(s.origin));
    EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.origin), s.result);
    if (s.result == INVALID_SET_FILE_POINTER) {
      EXPECT_EQ(GetLastError(), s.error);
    }
  }
  // With a second pointer the distance is 64 bits, high half first. {0, 3} is 3, and the high half
  // of the new position is written back; {-1, -1} is -1 and not 4294967295.
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 0);
  high = -1;
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER) << "-1 as a 64-bit distance";
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(h);
}

// ---- moves, copies, deletes, folders

TEST_F(FileTest, MoveOntoAnExistingFileFailsAndKeepsBoth) {
  box.writeGameFile("save/other.dat", "OTHER");
  EXPECT_FALSE(MoveFileA("save\\old.dat", "save\\other.dat"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileA("save\\old.dat", "save\\OTHER.DAT")) << "another spelling of the same existing name";
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT");
  EXPECT_EQ(read("save/other.dat"), "OTHER");
}

TEST_F(FileTest, MoveRenamesFilesFoldersAndCase) {
  ASSERT_TRUE(MoveFileA("save\\old.dat", "save\\moved.dat"));
  EXPECT_EQ(Listing(game("save")), "moved.dat");
  // Looked up without case, the target name is the source itself. That must not count as an
  // existing file, or a change of case would fail like the moves in the test above.
  ASSERT_TRUE(MoveFileA("save\\moved.dat", "save\\MOVED.DAT")) << "a change of case is a rename, as on Windows";
  EXPECT_EQ(Listing(game("save")), "MOVED.DAT");
  fs::create_directories(game("save/dir/in"));
  ASSERT_TRUE(MoveFileA("save\\dir", "save\\dir2"));
  EXPECT_TRUE(RealExists(game("save/dir2/in")));
  // The error tells which side is at fault: a missing source gives "file not found", a missing
  // target folder "path not found".
  EXPECT_FALSE(MoveFileA("save\\none", "save\\x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileA("save\\MOVED.DAT", "nosuch\\x"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesKeepingTheDate) {
  // /dev/shm is a tmpfs on Linux: a temp folder there sits on another file
  // system than the game folder.
  std::string shm = "/dev/shm/adv-move-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs the string's own buffer, and `shm`
  // holds the real folder from here on.
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(shm.data())) GTEST_SKIP() << "no /dev/shm";
  struct stat a, b;
  ::stat(shm.c_str(), &a);
  ::stat(box.game().c_str(), &b);
  // On one file system a plain rename would do and the copying path would not run, so the test
  // would show nothing.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(shm);
    GTEST_SKIP() << "/dev/shm is on the game's file system";
  }
  // Starts from the configuration in use and changes just the temp folder. The script roots are
  // set again after the new OsInit.
  win32::OsConfig config = win32::OsGetConfig();
  config.tempRoot = shm;
  ASSERT_TRUE(win32::OsInit(config));
  ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
  // The access time comes first, then the modification time. The fraction is a multiple of 100 ns,
  // the unit of a FILETIME, so it can survive a round trip exactly.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, game("save/old.dat").c_str(), times, 0), 0);

  const std::string target = win32::OsTempFolder() + "\\moved.dat";
  ASSERT_TRUE(MoveFileA("save\\old.dat", target.c_str())) << GetLastError();
  // The real folder behind OsTempFolder: a subfolder named after the user id, spelled out here so
  // that the file is checked without the layer.
  const std::string real = shm + "/adv-" + std::to_string(::geteuid()) + "/moved.dat";
  EXPECT_EQ(Sandbox::readReal(real), "OLD CONTENT");
  EXPECT_FALSE(RealExists(game("save/old.dat")));
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);

  box.writeGameFile("save/back.dat", "b");
  // The refusal must come before the copying: source and target both have to be unchanged
  // afterwards.
  EXPECT_FALSE(MoveFileA("save\\back.dat", target.c_str())) << "across file systems too, never over a file";
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Sandbox::readReal(real), "OLD CONTENT");
  EXPECT_EQ(read("save/back.dat"), "b");
  fs::remove_all(shm);
}

TEST_F(FileTest, CopyKeepsTheSourcesDateAndMode) {
  const struct timespec times[2] = {{981173106, 0}, {981173106, 500000000}};  // 2001-02-03 04:05:06.5 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, game("save/old.dat").c_str(), times, 0), 0);
  // An unusual mode, so that a copy made with default permissions would not match by chance.
  ASSERT_EQ(::chmod(game("save/old.dat").c_str(), 0604), 0);
  ASSERT_TRUE(CopyFileA("save\\old.dat", "save\\copy.dat", FALSE));
  EXPECT_EQ(read("save/copy.dat"), "OLD CONTENT");
  struct stat st;
  ASSERT_EQ(::stat(game("save/copy.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(Listing(game("save")), "copy.dat old.dat") << "no temp file left";
}

TEST_F(FileTest, CopyOverwritesUnlessAskedNotTo) {
  box.writeGameFile("save/dst.dat", "DST");
  // TRUE means "fail if it exists". The name is compared without case, so "DST.DAT" meets
  // "dst.dat", and the error is ERROR_FILE_EXISTS where MoveFileA reports ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CopyFileA("save\\old.dat", "save\\DST.DAT", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(read("save/dst.dat"), "DST");
  ASSERT_TRUE(CopyFileA("save\\old.dat", "save\\DST.DAT", FALSE));
  EXPECT_EQ(Listing(game("save")), "dst.dat old.dat") << "the existing spelling is kept";
  EXPECT_EQ(read("save/dst.dat"), "OLD CONTENT");
  EXPECT_FALSE(CopyFileA("save\\missing.dat", "save\\x.dat", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileA("save", "save\\x.dat", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Listing(game("save")), "dst.dat old.dat");
}

TEST_F(FileTest, CopyThatRunsOutOfSpaceLeavesTheTargetAlone) {
  box.writeGameFile("save/dst.dat", "DST");
  // Two bytes for an 11-byte copy: it fails part of the way through, which would show in the
  // target if the copy wrote there directly.
  win32::OsSetFaultInjection(2);
  EXPECT_FALSE(CopyFileA("save\\old.dat", "save\\dst.dat", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(read("save/dst.dat"), "DST");
  EXPECT_EQ(Listing(game("save")), "dst.dat old.dat");
}

TEST_F(FileTest, DeleteRemovesFilesAndLinksButNotFolders) {
  fs::create_directories(game("save/dir"));
  fs::create_symlink("old.dat", game("save/link"));
  // The link is found without case but is not followed; following it would delete "old.dat", which
  // the next checks still need.
  ASSERT_TRUE(DeleteFileA("save\\LINK"));
  EXPECT_FALSE(RealExists(game("save/link")));
  EXPECT_EQ(read("save/old.dat"), "OLD CONTENT") << "the link goes, not what it points to";
  EXPECT_FALSE(DeleteFileA("save\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(game("save/dir")));
  ASSERT_TRUE(DeleteFileA("save\\OLD.DAT"));
  EXPECT_FALSE(DeleteFileA("save\\old.dat"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Listing(game("save")), "dir");
}

TEST_F(FileTest, CreateDirectoryMakesOneLevel) {
  ASSERT_TRUE(CreateDirectoryA("save\\a", nullptr));
  EXPECT_TRUE(fs::is_directory(game("save/a")));
  EXPECT_FALSE(CreateDirectoryA("save\\A", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A file that holds the name blocks the folder with the same error as an existing folder.
  EXPECT_FALSE(CreateDirectoryA("save\\old.dat", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("save\\x\\y", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// ---- attributes and existence

TEST_F(FileTest, AttributesTellFoldersFilesAndReadOnly) {
  fs::create_directories(game("save/dir"));
  EXPECT_EQ(GetFileAttributesA("save\\old.dat"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesA("SAVE\\DIR"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(win32::OsProgramFolder().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("save\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(PathFileExistsA("save\\OLD.DAT"));
  EXPECT_TRUE(PathFileExistsA("save\\dir"));
  EXPECT_FALSE(PathFileExistsA("save\\none"));
  // Permission bits do not keep root from writing, so the read-only check is left out when the
  // tests run as root.
  if (::geteuid() != 0) {
    ::chmod(game("save/old.dat").c_str(), 0444);
    EXPECT_EQ(GetFileAttributesA("save\\old.dat"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  }
  // C:\ProgramData is read-only whoever asks.
  if (win32::OsRealPath("C:\\ProgramData") != "") {
    EXPECT_EQ(GetFileAttributesA("C:\\ProgramData"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  }
}

// ---- file times

FILETIME FileTimeOf(std::uint64_t ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
// Widened before the shift, as shifting a 32-bit DWORD by 32 is undefined.
std::uint64_t TicksOf(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

// FILETIME counts 100 ns ticks from 1601. The 11644473600 seconds up to 1970, times ten million,
// give this offset.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

TEST_F(FileTest, FileTimesReadAndPutBack) {
  const struct timespec times[2] = {{1600000000, 0}, {1500000000, 987654300}};
  ASSERT_EQ(::utimensat(AT_FDCWD, game("save/old.dat").c_str(), times, 0), 0);
  HANDLE h = CreateFileA("save\\old.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{}, accessed{};
  ASSERT_TRUE(GetFileTime(h, nullptr, &accessed, &written));
  // The fraction of 987654300 ns is 9876543 ticks, so no digit is lost in the conversion.
  EXPECT_EQ(TicksOf(written), kUnixEpochTicks + 1500000000ull * 10000000 + 9876543);
  EXPECT_EQ(TicksOf(accessed), kUnixEpochTicks + 1600000000ull * 10000000);

  // As a save lock does: write in place, then put the last-write time back.
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "LOCK", 4, &n, nullptr));
  // A null pointer leaves that time as it is. The write just before moved the modification time,
  // so this call has to come after it.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  CloseHandle(h);
  struct stat st;
  ASSERT_EQ(::stat(game("save/old.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654300);
  EXPECT_EQ(st.st_atim.tv_sec, 1600000000) << "the access time is left alone";
  EXPECT_EQ(read("save/old.dat"), "LOCKCONTENT");
}

struct SystemTimeCase {
  std::uint64_t ticks;
  SYSTEMTIME expected;  // year, month, weekday (0 = Sunday), day, h, m, s, ms
};

TEST(FileTimeConversion, SystemTimeFromTicks) {
  // The rows sit on calendar edges. One tick before 2000-03-01 is still 29 February, and its
  // 999.9999 ms are cut to 999, not rounded up into the next day. 2100 is no leap year, so the
  // last row lies 59 days after New Year and is already 1 March.
  const SystemTimeCase cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kUnixEpochTicks, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {kUnixEpochTicks + 951868800ull * 10000000 - 1, {2000, 2, 2, 29, 23, 59, 59, 999}},
      {kUnixEpochTicks + 1709210096ull * 10000000 + 7890000, {2024, 2, 4, 29, 12, 34, 56, 789}},
      {kUnixEpochTicks + 4107542400ull * 10000000, {2100, 3, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    const FILETIME ft = FileTimeOf(c.ticks);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.expected.wYear);
    EXPECT_EQ(st.wMonth, c.expected.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.expected.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.expected.wDay);
    EXPECT_EQ(st.wHour, c.expected.wHour);
    EXPECT_EQ(st.wMinute, c.expected.wMinute);
    EXPECT_EQ(st.wSecond, c.expected.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.expected.wMilliseconds);
  }
  // The low half comes first, so this is 2^63 ticks: the first value with the top bit set, which
  // has to be refused.
  const FILETIME tooBig = {0, 0x80000000u};
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The local offset is the one in force at the file's own time, daylight
// saving included.
TEST(FileTimeConversion, LocalTimeUsesTheOffsetOfThatInstant) {
  const char* old = std::getenv("TZ");
  // Copied at once because setenv may change the storage that `old` points to. After that `old` is
  // just used to tell whether TZ was set.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const std::uint64_t winter = kUnixEpochTicks + 1704067200ull * 10000000;  // 2024-01-01 00:00 UTC
  const std::uint64_t summer = kUnixEpochTicks + 1719792000ull * 10000000;  // 2024-07-01 00:00 UTC
  FILETIME local{};
  FILETIME in = FileTimeOf(winter);
  ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
  // POSIX writes offsets the other way round, so "CET-1" is one hour ahead of UTC. The July time
  // has two hours, whatever the season when the test runs.
  EXPECT_EQ(TicksOf(local) - winter, 3600ull * 10000000);
  in = FileTimeOf(summer);
  ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
  EXPECT_EQ(TicksOf(local) - summer, 7200ull * 10000000);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 2);
  // An unset TZ and an empty one are different settings, so an unset variable is removed again and
  // not set to "".
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
