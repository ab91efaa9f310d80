// The glossary: the reader's field rules over byte strings, the kana rows,
// the exact order of the exchange sort, the flag file (its bounds, its
// crash-safe replace) and the commands' lookups.  Shift-JIS is written as hex.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "general/string_command_fixture.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"
#include "ui/tips_table.h"

namespace {

using advtest::SReg;

using Fields = std::vector<std::vector<std::string>>;

// Reduces each record to its four text fields, so a table row can state the expected result as
// nested lists; the number and the flags are checked elsewhere.
Fields Parse(const std::string& bytes) {
  Fields out;
  for (const TipsRecord& r : AdvTipsCsvParse(reinterpret_cast<const u8*>(bytes.data()), bytes.size())) {
    out.push_back({r.key, r.reading, r.text2, r.text3});
  }
  return out;
}

// The name becomes part of the GoogleTest test name, so it has to be unique in the table and use
// letters, digits and underscores only.
struct CsvCase {
  const char* name;
  std::string bytes;
  Fields expected;
};

class GlossaryCsvTable : public ::testing::TestWithParam<CsvCase> {};

TEST_P(GlossaryCsvTable, Fields) {
  const CsvCase& c = GetParam();
  EXPECT_EQ(Parse(c.bytes), c.expected);
}

const std::string kA = "\x82\xa0";  // あ
// The trail byte 0x4a is also the ASCII letter J, so code that looks at single bytes would mistake
// half of this character for a letter.
const std::string kKa = "\x83\x4a";  // カ

// A record is four fields in a row, wherever the lines end. In "a,b,c,d//x" followed by "e,f,g,h"
// and "i,j,k,l", the comment takes its line end with it, so d and e join to "de". Then f, g, h and
// i make the second record, and j, k, l are dropped as incomplete.
INSTANTIATE_TEST_SUITE_P(
    Reader, GlossaryCsvTable,
    ::testing::Values(
        CsvCase{"comma_crlf_and_comma_crlf_each_end_one_field", "a,b\r\nc,\r\nd\r\n", {{"a", "b", "c", "d"}}},
        CsvCase{"an_empty_line_is_one_empty_field", "a,b\r\n\r\nc\r\n", {{"a", "b", "", "c"}}},
        CsvCase{"a_lone_lf_is_content", "a\nb,c,d,e\r\n", {{"a\nb", "c", "d", "e"}}},
        CsvCase{"a_comment_line_swallows_the_empty_line_after_it",
                "//note\r\n\r\na,b,c,d\r\n", {{"a", "b", "c", "d"}}},
        CsvCase{"a_comment_after_text3_joins_the_next_line",
                "a,b,c,d//x\r\ne,f,g,h\r\ni,j,k,l\r\n", {{"a", "b", "c", "de"}, {"f", "g", "h", "i"}}},
        CsvCase{"the_byte_after_a_comment_is_content_even_a_comma", "a//x\n,b,c,d,e\r\n", {{"a,b", "c", "d", "e"}}},
        CsvCase{"quotes_are_dropped_and_do_not_protect_commas", "\"a,b\",c,d\r\n", {{"a", "b", "c", "d"}}},
        CsvCase{"spaces_drop_before_the_first_double_byte_character",
                "  a b" + kA + " c,\t x,\x08y,z\r\n", {{"ab" + kA + " c", "\tx", "y", "z"}}},
        CsvCase{"a_quote_ends_the_dropping_of_spaces", "\" a\",b,c,d", {{" a", "b", "c", "d"}}},
        CsvCase{"an_incomplete_last_record_is_dropped", "a,b,c,d\r\ne,f\r\n", {{"a", "b", "c", "d"}}},
        CsvCase{"a_trail_byte_of_a_comma_or_quote_is_kept", "\x83,\x81\",b,c,d\r\n", {{"\x83,\x81\"", "b", "c", "d"}}},
        CsvCase{"a_lead_byte_as_the_last_byte_stands_alone", "a,b,c,\x82", {{"a", "b", "c", "\x82"}}},
        CsvCase{"a_comment_without_a_line_end_runs_to_the_end", "a,b,c,d//no end", {{"a", "b", "c", "d"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Without a carriage return the line feed is content, so only the commas divide: a, then b and c
// in one field, d and e in the next, then f. The g that remains is an incomplete record and is
// dropped.
TEST(GlossaryCsvReader, LfOnlyLinesRunTheLastAndFirstFieldsTogether) {
  EXPECT_EQ(Parse("a,b\nc,d\ne,f,g\n"), (Fields{{"a", "b\nc", "d\ne", "f"}}));
}

// Numbers start at 0. The sort tests below use the same field to trace where a record came from.
TEST(GlossaryCsvReader, NumbersFollowFileOrder) {
  const std::string bytes = "k0,r,t,t\r\nk1,r,t,t\r\nk2,r,t,t\r\n";
  const auto records = AdvTipsCsvParse(reinterpret_cast<const u8*>(bytes.data()), bytes.size());
  ASSERT_EQ(records.size(), 3u);
  for (i32 i = 0; i < 3; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i)].number, i);
}

// ---------------------------------------------------------------- kana rows

struct KanaCase {
  const char* name;
  std::string reading;
  // 0 to 9 in the table below, or -1 for a reading that belongs to no kana row.
  i32 row;
};

class GlossaryKanaTable : public ::testing::TestWithParam<KanaCase> {};

TEST_P(GlossaryKanaTable, Row) { EXPECT_EQ(AdvTipsKanaRow(GetParam().reading), GetParam().row); }

// The first character decides: the second case begins in row 1 and goes on with a character of row
// 0, and the answer is 1. Voiced, half-voiced and small kana count with their plain row, and a
// lead byte without its trail has no row.
INSTANTIATE_TEST_SUITE_P(
    Rows, GlossaryKanaTable,
    ::testing::Values(KanaCase{"a_hiragana", kA + "x", 0}, KanaCase{"ga_from_the_voiced_table", "\x82\xaa\x82\xa0", 1},
                      KanaCase{"n_hiragana", "\x82\xf1", 9}, KanaCase{"a_katakana", "\x83\x41", 0},
                      KanaCase{"vu_katakana", "\x83\x94", 0}, KanaCase{"pa_katakana", "\x83\x70", 5},
                      KanaCase{"small_yu", "\x82\xe3", 7}, KanaCase{"wo", "\x82\xf0", 9},
                      KanaCase{"ro_katakana", "\x83\x8d", 8}, KanaCase{"ma", "\x82\xdc", 6},
                      KanaCase{"kanji", "\x8a\xbf", -1}, KanaCase{"letter_a_alone", "A", -1},
                      KanaCase{"letter_a_with_more", "AB", -1}, KanaCase{"digit", "1", -1},
                      KanaCase{"a_lone_lead_byte", "\x82", -1}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- sort

// The stated double loop, on the readings alone, as the reference.
std::vector<std::size_t> ReferenceOrder(const std::vector<std::string>& readings) {
  // Sorts indices instead of strings, so element i of the result is the original position of the
  // record that ends up at place i.
  std::vector<std::size_t> idx(readings.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  auto less = [&](const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
      // Reads one character and moves k past it. The bytes 0x82 0xa0 give 0x82a0; a high byte at
      // the very end has no partner and counts as a single byte.
      auto unit = [](const std::string& s, std::size_t& k) -> u32 {
        const auto c = static_cast<u8>(s[k]);
        if (c >= 0x80 && k + 1 < s.size()) {
          k += 2;
          return (u32{c} << 8) | static_cast<u8>(s[k - 1]);
        }
        ++k;
        return c;
      };
      const u32 x = unit(a, i), y = unit(b, j);
      if (x != y) return x < y;
    }
    // Reached when one string is a prefix of the other. True only if a is the shorter one, so
    // equal readings are not less and are never swapped directly.
    return i >= a.size() && j < b.size();
  };
  // The inner loop starts at 0 each time, not at i + 1, and this decides how equal readings end
  // up. For the readings A, A, B the indices go 0 1 2, then 2 1 0, 1 2 0 and 1 0 2: the two equal
  // records change places although the input was in order. A stable sort would give another
  // result.
  for (std::size_t i = 0; i < idx.size(); ++i)
    for (std::size_t j = 0; j < idx.size(); ++j)
      if (i != j && less(readings[idx[i]], readings[idx[j]])) std::swap(idx[i], idx[j]);
  return idx;
}

TEST(GlossarySort, TheExactPermutationOfTheDoubleLoopWithDuplicates) {
  // A fixed seed, and a plain remainder below instead of a library distribution, so the same
  // readings are drawn on each platform.
  std::mt19937 rng(7);
  // Long readings that share their first four characters, and a NUL inside
  // one, reach past any fixed-size prefix of the comparison.
  const std::string kLong = kA + kA + kA + kA;
  // kKa stands here twice, which leaves twelve different readings. The explicit length of 2 keeps
  // the NUL in the string.
  const std::vector<std::string> pool = {kA,          kKa,         "\x82\xa0\x82\xa2", "A",  "\x82\xa0" "A",
                                         "",          "B",         kKa,                  kLong + kA,
                                         kLong + kKa, kLong + "A", std::string("A\0", 2), kLong};
  for (int round = 0; round < 20; ++round) {
    std::vector<TipsRecord> records;
    std::vector<std::string> readings;
    // Thirteen draws from twelve different readings give at least one duplicate in each round, so
    // the order of equal records is tested every time.
    for (int i = 0; i < 13; ++i) {
      TipsRecord r;
      r.number = i;
      r.reading = pool[rng() % pool.size()];
      // A second copy of the original position, in a field the sort does not compare. It would
      // stay behind if only the number and the reading were moved.
      r.flagA = static_cast<u8>(i);
      readings.push_back(r.reading);
      records.push_back(r);
    }
    AdvTipsSort(records);
    const auto expected = ReferenceOrder(readings);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].number, static_cast<i32>(expected[i])) << "round " << round << " position " << i;
      EXPECT_EQ(records[i].flagA, static_cast<u8>(expected[i])) << "the whole record moves";
    }
    // Checks the order with AdvTipsReadingCompare itself, so the result does not rest on the
    // reference comparison alone.
    for (std::size_t i = 1; i < records.size(); ++i) {
      EXPECT_LE(AdvTipsReadingCompare(records[i - 1].reading, records[i].reading), 0);
    }
  }
}

// A single byte such as 0x41 is below any pair. Between pairs the lead byte weighs more: 0x8340 is
// above 0x82ff although its trail byte is smaller.
TEST(GlossarySort, ComparesPairsAsSixteenBitCodesAndPrefixesFirst) {
  EXPECT_LT(AdvTipsReadingCompare("A", "\x82\xa0"), 0);
  EXPECT_LT(AdvTipsReadingCompare(kA, kA + "A"), 0);
  EXPECT_GT(AdvTipsReadingCompare("\x83\x40", "\x82\xff"), 0);
  EXPECT_EQ(AdvTipsReadingCompare(kKa, kKa), 0);
}

// ---------------------------------------------------------------- flags

TEST(GlossaryFlags, AShortFileLeavesTheLaterRecordsAsTheyWere) {
  std::vector<TipsRecord> records(3);
  // Two digits belong to each record, flagA before flagB. Record 0 takes 1 and 2, record 1 gets
  // the 3 alone, and everything after that keeps its value.
  const std::string bytes = "123";
  AdvTipsFlagsApply(records, reinterpret_cast<const u8*>(bytes.data()), bytes.size());
  EXPECT_EQ(records[0].flagA, 1);
  EXPECT_EQ(records[0].flagB, 2);
  EXPECT_EQ(records[1].flagA, 3);
  EXPECT_EQ(records[1].flagB, 0);
  EXPECT_EQ(records[2].flagA, 0);
}

TEST(GlossaryFlags, ManyRecordsGiveTwoBytesEach) {
  std::vector<TipsRecord> records(5000);
  records[4999].flagB = 9;
  const std::string bytes = AdvTipsFlagsBytes(records);
  ASSERT_EQ(bytes.size(), 10000u);
  // The last four bytes are the flags of records 4998 and 4999: "00" and "09".
  EXPECT_EQ(bytes.substr(9996), "0009");
}

// ---------------------------------------------------------------- commands

class GlossaryCommandTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    // The base class comes first, and the table is emptied because AdvTipsTable is shared by all
    // tests of the process.
    DirectCommandTest::SetUp();
    QelSystemPathInit();
    AdvTipsTable() = TipsTable{};
    // Scripts may change files in the save folder only.
    std::filesystem::create_directories(box.game() + "/save");
    // The save folder has been created just before this, and the flag file used by the tests lies
    // in it.
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
  }
  void TearDown() override {
    // Switched off first, in case a test ended with the injection still active; the base class is
    // torn down last.
    win32::OsSetFaultInjection(-1);
    AdvTipsTable() = TipsTable{};
    QelSystemPathUninit();
    DirectCommandTest::TearDown();
  }
  // Overwrites string registers 14 and 15 and returns the command's result: the number of records,
  // or 0 on an error.
  i32 Read(const std::string& file, const std::string& flags) {
    Set(14, file);
    Set(15, flags);
    Call("tips_csv_read", {SReg(14), SReg(15)});
    return Result();
  }
  // The flag file as the script names it, and where it really is.
  std::string Flags() { return win32::OsProgramFolder() + "\\save\\tips.flg"; }
  std::string Real() { return box.game() + "/save/tips.flg"; }

  advtest::Sandbox box;
};

// Deliberately not in the order of the readings, so that a sort moves records, and with one
// reading that has no kana row.
const std::string kGlossary =
    "sword,\x82\xaa,blade,long\r\n"   // が: row 1
    "apple,\x82\xa0,fruit,red\r\n"    // あ: row 0
    "zeta,Z,letter,last\r\n";         // -1

TEST_F(GlossaryCommandTest, ReadGetAndSearch) {
  box.writeGameFile("tips.csv", kGlossary);
  // Two digits per record in file order: record 0 gets 1 and 0, record 1 gets 2 and 1, and record
  // 2 finds nothing and stays at 0 and 0.
  box.writeGameFile("save/tips.flg", "1021");
  EXPECT_EQ(Read("tips.csv", Flags()), 3);
  EXPECT_EQ(Log(10).back(), "tips_csv_read [TIPS.CSV] 3");

  Set(2, "see: ");
  Call("tips_csv_get", {1, 0, SReg(2)});
  EXPECT_EQ(Result(), 1) << "the record's number";
  EXPECT_EQ(Str(2), "see: apple") << "appends, does not clear";
  // Field 3 is text3. It is added to what the first call left in the register, without a
  // separator.
  Call("tips_csv_get", {1, 3, SReg(2)});
  EXPECT_EQ(Str(2), "see: applered");

  struct Value {
    i32 index, field, dest, result;
  };
  // Field 4 returns the kana row, 5 flagA and 6 flagB. Other fields return the record's number,
  // even one past the known fields such as 9.
  for (const Value& v : {Value{0, 4, 0, 1}, Value{1, 4, 0, 0}, Value{2, 4, 0, -1}, Value{0, 5, 0, 1},
                         Value{0, 6, 0, 0}, Value{1, 5, SReg(3), 2}, Value{1, 6, SReg(3), 1}, Value{2, 0, 0, 2},
                         Value{2, 9, 0, 2}}) {
    Call("tips_csv_get", {v.index, v.field, v.dest});
    EXPECT_EQ(Result(), v.result) << v.index << " " << v.field;
  }
  EXPECT_EQ(Str(3), "") << "a value field writes no text";
  Call("tips_csv_get", {2, 7, SReg(3)});
  EXPECT_EQ(Log(10).back(), "tips_csv_get dic_no 2 [2]");

  // Index 3 is the first past the table. The result 0 is also an ordinary value, such as row 0
  // above, so only the log line marks the error. Its last number is the register operand as
  // passed: 0x10000000 + 3.
  Call("tips_csv_get", {3, 0, SReg(3)});
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(0).back(), "tips_csv_get error : 3 0 268435459");

