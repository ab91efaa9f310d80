// Log channels: captured per channel in-process, written out as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "support/sandbox.h"

namespace {

// Checks the logging calls by printing to numbered channels and comparing the lines that
// qel::LogLines hands back. The log is shared by the whole process, so DebugLog clears it before
// and after a test. DebugViewLog builds on that: it registers watched memory and drives
// qel::DebugViewsUpdate with made-up times, so changes in that memory come back as log lines.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override { qel::LogClear(); }
  void TearDown() override {
    qel::LogToFile("");
    qel::LogClear();
  }
};

}  // namespace

TEST_F(DebugLog, EachChannelKeepsItsOwnLines) {
  QelDebugPrintf(0, 0, "[%d]内部エラー code = [0x%08X]", 12, 0x00030001u);
  QelDebugPrintf(10, 0, "bgm_play %d, %s", 1, "title");
  QelDebugPrintf(16, 0, "%s", "hello");
  QelErrorLogPrintf("[%d]memory allocate error DataEntry", 7);

  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"[12]内部エラー code = [0x00030001]"});
  EXPECT_EQ(qel::LogLines(10), std::vector<std::string>{"bgm_play 1, title"});
  EXPECT_EQ(qel::LogLines(16), std::vector<std::string>{"hello"});
  EXPECT_EQ(qel::LogLines(qel::kErrorLogChannel), std::vector<std::string>{"[7]memory allocate error DataEntry"});
  EXPECT_TRUE(qel::LogLines(3).empty());
}

TEST_F(DebugLog, ScriptTextIsNeverReadAsAFormat) {
  // The percent signs must survive because the text is only an argument of "%s". Read as a format,
  // %s and %n would fetch pointers that were never passed.
  const std::string text = "100%s done %n %d%%";
  QelDebugPrintf(16, 0, "%s", text.c_str());
  ASSERT_EQ(qel::LogLines(16).size(), 1u);
  EXPECT_EQ(qel::LogLines(16)[0], text);
}

TEST_F(DebugLog, LongLinesAreKeptWhole) {
  std::string text(5000, 'x');
  // The tail makes a line cut at a fixed buffer size fail the comparison; the full length is 5003.
  text += "end";
  QelDebugPrintf(16, 0, "%s", text.c_str());
  EXPECT_EQ(qel::LogLines(16).at(0), text);
}

TEST_F(DebugLog, FileOutputIsUtf8WhileTheRingKeepsCp932) {
  advtest::Sandbox box;
  std::string path = box.root() + "/log.txt";
  ASSERT_TRUE(qel::LogToFile(path));
  const char sjis[] = "\x83\x65\x83\x58\x83\x67";  // テスト in CP932
  QelDebugPrintf(0, 0, "%s", sjis);
  QelDebugPrintf(0, 0, "bad \x81");  // a lone lead byte
  qel::LogToFile("");
  EXPECT_EQ(qel::LogLines(0).at(0), sjis);
  std::string written = advtest::Sandbox::readReal(path);
  EXPECT_NE(written.find("テスト"), std::string::npos) << written;
  EXPECT_NE(written.find("bad \xEF\xBF\xBD"), std::string::npos) << "U+FFFD for a byte that does not convert";
}

TEST_F(DebugLog, RingDropsTheOldestLines) {
  for (int i = 0; i < 5000; ++i) QelDebugPrintf(10, 0, "%d", i);
  auto lines = qel::LogLines(10);
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.size(), 5000u);
  EXPECT_EQ(lines.back(), "4999");
}

TEST_F(DebugLog, TwoThreadsPrintingLoseNoLine) {
  auto print = [](int who) {
    for (int i = 0; i < 500; ++i) QelDebugPrintf(16, 0, "%d:%d", who, i);
  };
  std::thread a(print, 1), b(print, 2);
  a.join();
  b.join();
  // Both threads are joined before the count, 2 * 500 = 1000, so the channel must hold at least
  // that many short lines.
  EXPECT_EQ(qel::LogLines(16).size(), 1000u);
}

TEST_F(DebugLog, TracesNobodyShowsAreDroppedButErrorsNever) {
  qel::SetKeepTraces(false);
  QelDebugPrintf(10, 0, "trace");
  QelDebugPrintf(0, 0, "error");
  // With traces off, debug mode is enough to keep a line: the one on channel 10 before this is
  // lost, the one on channel 16 after it stays. Channel 0 needs neither.
  qel::SetDebugMode(true);
  QelDebugPrintf(16, 0, "shown in debug mode");
  // Both switches go back here, since DebugLog::TearDown does not touch them.
  qel::SetDebugMode(false);
  qel::SetKeepTraces(true);
  EXPECT_TRUE(qel::LogLines(10).empty());
  EXPECT_EQ(qel::LogLines(0), std::vector<std::string>{"error"});
  EXPECT_EQ(qel::LogLines(16), std::vector<std::string>{"shown in debug mode"});
}

