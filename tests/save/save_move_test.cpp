// move_file killed or failing between its renames: the recovery at start-up
// or at the next move puts every slot's file back whole, leaves no
// "save_tmp.dat", and keeps a temporary file it cannot place.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "save/save_files.h"
#include "save/save_files_fixture.h"
#include "support/script_builder.h"

namespace {

using savetest::SaveFilesTest;
using savetest::Stream;

using Slots = std::map<i32, std::string>;

const std::string kA = Stream(4, 3, 'A', 200, 1);
const std::string kB = Stream(4, 3, 'B', 300, 7);

std::string SlotName(i32 slot) {
  char name[16];
  std::snprintf(name, sizeof name, "save%03d.dat", slot);
  return name;
}

// What a whole move_file (dst, src) makes of the slots.
Slots Moved(Slots s, i32 dst, i32 src) {
  if (dst == src || s.count(src) == 0) return s;
  const std::string moving = s[src];
  if (s.count(dst) != 0) {
    s[src] = s[dst];
  } else {
    s.erase(src);
  }
  s[dst] = moving;
  return s;
}

class SaveMoveTest : public SaveFilesTest {
 protected:
  void Lay(const Slots& slots, const std::vector<std::pair<std::string, std::string>>& others = {}) {
    for (const auto& name : listing()) std::filesystem::remove(real(name));
    for (const auto& [slot, bytes] : slots) write(SlotName(slot), bytes);
    for (const auto& [name, bytes] : others) write(name, bytes);
  }

  // Only the slot files are there, each whole, readable as a save and
  // holding exactly the bytes expected of it.
  void ExpectSlots(const Slots& expected) {
    std::vector<std::string> names;
    for (const auto& [slot, bytes] : expected) {
      names.push_back(SlotName(slot));
      std::vector<u8> out;
      ASSERT_TRUE(AdvSaveSlotReadAll(slot, out)) << SlotName(slot);
      EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes) << SlotName(slot) << " holds another slot's data";
      SaveFileHeader h{};
      EXPECT_TRUE(AdvSaveSlotHeader(slot, h)) << SlotName(slot);
    }
    EXPECT_EQ(listing(), names);
  }

  i32 Move(i32 dst, i32 src) { return Call(advtest::CommandFor("move_file"), {dst, src}); }
  static i32 MoveResult(const Slots& s, i32 dst, i32 src) {
    return dst != src && s.count(src) != 0 && s.count(dst) != 0 ? 1 : 0;
  }
};

// The file changes of a move are counted: 1 the record, 2 src to
// "save_tmp.dat", 3 dst to src's name (a failure when dst is empty), 4
// "save_tmp.dat" to dst, 5 the record removed.  The process dies after
// `stopAfter` of them (after `failAt` failed first, when set); the next
// start-up or move finds what it left.
TEST_F(SaveMoveTest, AMoveKilledAtAnyStepIsRecoveredWithEverySlotWhole) {
  struct Case {
    const char* what;
    Slots before;
    i32 dst, src;
    int failAt, stopAfter;
    int recoveryStopAfter;  // the first recovery dies too (-1: it does not)
    bool tmpLeft;           // the kill left "save_tmp.dat"
    bool done;              // the move counts as made
  };
  const Slots two{{1, kB}, {2, kA}}, one{{2, kA}};
  const Case cases[] = {
      {"swap: killed before the record", two, 1, 2, 0, 0, -1, false, false},
      {"swap: killed after the record", two, 1, 2, 0, 1, -1, false, false},
      {"swap: killed after src went to save_tmp.dat", two, 1, 2, 0, 2, -1, true, false},
      {"swap: killed after dst went to src's name", two, 1, 2, 0, 3, -1, true, false},
      {"swap: killed after save_tmp.dat went to dst", two, 1, 2, 0, 4, -1, false, true},
      {"swap: killed after the record went", two, 1, 2, 0, 5, -1, false, true},
      {"swap: the last rename fails, the roll-back is killed half way", two, 1, 2, 4, 5, -1, true, false},
      {"swap: the recovery is killed after its first rename", two, 1, 2, 0, 3, 1, true, false},
      {"swap: the recovery is killed before it drops the record", two, 1, 2, 0, 2, 1, true, false},
      {"into an empty slot: killed after the record", one, 1, 2, 0, 1, -1, false, false},
      {"into an empty slot: killed after src went to save_tmp.dat", one, 1, 2, 0, 2, -1, true, false},
      {"into an empty slot: killed after the empty dst's rename", one, 1, 2, 0, 3, -1, true, false},
      {"into an empty slot: killed after save_tmp.dat went to dst", one, 1, 2, 0, 4, -1, false, true},
      {"into an empty slot: killed after the record went", one, 1, 2, 0, 5, -1, false, true},
      {"onto itself: killed after the slot went to save_tmp.dat", {{3, kA}, {4, kB}}, 3, 3, 0, 2, -1, true, false},
  };
  for (const bool atStartUp : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (atStartUp ? ", recovered at start-up" : ", recovered by the next move"));
      Lay(c.before);
      AdvSaveMoveFaultSet(c.failAt, c.stopAfter);
      Move(c.dst, c.src);
      AdvSaveMoveFaultSet(0, -1);
      ASSERT_EQ(exists("save_tmp.dat"), c.tmpLeft) << "the kill left what it should";
      if (c.recoveryStopAfter >= 0) {
        AdvSaveMoveFaultSet(0, c.recoveryStopAfter);
        AdvSaveTmpRecover();
        AdvSaveMoveFaultSet(0, -1);
      }
      const Slots recovered = c.done ? Moved(c.before, c.dst, c.src) : c.before;
      qel::LogClear();
      if (atStartUp) {
        EXPECT_TRUE(AdvSaveTmpRecover());
        ExpectSlots(recovered);
      }
      // A later move works from what the recovery left.
      EXPECT_EQ(Move(c.dst, c.src), MoveResult(recovered, c.dst, c.src));
      ExpectSlots(Moved(recovered, c.dst, c.src));
      EXPECT_EQ(Logged(0, "move_file error"), 0);
    }
  }
}

