// The argument fetchers bound to the game context: label offsets, TextArgs
// from Text.dat and the string registers, file names from File.dat and the
// string registers, and the access marks a fetch makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_memory.h"
#include "core/system_data.h"
#include "platform/qel/qel.h"
#include "support/script_builder.h"

namespace {

using advtest::LogCount;

// Copies into Qel memory because Install and TearDown release these buffers with QelMemoryFree.
// The caller owns the result.
u8* CopyToQel(const std::vector<u8>& bytes) {
  auto* p = static_cast<u8*>(QelMemoryAlloc(static_cast<u32>(bytes.size())));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Goes through the same conversion as a fetched register name, so "bg01" becomes the zero-padded
// record BG01 and can be looked up later. A text that does not fit fails the test here.
adv::FileRecord Name(const std::string& text) {
  adv::FileRecord r;
  EXPECT_TRUE(adv::FileNameFromText(text, r)) << text;
  return r;
}

// The length is bounded at 32 because the fetched bytes may hold no NUL when a check has failed
// and the name is being printed.
std::string Text32(const u8* name) {
  const char* text = reinterpret_cast<const char*>(name);
  return std::string(text, strnlen(text, 32));
}

// Builds a small game context by hand. After sorting, File.dat holds record 0 as the empty name, 1
// as BG01, 2 as the double-byte name and 3 as CHARA/01. Tests use these indexes directly, so
// adding a name to the fixture can shift them.
class ScriptArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log lines outlive a test, so without this the checks for an empty log would see lines left
    // by an earlier one.
    qel::LogClear();
    GameContext& c = ctx();
    std::vector<adv::FileRecord> records = {Name(""), Name("bg01"), Name("bg_\x82\x61x"), Name("chara/01")};
    // File.dat has to be in byte order for the name lookup to work. Sorting also fixes which index
    // each name gets.
    std::sort(records.begin(), records.end());
    Install(c.lists.fileDat, c.lists.fileSize, adv::WriteFileDat(records, false));
    const std::vector<adv::TextEntry> texts = {{7, "abc"}, {8, "hello world"}};
    // The writer reports where each text landed. TextArgTest needs these offsets as fetch values.
    Install(c.lists.textDat, c.lists.textSize, adv::WriteTextDat(texts, false, &textOffsets));
    const std::vector<u32> labels = {100, 200, 300};
    Install(c.lists.pointDat, c.lists.pointSize, adv::WritePointDat(labels, false));
    c.access.accessStatesSize = 4;  // 16 records
    c.access.accessStates = static_cast<u8*>(QelMemoryAlloc(c.access.accessStatesSize, 1));
    c.access.list = QelListCreate();
    // Registers the task globally once its context is filled. TearDown has to take the pointer
    // back before the unique_ptr destroys the task.
    AdvGameTaskDataSet(task.get());
  }

  // Undoes SetUp while the task is still registered and clears the global pointer last. The list
  // buffers are freed here through their current pointers, so a test that replaced one with
  // Install needs no cleanup of its own.
  void TearDown() override {
    AdvSystemFlagsFree(*task);
    AdvAccessListFree(*task);
    ScriptListFiles& l = ctx().lists;
    for (u8* p : {l.fileDat, l.textDat, l.memDat, l.pointDat}) QelMemoryFree(p);
    AdvGameTaskDataSet(nullptr);
  }

  // Frees the old buffer first, so a test can swap a file the fixture has already installed.
  // Pointer and size are passed by reference and change together, since the fetchers take the
  // file's end from the size.
  static void Install(u8*& data, u32& size, const std::vector<u8>& bytes) {
    QelMemoryFree(data);
    data = CopyToQel(bytes);
    size = static_cast<u32>(bytes.size());
  }

  GameContext& ctx() { return task->ctx; }
  u32 State(u32 n) { return AdvAccessFlagGet(ctx(), n); }
  u32 Records() { return QelListGetDataCount(ctx().access.list, 0); }
  // Clears the whole register before copying, which supplies the NUL and removes a longer text set
  // earlier. The text must be shorter than kStringRegisterSize.
  void SetRegister(u32 n, const std::string& text) {
    std::memset(ctx().memory.strings[n], 0, kStringRegisterSize);
    std::memcpy(ctx().memory.strings[n], text.data(), text.size());
  }

