// The four profile commands in a running game: reads through the save
// folder first, writes into it only, the destination and name checks, and
// the number read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/game_task.h"
#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"
#include "support/headless_game.h"

namespace {

using advtest::GameFiles;
using advtest::HeadlessGame;
using advtest::Sandbox;

using advtest::YieldHere;

// r5, r6, r7 index register 0, the scratch string and register 1.
constexpr char kPrologue[] =
    "data regs = 0x10000000, 0x1FFFFFFF, 0x10000001\n"
    "mov r5, 0\nmov r6, 1\nmov r7, 2\n";
// Follows every test body and keeps the script alive once its commands are done. The call number
// 0x00070000 matches the 7 and 0 with which the fixture registers its yield command, so each pass
// gives the frame back instead of spinning.
constexpr char kIdle[] =
    "idle:\n"
    "    call 0x00070000\n"
    "    jmp idle\n";

// A copy of the script's results that outlives the game, which exists only inside Run.
struct Observed {
  i32 r[16];
  std::string s0, s1, scratch;
};

// Each Run assembles a complete script from the prologue, the test's body and the idle loop, and
// plays it in a fresh game. Bodies must leave r5, r6 and r7 alone, since these select the string
// destinations; that is why results go to r1 to r4 and then from r8 on.
class IniCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    // The scratch string lives outside the game object, so text left by an earlier test could
    // otherwise pass for a result.
    std::memset(AdvScratchString(), 0, kScratchStringSize);
  }

  // Ini files that a body reads have to be written to the sandbox before this call, as the script
  // runs to its idle loop inside it.
  Observed Run(const std::string& body) {
    advtest::WriteGame(box, GameFiles::Assemble(std::string(kPrologue) + body + kIdle));
    HeadlessGame game(box);
    Observed o{};
    game.after = [&](GameTaskData& t, u32 frame) {
      // The snapshot is taken once, in the frame numbered 2, when the body has finished and the
      // script is idling.
      if (frame != 2) return;
      std::copy_n(t.ctx.memory.registers, 16, o.r);
      o.s0 = t.ctx.memory.strings[0];
      o.s1 = t.ctx.memory.strings[1];
      o.scratch = AdvScratchString();
    };
    game.Run(3);
    return o;
  }

  // The bytes of a save-folder file, its name matched without case.
  std::string SaveFile(const std::string& name) const {
    // Both names are raised to upper case before they are compared, so a test need not know in
    // which case the command created the file. The iterator throws if the save folder does not
    // exist.
    std::string want = name;
    // toupper is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save")) {
      std::string n = e.path().filename().string();
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (n == want) return Sandbox::readReal(e.path().string());
    }
    return "<missing>";
  }
  bool LogHas(const std::string& text) const { return advtest::LogCount(0, text) > 0; }

  Sandbox box;
  // Stays registered as long as the fixture lives; the idle loop depends on it.
  advtest::ScopedCommand yield{7, 0, YieldHere};
};

TEST_F(IniCommandTest, ReadsNumbersAndStrings) {
  // Volume has blanks before its number, Empty has a key but no value, and Name is quoted: three
  // forms the reads must handle differently from a missing key.
  box.writeGameFile("test.ini", "[Config]\r\nVolume=  80\r\nEmpty=\r\nName=\"Hero\"\r\n");
  const Observed o = Run(
      "r1 = get_private_profile_int \"Config\", \"Volume\", 5, @\"test.ini\"\n"
      "r2 = get_private_profile_int \"Config\", \"Missing\", 5, @\"test.ini\"\n"
      "r3 = get_private_profile_int \"Config\", \"Empty\", 7, @\"test.ini\"\n"
      "r4 = get_private_profile_string \"Config\", \"Name\", \"def\", mem[r5 + regs], @\"test.ini\"\n"
      "r8 = get_private_profile_string \"Config\", \"Empty\", \"def\", mem[r7 + regs], @\"test.ini\"\n"
      "r9 = get_private_profile_int \"Config\", \"Volume\", 5, @\"none.ini\"\n");
  EXPECT_EQ(o.r[1], 80);
  EXPECT_EQ(o.r[2], 5);
  EXPECT_EQ(o.r[3], 7);
  // The string read returns the length stored, without the quotes: "Hero" gives 4.
  EXPECT_EQ(o.r[4], 4);
  EXPECT_EQ(o.s0, "Hero");
  // An empty value counts as missing, so the default "def" is stored and its length, 3, returned.
  EXPECT_EQ(o.r[8], 3);
  EXPECT_EQ(o.s1, "def");
  // A file that does not exist gives the default too, without an error line.
  EXPECT_EQ(o.r[9], 5);
  EXPECT_TRUE(qel::LogLines(0).empty()) << "nothing is logged on success";
}

