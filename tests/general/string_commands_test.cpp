// The string commands on the sixteen registers: wsprint's formats, the
// bounds of every writer, the ring, the shapers and the readers.  Shift-JIS
// bytes are written as hex.
#include <climits>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

#include "string_command_fixture.h"

namespace {

using advtest::kResultUntouched;
using advtest::kScratch;
using advtest::SReg;

// The literal is split before the final B because B is a hex digit and would otherwise be read as
// part of the \x81 escape. Tests put the command's name in front to get the full log line.
const std::string kNotString =
    " : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
    "B";

// Adds a wsprint helper to the direct-call fixture. The other commands go through Call, whose
// argument list is fixed at compile time, while a format's values are collected at run time.
class StringCommandTest : public advtest::DirectCommandTest {
 protected:
  // wsprint into register 0 with the format in register 15.
  std::string Format(const std::string& format, std::initializer_list<i32> values) {
    // Register 15 carries the format and register 0 the output, so text that a conversion refers
    // to has to sit in a register between them.
    Set(15, format);
    std::vector<i32> args = {SReg(0), SReg(15)};
    // The handler pops ten arguments: destination, format and eight values. Short lists are filled
    // with 0, so a conversion without a value of its own reads 0.
    args.insert(args.end(), values.begin(), values.end());
    while (args.size() < 10) args.push_back(0);
    // Old text in the destination makes a case that expects an empty result prove that wsprint
    // really ended the string there.
    Set(0, "stale");
    // The stack is emptied and filled by hand here because a vector cannot be turned into the
    // initializer_list that Call takes.
    ctx().memory.stackCount = 0;
    // Pushing from the back leaves the destination on top, so it is the first argument popped.
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(ctx(), *it);
    EXPECT_EQ(AdvCommandCall(ctx(), advtest::CommandWord("wsprint")), 1u);
    // The ten arguments must be gone whatever the format used; leftovers would shift the arguments
    // of a script's next command.
    EXPECT_EQ(ctx().memory.stackCount, 0u);
    return Str(0);
  }
};

// ---------------------------------------------------------------- wsprint

struct FormatCase {
  // Also becomes the suffix of the gtest name, with characters other than letters and digits
  // turned into "_". Names must still differ after that, since gtest refuses duplicates.
  const char* name;
  std::string format;
  // Up to eight values; the test fills missing ones with 0 and would drop any beyond the eighth.
  std::vector<i32> values;
  std::string expected;
};

class StringWsprintTable : public StringCommandTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StringWsprintTable, Formats) {
  const FormatCase& c = GetParam();
  // Registers 1 to 3 hold the texts that the rows name through SReg(1) to SReg(3): plain ASCII, a
  // lower-case file name and double-byte characters.
  Set(1, "abc");
  Set(2, "bg01");
  Set(3, "\x82\xa0\x82\xa2");
  std::vector<i32> v = c.values;
  v.resize(8, 0);
  EXPECT_EQ(Format(c.format, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]}), c.expected) << c.name;
}