  std::unique_ptr<GameTaskData> task = std::make_unique<GameTaskData>();
  // Offsets of the two texts in Text.dat: 16 for "abc", right after the header, and 24 for "hello
  // world", since the first entry takes 4 bytes of number and 4 of text with its NUL.
  std::vector<u32> textOffsets;
};

// ---------------------------------------------------------------- labels

TEST_F(ScriptArgsTest, LabelOffsets) {
  const ScriptListFiles& l = ctx().lists;
  // Read straight from the file bytes, so the final check of label 1 does not depend on the
  // function under test.
  u32 lastWord = 0;
  std::memcpy(&lastWord, l.pointDat + l.pointSize - 4, 4);
  struct Case {
    u32 label, offset;
    bool logged;
  };
  // Labels count back from the end of the file, so label 1 is offset 100 and label 3 is offset
  // 300. Label 0 means no label and is not logged, while 4 is one past the three labels and
  // 0xFFFFFFFF checks that a huge number does not wrap into the file.
  const Case cases[] = {{0, 0, false}, {1, 100, false}, {3, 300, false}, {4, 0, true}, {0xFFFFFFFFu, 0, true}};
  for (const Case& c : cases) {
    // Cleared per case so that the count below is 0 or 1 for this label alone.
    qel::LogClear();
    EXPECT_EQ(AdvLabelOffsetGet(l, c.label), c.offset) << c.label;
    EXPECT_EQ(LogCount(0, "label out of range"), c.logged ? 1 : 0) << c.label;
  }
  EXPECT_EQ(AdvLabelOffsetGet(l, 1), lastWord) << "label 1 is the last word of Point.dat";
}

TEST_F(ScriptArgsTest, ALabelOfAHeaderOnlyPointDatIsNone) {
  Install(ctx().lists.pointDat, ctx().lists.pointSize, adv::WritePointDat({}, false));
  EXPECT_EQ(AdvLabelOffsetGet(ctx().lists, 1), 0u);
  EXPECT_EQ(LogCount(0, "label out of range"), 1);
}

// ---------------------------------------------------------------- texts

struct TextCase {
  const char* name;
  // A kAt* marker is replaced in the test body, because this table is built before the fixture has
  // written Text.dat and knows its offsets.
  u32 value;   // kAt* below stand for offsets of the fixture
  u32 size;    // destination size, textNo included
  std::string bytes;  // what the destination starts with; the rest is 0
  bool logged;
};
// Markers outside the values used by the other cases, so replacing them cannot change a case that
// means its value literally.
constexpr u32 kAtFirst = 0xF0000001u;
constexpr u32 kAtSecond = 0xF0000002u;
constexpr u32 kAtEnd = 0xF0000003u;      // the size of Text.dat
constexpr u32 kAtLastThree = 0xF0000004u;  // three bytes before the end

