// A save and a load in a running game: the script reaches a save point with
// music playing and memory set, saves to slot 3, changes everything and
// loads slot 3 again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/actions.h"
#include "sound/music_fixture.h"

namespace {

using musictest::CallsNamed;

class SaveGameTest : public musictest::MusicTest {};

// r0 is set before each use of user[r0]: commands put their result there.
// The first pass saves and loads; the pass after the load finds temp[5] set
// (TempMemory is not part of a save) and idles.
constexpr char kScript[] =
    "    mov r0, 0\n"
    "    bgm_play 0, @\"A\", 1, 0, 0, 0, 0\n"
    "    mov user[r0], 1234\n"
    "    save_point 0\n"
    "    mov r0, 0\n"
    "    mov r2, 5\n"
    "    mov r1, temp[r2]\n"
    "    jz first, r1\n"
    "    jmp idle\n"
    "first:\n"
    "    mov temp[r2], 1\n"
    "    save 3, 1\n"
    "    call 0x00070000\n"
    "    mov r0, 0\n"
    "    mov user[r0], 99\n"
    "    bgm_stop 0, 0\n"
    "    call 0x00070000\n"
    "    load 3\n";

TEST_F(SaveGameTest, ASaveLoadedAgainRestoresMemoryAndRestartsTheMusicWithItsFadeIn) {
  Track("A");
  std::vector<i32> user0;
  std::vector<u32> bgmFile;
  i32 lastSaved = 0;
  std::vector<qel::SoundCall> fades;
  after = [&](GameTaskData& t, u32) {
    user0.push_back(t.ctx.memory.UserMemory[0]);
    bgmFile.push_back(t.ctx.sound.bgm[0].fileValue);
    lastSaved = t.settings.word[6];
    fades = CallsNamed(qel::SoundCallLog(), "PlayFade");
  };
  Run(kScript, 12);
  ASSERT_TRUE(std::filesystem::exists(box.game() + "/save/save003.dat"));
  ASSERT_GE(user0.size(), 6u);
  EXPECT_EQ(user0[1], 1234);
  EXPECT_EQ(user0[2], 99) << "changed before the load";
  EXPECT_EQ(user0.back(), 1234) << "the load brought it back";
  EXPECT_NE(bgmFile.back(), 0u) << "the music is back";
  EXPECT_EQ(lastSaved, 3);
  ASSERT_FALSE(fades.empty());
  EXPECT_EQ(fades.back().a, 1) << "looped";
  EXPECT_EQ(fades.back().b, 3000) << "with the 3000 ms fade-in";
  EXPECT_EQ(musictest::LogHas(0, "load error"), 0);
}

TEST_F(SaveGameTest, ALoadEndsActionSlotsSevenAndEightAndKeepsTheOthers) {
  Track("A");
  before = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;  // before the script reaches its save point
    for (u32 n : {6u, 7u, 8u}) {
      ActionSlot& slot = t.ctx.actions.slots[n];
      slot.lines[0].count = 1;
      slot.lines[0].steps[0].word[kActionStepKind] = 3;  // a long wait
      slot.lines[0].steps[0].word[kActionStepDuration] = 1000000;
      slot.mode = 1;
      slot.durationOrLoops = 1000000;
      AdvActionSlotStart(t.ctx, n);
    }
  };
  std::vector<std::vector<u32>> active;
  after = [&](GameTaskData& t, u32) {
    const ActionManager& m = t.ctx.actions;
    active.push_back({m.slots[6].active, m.slots[7].active, m.slots[8].active});
  };
  Run(kScript, 12);
  ASSERT_GE(active.size(), 3u);
  EXPECT_EQ(active[1], (std::vector<u32>{1, 1, 1})) << "all three run when the snapshot is taken";
  EXPECT_EQ(active.back(), (std::vector<u32>{1, 0, 0})) << "the load brought slot 6 back and ended 7 and 8";
  EXPECT_EQ(musictest::LogHas(0, "load error"), 0);
}

// The same with a history file: history_load brings the memories back but
// starts no music (the history skip that follows rebuilds it).
constexpr char kHistoryScript[] =
    "    mov r0, 0\n"
    "    bgm_play 0, @\"A\", 1, 0, 0, 0, 0\n"
    "    mov user[r0], 1234\n"
    "    save_point 0\n"
    "    mov r0, 0\n"
    "    mov r2, 5\n"
    "    mov r1, temp[r2]\n"
    "    jz first, r1\n"
    "    jmp idle\n"
    "first:\n"
    "    mov temp[r2], 1\n"
    "    history_save\n"
    "    call 0x00070000\n"
    "    mov r0, 0\n"
    "    mov user[r0], 99\n"
    "    call 0x00070000\n"
    "    mov r4, 511\n"
    "    mov r3, sys[r4]\n"
    "    history_load r3\n";

TEST_F(SaveGameTest, AHistoryLoadRestoresMemoryButStartsNoMusic) {
  Track("A");
  std::vector<i32> user0;
  std::vector<qel::SoundCall> calls;
  before = [](GameTaskData& t, u32) { t.ctx.flags.backlogRows[2] = 1; };  // history files on
  after = [&](GameTaskData& t, u32) {
    user0.push_back(t.ctx.memory.UserMemory[0]);
    calls = qel::SoundCallLog();
  };
  Run(kHistoryScript, 12);
  ASSERT_GE(user0.size(), 6u);
  EXPECT_EQ(user0[2], 99) << "changed before the load";
  EXPECT_EQ(user0.back(), 1234) << "the history file brought it back";
  for (const qel::SoundCall& c : CallsNamed(calls, "PlayFade")) EXPECT_NE(c.b, 3000) << "no restart of the music";
  EXPECT_EQ(musictest::LogHas(0, "load error"), 0);
}

}  // namespace
