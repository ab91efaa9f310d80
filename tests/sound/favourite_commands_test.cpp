// The favourite-voice commands on a context of their own: numbering and the
// maximum, the file's exact bytes and its bounded reader, cleaning and
// cutting of the fields, voice-list expansion, index errors, and saves that
// fail without touching the old file.
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/startup_values.h"
#include "general/string_command_fixture.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/paths.h"
#include "sound/favourites.h"
#include "support/sandbox.h"
#include "support/sound_files.h"

namespace {

using advtest::Sandbox;
using advtest::SReg;

// Drives the favourite-voice commands through a command context and checks three things after each
// step: the result, the log lines and the shared record store. Channel 0 carries errors and
// channel 10 the trace of commands that worked, so the tests can compare whole logs. The list
// lives in AdvFavStore(), outside the context, and the fixture empties it around each test. A
// typical test calls Init to name the file and set the maximum, fills the list with Add, runs
// commands by index and then reads records or file bytes back. Saved files go to a "fav" folder
// below the temp folder.
const std::string kCannotAdd =
    " : \x92\xc7\x89\xc1\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
// The literal is split before "B" because a hex escape takes in every hex digit that follows it,
// so \x81B would be read as one oversized escape. This text has no leading " : ", unlike
// kCannotAdd, since the commands that share it put different separators in front.
const std::string kCannotDelete =
    "\x8d\xed\x8f\x9c\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
const std::string kCannotSwap =
    "\x93\xfc\x91\xd6\x82\xa6\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
    "B";
const std::string kNotString =
    "string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";
const std::string kOutOfRange = "\x94\xcd\x88\xcd\x83I\x81[\x83o\x81[\x82\xc5\x82\xb7";

// Adds the file paths and short helpers to the direct command fixture. String arguments travel
// through registers: 5 for output, 10 to 12 for the fields of an add and 13 for a file name, so
// the helpers don't overwrite one another.
class FavouriteTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    DirectCommandTest::SetUp();
    QelSystemPathInit();
    temp = win32::OsTempFolder();
    // The same folder is kept in two forms: temp is the path given to the commands, and tempReal
    // is the one std::filesystem and Sandbox use on disk.
    tempReal = win32::OsRealPath(temp.c_str());
    ASSERT_FALSE(tempReal.empty());
    std::filesystem::create_directories(tempReal + "/fav");
    // A list or maximum left by an earlier test would change the numbering, so the store starts
    // empty here.
    AdvFavInit(nullptr);
  }
  void TearDown() override {
    // Fault injection goes off first, because a test may end with it still set and the next test
    // saves files again.
    win32::OsSetFaultInjection(-1);
    AdvFavInit(nullptr);
    QelSystemPathUninit();
    std::filesystem::remove_all(tempReal + "/fav");
    DirectCommandTest::TearDown();
  }
  // The favourites file's virtual path, and its bytes on disk.
  std::string Path(const std::string& name = "fav.txt") { return temp + "\\fav\\" + name; }
  std::string Bytes(const std::string& name = "fav.txt") {
    // A missing file gives "<missing>", so it can't be mistaken for an existing file of zero
    // bytes.
    return std::filesystem::exists(tempReal + "/fav/" + name) ? Sandbox::readReal(tempReal + "/fav/" + name)
                                                              : "<missing>";
  }
  void WriteFile(const std::string& bytes, const std::string& name = "fav.txt") {
    Sandbox::writeReal(tempReal + "/fav/" + name, bytes);
  }
  i32 Run(std::string_view command, std::initializer_list<i32> args) {
    Call(command, args);
    return Result();
  }
  // The order matters: favinit resets the maximum to a value that refuses adds, so favsetmax has
  // to follow it. favinit also empties the list, which lets a test call Init again to start over
  // or to prove that records came from the file.
  void Init(const std::string& file, i32 maximum) {
    Set(13, file);
    Call("favinit", {SReg(13)});
    Call("favsetmax", {maximum});
  }
  // Returns the number given to the new record, or -1 when the add is refused. Passing -1 as the
  // number asks for the next free one. favaddex takes the same arguments, so only the command name
  // changes.
  i32 Add(i32 number, const std::string& name, const std::string& voice, const std::string& text,
          std::string_view command = "favadd") {
    Set(10, name);
    Set(11, voice);
    Set(12, text);
    return Run(command, {number, SReg(10), SReg(11), SReg(12)});
  }
  std::string Last(u32 channel) {
    const std::vector<std::string> lines = Log(channel);
    return lines.empty() ? "<none>" : lines.back();
  }
  // Meant for kinds 2, 3 and 4 (name, voice, text), which write to the register. Kinds 0 and 1
  // give their value as the result and leave the register empty.
  std::string Field(i32 i, i32 kind) {
    Call("favget", {i, kind, SReg(5)});
    return Str(5);
  }

  Sandbox box;
  std::string temp, tempReal;
};