// Some rows fix results that plain printf would not give. "%05D|%d" with 7 and 8 prints "D|8": D
// uses up the 7 but shows only its letter. "%5s|%d" prints no text and then 0, not 9. %c keeps the
// low byte, so 0x141 becomes 0x41, "A". After eight values are used, %d gives 0 and %s gives
// nothing. The huge width yields 2,046 spaces, its digit cut off. Literals are split where a
// following digit or letter would extend a hex escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, StringWsprintTable,
    ::testing::Values(
        FormatCase{"zero pad, hex, percent", "%05d/%x%%", {42, 255}, "00042/ff%"},
        FormatCase{"quoted register text", "%'%s%'", {SReg(1)}, "\"abc\""},
        FormatCase{"t is a text too", "[%t][%T][%S]", {SReg(1), SReg(3), SReg(1)}, "[abc][\x82\xa0\x82\xa2][abc]"},
        FormatCase{"file name upper-cased", "%f.png", {SReg(2)}, "BG01.png"}, FormatCase{"CR LF", "a%nb", {}, "a\r\nb"},
        FormatCase{"D uses a value", "%D%d", {7, 8}, "D8"}, FormatCase{"D with a width", "%05D|%d", {7, 8}, "D|8"},
        FormatCase{"no percent", "plain \x82\xa0 text", {}, "plain \x82\xa0 text"}, FormatCase{"empty", "", {1}, ""},
        FormatCase{"negative zero pad", "%05d", {-42}, "-0042"},
        FormatCase{"negative as hex", "%x %X", {-1, 0xABC}, "ffffffff ABC"},
        FormatCase{"INT_MIN", "%d", {INT_MIN}, "-2147483648"},
        FormatCase{"left and right", "[%-4d][%4d]", {7, 7}, "[7   ][   7]"},
        FormatCase{"precision", "%.3d", {5}, "005"},
        FormatCase{"alternate hex", "%#x %#X %#x", {255, 255, 0}, "0xff 0XFF 0"},
        FormatCase{"char of the low byte", "%c%c", {0x141, 0x42}, "AB"},
        FormatCase{"width before s is a general spec", "%5s|%d", {SReg(1), 9}, "|0"},
        FormatCase{"u inside a spec", "%u ok d", {-1}, "4294967295 ok d"},
        FormatCase{"i inside a spec", "%i, c", {-3}, "-3, c"},
        FormatCase{"a ninth conversion gets 0", "%d%d%d%d%d%d%d%d|%d|%s|", {1, 2, 3, 4, 5, 6, 7, 8}, "12345678|0||"},
        FormatCase{"a lone percent at the end", "ab%", {5}, "ab"},
        FormatCase{"Shift-JIS inside a spec",
                   "%\x82"
                   "dd|%d",
                   {5, 6},
                   "\x82"
                   "dd|6"},
        FormatCase{"Shift-JIS around conversions",
                   "\x82\xa0%d\x82\xa2",
                   {3},
                   "\x82\xa0"
                   "3\x82\xa2"},
        FormatCase{"sign flag is no flag", "%+d", {5}, "+d"},
        FormatCase{"huge width is bounded", "%999999999999d", {1}, std::string(2046, ' ')}),
    [](const auto& p) { return advtest::CaseName(p.param.name); });

TEST_F(StringCommandTest, WsprintOverflowIsCutAtTheRegisterWithoutSplittingACharacter) {
  // 2,045 bytes and then a double-byte character: 2,047 would not fit.
  Set(1, std::string(2045, 'a'));
  // The output stops at the character that does not fit instead of skipping it; otherwise the "t"
  // of "tail" would have taken the last free byte.
  EXPECT_EQ(Format("%s\x82\xa0tail", {SReg(1)}), std::string(2045, 'a'));
  // A 4,000-byte result is cut at 2,046 bytes.
  EXPECT_EQ(Format("%4000d", {1}), std::string(2046, ' '));
  // Index 2046 is the terminator's place, directly after the 2,046 text bytes a register can hold.
  EXPECT_EQ(ctx().memory.strings[0][2046], '\0');
  EXPECT_EQ(ctx().memory.strings[1][0], 'a') << "the next register is untouched";
}