// The four bytes of a text number as they lie in memory, which is how a TextArgs destination
// begins.
std::string TextNo(u32 n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

class TextArgTest : public ScriptArgsTest, public ::testing::WithParamInterface<TextCase> {};

// Runs one row of kTextCases. Register 2 and the scratch string are filled for every row, so a row
// that should yield nothing would show it if the fetch took its text from one of them.
TEST_P(TextArgTest, Fills) {
  SetRegister(2, "reg text");
  std::strcpy(AdvScratchString(), "scr");
  const TextCase& t = GetParam();
  u32 value = t.value;
  const u32 size = ctx().lists.textSize;
  if (value == kAtFirst) value = textOffsets[0];
  if (value == kAtSecond) value = textOffsets[1];
  if (value == kAtEnd) value = size;
  if (value == kAtLastThree) value = size - 3;

  // Eight guard bytes follow the destination. The 0xEE fill also shows whether the fetch zeroes
  // the unused part, since bytes it skipped would stay 0xEE.
  std::vector<u8> dest(t.size + 8, 0xEE);
  AdvTextArgFetch(ctx(), dest.data(), value, t.size);
  std::string expected = t.bytes;
  // Pads with zeros to the full size, so the comparison covers the number, the text and the
  // cleared remainder.
  expected.resize(t.size, '\0');
  EXPECT_EQ(std::string(dest.begin(), dest.begin() + t.size), expected);
  EXPECT_EQ(dest[t.size - 1], 0) << "always terminated";
  EXPECT_TRUE(std::all_of(dest.begin() + t.size, dest.end(), [](u8 b) { return b == 0xEE; }))
      << "nothing written past the destination";
  EXPECT_EQ(!qel::LogLines(0).empty(), t.logged);
  // The scratch string is not part of the fixture's task, so it would carry over into the next
  // test.
  AdvScratchString()[0] = '\0';
}

// Sizes include the 4-byte number and the NUL: 10 bytes leave room for "hello" and 8 for "reg".
// Register texts carry number 0. Three bytes before the end the fetch finds "ld" and the NUL,
// which land in the number field, and that is accepted without a log line. An offset at the end or
// inside the 16-byte header is logged.
const TextCase kTextCases[] = {
    {"None", 0x0FFFFFFFu, 32, "", false},
    {"AnEntry", kAtFirst, 32, TextNo(7) + "abc", false},
    {"CutByTheDestination", kAtSecond, 10, TextNo(8) + "hello", false},
    {"InTheLastBytesOfTheFile", kAtLastThree, 32, std::string("ld\0", 3), false},
    {"AtTheEndOfTheFile", kAtEnd, 32, "", true},
    {"InTheHeader", 4, 32, "", true},
    {"StringRegister", 0x10000002u, 32, TextNo(0) + "reg text", false},
    {"StringRegisterCutByTheDestination", 0x10000002u, 8, TextNo(0) + "reg", false},
    {"ScratchString", 0x1FFFFFFFu, 32, TextNo(0) + "scr", false},
    {"StringRegisterAbove15", 0x10000010u, 32, "", true},
};
INSTANTIATE_TEST_SUITE_P(AdvTextArgFetch, TextArgTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScriptArgsTest, ATextThatRunsToTheEndOfTextDatIsCutThereAndTerminated) {
  // The file is 16 bytes of header, 4 of number, then "tail" and its NUL. Dropping the last byte
  // leaves 24, so the text touches the end of the buffer.
  std::vector<u8> bytes = adv::WriteTextDat({{{5, "tail"}}}, false);
  bytes.pop_back();  // no NUL: the file ends inside the text
  Install(ctx().lists.textDat, ctx().lists.textSize, bytes);
  std::vector<u8> dest(64, 0xEE);
  AdvTextArgFetch(ctx(), dest.data(), 16, 64);
  EXPECT_EQ(AdvTextArgNo(dest.data()), 5u);
  EXPECT_STREQ(AdvTextArgText(dest.data()), "tail");
  // Number and text fill the first 8 bytes. The rest must be zero, which includes the terminator
  // the file did not supply.
  EXPECT_TRUE(std::all_of(dest.begin() + 8, dest.end(), [](u8 b) { return b == 0; }));
}

TEST_F(ScriptArgsTest, ARegisterWithoutNulIsStillTerminated) {
  std::memset(ctx().memory.strings[1], 'a', kStringRegisterSize);
  // Has 10 bytes more than the number and a full register need, so the length checked below is set
  // by the register's size and not by the destination.
  std::vector<u8> dest(4 + kStringRegisterSize + 10, 0xEE);
  AdvTextArgFetch(ctx(), dest.data(), 0x10000001u, static_cast<u32>(dest.size()));
  EXPECT_EQ(std::strlen(AdvTextArgText(dest.data())), kStringRegisterSize);
}

// ---------------------------------------------------------------- file names

struct FileCase {
  const char* name;
  u32 value;
  std::string reg;  // the text of string register 3, when used
  u32 mark;
  std::string expected;  // the name fetched; empty: 32 zeros
  // Record 0 is a valid index, so "none" needs a negative value.
  i32 markedRecord;      // File.dat record whose state becomes 3; -1 none
  bool accessRecord;     // a new access record with flag 3
  bool logged;
};

class FileArgTest : public ScriptArgsTest, public ::testing::WithParamInterface<FileCase> {};

// Runs one row of kFileCases and checks the three possible effects of a fetch together: the
// 32-byte name, the state bits of File.dat records and the list of access records.
TEST_P(FileArgTest, Fetches) {
  const FileCase& f = GetParam();
  SetRegister(3, f.reg);
  // Deliberately the name of record 1. If the scratch string were taken as a file name, its row
  // would fetch BG01 and mark that record instead of yielding zeros.
  std::strcpy(AdvScratchString(), "bg01");
  u8 dest[40];
  std::memset(dest, 0xEE, sizeof dest);
  AdvFileArgFetch(ctx(), dest, f.value, f.mark);

  u8 expected[32] = {};
  std::memcpy(expected, f.expected.data(), f.expected.size());
  EXPECT_EQ(std::memcmp(dest, expected, 32), 0) << Text32(dest);
  EXPECT_TRUE(std::all_of(dest + 32, dest + 40, [](u8 b) { return b == 0xEE; }));
  // Goes through the full capacity of the state array, not just the four records of File.dat, so a
  // mark on the wrong record is noticed too.
  for (u32 n = 0; n < 16; ++n) {
    EXPECT_EQ(State(n), static_cast<i32>(n) == f.markedRecord ? 3u : 0u) << "record " << n;
  }
  ASSERT_EQ(Records(), f.accessRecord ? 1u : 0u);
  if (f.accessRecord) {
    // Looked up by the upper-cased name, because the record is stored under the converted name and
    // not under the register's own text.
    const AccessRecord* r = AdvAccessEntryFind(ctx(), f.expected.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flag, 3);
  }
  EXPECT_EQ(!qel::LogLines(0).empty(), f.logged);
  AdvScratchString()[0] = '\0';
}

constexpr u32 kReg3 = 0x10000003u;
// The fixture has records 0 to 3, so index 4 is the first one refused. A name may take 31 bytes,
// which leaves one for the NUL, so 32 are refused and logged. A mark sets state 3 for a name found
// in File.dat and creates an access record for another name, except that http names get neither.
const FileCase kFileCases[] = {
    {"AnIndexMarked", 1, "", 1, "BG01", 1, false, false},
    {"AnIndexUnmarked", 1, "", 0, "BG01", -1, false, false},
    {"AnIndexBeyondTheRecords", 4, "", 1, "", -1, false, true},
    {"None", 0x0FFFFFFFu, "", 1, "", -1, false, false},
    {"TheScratchStringIsNoName", 0x1FFFFFFFu, "", 1, "", -1, false, false},
    {"ARegisterUpperCasedButNotTheTrailByte", kReg3, "bg_\x82\x61x", 1, "BG_\x82\x61X", 2, false, false},
    {"AHalfWidthKatakanaAlsoSkipsTheNextByte", kReg3, "\xB1" "bg", 0, "\xB1" "bG", -1, false, false},
    {"AnHttpNameIsLeftAsItIsAndNeverMarked", kReg3, "http://h/x", 1, "http://h/x", -1, false, false},
    {"AnUnknownNameGetsAnAccessRecord", kReg3, "voice/a01", 1, "VOICE/A01", -1, true, false},
    {"AnUnknownNameUnmarkedGetsNone", kReg3, "voice/a01", 0, "VOICE/A01", -1, false, false},
    {"ANameOf32BytesIsRefused", kReg3, std::string(32, 'a'), 1, "", -1, false, true},
    {"ANameOf31BytesFits", kReg3, std::string(31, 'a'), 0, std::string(31, 'A'), -1, false, false},
    {"ARegisterAbove15", 0x10000010u, "", 1, "", -1, false, true},
};
INSTANTIATE_TEST_SUITE_P(AdvFileArgFetch, FileArgTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScriptArgsTest, MarkingKeepsAnAcknowledgedStateAndAnExistingRecord) {
  // States take two bits each, four records to a byte, so record 1 sits in bits 2 and 3 of byte 0.
  // The value 1 must survive the marking fetch below and not go back to 3.
  ctx().access.accessStates[0] = 1 << 2;  // record 1: used, acknowledged
  ASSERT_EQ(AdvAccessEntryInsert(ctx(), "VOICE/A01", 0), 1u);
  u8 dest[32];
  AdvFileArgFetch(ctx(), dest, 1, 1);
  EXPECT_EQ(State(1), 1u);
  SetRegister(3, "voice/a01");
  AdvFileArgFetch(ctx(), dest, kReg3, 1);
  EXPECT_EQ(Records(), 1u);
  EXPECT_EQ(AdvAccessEntryFind(ctx(), "VOICE/A01")->flag, 0) << "the record keeps its flag";
}

TEST_F(ScriptArgsTest, AnEmptyFileDatFindsNothingAndARegisterNameGetsARecord) {
  Install(ctx().lists.fileDat, ctx().lists.fileSize, adv::WriteFileDat({}, false));
  const adv::FileRecord name = Name("bg01");
  EXPECT_EQ(AdvFileListFind(ctx().lists, name.data()), -1);
  // Has no buffer at all, unlike the header-only file above. The lookup must report -1 for both.
  ScriptListFiles none{};
  EXPECT_EQ(AdvFileListFind(none, name.data()), -1);
  SetRegister(3, "bg01");
  u8 dest[32];
  AdvFileArgFetch(ctx(), dest, kReg3, 1);
  EXPECT_NE(AdvAccessEntryFind(ctx(), "BG01"), nullptr);
}

// The state array covers 16 records while this File.dat has 20, so index 19 is a valid name
// without a state of its own.
TEST_F(ScriptArgsTest, AnIndexBeyondTheAccessArrayIsFetchedButNotMarked) {
  std::vector<adv::FileRecord> records(20);
  // Record 0 keeps its zero-filled empty name, which sorts first. Starting at 101 gives
  // equal-length numbers, so the list is in order as built and index 19 is F119.
  for (u32 i = 1; i < records.size(); ++i) records[i] = Name("f" + std::to_string(100 + i));
  Install(ctx().lists.fileDat, ctx().lists.fileSize, adv::WriteFileDat(records, false));
  u8 dest[32];
  AdvFileArgFetch(ctx(), dest, 19, 1);
  EXPECT_EQ(Text32(dest), "F119");
  for (u32 b = 0; b < ctx().access.accessStatesSize; ++b) EXPECT_EQ(ctx().access.accessStates[b], 0) << b;
}

}  // namespace