// With no maximum set, an explicit number is refused just like -1. The error line begins with the
// command's own name, which tells favadd from favaddex.
TEST_F(FavouriteTest, NothingIsAddedBeforeTheMaximumIsSet) {
  EXPECT_EQ(Add(-1, "A", "V", "t"), -1);
  EXPECT_EQ(Add(5, "A", "V", "t"), -1);
  EXPECT_EQ(Add(5, "A", "V", "t", "favaddex"), -1);
  EXPECT_EQ(Log(0), (std::vector<std::string>{"favadd" + kCannotAdd, "favadd" + kCannotAdd, "favaddex" + kCannotAdd}));
  EXPECT_EQ(AdvFavStore().count, 0);
}

TEST_F(FavouriteTest, NumbersAreAssignedUpToTheMaximum) {
  Init("", 4);
  // The maximum limits how many records there are, not their numbers. With 4 allowed, 0, 1, 7 and
  // 8 are all accepted, the 8 being 7 + 1, and the fifth add is refused.
  const struct { i32 given, result; } steps[] = {{-1, 0}, {-1, 1}, {7, 7}, {-1, 8}, {-1, -1}};
  for (const auto& s : steps) EXPECT_EQ(Add(s.given, "A", "V", "t"), s.result) << s.given;
  EXPECT_EQ(AdvFavStore().count, 4);
  const std::vector<std::string> trace = Log(10);
  // Four lines for five calls: a refused add writes an error but no trace.
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[2], "favadd [7][A][V][t]");
  EXPECT_EQ(Log(0), std::vector<std::string>{"favadd" + kCannotAdd});
}

TEST_F(FavouriteTest, TheNextNumberFollowsTheLargestAndRefusesAnOverflow) {
  Init("", 10);
  Add(3, "A", "V", "t");
  Add(7, "B", "V", "t");
  // favdel takes an index, so this removes the record numbered 7. It stays in the list with its
  // number set to -1, and the next number is therefore 3 + 1 = 4.
  Run("favdel", {1});  // numbered -1 now, which is no larger than 3
  EXPECT_EQ(Add(-1, "C", "V", "t"), 4);
  Add(INT_MAX, "D", "V", "t");
  EXPECT_EQ(Add(-1, "E", "V", "t"), -1) << "INT_MAX + 1 does not exist";
  // The four are 3, the deleted record, 4 and INT_MAX. A deleted record still counts until a save
  // and reload drop it.
  EXPECT_EQ(AdvFavStore().count, 4);
}

