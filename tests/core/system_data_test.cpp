// The system data files in a running game: system.dat and access.dat read at
// the first frame and written at the release, carrying SystemMemory, read
// bits and access states from one run of a game to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/system_data.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "platform/win32/paths.h"
#include "support/headless_game.h"

namespace {

using advtest::GameFiles;
using advtest::GameRun;
using advtest::HeadlessGame;
using advtest::LogUtf8;
using advtest::Sandbox;
using qel::kErrorLogChannel;

// Test-only commands in empty slots of category 7.
constexpr u32 kTestCategory = 7;
// Pops a file value and fetches it with the mark flag, as a loading command does.
u32 LoadMarked(GameContext& ctx) noexcept {
  // The fetch writes the file's name into this local buffer, which is then dropped: the test wants
  // only the mark, requested by the last argument, 1.
  u8 name[32];
  AdvFileArgFetch(ctx, name, static_cast<u32>(AdvStackPop(ctx)), 1);
  return 1;
}
// Pops a text number and sets its read bit, as showing a text does.
u32 ReadSet(GameContext& ctx) noexcept {
  // The bit array is sized by the game's text count, so a number past its end must be refused
  // here. The two-run script passes 100 to a one-byte array to check that.
  AdvReadFlagSet(ctx, static_cast<u32>(AdvStackPop(ctx)));
  return 1;
}
// Pops a text number; the result is its read bit.
u32 ReadTest(GameContext& ctx) noexcept {
  AdvResultSet(ctx, static_cast<i32>(AdvReadFlagTest(ctx, static_cast<u32>(AdvStackPop(ctx)))));
  return 1;
}

// Copies the four bytes out because the offsets used here, such as 3762 + 20, are not multiples of
// 4. There is no bounds check: at + 4 must not exceed bytes.size(), which is why tests check the
// size or the release first.
i32 I32At(const std::string& bytes, std::size_t at) {
  i32 v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class SystemDataGameTest : public ::testing::Test {
 protected:
  // The tests count log entries exactly, so each one has to start from an empty log.
  void SetUp() override { qel::LogClear(); }
  // Disarms the write fault even when a failed ASSERT leaves the test body early, so that it
  // cannot reach the next test.
  void TearDown() override { win32::OsSetFaultInjection(-1); }

  // Writes the game into the fixture's one sandbox and plays it in a game object that lives only
  // for this call. The save folder stays in the box, so a second Run reads what the first wrote.
  // Callers use the result's last state after that game object is gone.
  GameRun Run(const GameFiles& files, int frames) {
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    return game.Run(frames);
  }
  std::string SystemDat() const { return Sandbox::readReal(box.game() + "/save/system.dat"); }
  std::string AccessDat() const { return Sandbox::readReal(box.game() + "/save/access.dat"); }

  Sandbox box;
  // A script reaches these as call 0x0007000N: the category in the high half, the slot in the low
  // half. Slot 0 is left for a test that adds its own command.
  advtest::ScopedCommand load{kTestCategory, 1, LoadMarked};
  advtest::ScopedCommand readSet{kTestCategory, 2, ReadSet};
  advtest::ScopedCommand readTest{kTestCategory, 3, ReadTest};
};

TEST_F(SystemDataGameTest, TheFirstGameLeavesADefaultFileWithItsSystemMemoryWrite) {
  // The script stores 1234 in sys[5] and does its other write in UserMemory. The last argument is
  // the stamp expected back in the file's word 0.
  const GameRun run = Run(GameFiles::Assemble("    mov r0, 5\n"
                                              "    mov sys[r0], 1234\n"
                                              "    gosub L1\n"
                                              "    end\n"
                                              "L1: add user[r1], 1\n"
                                              "    ret\n",
                                              0x20240001),
                          10);
  ASSERT_TRUE(run.released);
  const std::string dat = SystemDat();
  // Both counts are 0 here, and each array still gets one byte: 0 / 8 + 1 for the read bits and 0
  // / 4 + 1 for the file states.
  ASSERT_EQ(dat.size(), 7866u + 1 + 1) << "header-only lists: one byte for each array";
  // SystemMemory starts at 3762, so sys[5] lies 5 * 4 = 20 bytes further on.
  EXPECT_EQ(I32At(dat, 3762 + 20), 1234);
  EXPECT_EQ(I32At(dat, 2 + 4 * 0), 0x20240001) << "the stamp of Script.src";
  for (int word : {6, 10, 11}) EXPECT_EQ(I32At(dat, 2 + 4 * static_cast<std::size_t>(word)), -1) << word;
  for (int word : {7, 8}) EXPECT_EQ(I32At(dat, 2 + 4 * static_cast<std::size_t>(word)), 50) << word;
  // Place 2 is the background voice, the one volume whose default is 0.
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(I32At(dat, 818 + 4 * static_cast<std::size_t>(k)), k == 2 ? 0 : 5000) << "volume at file place " << k;
  }
  // Each array follows its own byte count: a count at 7858 with its byte at 7862, then a count at
  // 7863 with its byte at 7867, which ends the file at 7868.
  EXPECT_EQ(I32At(dat, 7858), 1);
  EXPECT_EQ(I32At(dat, 7863), 1);
  EXPECT_EQ(AccessDat(), "") << "no access records: an empty file";
  // "システムファイルの読み込みに失敗。[file open error]", then "システムファイルを作成。"
  const std::vector<std::string> errors = LogUtf8(kErrorLogChannel);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
                       "\xE3\x83\xAB\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB"
                       "\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82[file open error]");
  EXPECT_EQ(errors[1], "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4"
                       "\xE3\x83\xAB\xE3\x82\x92\xE4\xBD\x9C\xE6\x88\x90\xE3\x80\x82");
}

