// Writing save files and managing the slot files: what a save writes, that
// a failed write leaves the old slot whole and tells the player, and the
// delete, move, copy and lock commands with the last saved slot.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/handle_table.h"
#include "save/save_files.h"
#include "save/save_files_fixture.h"
#include "support/script_builder.h"
#include "text/text_window.h"

namespace {

using savetest::GetU32;
using savetest::kNoResult;
using savetest::kThumbBytes;
using savetest::SaveFilesTest;
using savetest::Stream;

// Runs the slot-file script commands on a folder of real files and checks the bytes, listing, log
// lines and message boxes they leave. A test lays its state with Snapshot or write, sends a
// command through Call, then compares what read, listing and lastSaved return. The last saved slot
// lives in settings.word[6], where -1 means none, so tests preset it to see whether a command
// moves it. The snapshot, the thumbnail and the disk fault setting are shared with the commands,
// so a test that arms a fault disarms it again before checking the files.
const std::string kSaveFailed = "セーブに失敗しました。\n保存先の容量が不足していないか確認してください。";

// ---------------------------------------------------------------- what a save writes

TEST_F(SaveFilesTest, SaveWritesTheSnapshotWithTheCurrentTextAndThumbnail) {
  // Filling the snapshot with 'S' and expecting 'T' pixels in the file tells the two thumbnails
  // apart: the file must carry the one held at the time of the save, not the one in the snapshot.
  const std::string snap = Stream(4, 3, 'S', 300);
  Snapshot(snap);
  std::snprintf(g_savePointText, sizeof g_savePointText, "%s", "now");
  EXPECT_EQ(Call(advtest::CommandFor("save"), {3, 1}), 1);
  std::string expected = snap;
  // The text field starts at offset 8, behind the lock and title words. Only the three letters and
  // their terminator are replaced, so the snapshot's bytes behind them must reach the file
  // unchanged; the explicit length 4 is what keeps the zero byte in the string.
  expected.replace(8, 4, std::string("now\0", 4));
  expected.replace(kSaveHeaderBytes, kThumbBytes, std::string(kThumbBytes, 'T'));
  EXPECT_EQ(read("save003.dat"), expected);
  EXPECT_EQ(lastSaved(), 3);
  EXPECT_EQ(Logged(10, "save  "), 1);
  EXPECT_EQ(SnapshotBytes(), snap) << "the snapshot itself keeps its own thumbnail";
}

// A thumbnail resized since the snapshot: the header takes the new size and
// the body follows the new pixels whole.
TEST_F(SaveFilesTest, SaveAfterAThumbnailResizeKeepsTheBodyWhole) {
  struct Case {
    u32 w, h;
  };
  // The new sizes take 16, 160 and 0 bytes, so the body has to move forward, move back, or follow
  // the header directly.
  for (const Case c : {Case{2, 2}, Case{8, 5}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string snap = Stream(4, 3, 'S', 500);
    Snapshot(snap);
    SaveState& s = ctx().save;
    // The save state owns this buffer, so the old one is freed before the pointer is replaced.
    // Size, pointer, width and height have to change together, because the save writes all of
    // them.
    QelMemoryFree(s.thumbnail);
    s.thumbnailSize = c.w * c.h * 4;
    s.thumbnail = static_cast<u8*>(QelMemoryAlloc(s.thumbnailSize, 1));
    std::memset(s.thumbnail, 'N', s.thumbnailSize);
    s.thumbnailWidth = c.w;
    s.thumbnailHeight = c.h;
    ASSERT_EQ(Call(advtest::CommandFor("save"), {7, 0}), 1);
    const std::string file = read("save007.dat");
    EXPECT_EQ(GetU32(file, 4116), c.w);
    EXPECT_EQ(GetU32(file, 4120), c.h);
    ASSERT_EQ(GetU32(file, 4124), s.thumbnailSize);
    EXPECT_EQ(file.substr(0, 8), snap.substr(0, 8));
    // Offsets 4104 to 4115 hold the three words between the text and the thumbnail width. They
    // come from the snapshot even when the thumbnail fields behind them are new.
    EXPECT_EQ(file.substr(4104, 12), snap.substr(4104, 12));
    EXPECT_EQ(file.substr(kSaveHeaderBytes, s.thumbnailSize), std::string(s.thumbnailSize, 'N'));
    // The two bodies start at different offsets: behind the new pixel bytes in the file, behind
    // the old ones in the snapshot. For 8x5 that is 160 bytes after the header against
    // kThumbBytes.
    EXPECT_EQ(file.substr(kSaveHeaderBytes + s.thumbnailSize), snap.substr(kSaveHeaderBytes + kThumbBytes));
  }
}

TEST_F(SaveFilesTest, SaveWithoutAValidSnapshotWritesAndLogsNothing) {
  Snapshot(Stream(4, 3, 'S', 10));
  // The snapshot's data stays in place and only the flag is dropped, so the refusal can come from
  // nothing but the flag.
  ctx().save.snapshotValid = 0;
  qel::LogClear();
  // No result at all differs from the 0 that a failed write gives: here the script's result is
  // left untouched.
  EXPECT_EQ(Call(advtest::CommandFor("save"), {3, 1}), kNoResult);
  EXPECT_TRUE(listing().empty());
  EXPECT_TRUE(qel::LogLines(0).empty());
  EXPECT_TRUE(qel::LogLines(10).empty());
  EXPECT_EQ(lastSaved(), -1);
}

TEST_F(SaveFilesTest, SaveToASlotOutsideTheRangeIsRefused) {
  Snapshot(Stream(4, 3, 'S', 10));
  // -1 names continue.dat for AdvSaveSlotPath, yet the save command refuses it like the others;
  // 1000 is the first number above the range.
  for (i32 slot : {-1, 1000, -5}) {
    qel::LogClear();
    Call(advtest::CommandFor("save"), {slot, 1});
    EXPECT_EQ(Logged(0, "error : save file no [" + std::to_string(slot) + "]"), 1);
  }
  EXPECT_TRUE(listing().empty()) << "continue.dat is never written";
  EXPECT_EQ(lastSaved(), -1);
}

// ---------------------------------------------------------------- crash safety

// The disk fills part way, or the rename at the end fails: the slot keeps
// its old bytes, no temporary file stays and the last saved slot does not
// move; the player is told to look at the free space when the disk was full.
TEST_F(SaveFilesTest, AFailedSaveLeavesTheOldSlotByteIdentical) {
  struct Case {
    const char* what;
    // Bytes that may still be written before the disk counts as full; -1 sets no limit. With a
    // 4132-byte header and 48 bytes of 4x3 pixels the body starts at 4180, so 4200 stops the write
    // 20 bytes into it.
    long long budget;
    DWORD renameError;  // 0: the rename works
    bool box;           // the player is asked to look at the free space
  };
  const Case cases[] = {
      {"disk full from the start", 0, 0, true},
      {"disk full after 1000 bytes", 1000, 0, true},
      {"disk full in the body", 4200, 0, true},
      {"the rename is not allowed", -1, ERROR_ACCESS_DENIED, false},
      {"the rename finds the disk full", -1, ERROR_DISK_FULL, true},
  };
  // These bytes resemble no part of the new save, so even a partly overwritten slot would fail the
  // comparison.
  const std::string old = "OLD SAVE " + std::string(5000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("save003.dat", old);
    // 9 is neither the slot being saved nor the "none" value, so any change of the last saved slot
    // shows.
    task->settings.word[6] = 9;
    boxes.clear();
    Snapshot(Stream(4, 3, 'S', 3000));
    win32::OsSetFaultInjection(c.budget);
    if (c.renameError != 0) win32::detail::FailNextReplace(c.renameError);
    EXPECT_EQ(Call(advtest::CommandFor("save"), {3, 1}), 0) << "the script sees the failure";
    win32::OsSetFaultInjection(-1);
    EXPECT_EQ(read("save003.dat"), old);
    EXPECT_EQ(listing(), std::vector<std::string>{"save003.dat"});
    if (c.box) {
      // Stops the test here when no box came up, since the next line reads boxes[0].
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(win32::Cp932ToUtf8Lossy(boxes[0]), kSaveFailed);
      EXPECT_EQ(boxFlags, 0x40030u);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(lastSaved(), 9);
  }
}

TEST_F(SaveFilesTest, AHistorySaveThatFailsKeepsTheCounterAndLeavesNoFile) {
  // Turns history files on; without it history_save would have no write to fail.
  ctx().flags.backlogRows[2] = 1;
  ctx().memory.SystemMemory[511] = 4;
  Snapshot(Stream(4, 3, 'S', 3000));
  win32::OsSetFaultInjection(100);
  advtest::CommandFor("history_save")(ctx());
  win32::OsSetFaultInjection(-1);
  EXPECT_TRUE(listing().empty());
  EXPECT_EQ(boxes.size(), 1u);
  // The counter goes from 4 to 5 although no file was written: a history save that fails still
  // uses up its number.
  EXPECT_EQ(ctx().memory.SystemMemory[511], 5);
}

// ---------------------------------------------------------------- slot files

TEST_F(SaveFilesTest, SlotPathsNameTheSaveFolderFiles) {
  // Valid arguments run from -1 to 999: -1 maps to continue.dat, the rest to a three-digit number,
  // and both neighbours of the range are refused.
  char path[kSaveSlotPathSize];
  ASSERT_TRUE(AdvSaveSlotPath(7, path));
  EXPECT_EQ(std::string(path), std::string(SaveFolderPath) + "\\save007.dat");
  ASSERT_TRUE(AdvSaveSlotPath(-1, path));
  EXPECT_EQ(std::string(path), std::string(SaveFolderPath) + "\\continue.dat");
  EXPECT_FALSE(AdvSaveSlotPath(1000, path));
  EXPECT_FALSE(AdvSaveSlotPath(-2, path));
}

TEST_F(SaveFilesTest, SlotReadAllTakesWholeFilesWithinTheBufferOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  std::string lying = Stream(4, 3, 'S', 10);
  // Claims 0x7FFFFFFF pixel bytes in a file that holds a few thousand, so the stored count has to
  // be checked against the real file size.
  savetest::PutU32(lying, 4124, 0x7FFFFFFF);
  const Case cases[] = {
      {"a save", Stream(4, 3, 'S', 10), true},
      {"empty", "", false},
      {"shorter than the header", std::string(4000, 'x'), false},
      {"pixels past the end", lying, false},
      {"larger than the save buffer", Stream(4, 3, 'S', kSaveBufferSize), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("save010.dat", c.bytes);
    // Starts with stale bytes so that a refused file must also empty the vector, not just return
    // false.
    std::vector<u8> out{1, 2, 3};
    EXPECT_EQ(AdvSaveSlotReadAll(10, out), c.ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.ok ? c.bytes : std::string());
  }
  std::vector<u8> out;
  EXPECT_FALSE(AdvSaveSlotReadAll(11, out)) << "missing";
}

TEST_F(SaveFilesTest, SlotTimeIsTheLastWriteInLocalTime) {
  write("save001.dat", Stream(4, 3, 'S', 10));
  SYSTEMTIME t{};
  ASSERT_TRUE(AdvSaveSlotTime(1, t));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 while wYear is the full year; both weekday fields count from Sunday
  // as 0.
  EXPECT_EQ(t.wYear, local.tm_year + 1900);
  EXPECT_EQ(t.wDayOfWeek, local.tm_wday);
  EXPECT_FALSE(AdvSaveSlotTime(2, t));
}

TEST_F(SaveFilesTest, IsSaveSeesNonEmptySlotFilesOnly) {
  // Slot -1 asks whether any numbered slot holds a save, and the folder is still empty here.
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {-1}), 0);
  write("save004.dat", "");
  write("continue.dat", "x");
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {4}), 0) << "an empty file is no save";
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {-1}), 0) << "continue.dat does not count";
  write("save998.dat", "x");
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {998}), 1);
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {-1}), 1);
  EXPECT_EQ(Call(advtest::CommandFor("is_save"), {1000}), 0);
}

