// Loading saves and history files into a loaded script: the round trip, the
// refusal of damaged files with the game and its last snapshot untouched,
// the previous state (slot 1000), the save points and the history ids.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "save/snapshot.h"
#include "support/sandbox.h"
#include "support/script_builder.h"
#include "text/text_window.h"

namespace {

using advtest::LoadedScript;
using advtest::LogCount;
using advtest::ScriptBuilder;

// Call() puts this in the result register before each command. Reading it back means the handler
// left no result, which differs from a result of 0, 1 or -1.
constexpr i32 kNoResult = 0x5A5A5A5A;

// Overwrites four bytes in little-endian order, so 44 becomes 2C 00 00 00. There is no range
// check: at + 3 must lie inside the string.
void PutU32(std::string& s, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Runs commands against a loaded script and a real save folder in a sandbox. Tests set memory and
// pc, take a snapshot with SnapshotAt, write it with the save command, change the game and load
// again; what then stands in UserMemory, pc and the save buffer tells a restored game from an
// untouched one.
class LoadTest : public ::testing::Test {
 protected:
  LoadTest() {
    // The padding keeps `first`, `second` and "after" apart from each other and from the script's
    // start, so a restored pc can be told from any other.
    for (int i = 0; i < 4; ++i) b.Nop();
    first = b.Here();
    b.Nop().Nop();
    second = b.Here();
    b.Nop().Nop().Label("after").Nop().Ret();
    script = std::make_unique<LoadedScript>(b.Build());
    // This text and the log are global and would otherwise carry over from an earlier test in the
    // same process.
    std::memset(g_savePointText, 0, sizeof g_savePointText);
    qel::LogClear();
    std::filesystem::create_directories(box.game() + "/save");
    const std::string save = box.virtualPath("save");
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", save.c_str());
    // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(win32::OsSetScriptRoots(save));
    SaveState& s = c().save;
    // The old buffer is freed before its pointer is replaced. The new one is 4 x 3 pixels of 4
    // bytes, 48 in all; the damaged-file test counts on that 48 for its offsets.
    QelMemoryFree(s.thumbnail);
    s.thumbnailWidth = 4;
    s.thumbnailHeight = 3;
    s.thumbnailSize = 48;
    s.thumbnail = static_cast<u8*>(QelMemoryAlloc(48, 1));
    s.thumbnailOn = 0;
  }

  GameContext& c() { return script->ctx(); }
  i32& user0() { return c().memory.UserMemory[0]; }

  // Arguments are listed in the order the handler pops them and so are pushed in reverse: {3, 1}
  // pushes 1, then 3, and the handler sees 3 first. The stack is emptied beforehand, so leftovers
  // of an earlier call cannot be popped.
  i32 Call(CommandHandler handler, std::initializer_list<i32> popOrder) {
    std::vector<i32> args(popOrder);
    c().memory.stackCount = 0;
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(c(), *it);
    c().memory.registers[c().memory.resultIndex] = kNoResult;
    EXPECT_EQ(handler(c()), 1u);
    return c().memory.registers[c().memory.resultIndex];
  }

  // A snapshot taken by save_point as if the script stood at pc.
  void SnapshotAt(u32 pc) {
    c().run.pc = pc;
    Call(advtest::CommandFor("save_point"), {0});
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_EQ(c().save.snapshotValid, 1u);
  }
  // Returns a copy, so a test can keep it and compare after later commands have written to the
  // buffer.
  std::string Last() {
    const SaveState& s = c().save;
    return std::string(reinterpret_cast<const char*>(s.saveBuffer), s.snapshotLength);
  }
  std::string real(const std::string& name) const { return box.game() + "/save/" + name; }
  std::string read(const std::string& name) const { return advtest::Sandbox::readReal(real(name)); }
  void write(const std::string& name, const std::string& bytes) const { advtest::Sandbox::writeReal(real(name), bytes); }
  bool exists(const std::string& name) const { return std::filesystem::exists(real(name)); }

  // The game saved at `first` with UserMemory 0 = 1234 in slot 3, then
  // changed and moved on to `second`.
  void SaveThenChange() {
    user0() = 1234;
    c().memory.SystemMemory[509] = 0x77;
    SnapshotAt(first);
    ASSERT_EQ(Call(advtest::CommandFor("save"), {3, 1}), 1);
    // Kept as the reference for a byte-for-byte comparison and as the intact base for the damaged
    // files.
    saved = read("save003.dat");
    user0() = 99;
    c().memory.SystemMemory[509] = 5;
    // Replaces the snapshot in the buffer with one of the changed game. A load that brings back
    // 1234 must therefore have read the file, not the buffer.
    SnapshotAt(second);
  }

  // Declared first and so destroyed last: the script is gone before the sandbox it ran in.
  advtest::Sandbox box;
  ScriptBuilder b;
  u32 first = 0, second = 0;
  std::unique_ptr<LoadedScript> script;
  std::string saved;
};

// ---------------------------------------------------------------- load

TEST_F(LoadTest, LoadRestoresTheSaveAndMakesItTheLastSnapshot) {
  SaveThenChange();
  // Set by hand to a nonzero size, so that the load's reset to 0 can be seen.
  c().save.previousRawSize = 8;
  Call(advtest::CommandFor("load"), {3});
  EXPECT_EQ(user0(), 1234);
  EXPECT_EQ(c().run.pc, first);
  EXPECT_EQ(c().memory.SystemMemory[509], 0x77) << "the saved history id";
  EXPECT_EQ(c().run.yield.load(), 1u);
  EXPECT_EQ(c().buttons.invalidTime, 100u);
  EXPECT_EQ(c().save.previousRawSize, 0u) << "a load drops the previous state";
  EXPECT_EQ(c().save.snapshotValid, 1u);
  EXPECT_EQ(c().save.resumePc, first);
  EXPECT_EQ(LogCount(10, "load "), 1);
  EXPECT_EQ(LogCount(0, "load error"), 0);
  // A save right after the load writes the snapshot the load took.
  ASSERT_EQ(Call(advtest::CommandFor("save"), {4, 0}), 1);
  // Before the load the buffer held the snapshot at `second`. Had the load left it there, slot 4
  // would differ from the file of slot 3.
  EXPECT_EQ(read("save004.dat"), saved);
}

TEST_F(LoadTest, LoadRunsTheAfterLoadRoutineFirst) {
  Call(advtest::CommandFor("set_load_after_process"), {static_cast<i32>(script->labelNo("after"))});
  // The label is stored as an offset from kScriptBase, not as the label number passed in or as an
  // absolute pc.
  EXPECT_EQ(c().save.afterLoadLabel, static_cast<i32>(script->label("after") - kScriptBase));
  SaveThenChange();
  // Cleared after the save, so the routine that runs can only come from the label stored in the
  // file.
  Call(advtest::CommandFor("set_load_after_process"), {-1});
  Call(advtest::CommandFor("load"), {3});
  EXPECT_EQ(c().run.pc, script->label("after"));
  const u32 n = QelListGetDataCount(c().callList, kCallListDataEntry);
  ASSERT_GE(n, 1u);
  // Index 0 is read as the newest entry of the call list, the one the routine's Ret goes back to.
  const auto* top = static_cast<const DataEntry*>(QelListGetData(c().callList, kCallListDataEntry, 0));
  EXPECT_EQ(top->pc, first) << "the routine returns to the saved position";
  EXPECT_EQ(top->type, kDataEntryPlain);
}

// Damaged files: refused with the load error, the game, its last snapshot
// and the save buffer exactly as they were.
TEST_F(LoadTest, ADamagedFileIsRefusedAndChangesNothing) {
  SaveThenChange();
  struct Case {
    const char* what;
    std::string bytes;
    const char* log;
  };
  std::string wrongN = saved;
  // Offset 4124 holds the size of the pixels in bytes. The right value is 4 x 3 x 4 = 48; 44 is
  // one pixel short.
  PutU32(wrongN, 4124, 44);
  std::string lyingN = saved;
  // A size far beyond the end of the file, which must be refused before that many bytes are read.
  PutU32(lyingN, 4124, 0x7FFFFFFF);
  std::string badDepth = saved;
  // This field lies in the body, 4096 bytes past the header and the 48 pixel bytes, so header and
  // pixels are still intact when the load meets it.
  PutU32(badDepth, kSaveHeaderBytes + 48 + 4096, 40);
  const Case cases[] = {
      {"0 bytes", "", "load error"},
      {"4000 bytes", saved.substr(0, 4000), "load error"},
      {"3 MiB", std::string(3u << 20, '\0'), "load error ["},
      {"a wrong pixel count", wrongN, "load error"},
      {"a pixel count past the end", lyingN, "load error"},
      {"a memory stack 40 deep", badDepth, "load error"},
      {"a truncated body", saved.substr(0, saved.size() - 100), "load error"},
  };
  // The snapshot at `second` that SaveThenChange left; each refused load must keep it.
  const std::string before = Last();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write("save009.dat", k.bytes);
    // Cleared for each case, so the one line counted below belongs to this case.
    qel::LogClear();
    // A successful load sets yield to 1, so it starts at 0 here to show that a refused one does
    // not.
    c().run.yield.store(0);
    Call(advtest::CommandFor("load"), {9});
    EXPECT_EQ(LogCount(0, k.log), 1);
    EXPECT_EQ(user0(), 99);
    EXPECT_EQ(c().run.pc, second);
    EXPECT_EQ(c().memory.SystemMemory[509], 5);
    EXPECT_EQ(c().run.yield.load(), 0u);
    EXPECT_EQ(c().save.snapshotValid, 1u);
    EXPECT_EQ(Last(), before);
  }
  // The last snapshot is still what a save writes.
  ASSERT_EQ(Call(advtest::CommandFor("save"), {4, 0}), 1);
  EXPECT_EQ(read("save004.dat"), before);
}

TEST_F(LoadTest, LoadOfAMissingOrInvalidSlotChangesNothing) {
  SaveThenChange();
  const std::string before = Last();
  struct Case {
    i32 slot;
    const char* log;
  };
  // Slot 5 is a valid number without a file, 1001 and -1 are out of range, and 1000 is refused
  // because no previous state has been kept.
  for (const Case k : {Case{5, "load error ["}, Case{1001, "error : load file no [1001]"},
                       Case{-1, "error : load file no [-1]"}, Case{1000, "error : load file no [1000]"}}) {
    SCOPED_TRACE(k.slot);
    qel::LogClear();
    Call(advtest::CommandFor("load"), {k.slot});
    EXPECT_EQ(LogCount(0, k.log), 1);
    EXPECT_EQ(user0(), 99);
    EXPECT_EQ(c().run.pc, second);
    EXPECT_EQ(Last(), before);
  }
}

TEST_F(LoadTest, ThePreviousStateLoadsAsSlot1000) {
  user0() = 1234;
  SnapshotAt(first);
  // An ordinary snapshot does not make a previous state; save_point with 1000 does.
  EXPECT_EQ(Call(advtest::CommandFor("is_prev_data"), {}), 0);
  Call(advtest::CommandFor("save_point"), {1000});
  EXPECT_EQ(Call(advtest::CommandFor("is_prev_data"), {}), 1);
  user0() = 99;
  // Moves the last snapshot on to `second`, so the load below must take its data from the kept
  // previous state.
  SnapshotAt(second);
  Call(advtest::CommandFor("load"), {1000});
  EXPECT_EQ(LogCount(10, "load prev"), 1);
  EXPECT_EQ(user0(), 1234);
  EXPECT_EQ(c().run.pc, first);
  EXPECT_EQ(Call(advtest::CommandFor("is_prev_data"), {}), 0);
  // Dropped: loading it again is refused.
  user0() = 7;
  Call(advtest::CommandFor("load"), {1000});
  EXPECT_EQ(LogCount(0, "error : load file no [1000]"), 1);
  EXPECT_EQ(user0(), 7);
}

// ---------------------------------------------------------------- save points

TEST_F(LoadTest, SavePointLockAndClear) {
  SnapshotAt(first);
  const std::string atFirst = Last();
  Call(advtest::CommandFor("save_point_lock"), {1});
  // Moved so that a snapshot taken in spite of the lock would differ from atFirst.
  c().run.pc = second;
  Call(advtest::CommandFor("save_point"), {0});
  EXPECT_EQ(Last(), atFirst) << "no snapshot while locked";
  Call(advtest::CommandFor("save_point_lock"), {0});
  Call(advtest::CommandFor("save_point"), {1000});
  EXPECT_EQ(Call(advtest::CommandFor("is_prev_data"), {}), 1);
  Call(advtest::CommandFor("save_point_clear"), {});
  EXPECT_EQ(c().save.snapshotValid, 0u);
  EXPECT_EQ(Call(advtest::CommandFor("is_prev_data"), {}), 0);
  // With no valid snapshot the save writes no file and leaves the result register alone.
  EXPECT_EQ(Call(advtest::CommandFor("save"), {3, 1}), kNoResult);
  EXPECT_FALSE(exists("save003.dat"));
}

// ---------------------------------------------------------------- history files

class HistoryTest : public LoadTest {
 protected:
  // The base constructor has already run, so c() has a loaded script to work on. SystemMemory 511
  // is the last history id used; starting at 0x20 makes the first history save 0x21.
  HistoryTest() {
    c().flags.backlogRows[2] = 1;  // jump on
    c().memory.SystemMemory[511] = 0x20;
  }
  // The id is written as eight lowercase hex digits: 0x21 gives hist00000021.dat.
  static std::string Hist(u32 id) {
    char name[32];
    std::snprintf(name, sizeof name, "hist%08x.dat", id);
    return name;
  }
};

TEST_F(HistoryTest, EachHistorySaveWritesTheNextId) {
  user0() = 1234;
  SnapshotAt(first);
  Call(advtest::CommandFor("history_save"), {});
  Call(advtest::CommandFor("history_save"), {});
  EXPECT_TRUE(exists(Hist(0x21)));
  EXPECT_TRUE(exists(Hist(0x22)));
  EXPECT_EQ(c().memory.SystemMemory[511], 0x22);
  EXPECT_EQ(c().memory.SystemMemory[509], 0x22);
  EXPECT_EQ(c().flags.savePoint.words[0], 0x22u);
  EXPECT_EQ(LogCount(10, "history_save "), 2);
  EXPECT_EQ(Call(advtest::CommandFor("history_file_exists"), {0x21}), 1);
  EXPECT_EQ(Call(advtest::CommandFor("history_file_exists"), {0x23}), 0);
  // The history id is popped first, then the UserMemory index.
  EXPECT_EQ(Call(advtest::CommandFor("histsave_get_usermemory"), {0x21, 0}), 1234);
}

TEST_F(HistoryTest, HistorySavesOnlyWithJumpOnAndAValidSnapshot) {
  c().flags.backlogRows[2] = 0;
  // The snapshot is valid here, so the switched-off flag alone stops the first history save, and
  // it stops it before the id is counted.
  SnapshotAt(first);
  Call(advtest::CommandFor("history_save"), {});
  EXPECT_EQ(c().memory.SystemMemory[511], 0x20) << "history files off";
  c().flags.backlogRows[2] = 1;
  Call(advtest::CommandFor("save_point_clear"), {});
  Call(advtest::CommandFor("history_save"), {});
  EXPECT_EQ(c().memory.SystemMemory[511], 0x21) << "the id still counts";
  EXPECT_FALSE(exists(Hist(0x21))) << "but no file without a snapshot";
}

TEST_F(HistoryTest, HistoryLoadRestoresTheFileAndKeepsTheHistorySkip) {
  user0() = 1234;
  SnapshotAt(first);
  Call(advtest::CommandFor("history_save"), {});  // 0x21, holding 511 = 0x20
  user0() = 99;
  SnapshotAt(second);
  Call(advtest::CommandFor("history_save"), {});  // 0x22
  // Gives the load a previous state to drop, checked below through previousRawSize.
  Call(advtest::CommandFor("save_point"), {1000});
  // The skip fields are set after both saves, so they hold their values only if the load leaves
  // them alone.
  c().flags.historySkip = 1;
  c().flags.historySkipTarget = 0x44;
  // history_load leaves -1 on success and 0 on failure.
  EXPECT_EQ(Call(advtest::CommandFor("history_load"), {0x21}), -1);
  EXPECT_EQ(user0(), 1234);
  EXPECT_EQ(c().run.pc, first);
  EXPECT_EQ(c().memory.SystemMemory[509], 0x21);
  EXPECT_EQ(c().flags.historySkip, 1u);
  EXPECT_EQ(c().flags.historySkipTarget, 0x44u);
  EXPECT_EQ(c().save.previousRawSize, 0u);
  EXPECT_EQ(LogCount(10, "history_load ok ["), 1);
  Call(advtest::CommandFor("history_save"), {});
  // The loaded file held 511 = 0x20. Taking the counter from it would make this save 0x21 again
  // and overwrite that file; 0x23 shows that counting goes on from 0x22.
  EXPECT_TRUE(exists(Hist(0x23)));
}

TEST_F(HistoryTest, AMissingOrDamagedHistoryFileChangesNothing) {
  user0() = 1234;
  SnapshotAt(first);
  Call(advtest::CommandFor("history_save"), {});
  // An intact history file cut to 5000 bytes, so it is found and opened but refused while loading,
  // unlike 0x29, which has no file.
  write(Hist(0x30), read(Hist(0x21)).substr(0, 5000));
  user0() = 99;
  SnapshotAt(second);
  const std::string before = Last();
  struct Case {
    u32 id;
    const char* log;
  };
  for (const Case k : {Case{0x29, "- path not enough length or not found"}, Case{0x30, "load error"}}) {
    SCOPED_TRACE(k.id);
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("history_load"), {static_cast<i32>(k.id)}), 0);
    EXPECT_EQ(LogCount(0, k.log), 1);
    EXPECT_EQ(user0(), 99);
    EXPECT_EQ(c().run.pc, second);
    EXPECT_EQ(Last(), before);
  }
}

TEST_F(HistoryTest, UserMemoryPeeksCheckTheirIndex) {
  c().memory.UserMemory[1023] = 77;
  SnapshotAt(first);
  Call(advtest::CommandFor("history_save"), {});
  EXPECT_EQ(Call(advtest::CommandFor("histsave_get_usermemory"), {0x21, 1023}), 77);
  // 1023 is the last valid index. 1024 is the first one past it, and -1 checks the lower end.
  for (i32 index : {1024, 5000, -1}) {
    qel::LogClear();
    EXPECT_EQ(Call(advtest::CommandFor("histsave_get_usermemory"), {0x21, index}), kNoResult);
    EXPECT_EQ(LogCount(0, "UserMemory index error"), 1);
  }
  // 0x55 has no file. Its id appears in decimal in the log, 85, and on channel 10 rather than
  // channel 0.
  EXPECT_EQ(Call(advtest::CommandFor("histsave_get_usermemory"), {0x55, 0}), kNoResult);
  EXPECT_EQ(LogCount(10, "open error SaveFileNo(85)"), 1);
}

}  // namespace