TEST_F(FavouriteTest, TheFileHoldsOneLinePerKeptRecordAndLoadsBack) {
  Init(Path(), 8);
  Add(3, "A", "V", "t");
  Run("favsetflag", {0, 1});
  Add(5, "B", "W", "u");
  Run("favdel", {1});
  EXPECT_EQ(Run("favsave", {}), 1);
  // The number is padded to six digits, the three strings are quoted and the line ends in CR LF.
  // Record 5 was deleted, so it leaves no line.
  EXPECT_EQ(Bytes(), "000003,1,\"A\",\"V\",\"t\"\r\n");
  EXPECT_EQ(Last(10), "favsave [" + Path() + "]");

  // Emptying the list first means the values checked below can only come from the file.
  Init(Path(), 8);
  EXPECT_EQ(Run("favload", {}), 1);
  EXPECT_EQ(Last(10), "favload [" + Path() + "]");
  EXPECT_EQ(Run("favget", {0, 0, 0}), 3);
  EXPECT_EQ(Run("favgetflag", {0}), 1);
  EXPECT_EQ(Field(0, 2), "A");
  EXPECT_EQ(Field(0, 3), "V");
  EXPECT_EQ(Field(0, 4), "t");
}

// favsync saves and then reads the file back, which is what drops the deleted record. The others
// move to indexes 0 and 1 but keep their numbers 1 and 2, so number 2 is now found at index 1. An
// index held from before the sync may point to another record.
TEST_F(FavouriteTest, SyncDropsDeletedRecordsAndMovesTheRestUp) {
  Init(Path(), 8);
  Add(-1, "a", "va", "ta");
  Add(-1, "b", "vb", "tb");
  Add(-1, "c", "vc", "tc");
  Run("favdel", {0});
  Call("favsync", {});
  EXPECT_EQ(AdvFavStore().count, 2);
  EXPECT_EQ(Field(0, 2), "b");
  EXPECT_EQ(Field(1, 2), "c");
  EXPECT_EQ(Run("favsearchno", {2}), 1);
  EXPECT_EQ(Bytes(), "000001,0,\"b\",\"vb\",\"tb\"\r\n000002,0,\"c\",\"vc\",\"tc\"\r\n");
}

// Names and texts keep at most 254 bytes and voices 127. A two-byte character that would cross the
// limit is dropped whole: 253 + 2 = 255 is over 254, so 253 bytes remain, and a voice of 126 + 2
// bytes keeps 126. Only a closed tag is removed from the text, so "a<b>c<d" becomes "ac<d".
TEST_F(FavouriteTest, TagsAreRemovedAndFieldsCutOnACharacterBoundary) {
  const std::string pair = "\x82\xa0";
  const struct {
    const char* what;
    std::string name, voice, text;
    std::string storedName, storedVoice, storedText;
  } cases[] = {
      {"tags", "A", "V", "a<r>b</r>c", "A", "V", "abc"},
      {"an open tag keeps the rest", "A", "V", "a<b>c<d", "A", "V", "ac<d"},
      {"a long name", std::string(300, 'n'), "V", "t", std::string(254, 'n'), "V", "t"},
      {"a pair at the cut", std::string(253, 'n') + pair, "V", "t", std::string(253, 'n'), "V", "t"},
      {"a long text", "A", "V", std::string(300, 't'), "A", "V", std::string(254, 't')},
      {"a text pair at the cut", "A", "V", std::string(253, 't') + pair + "x", "A", "V", std::string(253, 't')},
      {"a long voice", "A", std::string(200, 'v'), "t", "A", std::string(127, 'v'), "t"},
      {"a voice pair at the cut", "A", std::string(126, 'v') + pair, "t", "A", std::string(126, 'v'), "t"},
      {"pairs kept whole", pair + pair, pair, "<" + pair + ">" + pair, pair + pair, pair, pair},
  };
  for (const auto& c : cases) {
    // A maximum of 1 is enough because Init empties the list on each pass, so the record is always
    // number 0 at index 0.
    Init("", 1);
    ASSERT_EQ(Add(-1, c.name, c.voice, c.text), 0) << c.what;
    const FavRecord& r = AdvFavStore().records[0];
    EXPECT_EQ(std::string(r.name), c.storedName) << c.what;
    EXPECT_EQ(std::string(r.voice), c.storedVoice) << c.what;
    EXPECT_EQ(std::string(r.text), c.storedText) << c.what;
  }
}