TEST_F(SaveFilesTest, DeleteFileAndTheLastSavedSlot) {
  write("save002.dat", "two");
  write("save005.dat", "five");
  write("continue.dat", "c");
  task->settings.word[6] = 5;
  EXPECT_EQ(Call(advtest::CommandFor("delete_file"), {2}), 1);
  EXPECT_EQ(Call(advtest::CommandFor("get_new_savefile"), {}), 5) << "another slot's delete keeps it";
  EXPECT_EQ(Call(advtest::CommandFor("delete_file"), {5}), 1);
  EXPECT_EQ(Call(advtest::CommandFor("get_new_savefile"), {}), -1);
  EXPECT_EQ(Call(advtest::CommandFor("delete_file"), {5}), 0) << "already gone";
  // For delete_file, -1 does reach continue.dat, which is why the folder ends up empty.
  EXPECT_EQ(Call(advtest::CommandFor("delete_file"), {-1}), 1);
  EXPECT_TRUE(listing().empty());
}

TEST_F(SaveFilesTest, MoveFileTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;
    // The destination comes first, as in the command's own arguments. `last` is the last saved
    // slot before the move; it follows its file, so a swap of 1 and 2 turns 2 into 1 and 1 into 2.
    i32 dst, src, last;
    // 1 is given only when two files were swapped. A move into an empty slot does move the file
    // but still answers 0.
    i32 result;
    std::vector<std::pair<std::string, std::string>> after;
    i32 lastAfter;
  };
  const Case cases[] = {
      {"swap two slots", {{"save001.dat", "one"}, {"save002.dat", "two"}}, 1, 2, 2,
       1, {{"save001.dat", "two"}, {"save002.dat", "one"}}, 1},
      {"swap, the last saved slot was dst", {{"save001.dat", "one"}, {"save002.dat", "two"}}, 1, 2, 1,
       1, {{"save001.dat", "two"}, {"save002.dat", "one"}}, 2},
      {"into an empty slot: moved, and 0", {{"save002.dat", "two"}}, 1, 2, 2, 0, {{"save001.dat", "two"}}, 1},
      {"from an empty slot", {{"save001.dat", "one"}}, 1, 2, 7, 0, {{"save001.dat", "one"}}, 7},
      {"a stale save_tmp.dat refuses the move", {{"save001.dat", "one"}, {"save002.dat", "two"}, {"save_tmp.dat", "tmp"}},
       1, 2, 2, 0, {{"save001.dat", "one"}, {"save002.dat", "two"}, {"save_tmp.dat", "tmp"}}, 2},
      {"onto itself", {{"save003.dat", "three"}}, 3, 3, 3, 0, {{"save003.dat", "three"}}, 3},
      {"a slot out of range", {{"save003.dat", "three"}}, 1000, 3, 3, 0, {{"save003.dat", "three"}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : listing()) std::filesystem::remove(real(name));
    for (const auto& [name, bytes] : c.before) write(name, bytes);
    task->settings.word[6] = c.last;
    EXPECT_EQ(Call(advtest::CommandFor("move_file"), {c.dst, c.src}), c.result);
    // The listing is compared as a whole, so `after` has to name its files in sorted order, and
    // any extra file fails the case.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.after) {
      names.push_back(name);
      EXPECT_EQ(read(name), bytes) << name;
    }
    EXPECT_EQ(listing(), names);
    EXPECT_EQ(lastSaved(), c.lastAfter);
  }
}