// ---------------------------------------------------------------- access commands

namespace {

constexpr u32 kNone = adv::kValueNone;
constexpr u32 kReg4 = 0x10000004u;

// Runs access commands the way a script does, with arguments on the stack and the result in
// register 0.
class AccessCommandTest : public ScriptArgsTest {
 protected:
  // Pushes the arguments so that the first pop is args[0], then runs it.
  u32 Command(u32 (*command)(GameContext&), std::vector<u32> args) {
    // Pushed from last to first because the stack returns the latest value first.
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(ctx(), static_cast<i32>(*it));
    EXPECT_EQ(command(ctx()), 1u);
    // An empty stack proves the command popped exactly what was pushed, so a test must pass the
    // full number of arguments a command takes.
    EXPECT_EQ(ctx().memory.stackCount, 0u);
    return static_cast<u32>(ctx().memory.registers[0]);
  }
  // get_access pops eight values, so the seven unused places are filled with kNone.
  u32 GetAccess(u32 value) { return Command(advtest::CommandFor("get_access"), {value, kNone, kNone, kNone, kNone, kNone, kNone, kNone}); }
};

TEST_F(AccessCommandTest, AFileDatFileGoesThroughUsedNewAcknowledgedAndCleared) {
  struct Step {
    u32 (*command)(GameContext&);
    const char* name;
    u32 state;
  };
  // Traces the state through 3, 3, 1, 1, 0, 3. The second entry changes nothing, update_access
  // turns 3 into 1, an entry at 1 keeps it, and after clear_access an entry starts again at 3.
  const Step steps[] = {{advtest::CommandFor("entry"), "entry", 3},       {advtest::CommandFor("entry"), "entry", 3},   {advtest::CommandFor("update_access"), "update", 1},
                        {advtest::CommandFor("entry"), "entry", 1},       {advtest::CommandFor("clear_access"), "clear", 0}, {advtest::CommandFor("entry"), "entry", 3}};
  // The index and the same file named in a string register are one file.
  SetRegister(3, "bg01");
  for (u32 value : {1u, kReg3}) {
    SCOPED_TRACE(value);
    // The first pass ends in state 3. Clearing here gives the second pass the same start.
    Command(advtest::CommandFor("clear_access"), {value});
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      Command(s.command, {value});
      EXPECT_EQ(State(1), s.state);
      EXPECT_EQ(GetAccess(value), s.state);
    }
  }
  EXPECT_EQ(Records(), 0u) << "a File.dat name gets no record";
  // One update in each of the two passes. The register name logs index 1 as well, since it was
  // resolved to its File.dat record.
  EXPECT_EQ(LogCount(10, "update_access 1"), 2);
}

