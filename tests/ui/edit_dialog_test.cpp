// The text-entry dialog: the count and the counter line, the line-break
// escapes (pairs whose trail byte is a backslash kept whole), and the command
// answered by scripted OK and Cancel.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "general/string_command_fixture.h"
#include "platform/backend/edit_dialog.h"
#include "ui/edit_dialog_commands.h"

namespace {

using advtest::SReg;

// A text with the count, the counter line and the OK state expected for it. OK needs a count of at
// least 1 and at most the limit.
struct CountCase {
  const char* name;
  std::string text;
  i32 limit;
  i32 count;
  std::string counter;
  bool ok;
};

class EditDialogCountTable : public ::testing::TestWithParam<CountCase> {};

// ok starts as the opposite of the expected value, so the test also fails if AdvEditCounterText
// never writes it.
TEST_P(EditDialogCountTable, CounterAndOk) {
  const CountCase& c = GetParam();
  EXPECT_EQ(AdvEditCountChars(c.text), c.count);
  bool ok = !c.ok;
  EXPECT_EQ(AdvEditCounterText(c.count, c.limit, ok), c.counter);
  EXPECT_EQ(ok, c.ok);
}

// A CR adds nothing and an LF adds one, so "ab\r\ncd" counts 5 and a lone CR counts 0, which
// disables OK. A lead byte counts two even when no trail byte follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditDialogCountTable,
    ::testing::Values(CountCase{"empty", "", 10, 0, "0/10", false},
                      CountCase{"cr_lf_counts_one", "ab\r\ncd", 10, 5, "5/10", true},
                      CountCase{"a_pair_counts_two", "\x82\xa0\x82\xa2", 10, 4, "4/10", true},
                      CountCase{"at_the_limit", "0123456789", 10, 10, "10/10", true},
                      CountCase{"over_the_limit", "0123456789ab", 10, 12, "12/10(over 2)", false},
                      CountCase{"a_lone_lead_byte_at_the_end", "a\x82", 10, 3, "3/10", true},
                      CountCase{"a_lone_cr", "\r", 10, 0, "0/10", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EditDialogCount, StopsAtTheTerminatorAfterALeadByte) {
  // The length is given because the text holds a NUL; built from the literal alone, the string
  // would end after its first byte and the two z's would never be there to ignore.
  const std::string text("\x82\0zz", 4);
  EXPECT_EQ(AdvEditCountChars(text), 2) << "the NUL after a lead byte ends the text";
}

struct EscapeCase {
  const char* name;
  std::string in, out;
};

class EditDialogEscapeTable : public ::testing::TestWithParam<EscapeCase> {};

// In the table's input "\\n" is two characters, a backslash and an n, as a script writes them; the
// output holds a real CR LF.
TEST_P(EditDialogEscapeTable, LineBreaks) { EXPECT_EQ(AdvEditExpandLineBreaks(GetParam().in), GetParam().out); }

// 0x5C is the backslash, but after 0x83, 0x95 or 0x94 it is the second half of a character. So 83
// 5C 6E stays as it is, while 83 5C 5C 6E has a true escape after the pair and becomes 83 5C 0D
// 0A.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditDialogEscapeTable,
    ::testing::Values(EscapeCase{"between_words", "a\\nb", "a\r\nb"},
                      EscapeCase{"another_byte_stays", "a\\tb\\\\", "a\\tb\\\\"},
                      EscapeCase{"so_then_a_real_escape", "\x83\x5c\\n", "\x83\x5c\r\n"},
                      EscapeCase{"so_then_n_is_no_escape", "\x83\x5cn", "\x83\x5cn"},
                      EscapeCase{"hyou_and_nou", "\x95\x5c\x94\x5cn", "\x95\x5c\x94\x5cn"},
                      EscapeCase{"a_backslash_at_the_end", "a\\", "a\\"}),
    [](const auto& p) { return std::string(p.param.name); });

// The scripted answers live outside the fixture, so they are cleared before and after each test;
// one left unused would otherwise answer the next test's dialog.
class EditDialogCommandTest : public advtest::DirectCommandTest {
 protected:
  void SetUp() override {
    DirectCommandTest::SetUp();
    backend::EditDialogAnswersClear();
  }
  void TearDown() override {
    backend::EditDialogAnswersClear();
    DirectCommandTest::TearDown();
  }
  // Uses string registers 14 and 15 for the title and the initial text, so a test must not keep
  // its own values there. The returned value is the command's; OK or Cancel is read from Result().
  u32 Edit(i32 dest, const std::string& title, const std::string& initial, i32 limit) {
    Set(14, title);
    Set(15, initial);
    return Call("edit", {dest, SReg(14), SReg(15), limit});
  }
};

TEST_F(EditDialogCommandTest, OkFillsTheRegister) {
  backend::EditDialogAnswerPush(true, "\xe5\x90\x8d\xe5\x89\x8d");  // 名前
  Set(3, "old");
  EXPECT_EQ(Edit(SReg(3), "Name?", "", 10), 1u);
  EXPECT_EQ(Result(), 1);
  // The answer was given as UTF-8, and the register holds the same two characters in Shift-JIS.
  EXPECT_EQ(Str(3), "\x96\xbc\x91\x4f");
  EXPECT_EQ(Log(10).back(), "edit \x96\xbc\x91\x4f");
  const auto debug = qel::LogLines(0xFFFFFFFEu);
  ASSERT_FALSE(debug.empty()) << "the confirmed text goes to the debugger output";
}

TEST_F(EditDialogCommandTest, CancelAndRefusalsLeaveTheRegister) {
  Set(3, "old");
  backend::EditDialogAnswerPush(false, "");
  EXPECT_EQ(Edit(SReg(3), "t", "init", 10), 1u);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(10).back(), "cansel edit");