TEST_F(FavouriteTest, AddWithNameZeroTakesTheCurrentMessage) {
  Init("", 4);
  std::strcpy(ctx().text.name, "Hero");
  std::strcpy(ctx().text.body, "hi <r>there</r>!");
  // A voice name that fills its array without a terminator stays inside it.
  std::memset(ctx().text.voiceName, 'v', sizeof ctx().text.voiceName);
  // Name 0 is not a string register, and registers 11 and 12 are never set in this test, so the
  // stored fields must come from the context. The message body loses its tags just as a given text
  // does.
  EXPECT_EQ(Run("favadd", {-1, 0, SReg(11), SReg(12)}), 0);
  const FavRecord& r = AdvFavStore().records[0];
  EXPECT_EQ(std::string(r.name), "Hero");
  EXPECT_EQ(std::string(r.voice), std::string(sizeof ctx().text.voiceName, 'v'));
  EXPECT_EQ(std::string(r.text), "hi there!");
}

// favaddex looks for "<voice>.mix" and appends the entries in upper case, separated by "|". The
// "wide" case shows the cut: the prefix and three entries with their separators take 101 bytes, so
// 26 of the fourth entry's 31 fit into 127. For the two-byte name, a plain byte search for "|"
// would find its second byte and wrongly take the voice as already expanded.
TEST_F(FavouriteTest, FavaddexExpandsAVoiceList) {
  box.writeGameFile("duo.mix", advtest::MixBytes({"m1", "M2"}));
  box.writeGameFile("\xe3\x83\x9d.mix", advtest::MixBytes({"k1"}));  // "ポ", whose trail byte is "|"
  box.writeGameFile("wide.mix", advtest::MixBytes(std::vector<std::string>(8, std::string(31, 'w'))));
  const struct {
    std::string voice, stored;
  } cases[] = {
      {"duo", "duo|M1|M2"},
      {"duo|X", "duo|X"},  // already expanded
      {"none", "none"},    // no list
      {"\x83\x7c", "\x83\x7c|K1"},
      {"wide", ("wide|" + std::string(31, 'W') + "|" + std::string(31, 'W') + "|" + std::string(31, 'W') + "|" +
                std::string(31, 'W'))
                   .substr(0, 127)},
  };
  for (const auto& c : cases) {
    Init("", 2);
    EXPECT_EQ(Add(-1, "A", c.voice, "t", "favaddex"), 0) << c.voice;
    EXPECT_EQ(std::string(AdvFavStore().records[0].voice), c.stored) << c.voice;
    // The trace shows the voice as the script gave it, before expansion.
    EXPECT_EQ(Last(10), "favaddex [-1][A][" + c.voice + "][t]");
  }
  // favadd itself never expands.
  Init("", 2);
  Add(-1, "A", "duo", "t");
  EXPECT_EQ(std::string(AdvFavStore().records[0].voice), "duo");
}

struct FileCase {
  const char* name;
  std::string bytes;
  i32 count;
  // True when the reader meets a line it can't accept, which costs one error line of its own.
  bool malformed;
  std::string lastText;  // of the last record read
};

class FavouriteFileTable : public FavouriteTest, public ::testing::WithParamInterface<FileCase> {};

// Placed before the bad line in most cases, to show that records already read survive it.
const std::string kGood = "000001,0,\"A\",\"V\",\"t1\"\r\n";