TEST_F(AccessCommandTest, ANameOutsideFileDatUsesItsRecord) {
  SetRegister(3, "voice/a01");
  SetRegister(4, "voice/b02");
  ASSERT_EQ(AdvAccessEntryInsert(ctx(), "VOICE/A01", 0), 1u);
  Command(advtest::CommandFor("entry"), {kReg3});
  EXPECT_EQ(AdvAccessEntryFind(ctx(), "VOICE/A01")->flag, 0) << "an existing record keeps its flag, even 0";
  EXPECT_EQ(GetAccess(kReg4), 0u) << "no record: nothing";
  // With no record for the name there is nothing to acknowledge, so the command logs that and
  // creates none. The later entry command is what adds VOICE/B02.
  Command(advtest::CommandFor("update_access"), {kReg4});
  EXPECT_EQ(LogCount(10, "update_access entry not file 'VOICE/B02'"), 1);
  Command(advtest::CommandFor("entry"), {kReg4});
  EXPECT_EQ(GetAccess(kReg4), 3u);
  // File.dat record 1 is still at state 0 here, and passing it as a second value leaves the result
  // at 3.
  EXPECT_EQ(Command(advtest::CommandFor("get_access"), {kReg4, 1, kNone, kNone, kNone, kNone, kNone, kNone}), 3u);
  Command(advtest::CommandFor("update_access"), {kReg4});
  EXPECT_EQ(LogCount(10, "update_access 'VOICE/B02'"), 1);
  EXPECT_EQ(GetAccess(kReg4), 1u);
  Command(advtest::CommandFor("clear_access"), {kReg4});
  EXPECT_EQ(GetAccess(kReg4), 0u);
  // VOICE/A01 and VOICE/B02 are both still listed: clearing resets the state but keeps the record.
  EXPECT_EQ(Records(), 2u);
  EXPECT_EQ(Command(advtest::CommandFor("get_access"), {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone}), 0u);
}