  // No answer at all is a Cancel, said on channel 0.
  EXPECT_EQ(Edit(SReg(3), "t", "init", 10), 1u);
  EXPECT_EQ(Result(), 0);
  EXPECT_EQ(Log(0).back(), "edit dialog: no scripted answer; cancelled");

  // An OK the dialog would not take: over the limit, or empty.
  for (const char* text : {"0123456789ab", ""}) {
    backend::EditDialogAnswerPush(true, text);
    // The scripted OK goes through the same count check as the button: 12 is over the limit of 10
    // and 0 is too few, so both end as a Cancel.
    EXPECT_EQ(Edit(SReg(3), "t", "", 10), 1u);
    EXPECT_EQ(Result(), 0) << text;
  }
  EXPECT_EQ(Log(0).back(), "edit dialog: the scripted OK is refused (0/10); cancelled");
  // Checked after all four attempts, so none of them may have written to the register.
  EXPECT_EQ(Str(3), "old");

  const std::string kNotString =
      "edit : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
      "B";
  for (i32 dest : {5, 0x1FFFFFFF, 0x10000020}) {
    // An acceptable OK is waiting, so only the destination can make the command fail. The command
    // stops before using it, hence the clear at the end of each pass.
    backend::EditDialogAnswerPush(true, "x");
    EXPECT_EQ(Edit(dest, "t", "", 10), 1u);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Log(0).back(), kNotString) << dest;
    backend::EditDialogAnswersClear();
  }
}

TEST_F(EditDialogCommandTest, TheInitialTextBreaksLinesAndTheLimitHoldsTheBuffer) {
  // OK with the text unchanged: the answer's "\n" is the field's CR LF.
  backend::EditDialogAnswerPush(true, "a\nb");
  // The initial text has the two-character escape and the answer a bare LF; the register must end
  // up with CR LF.
  EXPECT_EQ(Edit(SReg(2), "t", "a\\nb", 10), 1u);
  EXPECT_EQ(Str(2), "a\r\nb");

  // A limit far past the buffer reads no more than the buffer holds.
  std::string big(1500, 'x');
  backend::EditDialogAnswerPush(true, big);
  EXPECT_EQ(Edit(SReg(2), "t", "", 5000), 1u);
  EXPECT_EQ(Result(), 1);
  // The 1500 letters are within the limit of 5000, so OK is accepted and the buffer's size decides
  // what is kept.
  EXPECT_EQ(Str(2).size(), backend::kEditDialogBytes);

  // A confirmed text is cut at the limit, never inside a pair.
  backend::EditDialogAnswerPush(true, "ab\xe3\x81\x82");  // ab あ: count 4, limit 4
  // Here count and limit are both 4, and the stored text is 4 bytes long: two letters and one
  // whole pair.
  EXPECT_EQ(Edit(SReg(2), "t", "", 4), 1u);
  EXPECT_EQ(Str(2), "ab\x82\xa0");
  backend::EditDialogAnswerPush(true, "a\xe3\x81\x82");  // count 3 against 3, 3 bytes
  EXPECT_EQ(Edit(SReg(2), "t", "", 3), 1u);
  EXPECT_EQ(Str(2), "a\x82\xa0");
}

}  // namespace