TEST_F(IniCommandTest, StringRoundTripThroughTheSaveFolder) {
  const Observed o = Run(
      "r1 = set_private_profile_string \"Config\", \"Name\", \"ab c\", @\"test.ini\"\n"
      "r2 = set_private_profile_int \"Config\", \"Volume\", -42, @\"test.ini\"\n"
      "r3 = get_private_profile_string \"Config\", \"Name\", \"def\", mem[r5 + regs], @\"test.ini\"\n"
      "r4 = get_private_profile_int \"Config\", \"Volume\", 5, @\"test.ini\"\n");
  EXPECT_EQ(o.r[1], 1);
  EXPECT_EQ(o.r[2], 1);
  EXPECT_EQ(o.s0, "ab c");
  EXPECT_EQ(o.r[3], 4);
  EXPECT_EQ(o.r[4], -42);
  // Strings are written in quotes and numbers bare. The quotes are dropped again on reading, so r3
  // above is 4 and not 6.
  EXPECT_EQ(SaveFile("test.ini"), "[Config]\r\nName=\"ab c\"\r\nVolume=-42\r\n");
  EXPECT_FALSE(std::filesystem::exists(box.game() + "/test.ini")) << "nothing is written beside the game";
}

TEST_F(IniCommandTest, TheSaveFolderCopyShadowsTheGameCopy) {
  box.writeGameFile("opt.ini", "[A]\r\nk=1\r\nonlyGame=3\r\n");
  // The name differs in case from the one the script asks for, so this also covers the lookup
  // without case.
  box.writeGameFile("save/OPT.INI", "[A]\r\nk=2\r\n");
  const Observed o = Run(
      "r1 = get_private_profile_int \"A\", \"k\", 0, @\"opt.ini\"\n"
      "r2 = get_private_profile_int \"A\", \"onlyGame\", 0, @\"opt.ini\"\n");
  EXPECT_EQ(o.r[1], 2);
  EXPECT_EQ(o.r[2], 0) << "the whole file comes from the save folder";
}

// Vol is a prefix of Volume. A search that compared only the first letters would overwrite or
// return the 80, so both keys are read back after the write.
TEST_F(IniCommandTest, AShorterKeyWrittenAfterALongerOneReadsBack) {
  box.writeGameFile("save/K.INI", "[Config]\r\nVolume=80\r\n");
  const Observed o = Run(
      "r1 = set_private_profile_int \"Config\", \"Vol\", 5, @\"k.ini\"\n"
      "r2 = get_private_profile_int \"Config\", \"Vol\", 0, @\"k.ini\"\n"
      "r3 = get_private_profile_int \"Config\", \"Volume\", 0, @\"k.ini\"\n");
  EXPECT_EQ(o.r[2], 5);
  EXPECT_EQ(o.r[3], 80);
}

TEST_F(IniCommandTest, NumberReads) {
  // The value of a has a blank, a sign and trailing letters: reading skips the blank, takes -12
  // and stops at the first letter. The values of d and e lie beyond the 32-bit range on either
  // side.
  box.writeGameFile("n.ini",
                    "[N]\r\na= -12abc\r\nb=abc\r\nc=\r\nd=99999999999\r\ne=-99999999999\r\nf=+7\r\ng=\"9\"\r\n");
  const Observed o = Run(
      "r1 = get_private_profile_int \"N\", \"a\", 3, @\"n.ini\"\n"
      "r2 = get_private_profile_int \"N\", \"b\", 3, @\"n.ini\"\n"
      "r3 = get_private_profile_int \"N\", \"c\", 3, @\"n.ini\"\n"
      "r4 = get_private_profile_int \"N\", \"d\", 3, @\"n.ini\"\n"
      "r8 = get_private_profile_int \"N\", \"e\", 3, @\"n.ini\"\n"
      "r9 = get_private_profile_int \"N\", \"f\", 3, @\"n.ini\"\n"
      "r10 = get_private_profile_int \"N\", \"g\", 3, @\"n.ini\"\n");
  EXPECT_EQ(o.r[1], -12);
  EXPECT_EQ(o.r[2], 0) << "no digits is 0, not the default";
  EXPECT_EQ(o.r[3], 3) << "an empty value is the default";
  EXPECT_EQ(o.r[4], INT_MAX) << "saturates";
  EXPECT_EQ(o.r[8], INT_MIN);
  EXPECT_EQ(o.r[9], 7);
  EXPECT_EQ(o.r[10], 0) << "quotes are not removed for numbers";
}

TEST_F(IniCommandTest, DestinationsAreBounded) {
  box.writeGameFile("long.ini", "[A]\r\nk=" + std::string(5000, 'v') + "\r\n");
  const Observed o = Run(
      "r1 = get_private_profile_string \"A\", \"k\", \"\", mem[r5 + regs], @\"long.ini\"\n"
      "r2 = get_private_profile_string \"A\", \"k\", \"\", mem[r6 + regs], @\"long.ini\"\n");
  // The 5,000-byte value is cut to fit, and the result is the length stored, not the length in the
  // file. The scratch string, chosen through r6, takes far less than a string register.
  EXPECT_EQ(o.r[1], 2046);
  EXPECT_EQ(o.s0, std::string(2046, 'v'));
  EXPECT_EQ(o.r[2], 15);
  EXPECT_EQ(o.scratch, std::string(15, 'v'));
}