TEST_F(AccessCommandTest, AnIndexBeyondTheArrayIsRefusedAndReadsClear) {
  Command(advtest::CommandFor("entry"), {16});  // 4 bytes hold records 0..15
  EXPECT_EQ(GetAccess(16), 0u);
  EXPECT_EQ(ctx().access.accessStates[3], 0) << "nothing written past the last record";
  Command(advtest::CommandFor("entry"), {15});
  EXPECT_EQ(GetAccess(15), 3u);
  // Record 15 lies in byte 15 / 4 = 3, at bit 15 % 4 * 2 = 6.
  EXPECT_EQ(ctx().access.accessStates[3], 3 << 6);
}

// ---------------------------------------------------------------- register, TempMemory and read-bit helpers

struct RegisterRefCase {
  u32 value;
  i32 reg;  // register number, kRefScratch, or kRefNone
};
// Negative, so these two cannot be mistaken for a register number from 0 to 15.
constexpr i32 kRefScratch = -1;
constexpr i32 kRefNone = -2;
// A register value has 1 in its top four bits and a number up to 15 below, or all ones below for
// the scratch string. 0x10000010 is register 16 and names nothing. 0x90000001 would be register 1
// if its top bit were ignored.
constexpr RegisterRefCase kRegisterRefCases[] = {
    {0x10000000u, 0},      {0x1000000Fu, 15},     {0x1FFFFFFFu, kRefScratch}, {0x10000010u, kRefNone},
    {0x1FFFFFFEu, kRefNone},  {0x0FFFFFFFu, kRefNone},  {0x00000000u, kRefNone},    {0x30000000u, kRefNone},
    {0xFFFFFFFFu, kRefNone},  {0x90000001u, kRefNone},
};

TEST_F(ScriptArgsTest, AStringRegisterValueNamesARegisterTheScratchStringOrNothing) {
  for (const RegisterRefCase& c : kRegisterRefCases) {
    const AdvStringRegister r = AdvStringRegisterRef(ctx(), c.value);
    if (c.reg == kRefNone) {
      EXPECT_EQ(r.text, nullptr) << std::hex << c.value;
      EXPECT_EQ(r.size, 0u) << std::hex << c.value;
    } else if (c.reg == kRefScratch) {
      EXPECT_EQ(r.text, AdvScratchString()) << std::hex << c.value;
      EXPECT_EQ(r.size, kScratchStringSize) << std::hex << c.value;
    } else {
      EXPECT_EQ(r.text, ctx().memory.strings[c.reg]) << std::hex << c.value;
      EXPECT_EQ(r.size, kStringRegisterSize) << std::hex << c.value;
    }
  }
}