TEST_F(SaveFilesTest, CopyFileOverwritesWithTheSourcesDateAndNeverOntoItself) {
  write("save001.dat", "one");
  write("save002.dat", "two");
  // Gives the source an old date. Without it both files would be about equally new, and matching
  // times would not prove that the copy took over the source's date.
  age("save002.dat");
  task->settings.word[6] = 2;
  EXPECT_EQ(Call(advtest::CommandFor("copy_file"), {1, 2}), 1);
  EXPECT_EQ(read("save001.dat"), "two");
  EXPECT_EQ(mtime("save001.dat"), mtime("save002.dat"));
  EXPECT_EQ(lastSaved(), 1);
  EXPECT_EQ(Call(advtest::CommandFor("copy_file"), {2, 2}), 0);
  EXPECT_EQ(read("save002.dat"), "two");
  EXPECT_EQ(Call(advtest::CommandFor("copy_file"), {4, 3}), 0) << "no source";
  EXPECT_FALSE(exists("save004.dat"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"save001.dat", "save002.dat"}));
}

TEST_F(SaveFilesTest, SaveLockWritesTheLockWordAndKeepsTheDate) {
  const std::string file = Stream(4, 3, 'S', 100);
  write("save006.dat", file);
  age("save006.dat");
  const auto before = mtime("save006.dat");
  // Four different bytes show that the whole word is stored at offset 0; the log prints the same
  // value in decimal, 16909060.
  Call(advtest::CommandFor("save_lock"), {6, 0x01020304});
  std::string expected = file;
  savetest::PutU32(expected, 0, 0x01020304);
  EXPECT_EQ(read("save006.dat"), expected);
  EXPECT_EQ(mtime("save006.dat"), before);
  EXPECT_EQ(Logged(10, "save_lock 6, 16909060"), 1);

  // Locking a slot that has no file only logs; it must not create one.
  qel::LogClear();
  Call(advtest::CommandFor("save_lock"), {8, 1});
  EXPECT_EQ(Logged(10, "No SaveData. Therefore disregards"), 1);
  EXPECT_EQ(Logged(10, "save_lock not open SaveFileNo(8)"), 1);
  EXPECT_FALSE(exists("save008.dat"));
}

}  // namespace