  Set(4, "zeta");
  Call("tips_csv_search", {SReg(4)});
  EXPECT_EQ(Result(), 2);
  EXPECT_EQ(Log(10).back(), "tips_csv_search 2 [zeta]");
  // The key has to match as a whole; the first three letters of "zeta" find nothing.
  Set(4, "zet");
  Call("tips_csv_search", {SReg(4)});
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Log(0).back(), "tips_csv_search not found [zet]");
}

TEST_F(GlossaryCommandTest, AppendingStopsAtTheRegisterWithoutSplittingACharacter) {
  box.writeGameFile("tips.csv", "k,\x82\xa0,t," + std::string(2040, 'y') + "\x82\xa0\x82\xa0\r\n");
  ASSERT_EQ(Read("tips.csv", Flags()), 1);
  // The five bytes make the total odd, so the limit of 2046 falls inside a two-byte character.
  // With an even length the copy would end between characters and the test would prove nothing.
  Set(2, "12345");
  Call("tips_csv_get", {0, 3, SReg(2)});
  const std::string s = Str(2);
  EXPECT_EQ(s.size(), 2045u) << "5 + 2040 fits, the next pair would pass 2046";
  EXPECT_EQ(s.substr(5), std::string(2040, 'y'));
}

TEST_F(GlossaryCommandTest, FailuresKeepOrEmptyTheTableAsTheyShould) {
  EXPECT_EQ(Read("none.csv", "f"), 0);
  EXPECT_EQ(Log(0).back(), "tips_csv_read error : NONE.CSV");
  box.writeGameFile("tips.csv", kGlossary);
  ASSERT_EQ(Read("tips.csv", "f"), 3);
  EXPECT_EQ(Read("none.csv", "f"), 0);
  EXPECT_EQ(AdvTipsTable().count, 3) << "a missing file keeps the old table";
  // Two fields never complete a record. Unlike a missing file, a file that was read replaces the
  // old table, here with nothing.
  box.writeGameFile("half.csv", "a,b");
  EXPECT_EQ(Read("half.csv", "f"), 0);
  EXPECT_EQ(AdvTipsTable().count, 0) << "no complete record empties it";
  box.writeGameFile("empty_reading.csv", "a,\x82\xa0,c,d\r\nb,,c,d\r\nc,\x82\xaa,x,y\r\n");
  EXPECT_EQ(Read("empty_reading.csv", "f"), 0);
  EXPECT_EQ(Log(0).back(), "tips_csv error line 1 : EMPTY_READING.CSV");
  EXPECT_EQ(AdvTipsTable().count, 3);
  // The reading of record 2 would give row 1; the 0 shows that it was never worked out.
  EXPECT_EQ(AdvTipsTable().records[2].kanaRow, 0) << "rows stop at the empty reading";
}