// One script for both runs: the first run finds sys[0] = 0 and leaves its
// marks, the second finds them and copies what it reads into UserMemory.
constexpr char kTwoRunScript[] =
    "    mov r0, 0\n"
    "    mov r1, sys[r0]\n"
    "    jz first, r1\n"
    "    mov r0, 5\n"
    "    mov r2, sys[r0]\n"
    "    mov r3, 1\n"
    "    mov user[r3], r2\n"  // user[1] = sys[5]
    "    r4 = get_access @\"bg/a\", 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    mov r3, 2\n"
    "    mov user[r3], r4\n"
    "    r4 = get_access @\"bg/b\", 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    mov r3, 3\n"
    "    mov user[r3], r4\n"
    "    r4 = get_access @\"bg/c\", 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    mov r3, 4\n"
    "    mov user[r3], r4\n"
    "    update_access @\"bg/a\"\n"
    "    r4 = get_access @\"bg/a\", 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF\n"
    "    mov r3, 5\n"
    "    mov user[r3], r4\n"
    "    push 3\n"
    "    r4 = call 0x00070003\n"  // read bit of text 3
    "    mov r3, 6\n"
    "    mov user[r3], r4\n"
    "    push 4\n"
    "    r4 = call 0x00070003\n"  // text 4 was never read
    "    mov r3, 7\n"
    "    mov user[r3], r4\n"
    "    push 100\n"
    "    r4 = call 0x00070003\n"  // beyond the array: clear
    "    mov r3, 8\n"
    "    mov user[r3], r4\n"
    "    jz done, r4\n"
    "    mov r3, 9\n"
    "    mov user[r3], 1\n"  // never: a bit beyond the array reads clear
    "done:\n"
    "    end\n"
    "first:\n"
    "    mov r1, 1\n"
    "    mov sys[r0], r1\n"
    "    mov r0, 5\n"
    "    mov sys[r0], 1234\n"
    "    entry @\"bg/a\"\n"
    "    push @\"bg/b\"\n"
    "    call 0x00070001\n"  // loads bg/b, marking it
    "    push 3\n"
    "    call 0x00070002\n"  // text 3 read
    "    push 100\n"
    "    call 0x00070002\n"  // beyond the array: refused
    "    end\n";