TEST_F(StringCommandTest, WsprintIntoANonRegisterLogsTheTypeError) {
  // The destinations are the number just past register 15, the scratch string, a plain integer and
  // a value from another range. The scratch string is refused here although cat_str_char accepts
  // it.
  for (i32 dest : {0x10000010, kScratch, 5, static_cast<i32>(0x20000000)}) {
    qel::LogClear();
    Set(15, "%d");
    Call("wsprint", {dest, SReg(15), 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Log(0), std::vector<std::string>{"wsprint" + kNotString}) << std::hex << dest;
    // SetUp zeroed the scratch string, so an empty first byte shows that the refused call wrote
    // nothing there.
    EXPECT_EQ(AdvScratchString()[0], '\0');
  }
}

// ---------------------------------------------------------------- bounds

TEST_F(StringCommandTest, StrcatStopsAtTheRegisterEnd) {
  struct Case {
    std::size_t have, add, expected;
  };
  // 2000+46 fits exactly, 2000+47 loses one byte and a full register takes nothing more. In the
  // last row Set cuts the 3,000 bytes to the register's size and leaves no NUL, so strcat has to
  // bound its reading of the source as well.
  for (const Case c : {Case{2000, 46, 2046}, Case{2000, 47, 2046}, Case{2046, 1, 2046}, Case{0, 3000, 2046}}) {
    Set(0, std::string(c.have, 'x'));
    Set(1, std::string(c.add, 'y'));
    Set(2, "next");
    Call("strcat", {SReg(0), SReg(1)});
    // Str gives the whole register size when no NUL is found, so a missing terminator would show
    // up as a length above 2,046.
    EXPECT_EQ(Str(0).size(), c.expected) << c.have << "+" << c.add;
    EXPECT_EQ(Str(2), "next");
  }
}

TEST_F(StringCommandTest, StrcpyLengths) {
  struct Case {
    const char* name;
    std::string before, source;
    i32 length;
    std::string expected;  // the first bytes of the register
  };
  // -1 copies the text's bytes without a NUL, which is why "XY" over "ABCDEFG" reads "XYCDEFG". A
  // positive length writes exactly that many bytes: 4 gives "XY" and two NULs and leaves "EFG"
  // behind, while 2 adds no NUL, so the old tail stays joined.
  const Case cases[] = {
      {"-1 keeps the old tail", "ABCDEFG", "XY", -1, "XYCDEFG"},
      {"-1 into a cleared register", "", "XY", -1, "XY"},
      {"exact length pads with NULs", "ABCDEFG", "XY", 4, std::string("XY\0\0EFG", 7)},
      {"shorter length cuts", "ABCDEFG", "XYZ", 2, "XYCDEFG"},
      {"-2 writes nothing", "ABC", "XY", -2, "ABC"},
      {"0 writes nothing", "ABC", "XY", 0, "ABC"},
  };
  for (const Case& c : cases) {
    Set(0, c.before);
    Set(1, c.source);
    Call("strcpy", {SReg(0), SReg(1), c.length});
    // Raw bytes are compared because Str would stop at the first NUL and hide both the padding and
    // the old bytes after it.
    EXPECT_EQ(Raw(0, c.expected.size()), c.expected) << c.name;
  }
  // From 2,047 upwards the length is capped at 2,046 bytes. The destination has no NUL beforehand,
  // so the expected size also proves that strcpy terminates the text itself.
  for (i32 length : {2047, 5000, INT_MAX}) {
    Set(0, std::string(2047, 'o'));  // unterminated, as after a damaged load
    Set(1, std::string(3000, 'n'));
    Set(2, "next");
    Call("strcpy", {SReg(0), SReg(1), length});
    EXPECT_EQ(Str(0), std::string(2046, 'n')) << length;
    EXPECT_EQ(Str(2), "next") << length;
  }
}

TEST_F(StringCommandTest, SubstrRows) {
  struct Case {
    i32 start, length;
    std::string expected;
  };
  // A length of -1 takes the rest of the text, and a length running past the end is shortened to
  // it. A start at or past the end, a negative start and a length below -1 each give an empty
  // string, not an error.
  const Case cases[] = {{2, -1, "CDEF"}, {2, 3, "CDE"}, {0, 0, ""},  {4, 5, "EF"},  {6, -1, ""},
                        {7, -1, ""},     {3000, 2, ""}, {-1, 2, ""}, {2047, 3, ""}, {1, -5, ""}};
  for (const Case& c : cases) {
    // The old text makes the empty results meaningful: substr must clear the destination even when
    // there is nothing to copy.
    Set(0, "old contents");
    Set(1, "ABCDEF");
    Call("substr", {SReg(0), SReg(1), c.start, c.length});
    EXPECT_EQ(Str(0), c.expected) << c.start << "," << c.length;
  }
  Set(1, "ABCDEF");
  Call("substr", {SReg(0), SReg(1), 1, 100000});
  EXPECT_EQ(Str(0), "BCDEF");
  EXPECT_EQ(ctx().memory.strings[0][2046], '\0');
  Call("substr", {0x10000020, SReg(1), 0, -1});
  EXPECT_EQ(Log(0).back(), "substr" + kNotString);
}

TEST_F(StringCommandTest, CatStrCharOnTheScratchStringStopsAtFifteenBytes) {
  for (int i = 0; i < 20; ++i) {
    Call("cat_str_char", {kScratch, 'a' + i});
    // The result stays 0 for the last five letters too, although they are dropped, so a script
    // cannot tell from it that the scratch string is full.
    EXPECT_EQ(Result(), 0);
  }
  EXPECT_EQ(std::string(AdvScratchString()), "abcdefghijklmno");
  EXPECT_EQ(AdvScratchString()[15], '\0');
  Call("cat_str_char", {0x10000010, 'x'});
  EXPECT_EQ(Result(), -1);
  // The comparison covers the whole channel, so it also shows that the twenty appends before,
  // dropped ones included, logged nothing.
  EXPECT_EQ(Log(0), std::vector<std::string>{"cat_str_char" + kNotString});
  Set(0, "ab");
  // Only the low byte of the character is appended: 0x1FF becomes 0xFF.
  Call("cat_str_char", {SReg(0), 0x1FF});
  EXPECT_EQ(Str(0), "ab\xff");
}

TEST_F(StringCommandTest, StrreplaceRows) {
  struct Case {
    std::string text, search, replacement, expected;
  };
  // The replacement is written over the text from the match onwards and nothing is moved. "XYZ"
  // for "BC" therefore also covers the D, "X" leaves the C standing, and "XYZW" for "DE" makes the
  // text two bytes longer.
  const Case cases[] = {{"ABCDE", "BC", "XYZ", "AXYZE"},
                        {"ABCDE", "BC", "X", "AXCDE"},
                        {"ABCDE", "Q", "X", "ABCDE"},
                        {"ABCDE", "DE", "XYZW", "ABCXYZW"}};
  for (const Case& c : cases) {
    Set(0, c.text);
    Set(1, c.search);
    Set(2, c.replacement);
    Call("strreplace", {SReg(0), SReg(1), SReg(2)});
    EXPECT_EQ(Str(0), c.expected) << c.text << " " << c.search << " " << c.replacement;
  }
  // Stale bytes after the old end do not join the text.
  Set(0, std::string("AB\0STALE", 8));
  Set(1, "B");
  Set(2, "XYZ");
  Call("strreplace", {SReg(0), SReg(1), SReg(2)});
  // The replacement covers the B, the old NUL and the S. Without a new NUL behind it the text
  // would read on into "TALE".
  EXPECT_EQ(Str(0), "AXYZ");
  // At the register's end a long replacement stays inside it.
  Set(0, std::string(2044, 'a') + "BC");
  Set(1, "BC");
  Set(2, std::string(31, 'Z'));
  Set(3, "next");
  Call("strreplace", {SReg(0), SReg(1), SReg(2)});
  // 2,044 bytes leave room for two more, so two of the 31 Zs are kept.
  EXPECT_EQ(Str(0), std::string(2044, 'a') + "ZZ");
  EXPECT_EQ(Str(3), "next");
}

// ---------------------------------------------------------------- ring

TEST_F(StringCommandTest, StringHandsOutThenMovesAndWraps) {
  for (u32 i = 0; i < 16; ++i) Set(i, "full");
  // One call more than there are registers, so the last one must wrap and hand out register 0
  // again.
  for (u32 i = 0; i < 17; ++i) {
    Call("string", {0});
    EXPECT_EQ(Result(), SReg(i % 16)) << i;
    EXPECT_EQ(Str(i % 16), "") << i;
    // The check ends at 14 because after register 15 comes register 0, which this loop has already
    // cleared.
    if (i < 15) {
      EXPECT_EQ(Str(i + 1), "full") << "only the handed-out register is cleared";
    }
  }
  // The index names the register to be handed out next: 17 calls modulo 16 leave 1, which
  // get_active_string_add_no reports below.
  EXPECT_EQ(ctx().memory.ringIndex, 1u);
  EXPECT_EQ(Log(10).front(), "string 0");
  Call("get_active_string_add_no", {});
  EXPECT_EQ(Result(), 1);
}

TEST_F(StringCommandTest, StringShiftMovesThenHandsOut) {
  struct Case {
    u32 from;
    i32 n;
    u32 to;
    i32 result;
  };
  // The ring moves by n modulo 16, also for negative n: 3+17 is 20, hence 4, and 0-1 is 15.
  // INT_MIN is a multiple of 16 and returns to 3; INT_MAX counts as 15, so 3 becomes 2. An n of 0
  // neither moves nor clears and gives the result 0 instead of a register.
  const Case cases[] = {{0, -1, 15, SReg(15)},    {3, 17, 4, SReg(4)},      {5, 0, 5, 0},
                        {3, INT_MIN, 3, SReg(3)}, {3, INT_MAX, 2, SReg(2)}, {15, 1, 0, SReg(0)}};
  for (const Case& c : cases) {
    ctx().memory.ringIndex = c.from;
    for (u32 i = 0; i < 16; ++i) Set(i, "full");
    qel::LogClear();
    Call("string_shift", {c.n});
    EXPECT_EQ(Result(), c.result) << c.from << " " << c.n;
    EXPECT_EQ(ctx().memory.ringIndex, c.to) << c.from << " " << c.n;
    EXPECT_EQ(Str(c.to), c.n == 0 ? "full" : "") << c.from << " " << c.n;
    char line[80];
    // For n = 0 the trace reports actno=0 although the ring stays where it was, at 5 in that row.
    std::snprintf(line, sizeof line, "string %d : prevno=%u => actno=%u", c.n, c.from, c.n == 0 ? 0 : c.to);
    EXPECT_EQ(Log(10), std::vector<std::string>{line});
  }
}

TEST_F(StringCommandTest, IsStringAndIsSceneSkip) {
  // The test is looser than what the writers accept: the scratch string counts as a string here,
  // yet wsprint refuses it as a destination. A 1 therefore does not promise that a command will
  // take the value.
  for (const auto& [value, expected] : std::vector<std::pair<i32, i32>>{
           {SReg(0), 1}, {kScratch, 1}, {0x0FFFFFFF, 0}, {5, 0}, {static_cast<i32>(0x30000000), 1}}) {
    Call("is_string", {value});
    EXPECT_EQ(Result(), expected) << std::hex << value;
  }
  Call("is_scene_skip", {});
  EXPECT_EQ(Result(), 0);
  ctx().flags.sceneSkip = 1;
  Call("is_scene_skip", {});
  EXPECT_EQ(Result(), 1);
}

// ---------------------------------------------------------------- shape

TEST_F(StringCommandTest, StrcutRows) {
  struct Case {
    const char* name;
    std::string text;
    i32 n;
    // The number of characters before the cut, not after it: "ABCDEF" gives 6 although five
    // remain. A double-byte character counts as one, and so does a CR LF pair.
    i32 count;
    std::string expected;
  };
  // n is neither the number of characters kept nor the number removed: 2 on "ABCDEF" keeps five of
  // six, while 2 on three double-byte characters keeps two. Code that relies on strcut has to be
  // checked against these rows.
  const Case cases[] = {
      {"single-byte", "ABCDEF", 2, 6, "ABCDE"},
      {"double-byte", "\x82\xa0\x82\xa2\x82\xa4", 2, 3, "\x82\xa0\x82\xa2"},
      {"CR LF counts once", "A\r\nB", 1, 3, "A\r\n"},
      {"n below 0 cuts nothing", "ABCDEF", -1, 6, "ABCDEF"},
      {"INT_MIN cuts nothing", "ABCDEF", INT_MIN, 6, "ABCDEF"},
      {"n at the count", "ABC", 3, 3, "ABC"},
      {"cut offset past the text",
       "\x82\xa0\x82\xa2"
       "A",
       2, 3,
       "\x82\xa0\x82\xa2"
       "A"},
      {"empty", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    Set(0, c.text);
    qel::LogClear();
    Call("strcut", {SReg(0), c.n});
    EXPECT_EQ(Result(), c.count) << c.name;
    EXPECT_EQ(Str(0), c.expected) << c.name;
    // The trace shows the text after the cut together with n exactly as passed, negative values
    // included.
    EXPECT_EQ(Log(10), std::vector<std::string>{"strcut [" + c.expected + "][" + std::to_string(c.n) + "]"}) << c.name;
  }
  Call("strcut", {kScratch, 1});
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(0), std::vector<std::string>{"strcut" + kNotString});
}

TEST_F(StringCommandTest, StrslimRows) {
  struct Case {
    std::string text, expected;
  };
  // A "<" without a ">" drops the rest of the text, whereas a ">" without a "<" before it is
  // ordinary text and stays.
  for (const Case& c : {Case{"a<b>c<d>e", "ace"}, Case{"ab<unclosed", "ab"}, Case{"x>y", "x>y"}, Case{"<>", ""},
                        Case{"\x82\xa0<r>\x82\xa2", "\x82\xa0\x82\xa2"}}) {
    Set(0, c.text);
    qel::LogClear();
    Call("strslim", {SReg(0)});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(Str(0), c.expected) << c.text;
    EXPECT_EQ(Log(10), std::vector<std::string>{"strslim [" + c.text + "][" + c.expected + "]"});
  }
  Call("strslim", {0x1000FFFF});
  EXPECT_EQ(Result(), 0);
}

// ---------------------------------------------------------------- search

TEST_F(StringCommandTest, StrIndexofRows) {
  struct Case {
    const char* name;
    std::string hay, needle;
    i32 index, length;
    i32 result;
    // What the handler itself returns. It separates a search that ran and found nothing (1) from
    // refused arguments (0); the script's result is -1 in both cases.
    u32 returned;
    std::string log;
  };
  // Results count from the start of the text, not from index: "CD" searched from 1 gives 2. A
  // length of 2 from 1 covers just "BC". With -1 the length is what remains, so index 7 in six
  // bytes makes it negative and gives the length message, while 2+5 runs over the end and gives
  // "index over". The needle is cut to 27 bytes, so forty n's match a text that has only 27.
  const Case cases[] = {
      {"found", "ABCDEF", "CD", 1, -1, 2, 1, ""},
      {"outside the range", "ABCDEF", "CD", 1, 2, -1, 1, ""},
      {"past the end", "ABCDEF", "CD", 7, -1, -1, 0, "error str_indexof(), length < 0"},
      {"negative index", "ABCDEF", "CD", -1, -1, -1, 0, "error str_indexof(), index < 0"},
      {"range too long", "ABCDEF", "CD", 2, 5, -1, 0, "error str_indexof(), index over"},
      {"negative length", "ABCDEF", "CD", 0, -2, -1, 0, "error str_indexof(), length < 0"},
      {"empty range, empty needle", "ABCDEF", "", 3, 0, 3, 1, ""},
      {"empty range", "ABCDEF", "A", 0, 0, -1, 1, ""},
      {"long needle cut at 27", std::string(27, 'n') + "X", std::string(40, 'n'), 0, -1, 0, 1, ""},
  };
  for (const Case& c : cases) {
    Set(0, c.hay);
    Set(1, c.needle);
    qel::LogClear();
    EXPECT_EQ(Call("str_indexof", {SReg(0), SReg(1), c.index, c.length}), c.returned) << c.name;
    EXPECT_EQ(Result(), c.result) << c.name;
    EXPECT_EQ(Log(0), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log}) << c.name;
  }
  EXPECT_EQ(Call("str_indexof", {0x10000010, SReg(1), 0, -1}), 0u);
  EXPECT_EQ(Result(), -1);
  // This command words its own error and names the register number: 0x10000010 less the base
  // 0x10000000 is 16.
  EXPECT_EQ(Log(0).back(), "error str_indexof(), stringno=16 overflow");
}