TEST_F(GlossaryCommandTest, SetAndSaveInSortedOrder) {
  box.writeGameFile("tips.csv", kGlossary);
  ASSERT_EQ(Read("tips.csv", Flags()), 3);
  // Fields 0 and 5 both set flagA and field 6 sets flagB, as the saved bytes below show.
  Call("tips_acc_set", {0, 0, 7});
  EXPECT_EQ(Result(), 0);
  Call("tips_acc_set", {0, 6, 8});
  Call("tips_acc_set", {2, 5, 1});
  Call("tips_acc_set", {1, 2, 9});  // sets nothing
  Call("tips_acc_set", {3, 0, 1});
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(Log(0).back(), "tips_acc_set : \x94\xcd\x88\xcd\x83I\x81[\x83o\x81[\x82\xc5\x82\xb7[3]");
  // The flags set above belong to the records and have to move with them.
  Call("tips_csv_sort", {});
  // Readings: が, あ, Z  ->  Z, あ, が
  EXPECT_EQ(AdvTipsTable().records[0].key, "zeta");
  EXPECT_EQ(AdvTipsTable().records[2].number, 0);
  // Takes no operands: the path is the one given to the last tips_csv_read.
  Call("tips_acc_save", {});
  EXPECT_EQ(Log(10).back(), "tips_acc_save [" + Flags() + "]");
  // In the sorted order zeta has 1 and 0, apple 0 and 0, and sword 7 and 8, which gives "10", "00"
  // and "78".
  EXPECT_EQ(advtest::Sandbox::readReal(Real()), "100078");
  // Read back in file order.
  ASSERT_EQ(Read("tips.csv", Flags()), 3);
  // Record 0 is sword again after the read, but it now takes the "10" that was saved for zeta. A
  // script has to sort at the same point before saving and after reading for the flags to match.
  EXPECT_EQ(AdvTipsTable().records[0].flagA, 1) << "the flags follow the table order they were saved in";
}