TEST_F(SystemDataGameTest, ASecondRunBranchesOnWhatTheFirstLeft) {
  const GameFiles files = GameFiles::Assemble(kTwoRunScript);
  const GameRun first = Run(files, 10);
  ASSERT_TRUE(first.released);
  // The first branch writes nothing to UserMemory, so a 0 here shows that sys[0] was still 0 at
  // the jump.
  EXPECT_EQ(first.last->ctx.memory.UserMemory[1], 0) << "the first run took its own branch";
  // Taken now because the second release overwrites the file.
  const std::string afterFirst = SystemDat();

  const GameRun second = Run(files, 10);
  ASSERT_TRUE(second.released);
  const i32* user = second.last->ctx.memory.UserMemory;
  EXPECT_EQ(user[1], 1234) << "SystemMemory came back";
  // The state is a pair of bits, 1 for used and 2 for new, so 3 is both. After update_access
  // clears the 2, user[5] below reads 1.
  EXPECT_EQ(user[2], 3) << "entry: used and new";
  EXPECT_EQ(user[3], 3) << "a marked load: used and new";
  EXPECT_EQ(user[4], 0) << "never used";
  EXPECT_EQ(user[5], 1) << "update_access cleared the new bit";
  EXPECT_EQ(user[6], 1) << "text 3 was read";
  // Texts 3 and 4 share the array's only byte, so this also shows that setting one bit leaves its
  // neighbour clear.
  EXPECT_EQ(user[7], 0);
  // Text 100 would need byte 100 / 8 = 12 of a one-byte array. Setting it was refused in the first
  // run, and testing it gives 0.
  EXPECT_EQ(user[8], 0);
  EXPECT_EQ(user[9], 0);
  // Both entries come from the first run, which found no file and made one. The log is not cleared
  // between the runs.
  EXPECT_EQ(LogUtf8(kErrorLogChannel).size(), 2u) << "the second run read the file without a word";
  // What the game allocates, the arrays read from the file included, has to be freed by the
  // release.
  EXPECT_EQ(second.liveBlocksAfter, second.liveBlocksBefore);

  const std::string afterSecond = SystemDat();
  ASSERT_EQ(afterSecond.size(), afterFirst.size());
  // The second branch writes no sys slot and sets no read bit. Its update_access on bg/a is what
  // changes the saved state.
  EXPECT_NE(afterSecond, afterFirst) << "the acknowledged state was written back";
}

TEST_F(SystemDataGameTest, AFailedWriteAtTheReleaseKeepsTheOldFileWhole) {
  // Every run adds 1 to sys[5], so the value tells how many runs were saved: 1 after the first,
  // and 2 only if the second write succeeds.
  const GameFiles files = GameFiles::Assemble("    mov r0, 5\n    add sys[r0], 1\n    end\n");
  ASSERT_TRUE(Run(files, 10).released);
  const std::string before = SystemDat();
  ASSERT_EQ(I32At(before, 3762 + 20), 1);
  // Drops the two entries of the first run, so that the count below covers the failing run alone.
  qel::LogClear();

  // The release writes more than 100 bytes: the disk fills in the middle.
  win32::OsSetFaultInjection(100);
  const GameRun run = Run(files, 10);
  win32::OsSetFaultInjection(-1);
  ASSERT_TRUE(run.released);
  // 1 read from the file plus 1 added by the script. The failure comes later, at the release, and
  // touches only what is on disk.
  EXPECT_EQ(run.last->ctx.memory.SystemMemory[5], 2) << "the game itself ran";
  EXPECT_EQ(SystemDat(), before) << "byte-identical";
  // "システムファイルの読み込みに失敗 [file ": the write failure's prefix
  const std::string prefix =
      "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\xAE"
      "\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97 [file ";
  const std::vector<std::string> errors = LogUtf8(kErrorLogChannel);
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test. What follows "[file
  // " is not pinned.
  EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
  for (const auto& entry : std::filesystem::directory_iterator(box.game() + "/save")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file is left";
  }
}