struct StoreCase {
  const char* name;
  bool scratch;
  std::string src;
  // Smaller than the length of src when the text is cut or a split character is dropped.
  std::size_t stored;  // bytes kept before the terminator
};

std::string Repeat(const std::string& unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A register keeps up to 2046 bytes and the scratch string 15, and a double-byte character is
// stored whole or not at all. "a" plus 1023 pairs is 2047 bytes; the cut would split the last
// pair, so 1 + 1022 * 2 = 2045 remain. In the scratch string "ab" plus 8 pairs keeps 2 + 6 * 2 =
// 14.
TEST_F(ScriptArgsTest, AStoreIsCutAtTheRegistersRoomOnACharacterBoundary) {
  const std::string kanji = "\x8a\xbf";  // one double-byte character
  const StoreCase cases[] = {
      {"short", false, "abc", 3},
      {"exactly 2046", false, std::string(2046, 'a'), 2046},
      {"2047 cut to 2046", false, std::string(4000, 'a'), 2046},
      {"pairs that fit", false, Repeat(kanji, 1023), 2046},
      {"a pair across the cut is dropped", false, "a" + Repeat(kanji, 1023), 2045},
      {"a lead without a trail ends it", false, std::string("ab\x81", 3), 2},
      {"scratch keeps 15", true, std::string(40, 'z'), 15},
      {"scratch drops a split pair", true, "ab" + Repeat(kanji, 8), 14},
      {"scratch ends on a pair", true, Repeat(kanji, 8), 14},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AdvStringRegister r = AdvStringRegisterRef(ctx(), c.scratch ? kScratchStringValue : 0x10000003u);
    // With no zero byte left in the register, the length measured below depends on the terminator
    // the store writes.
    std::memset(r.text, 'X', r.size);
    // The byte after the register must survive the store.
    const char after = c.scratch ? '\0' : ctx().memory.strings[4][0];
    AdvStringRegisterStore(r, c.src.c_str());
    EXPECT_EQ(strnlen(r.text, r.size), c.stored);
    EXPECT_EQ(std::string(r.text, c.stored), c.src.substr(0, c.stored));
    if (!c.scratch) {
      EXPECT_EQ(ctx().memory.strings[4][0], after);
    }
  }
  AdvStringRegisterStore({nullptr, 0}, "ignored");  // refuses quietly
}

// TempMemory has 4096 words, so 4095 is the last index that gives a pointer. An index outside 0 to
// 4095 gives null, which a caller has to check before writing.
TEST_F(ScriptArgsTest, ATempMemoryIndexIsWrittenOnlyInsideTheMemory) {
  struct {
    i32 index;
    bool word;
  } const cases[] = {{0, true}, {4095, true}, {-1, false}, {4096, false}, {-2, false}, {0x7FFFFFFF, false}};
  for (const auto& c : cases) {
    i32* p = AdvTempMemoryRef(ctx(), c.index);
    if (c.word) {
      EXPECT_EQ(p, &ctx().memory.TempMemory[c.index]) << c.index;
    } else {
      EXPECT_EQ(p, nullptr) << c.index;
    }
  }
}

TEST_F(ScriptArgsTest, AReadBitOutsideTheArrayCountsAsUnreadAndIsNotWritten) {
  AccessState& a = ctx().access;
  a.readTextsSize = 2;  // texts 0..15
  // One byte more than readTextsSize declares, so a write just past the array hits memory the test
  // owns and can inspect.
  a.readTexts = static_cast<u8*>(QelMemoryAlloc(a.readTextsSize + 1, 1));
  a.readTexts[2] = 0;  // a guard byte beyond the array
  struct {
    u32 text;
    u32 mask;  // after the set
  } const cases[] = {{0, 1}, {10, 4}, {15, 0x80}, {16, 0}, {23, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(AdvReadFlagMask(ctx(), c.text), 0u) << c.text;
    AdvReadFlagSet(ctx(), c.text);
    EXPECT_EQ(AdvReadFlagMask(ctx(), c.text), c.mask) << c.text;
  }
  EXPECT_EQ(a.readTexts[2], 0) << "nothing written past the array";
}

}  // namespace