TEST_F(StringCommandTest, NocasePair) {
  struct Case {
    std::string a, b;
    // compare is 0 for equal and 1 for different, not an ordering: "abc" against "abd" gives 1,
    // where strcmp would be negative.
    i32 contains, compare;
  };
  const Case cases[] = {
      {"Abc", "aBC", 1, 0},
      {"bg_Hero01", "hero", 1, 1},
      {"abc", "abd", 0, 1},
      // Trail bytes 0x41..0x5A are lower-cased too: ア (83 41) matches ッ (83 61).
      {"\x83\x41", "\x83\x61", 1, 0},
  };
  for (const Case& c : cases) {
    Set(0, c.a);
    Set(1, c.b);
    Call("str_contains_nocase", {SReg(0), SReg(1)});
    EXPECT_EQ(Result(), c.contains) << c.a << " " << c.b;
    Call("str_compare_nocase", {SReg(0), SReg(1)});
    EXPECT_EQ(Result(), c.compare) << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------- read

TEST_F(StringCommandTest, GetCharRows) {
  Set(0, "AB\x82\xa0");
  struct Case {
    i32 position, result;
    bool logged;
  };
  // Bytes come back signed, so 0x82 reads as -126 and 0xA0 as -96. Position 4 is the terminator
  // and gives 0 without complaint; beyond it the handler logs and leaves the result register
  // alone, so the sentinel is still there.
  for (const Case& c : {Case{0, 'A', false}, Case{2, -126, false}, Case{3, -96, false}, Case{4, 0, false},
                        Case{5, kResultUntouched, true}, Case{-1, kResultUntouched, true}}) {
    qel::LogClear();
    Call("get_char", {SReg(0), c.position, 1});
    EXPECT_EQ(Result(), c.result) << c.position;
    EXPECT_EQ(Log(0).size(), c.logged ? 1u : 0u) << c.position;
  }
  qel::LogClear();
  Call("get_char", {SReg(0), 5, 0});
  // The closing [5/4] is the requested position and the text's length.
  EXPECT_EQ(Log(0),
            std::vector<std::string>{"get_char : \x95\xb6\x8e\x9a\x82\xcc\x88\xca\x92u\x8ew\x92\xe8\x82\xaa\x83I"
                                     "\x81[\x83o\x81[\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
                                     "B[5/4]"});
  qel::LogClear();
  Call("get_char", {0x10000010, 0, 0});
  EXPECT_EQ(Result(), kResultUntouched);
  EXPECT_EQ(Log(0), std::vector<std::string>{"get_char" + kNotString});
}

TEST_F(StringCommandTest, GetStrCharRows) {
  Set(0, "A\x82");
  struct Case {
    i32 position, result;
    u32 returned;
  };
  // Unlike get_char, a position past the text is no error: 2047 still gives 0. A failure sets the
  // result to -1. The lone lead byte at 1 is returned as a single byte.
  for (const Case& c :
       {Case{0, 'A', 1}, Case{1, -126, 1}, Case{2, 0, 1}, Case{2047, 0, 1}, Case{2048, -1, 0}, Case{-1, -1, 0}}) {
    EXPECT_EQ(Call("get_str_char", {SReg(0), c.position}), c.returned) << c.position;
    EXPECT_EQ(Result(), c.result) << c.position;
  }
  EXPECT_EQ(Log(0).back(), "get_str_char : string position error");
}

TEST_F(StringCommandTest, StrgetcfRows) {
  Set(0, "X123Y");
  struct Case {
    i32 position, count, result;
    std::string log;
  };
  // A count of 0 gives the code of one character, 88 for "X"; a positive count reads that many
  // bytes as a number. "123Y" gives 0 instead of stopping at the Y. The INT_MAX row has a position
  // and count whose sum does not fit in an i32, so a bounds check must not depend on adding them
  // that way.
  const Case cases[] = {{1, 3, 123, "[123]strgetcf X123, 1, 3"},  // the name as cut for the digits
                        {1, 4, 0, ""},
                        {0, 0, 'X', "[88]strgetcf X123Y, 0, 0"},
                        {1, -1, 0, ""},
                        {5000, 0, 0, ""},
                        {-3, 2, 0, ""},
                        {4000, 96, 0, ""},
                        {INT_MAX, INT_MAX, 0, ""}};
  for (const Case& c : cases) {
    qel::LogClear();
    Call("strgetcf", {SReg(0), c.position, c.count});
    EXPECT_EQ(Result(), c.result) << c.position << "," << c.count;
    EXPECT_EQ(Log(10), c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

TEST_F(StringCommandTest, LengthsAndTheirTraces) {
  Set(0, "ab\x82\xa0");
  Call("strlen", {SReg(0)});
  EXPECT_EQ(Result(), 4);
  Set(1, "bg01");
  Call("strlenf", {SReg(1)});
  EXPECT_EQ(Result(), 4);
  // Lengths are in bytes, so the double-byte character counts as two. The outer parentheses keep
  // the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(Log(10), (std::vector<std::string>{"[4]strlen ab\x82\xa0", "[4]strlenf BG01"}));
}

TEST_F(StringCommandTest, FileValueCopiesAreUpperCased) {
  Set(1, "bg01");
  // With -1 no NUL is written, so the exact match relies on register 0 still being empty in the
  // fresh context.
  Call("strcpyf", {SReg(0), SReg(1), -1});
  EXPECT_EQ(Str(0), "BG01");
  Call("strcatf", {SReg(0), SReg(1)});
  EXPECT_EQ(Str(0), "BG01BG01");
}

// ---------------------------------------------------------------- CP932

// Every double-byte character of the code page, from the public mapping
// table: a cut at the register's end never keeps half of one.
TEST_F(StringCommandTest, NoCutAtTheRegisterEndSplitsACodePageCharacter) {
  std::ifstream table(std::string(ADV_SHARED_TESTDATA) + "/cp932/CP932.TXT");
  if (!table) GTEST_SKIP() << "no CP932 table";
  std::set<unsigned> leads;
  std::string line;
  while (std::getline(table, line)) {
    unsigned code = 0, unicode = 0;
    // Rows without a second number are skipped, because sscanf then fills only one of the two
    // fields.
    if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "0x%x 0x%x", &code, &unicode) != 2) continue;
    if (code > 0xFF) leads.insert(code >> 8);
  }
  // Without this check a table that failed to parse would leave the loop below empty and the test
  // would pass without testing anything.
  ASSERT_GT(leads.size(), 40u);
  for (unsigned lead : leads) {
    // The trail byte 0x40 is also the ASCII "@", so half a character cannot be recognised by its
    // second byte alone. The loop varies just the lead byte.
    const std::string ch = {static_cast<char>(lead), '\x40'};
    Set(0, std::string(2045, 'a'));
    Set(1, ch + ch);
    Call("strcat", {SReg(0), SReg(1)});
    // 2,045 bytes leave room for one more, so the two-byte character must be left out whole.
    EXPECT_EQ(Str(0).size(), 2045u) << std::hex << lead;
    Set(1, std::string(2045, 'a') + ch);
    EXPECT_EQ(Format("%s", {SReg(1)}).size(), 2045u) << std::hex << lead;
    Set(1, std::string(2044, 'a') + ch + ch);
    Call("strcpy", {SReg(0), SReg(1), -1});
    // Here the first character ends exactly at 2,046 and has to be kept; a cut that always gave up
    // the last two bytes would fail.
    EXPECT_EQ(Str(0).size(), 2046u) << std::hex << lead;
    Set(1, std::string(2045, 'a') + ch);
    Call("strcpy", {SReg(0), SReg(1), 5000});
    EXPECT_EQ(Str(0).size(), 2045u) << std::hex << lead;
  }
}

}  // namespace