// A rename that fails while the process lives: the move answers 0 and
// every file is back where it was at once; only a record whose removal
// failed stays, and the next move drops it.
TEST_F(SaveMoveTest, AFailingStepPutsEveryFileBackAtOnce) {
  struct Case {
    const char* what;
    Slots before;
    int failAt;
    i32 result;
    bool done;
  };
  const Slots two{{1, kB}, {2, kA}}, one{{2, kA}};
  const Case cases[] = {
      {"swap: the record cannot be written", two, 1, 0, false},
      {"swap: src cannot go to save_tmp.dat", two, 2, 0, false},
      {"swap: dst cannot go to src's name", two, 3, 0, false},
      {"swap: save_tmp.dat cannot go to dst", two, 4, 0, false},
      {"swap: the record cannot be removed", two, 5, 1, true},
      {"into an empty slot: src cannot go to save_tmp.dat", one, 2, 0, false},
      {"into an empty slot: save_tmp.dat cannot go to dst", one, 4, 0, false},
      {"into an empty slot: the record cannot be removed", one, 5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.before);
    task->settings.word[6] = 2;
    qel::LogClear();
    AdvSaveMoveFaultSet(c.failAt, -1);
    EXPECT_EQ(Move(1, 2), c.result);
    AdvSaveMoveFaultSet(0, -1);
    EXPECT_FALSE(exists("save_tmp.dat"));
    EXPECT_EQ(exists("save_move.dat"), c.failAt == 5);
    std::filesystem::remove(real("save_move.dat"));
    const Slots after = c.done ? Moved(c.before, 1, 2) : c.before;
    ExpectSlots(after);
    EXPECT_EQ(lastSaved(), c.done ? 1 : 2) << "the last saved slot follows the file only when it moved";
    EXPECT_EQ(Logged(0, "move_file error [" + std::string(SaveFolderPath) + "\\save_move.dat]"), c.failAt == 1 ? 1 : 0);
    EXPECT_EQ(Logged(10, "move_file "), 1);
  }
}

// A "save_tmp.dat" the recovery cannot place may be a slot's only copy:
// it stays byte for byte with everything else, and moves are refused as
// before.  A record with no "save_tmp.dat" guards nothing and goes.
TEST_F(SaveMoveTest, ALeftoverTheRecoveryCannotPlaceIsKept) {
  struct Case {
    const char* what;
    Slots slots;
    std::vector<std::pair<std::string, std::string>> others;
    bool kept;
  };
  const std::string tmp = Stream(4, 3, 'T', 100, 9);
  const Slots two{{1, kB}, {2, kA}};
  const Case cases[] = {
      {"save_tmp.dat from an older run, no record", two, {{"save_tmp.dat", tmp}}, true},
      {"a record that is not ours", two, {{"save_tmp.dat", tmp}, {"save_move.dat", "x y\n"}}, true},
      {"a record with trailing bytes", {{1, kB}}, {{"save_tmp.dat", tmp}, {"save_move.dat", "1 2 3\n"}}, true},
      {"a record with a slot out of range", {{1, kB}}, {{"save_tmp.dat", tmp}, {"save_move.dat", "1 1000\n"}}, true},
      {"both recorded slots there beside it", two, {{"save_tmp.dat", tmp}, {"save_move.dat", "1 2\n"}}, true},
      {"one slot recorded twice and there", {{3, kA}}, {{"save_tmp.dat", tmp}, {"save_move.dat", "3 3\n"}}, true},
      {"a record alone", two, {{"save_move.dat", "1 2\n"}}, false},
      {"a record alone that is not ours", two, {{"save_move.dat", "junk"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.slots, c.others);
    const std::vector<std::string> before = listing();
    EXPECT_EQ(AdvSaveTmpRecover(), !c.kept);
    if (!c.kept) {
      ExpectSlots(c.slots);
      EXPECT_EQ(Move(1, 2), 1);
      ExpectSlots(Moved(c.slots, 1, 2));
      continue;
    }
    qel::LogClear();
    EXPECT_EQ(Move(1, 2), 0);
    EXPECT_EQ(Logged(0, "move_file error [" + std::string(SaveFolderPath) + "\\save_tmp.dat]"), 1);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read("save_tmp.dat"), tmp);
    for (const auto& [name, bytes] : c.others) EXPECT_EQ(read(name), bytes) << name;
    for (const auto& [slot, bytes] : c.slots) EXPECT_TRUE(read(SlotName(slot)) == bytes) << SlotName(slot);
  }
}

}  // namespace