TEST_F(SystemDataGameTest, AccessRecordsComeBackFromAccessDat) {
  const GameFiles files = GameFiles::Assemble("    call 0x00070000\n    end\n");
  advtest::ScopedCommand yield{kTestCategory, 0, [](GameContext& ctx) noexcept -> u32 {
                                 ctx.run.yield.store(1);
                                 return 1;
                               }};
  // The two games below are built by hand over this one box, because their hooks must be set
  // before Run starts.
  advtest::WriteGame(box, files);
  {
    HeadlessGame game(box);
    // What fetches of names outside File.dat leave.
    game.after = [](GameTaskData& t, u32 frame) {
      // The files are read at the first frame, so records added at frame 2 come after that read
      // and are still there for the release to write.
      if (frame != 2) return;
      AdvAccessEntryAdd(t.ctx, "VOICE/A01");
      AdvAccessEntryInsert(t.ctx, "SE/X", 1);
    };
    ASSERT_TRUE(game.Run(10).released);
  }
  const std::string dat = AccessDat();
  // Two records of 33 bytes each, with the flag as the last byte of a record.
  ASSERT_EQ(dat.size(), 66u);
  // The whole words are scrambled: of two records only the last two bytes
  // stay plain, the tail's flag among them (the first record made).
  EXPECT_EQ(dat[65], 3);
  EXPECT_EQ(dat.find("VOICE"), std::string::npos) << "the names are scrambled";

  HeadlessGame game(box);
  std::vector<std::pair<std::string, int>> seen;
  // The lookups run inside the hook, while the game's context is alive. A missing record is noted
  // as -1, which no expected flag equals.
  game.after = [&](GameTaskData& t, u32 frame) {
    if (frame != 2) return;
    for (const char* name : {"VOICE/A01", "SE/X", "SE/Y"}) {
      const AccessRecord* r = AdvAccessEntryFind(t.ctx, name);
      seen.emplace_back(name, r != nullptr ? r->flag : -1);
    }
  };
  ASSERT_TRUE(game.Run(10).released);
  const std::vector<std::pair<std::string, int>> expected = {{"VOICE/A01", 3}, {"SE/X", 1}, {"SE/Y", -1}};
  EXPECT_EQ(seen, expected);
  // Looking up SE/Y must not create a record: a third one would make the file 99 bytes.
  EXPECT_EQ(AccessDat().size(), 66u);
}

TEST_F(SystemDataGameTest, ACorruptFileIsLoggedAndWrittenWholeAtTheRelease) {
  const GameFiles files = GameFiles::Assemble("    mov r0, 5\n    add sys[r0], 1\n    end\n");
  std::filesystem::create_directories(box.game() + "/save");
  // The explicit length keeps the bytes after the embedded NUL. Three bytes end inside word 0,
  // which starts at offset 2, so the read runs out early.
  Sandbox::writeReal(box.game() + "/save/system.dat", std::string("\x1A\x00\x01", 3));
  const GameRun run = Run(files, 10);
  ASSERT_TRUE(run.released);
  // "システムファイルの読み込みに失敗。"
  const std::string readFailed =
      "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
      "\xE3\x81\xAE\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97"
      "\xE3\x80\x82";
  const std::vector<std::string> errors = LogUtf8(kErrorLogChannel);
  // Unlike a missing file, a damaged one gives a single entry, without a bracketed reason and
  // without the "created" message.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], readFailed);
  const std::string dat = SystemDat();
  ASSERT_EQ(dat.size(), 7868u);
  // Nothing of sys[5] could be read, so the script's add started from 0.
  EXPECT_EQ(I32At(dat, 3762 + 20), 1);
  EXPECT_EQ(I32At(dat, 2 + 4 * 7), 50) << "what the file lacked has its default";
}

struct VolumeCall {
  // -1 stands for the primary volume, which SetPrimaryVolume sets without naming a kind.
  i32 kind;
  u32 volume;
  bool operator==(const VolumeCall&) const = default;
};

