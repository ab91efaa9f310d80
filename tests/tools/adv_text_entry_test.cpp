// The adv program's input script drives the name entry and the text-entry
// dialog end to end: typed names reach the name field and the message, and
// the script's edit answers reach the string registers.
#include <gtest/gtest.h>

#include <string>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

using advtest::RunAdv;

// Opens two text dialogs and then a name entry, while lines of an input file play the user; the
// final dump shows what arrived. The script copies each result into user words 1 to 3, and dests
// names string registers 3 and 4 as the places for the dialog texts. The dialogs are answered in
// the order they open, so the order of the edit lines matters.
constexpr char kScript[] =
    "    text_init 24, 0, 400, 640, 120, 0, 360, 0\n"
    "    mov r0, 0\n"
    "    r1 = edit mem[r0 + dests], \"Title\", \"first\\nsecond\", 20\n"
    "    mov r2, 1\n"
    "    mov user[r2], r1\n"
    "    r1 = edit mem[r0 + dests + 1], \"Title\", \"\", 20\n"
    "    mov r2, 2\n"
    "    mov user[r2], r1\n"
    "    player_name_set_begin 0x0FFFFFFF, 8, 100, 100, 300, 32, 24\n"
    "    gosub wait20\n"
    "    r1 = player_name_set_check\n"
    "    mov r2, 3\n"
    "    mov user[r2], r1\n"
    "    player_name_set_end\n"
    "idle:\n"
    "    text_hide 1\n"
    "    jmp idle\n"
    "data dests = 0x10000003, 0x10000004\n";

TEST(AdvTextEntry, InputScriptLinesAnswerTheDialogAndTypeTheName) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(std::string(kScript) + advtest::WaitFramesRoutine("wait20", 20)));
  // The name goes from "Hana" to "Ha" to "Hako"; wait20 gives the script time for these edits
  // before it checks the name.
  box.writeGameFile("input.txt",
                    "edit ok hello\\nworld  # the first dialog\n"
                    "edit cancel\n"
                    "4 type Hana\n"
                    "+1 erase 2\n"
                    "+1 type ko\n");
  const std::string dump = box.root() + "/dump.txt";
  ASSERT_EQ(RunAdv(box, "--frames 40 --input " + advtest::ShellQuote(box.game() + "/input.txt") + " --dump " +
                            advtest::ShellQuote(dump)),
            0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string d = advtest::Sandbox::readReal(dump);
  // The \n written in the answer arrives as a carriage return and line feed, and the remark after
  // # is not part of the text.
  EXPECT_NE(d.find("str 3 \"hello\\r\\nworld\"\n"), std::string::npos) << d;
  EXPECT_EQ(d.find("str 4 "), std::string::npos) << "a cancelled dialog leaves its register";
  EXPECT_NE(d.find("user 1 1\n"), std::string::npos) << d;
  // The cancelled dialog's 0 is stored in user 2, and the dump is expected to have no line for it.
  EXPECT_EQ(d.find("user 2 "), std::string::npos) << "cancel gives 0";
  EXPECT_NE(d.find("user 3 1\n"), std::string::npos) << "the widened name passes the check: " << d;
}

}  // namespace