// Field lengths are checked, not cut: a voice of 128 bytes is one over the stored limit of 127 and
// makes its line bad. A quote inside the text is kept, because the line's last quote closes the
// field. The NUL case gives its length of 23 explicitly, since a string built from the bare
// literal would end at the NUL. In "another_shape" the bad line comes first, so the good one after
// it is never read.
INSTANTIATE_TEST_SUITE_P(
    Files, FavouriteFileTable,
    ::testing::Values(
        FileCase{"two_lines", kGood + "000002,3,\"B\",\"W\",\"t2\"\r\n", 2, false, "t2"},
        FileCase{"no_final_line_end", kGood + "000002,3,\"B\",\"W\",\"t2\"", 2, false, "t2"},
        FileCase{"quote_inside_the_text", kGood + "000002,0,\"B\",\"W\",\"say \"hi\"\"\r\n", 2, false, "say \"hi\""},
        FileCase{"missing_closing_quote", kGood + "000002,0,\"B\",\"W\",\"t2\r\n", 1, true, "t1"},
        FileCase{"missing_field", kGood + "000002,0,\"B\",\"t2\"\r\n", 1, true, "t1"},
        FileCase{"eight_digit_number", kGood + "12345678,0,\"B\",\"W\",\"t2\"\r\n", 1, true, "t1"},
        FileCase{"long_flag", kGood + "000002,123456789,\"B\",\"W\",\"t2\"\r\n", 1, true, "t1"},
        FileCase{"field_of_600_bytes", kGood + "000002,0,\"" + std::string(600, 'x') + "\",\"W\",\"t2\"\r\n", 1, true,
                 "t1"},
        FileCase{"voice_of_128_bytes", kGood + "000002,0,\"B\",\"" + std::string(128, 'v') + "\",\"t2\"\r\n", 1, true,
                 "t1"},
        FileCase{"nul_in_a_field", kGood + std::string("000002,0,\"B\",\"W\",\"t\0\"\r\n", 23), 1, true, "t1"},
        FileCase{"another_shape", "garbage\r\n" + kGood, 0, true, ""}, FileCase{"lone_comma", ",", 0, true, ""}),
    [](const ::testing::TestParamInfo<FileCase>& p) { return advtest::CaseName(p.param.name); });

TEST_P(FavouriteFileTable, GoodRecordsAreKeptAndABadLineEndsTheRead) {
  const FileCase& c = GetParam();
  WriteFile(c.bytes);
  Init(Path(), 8);
  EXPECT_EQ(Run("favload", {}), c.count);
  // With a count of 0 there is no last record, and the index would be -1.
  if (c.count > 0) {
    EXPECT_EQ(std::string(AdvFavStore().records[c.count - 1].text), c.lastText);
  }
  const std::vector<std::string> errors = Log(0);
  const std::string line = "favload error [" + Path() + "]";
  // A read of 0 records logs the command's line as well.
  const std::size_t expected = (c.malformed ? 1u : 0u) + (c.count == 0 ? 1u : 0u);
  // Comparing the whole channel also rules out extra errors. Bad bytes after one good record give
  // one line, while "garbage" at the start gives two: one for the bad line and one for reading no
  // records.
  EXPECT_EQ(errors, std::vector<std::string>(expected, line));
}

// An empty file counts as a successful read of nothing: the result is 0 and the record added
// before is gone. A missing file gives -1 and keeps the list.
TEST_F(FavouriteTest, AnEmptyFileReadsNoRecordsAndSaysSo) {
  WriteFile("");
  Init(Path(), 8);
  Add(-1, "A", "V", "t");
  EXPECT_EQ(Run("favload", {}), 0);
  EXPECT_EQ(AdvFavStore().count, 0);
  EXPECT_EQ(Log(0), std::vector<std::string>{"favload error [" + Path() + "]"});
}

TEST_F(FavouriteTest, TheReaderStopsAt1024Records) {
  std::string bytes;
  for (int i = 0; i < 1100; ++i) bytes += kGood;
  // Starts as true so that the check below proves the parser clears it. Reaching the record limit
  // with lines left over is not a malformed file.
  bool malformed = true;
  EXPECT_EQ(AdvFavParse(bytes.data(), bytes.size(), malformed), kFavRecords);
  EXPECT_FALSE(malformed);
}