TEST_F(DebugLog, DebugWindowStateCoversOnlyCreatedWindows) {
  EXPECT_FALSE(QelDebugWindowCreate(9, "x", 1));
  ASSERT_TRUE(QelDebugWindowCreate(10, "History", 1));
  ASSERT_TRUE(QelDebugWindowCreate(16, "Output", 1));
  // Window id n owns bit n - 10, so all ones is cut down to bits 0 and 6, or 0x41. Windows 11 to
  // 15 must not exist yet, or their bits would show too.
  QelDebugWindowSetState(0xFFFFFFFFu);
  EXPECT_EQ(QelDebugWindowGetState(), (1u << 0) | (1u << 6));
}

// ---- the memory windows as a log view -----------------------------------------

namespace {

class DebugViewLog : public DebugLog {
 protected:
  void SetUp() override {
    DebugLog::SetUp();
    for (u32 id = 10; id <= 16; ++id) QelDebugWindowCreate(id, "view", id == 10 || id == 16 ? 1 : 3);
    stateBefore = QelDebugWindowGetState();
    QelDebugWindowSetState(0x7F);
    // The call takes the address of a pointer variable, not of the array, which is why userView
    // and bgmView exist. The counts are in words and match the arrays.
    QelDebugSetData(11, &userView, 8);
    QelDebugSetData(15, &bgmView, 200);
    QelDebugSetEBP(&ebp);
    QelDebugSetESP(&esp);
    qel::DebugViewsReset();
    qel::SetDebugMode(true);
  }
  void TearDown() override {
    qel::SetDebugMode(false);
    // The watched memory lives in the fixture object, so it is unhooked before that object goes
    // away.
    QelDebugSetData(11, nullptr, 0);
    QelDebugSetData(15, nullptr, 0);
    QelDebugSetEBP(nullptr);
    QelDebugSetESP(nullptr);
    QelDebugWindowSetState(stateBefore);
    qel::DebugViewsReset();
    DebugLog::TearDown();
  }
  std::vector<std::string> Look(u32 channel, u32 nowMs) {
    qel::LogClear();
    qel::DebugViewsUpdate(nowMs);
    return qel::LogLines(channel);
  }

  u32 user[8] = {};
  u32* userView = user;
  u32 bgm[200] = {};
  u32* bgmView = bgm;
  u32 ebp = 0, esp = 0;
  u32 stateBefore = 0;
};

}  // namespace

TEST_F(DebugViewLog, ChangedWordsArePrintedOnTheirWindowsChannelAtMostOnceASecond) {
  user[2] = 5;
  EXPECT_EQ(Look(11, 1000), (std::vector<std::string>{"UserMemory[2] = 5 (0x00000005)"})) << "the first look";
  user[2] = 6;
  user[7] = 0xFFFFFFFFu;
  // Only 999 ms have passed, so the changes are held back but not lost: the look at 2000 reports
  // both.
  EXPECT_TRUE(Look(11, 1999).empty()) << "within the second";
  EXPECT_EQ(Look(11, 2000),
            (std::vector<std::string>{"UserMemory[2] = 6 (0x00000006)", "UserMemory[7] = -1 (0xFFFFFFFF)"}));
  EXPECT_TRUE(Look(11, 3000).empty()) << "nothing changed";
}

TEST_F(DebugViewLog, NothingIsPrintedOutsideDebugModeOrForAClosedWindow) {
  user[1] = 3;
  qel::SetDebugMode(false);
  EXPECT_TRUE(Look(11, 1000).empty());
  qel::SetDebugMode(true);
  // Clears bit 1, which is window 11.
  QelDebugWindowSetState(0x7F & ~(1u << 1));
  EXPECT_TRUE(Look(11, 2000).empty());
  QelDebugWindowSetState(0x7F);
  EXPECT_EQ(Look(11, 3000).size(), 1u) << "opened again, it shows what it had not shown";
}

TEST_F(DebugViewLog, ALookPrintsAtMost64LinesAndCountsTheRest) {
  for (u32 i = 0; i < 200; ++i) bgm[i] = i + 1;
  const std::vector<std::string> lines = Look(15, 1000);
  // 64 words plus one summary line; 200 - 64 = 136 words are left over.
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines[0], "BGM[0] = 1 (0x00000001)");
  EXPECT_EQ(lines[63], "BGM[63] = 64 (0x00000040)");
  EXPECT_EQ(lines[64], "BGM: 136 more words changed");
}

TEST_F(DebugViewLog, TheFrameRegistersShowInTheTempMemoryWindowWhenTheyChange) {
  ebp = 4;
  esp = 2;
  EXPECT_EQ(Look(13, 1000), (std::vector<std::string>{"ebp = 4 / esp = 2"}));
  EXPECT_TRUE(Look(13, 2000).empty());
  esp = 3;
  EXPECT_EQ(Look(13, 3000), (std::vector<std::string>{"ebp = 4 / esp = 3"}));
}