// The check for an empty table comes before the check of the index: no -1 and no log line, and the
// script's result is left alone.
TEST_F(GlossaryCommandTest, SetDoesNothingWhileTheTableIsEmpty) {
  Call("tips_acc_set", {0, 0, 1});
  EXPECT_EQ(Result(), advtest::kResultUntouched);
  EXPECT_TRUE(Log(0).empty());
}

TEST_F(GlossaryCommandTest, AFailedSaveKeepsTheOldFlagFileWhole) {
  box.writeGameFile("tips.csv", kGlossary);
  box.writeGameFile("save/tips.flg", "111111");
  ASSERT_EQ(Read("tips.csv", Flags()), 3);
  Call("tips_acc_set", {0, 0, 5});
  // Each budget has to make the save fail, and the file on disk must hold its old six bytes after
  // every attempt.
  for (long long budget : {0LL, 1LL, 3LL}) {
    win32::OsSetFaultInjection(budget);
    Call("tips_acc_save", {});
    // Switched off before the checks, so that reading the file back is not affected.
    win32::OsSetFaultInjection(-1);
    EXPECT_EQ(advtest::Sandbox::readReal(Real()), "111111") << "budget " << budget;
    EXPECT_EQ(Log(0).back(), "tips_acc_save error : " + Flags());
  }
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  // The failed attempts did not lose the change in memory: a normal save now writes the 5 set
  // before the loop.
  Call("tips_acc_save", {});
  EXPECT_EQ(advtest::Sandbox::readReal(Real()), "511111");
}

TEST_F(GlossaryCommandTest, AFlagPathOutsideTheSaveFolderIsRefused) {
  box.writeGameFile("tips.csv", kGlossary);
  // Reading accepts the path and loads the table; the refusal comes with the save.
  ASSERT_EQ(Read("tips.csv", "..\\..\\escape.flg"), 3);
  Call("tips_acc_save", {});
  EXPECT_EQ(Log(0).back(), "tips_acc_save error : ..\\..\\escape.flg");
  EXPECT_FALSE(std::filesystem::exists(box.root() + "/../escape.flg"));
}

}  // namespace