TEST_F(SystemDataGameTest, BuildingAndReadingSetTheVolumesInTheirOwnOrders) {
  // The first six volume calls of a run: the ones system.dat makes.
  const auto volumeCalls = [this](const GameFiles& files) {
    advtest::WriteGame(box, files);
    HeadlessGame game(box);
    std::vector<VolumeCall> calls;
    // Logging starts just before frame 1, the frame that reads or builds the system data, and the
    // calls are copied right after it. Later frames cannot add to the list.
    game.before = [](GameTaskData&, u32 frame) {
      if (frame == 1) qel::SoundCallLogEnable(true);
    };
    game.after = [&calls](GameTaskData&, u32 frame) {
      if (frame != 1) return;
      for (const qel::SoundCall& c : qel::SoundCallLog()) {
        if (calls.size() == 6) break;
        if (c.fn == "SetPrimaryVolume") calls.push_back({-1, static_cast<u32>(c.a)});
        if (c.fn == "SetVolume") calls.push_back({static_cast<i32>(c.b), static_cast<u32>(c.a)});
      }
    };
    // EXPECT is needed here: ASSERT returns without a value, which a lambda returning calls does
    // not allow.
    EXPECT_TRUE(game.Run(10).released);
    qel::SoundCallLogEnable(false);
    return calls;
  };
  const GameFiles files = GameFiles::Assemble("    end\n");
  // Built: primary, voice, BGM, SE types 0, 1, 2.
  const std::vector<VolumeCall> built = {{-1, 5000}, {1, 5000}, {3, 5000}, {5, 5000}, {4, 5000}, {6, 5000}};
  // This run also leaves the default system.dat that is edited below, so it has to come first.
  EXPECT_EQ(volumeCalls(files), built);

  // Distinct volumes and a disabled SE type 1, read back: volume x enable,
  // primary, BGM, voice, SE types 1, 2, 0; the background voice not at all.
  std::string dat = SystemDat();
  const u32 fileVolumes[7] = {100, 200, 300, 400, 500, 600, 700};  // master, BGM, bgv, voice, SE0..2
  for (std::size_t k = 0; k < 7; ++k) std::memcpy(dat.data() + 818 + 4 * k, &fileVolumes[k], 4);
  const u32 off = 0;
  // The enable words follow the seven volumes, at 818 + 28 = 846, in the same order. Word 5 is SE
  // type 1, so its 600 is multiplied by 0 and sent as 0.
  std::memcpy(dat.data() + 846 + 4 * 5, &off, 4);
  Sandbox::writeReal(box.game() + "/save/system.dat", dat);
  // SE types 1, 2 and 0 go out as kinds 4, 6 and 5. The 300 of the background voice must not
  // appear among the calls.
  const std::vector<VolumeCall> read = {{-1, 100}, {3, 200}, {1, 400}, {4, 0}, {6, 700}, {5, 500}};
  EXPECT_EQ(volumeCalls(files), read);
  const std::string after = SystemDat();
  EXPECT_EQ(I32At(after, 826), 300) << "the background voice stays in its place";
  EXPECT_EQ(I32At(after, 830), 400);
}

struct CountCase {
  const char* name;
  u32 textCount, fileCount;
  bool warns;
  // The expected file size: 7866 fixed bytes, plus textCount / 8 + 1 for one bit a text, plus
  // fileCount / 4 + 1 for two bits a file. For example, 200000 texts need 25001 bytes and 65536
  // files need 16385. The limits differ: texts warn above 200000, files already at 65536.
  std::size_t size;
};

const CountCase kCountCases[] = {
    {"texts at the limit", 200000, 0, false, 7866 + 25001 + 1},
    {"texts over it", 200001, 0, true, 7866 + 25001 + 1},
    {"files below the limit", 0, 65535, false, 7866 + 1 + 16384},
    {"files at it", 0, 65536, true, 7866 + 1 + 16385},
};

TEST_F(SystemDataGameTest, LargeCountsWarnAndStillSizeTheArrays) {
  std::vector<std::string> boxes;
  // The sink is a plain function pointer, so the lambda captures nothing and gets the list through
  // the user pointer.
  AdvWarningBoxSinkSet([](const char* text, const char* caption, u32 flags, void* user) {
    EXPECT_STREQ(caption, kMsgWarningCaption);
    EXPECT_EQ(flags, 0x40030u);
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }, &boxes);
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // Without a file the arrays are built anew from this case's counts, not read back from the
    // case before.
    std::filesystem::remove(box.game() + "/save/system.dat");
    GameFiles files = GameFiles::Assemble("    end\n");
    // Header-only lists whose counts say more than they hold.
    std::string text(16, '\0'), file(16, '\0');
    // Both lists keep their count at offset 12 of a 16-byte header.
    std::memcpy(text.data() + 12, &c.textCount, 4);
    std::memcpy(file.data() + 12, &c.fileCount, 4);
    files.text = text;
    files.file = file;
    Run(files, 3);
    EXPECT_EQ(SystemDat().size(), c.size);
    EXPECT_EQ(boxes.size(), c.warns ? 1u : 0u);
    // EXPECT_EQ does not stop the test, so the empty check keeps boxes[0] valid when no warning
    // came.
    if (c.warns && !boxes.empty()) {
      EXPECT_EQ(boxes[0], c.textCount != 0 ? kMsgTextCountWarning : kMsgFileCountWarning);
    }
  }
  // The sink still points at the local list, so it must be removed before the list goes out of
  // scope.
  AdvWarningBoxSinkSet(nullptr, nullptr);
}

}  // namespace