TEST_F(FavouriteTest, LoadingWithoutAFileLeavesTheList) {
  Init("", 8);
  Add(-1, "A", "V", "t");
  Add(-1, "B", "V", "t");
  EXPECT_EQ(Run("favload", {}), -1) << "no file name";
  Set(13, Path("missing.txt"));
  // favsetfile changes the file name alone. favinit would have emptied the list that this test
  // needs.
  Call("favsetfile", {SReg(13)});
  EXPECT_EQ(Run("favload", {}), -1) << "no such file";
  EXPECT_EQ(AdvFavStore().count, 2);
  EXPECT_EQ(Field(1, 2), "B");
}

TEST_F(FavouriteTest, AFailedSaveKeepsTheOldFileAndSyncDoesNotReadBack) {
  Init(Path(), 8);
  Add(-1, "A", "V", "t");
  Add(-1, "B", "V", "t");
  ASSERT_EQ(Run("favsave", {}), 1);
  // The file now holds A and B. The next two steps change only memory, so the list and the file
  // differ and a read-back would be noticed.
  const std::string before = Bytes();
  Add(-1, "C", "V", "t");
  Run("favdel", {0});
  qel::LogClear();
  win32::OsSetFaultInjection(5);
  EXPECT_EQ(Run("favsave", {}), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Last(0), "favsave error [" + Path() + "]");
  // Fault injection has not been reset, so the save inside favsync fails too. Reading the old file
  // back would give two records and lose C; instead there are still three, the first marked as
  // deleted.
  Call("favsync", {});
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(AdvFavStore().count, 3) << "the list in memory is not replaced by the old file";
  EXPECT_EQ(AdvFavStore().records[0].number, kFavDeleted);
}

// The ".." parts lead out of the temp folder. The save returns 0 and logs the path exactly as it
// was given. An empty name also returns 0 here, whereas favload answers -1 to it.
TEST_F(FavouriteTest, AFileOutsideTheWritableFoldersIsRefused) {
  Init(temp + "\\..\\..\\fav.txt", 8);
  Add(-1, "A", "V", "t");
  EXPECT_EQ(Run("favsave", {}), 0);
  EXPECT_EQ(Last(0), "favsave error [" + temp + "\\..\\..\\fav.txt]");
  Init("", 8);
  EXPECT_EQ(Run("favsave", {}), 0) << "no file name";
  EXPECT_EQ(Last(0), "favsave error []");
}