TEST_F(IniCommandTest, ADestinationThatIsNoStringRegisterIsRefused) {
  box.writeGameFile("test.ini", "[A]\r\nk=1\r\n");
  // The destination is the plain number 5. The result is -1, which no stored length can be, so a
  // script can tell this refusal from an empty string.
  const Observed o = Run("r1 = get_private_profile_string \"A\", \"k\", \"d\", 5, @\"test.ini\"\n");
  EXPECT_EQ(o.r[1], -1);
  EXPECT_TRUE(LogHas("get_private_profile_string はstring型を指定していません。"));
}

TEST_F(IniCommandTest, NamesOutsideTheFoldersAreRefused) {
  // Both copies hold k=1, so a name that slipped through would show: the number read would give 1
  // instead of 9, and the string "1" instead of "d".
  box.writeGameFile("save/in.ini", "[A]\r\nk=1\r\n");
  box.writeGameFile("in.ini", "[A]\r\nk=1\r\n");
  // These are escaped twice: four backslashes here are two in the script source and one in the
  // file name.
  const char* names[] = {"..\\\\in.ini", "save\\\\..\\\\in.ini", "C:\\\\in.ini", "\\\\in.ini", "/in.ini", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Without this, a refusal logged for an earlier name would satisfy the check for the next one.
    qel::LogClear();
    const std::string file = std::string("@\"") + name + "\"";
    const Observed o = Run("r1 = get_private_profile_int \"A\", \"k\", 9, " + file + "\n" +
                           "r2 = get_private_profile_string \"A\", \"k\", \"d\", mem[r5 + regs], " + file + "\n" +
                           "r3 = set_private_profile_int \"A\", \"k\", 2, " + file + "\n");
    EXPECT_EQ(o.r[1], 9);
    // This is the length of the default "d". A stored "1" would have the same length, so the check
    // of s0 is what decides.
    EXPECT_EQ(o.r[2], 1);
    EXPECT_EQ(o.s0, "d");
    EXPECT_EQ(o.r[3], 0);
    EXPECT_TRUE(LogHas("refused file name"));
  }
  // A write that got through would have changed k to 2 in one of these files.
  EXPECT_EQ(Sandbox::readReal(box.game() + "/in.ini"), "[A]\r\nk=1\r\n");
  EXPECT_EQ(Sandbox::readReal(box.game() + "/save/in.ini"), "[A]\r\nk=1\r\n");
}

TEST_F(IniCommandTest, AValueIsCutAtItsFirstLineBreak) {
  // Written whole, this value would put k2=evil on a line of its own and so add a second key.
  // Cutting it still counts as success, and only the log tells the script's writer about the loss.
  const Observed o = Run("r1 = set_private_profile_string \"A\", \"k\", \"one\\r\\nk2=evil\", @\"cut.ini\"\n");
  EXPECT_EQ(o.r[1], 1);
  EXPECT_EQ(SaveFile("cut.ini"), "[A]\r\nk=\"one\"\r\n");
  EXPECT_TRUE(LogHas("cut at its first line break"));
}

TEST_F(IniCommandTest, AFailedWriteGivesZero) {
  const Observed o = Run(
      "r1 = set_private_profile_string \"A\", \"[k\", \"v\", @\"bad.ini\"\n"
      "r2 = set_private_profile_int \"A\", \"k\", 1, @\"sub\\\\x.ini\"\n");
  EXPECT_EQ(o.r[1], 0) << "a key the writer refuses";
  EXPECT_EQ(o.r[2], 0) << "a folder that does not exist";
  // The refused key leaves no file behind, not even an empty one.
  EXPECT_EQ(SaveFile("bad.ini"), "<missing>");
  EXPECT_FALSE(std::filesystem::exists(box.game() + "/save/sub"));
}

TEST_F(IniCommandTest, LongValuesAreWrittenWithoutQuotes) {
  // 4,089 bytes is the longest value that is quoted.
  const std::string quoted(4089, 'q'), raw(4090, 'r');
  // Both values go to the same file, so the second write must also keep the first key intact.
  const Observed o = Run("r1 = set_private_profile_string \"A\", \"q\", \"" + quoted + "\", @\"l.ini\"\n" +
                         "r2 = set_private_profile_string \"A\", \"r\", \"" + raw + "\", @\"l.ini\"\n");
  EXPECT_EQ(o.r[1], 1);
  EXPECT_EQ(o.r[2], 1);
  // One byte more drops the quotes but not the data: all 4,090 bytes of r are there.
  EXPECT_EQ(SaveFile("l.ini"), "[A]\r\nq=\"" + quoted + "\"\r\nr=" + raw + "\r\n");
}

}  // namespace