TEST_F(FavouriteTest, FavgetGivesEachKind) {
  Init("", 4);
  Add(6, "Name", "Voice", "Text");
  Run("favsetflag", {0, 9});
  qel::LogClear();
  const struct {
    i32 kind;
    i32 result;
    std::string reg, trace, error;
  } cases[] = {
      {0, 6, "", "favget 0 num [6]", ""},         {1, 9, "", "favget 0 flag [9]", ""},
      {2, 1, "Name", "favget 0 name [Name]", ""}, {3, 1, "Voice", "favget 0 voice [Voice]", ""},
      {4, 1, "Text", "favget 0 text [Text]", ""}, {5, -1, "", "", "favget error [0][5]"},
  };
  for (const auto& c : cases) {
    qel::LogClear();
    // Old content makes the emptying visible: for kinds 0, 1 and 5 the register must end up empty,
    // not "stale".
    Set(5, "stale");
    Call("favget", {0, c.kind, SReg(5)});
    EXPECT_EQ(Result(), c.result) << c.kind;
    EXPECT_EQ(Str(5), c.reg) << c.kind << ": a string register is emptied first";
    EXPECT_EQ(Log(10), c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
    EXPECT_EQ(Log(0), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
  qel::LogClear();
  // A plain 5 is passed instead of SReg(5). For a string kind this stops the command before it
  // sets any result.
  Call("favget", {0, 2, 5});
  EXPECT_EQ(Result(), advtest::kResultUntouched) << "no string register: only the log";
  EXPECT_EQ(Log(0), std::vector<std::string>{"favget[0] : " + kNotString});
  qel::LogClear();
  EXPECT_EQ(Run("favget", {1, 0, 0}), -1);
  EXPECT_EQ(Log(0), std::vector<std::string>{"favget error [1]"});
}

// Two records make 0 and 1 the valid indexes, so 2 and -1 test both edges; the fav memory runs
// from 0 to 4095. Most failures return 0, which can also be a valid flag or memory value, so the
// log is what tells them apart. favsearchno returns -1 because 0 is a real index.
TEST_F(FavouriteTest, IndexErrorsLeaveTheListAndLog) {
  Init("", 4);
  Add(1, "A", "V", "t");
  Add(2, "B", "V", "t");
  qel::LogClear();
  EXPECT_EQ(Run("favdel", {2}), 0);
  EXPECT_EQ(Run("favdel", {-1}), 0);
  EXPECT_EQ(Run("favswap", {0, 2}), 0);
  EXPECT_EQ(Run("favgetflag", {-1}), 0);
  EXPECT_EQ(Run("favsetflag", {5, 1}), 0);
  EXPECT_EQ(Run("favsetmem", {-1, 7}), 0);
  EXPECT_EQ(Run("favsetmem", {4096, 7}), 0);
  EXPECT_EQ(Run("favgetmem", {-1}), 0);
  EXPECT_EQ(Run("favgetmem", {4096}), 0);
  EXPECT_EQ(Run("favsearchno", {9}), -1);
  EXPECT_EQ(Log(0),
            (std::vector<std::string>{"favdel : " + kCannotDelete, "favdel : " + kCannotDelete,
                                      "favswap [0][2] : " + kCannotSwap, "favgetflag [-1]: " + kCannotDelete,
                                      "favsetflag [5, 1]: " + kCannotDelete, "favsetmem : " + kOutOfRange + "[-1]",
                                      "favsetmem : " + kOutOfRange + "[4096]", "favgetmem : " + kOutOfRange + "[-1]",
                                      "favgetmem : " + kOutOfRange + "[4096]", "favsearchno not found [9]"}));
  EXPECT_EQ(AdvFavStore().count, 2);
  EXPECT_EQ(AdvFavStore().records[0].number, 1);
  EXPECT_EQ(AdvFavStore().records[1].number, 2);
}

TEST_F(FavouriteTest, SwapSearchFlagsAndMemory) {
  Init("", 4);
  Add(1, "A", "V", "t");
  Add(2, "B", "V", "t");
  qel::LogClear();
  EXPECT_EQ(Run("favswap", {0, 1}), 1);
  // Record 1 has moved to index 1, and the flag commands after this use that new index.
  EXPECT_EQ(Run("favsearchno", {1}), 1);
  EXPECT_EQ(Run("favsetflag", {1, 4}), 1);
  EXPECT_EQ(Run("favgetflag", {1}), 4);
  EXPECT_EQ(Run("favsetmem", {4095, -5}), 1);
  EXPECT_EQ(Run("favgetmem", {4095}), -5);
  // Six commands ran but there are four lines: favsetmem and favgetmem leave no trace when they
  // succeed.
  EXPECT_EQ(Log(10),
            (std::vector<std::string>{"favswap [0][1]", "favsearchno [1,$d]", "favsetflag [1, 4]", "favgetflag [1]"}));
  Call("favinit", {-1});
  EXPECT_EQ(Run("favgetmem", {4095}), 0) << "favinit clears the fav memory";
  EXPECT_EQ(AdvFavStore().count, 0);
  EXPECT_EQ(Add(-1, "A", "V", "t"), -1) << "and the maximum";
}

}  // namespace
