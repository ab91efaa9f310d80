// Favourite voices across two runs of adv: the first run keeps three lines,
// deletes one and saves the list into the save folder; the next run loads
// the two kept records with their numbers, flags and cleaned texts.
#include <gtest/gtest.h>

#include <string>

#include "support/adv_program.h"
#include "support/headless_game.h"
#include "support/sandbox.h"

namespace {

// r1 is favload's count: -1 on the first run, when there is no file yet.
// r10 and r11 name string registers 1 and 2.
constexpr char kScript[] =
    "    mov r9, 0\n"
    "    mov r10, mem[r9 + sreg1]\n"
    "    mov r11, mem[r9 + sreg2]\n"
    "    get_save_folder r10\n"
    "    strcat r10, \"\\\\fav.txt\"\n"
    "    favinit r10\n"
    "    favsetmax 16\n"
    "    r1 = favload\n"
    "    mov r3, r1\n"
    "    lt r3, 0\n"
    "    jz second, r3\n"
    "    favadd -1, \"Hero\", \"VO01\", \"first <r>line</r>\"\n"
    "    favadd -1, \"Gone\", \"VO02\", \"deleted\"\n"
    "    favadd 7, \"Heroine\", \"VO03\", \"second\"\n"
    "    favsetflag 2, 5\n"
    "    favdel 1\n"
    "    r4 = favsave\n"
    "    end\n"
    "second:\n"
    "    r5 = favget 0, 4, r11\n"
    "    r6 = favget 1, 0, 0\n"
    "    r7 = favgetflag 1\n"
    "    r8 = favsearchno 7\n"
    "    end\n"
    "data sreg1 = 0x10000001\n"
    "data sreg2 = 0x10000002\n";

TEST(AdvFavouritesAcrossRuns, TheNextRunLoadsTheKeptRecords) {
  advtest::Sandbox box;
  advtest::WriteGame(box, advtest::GameFiles::Assemble(kScript));
  const std::string dump1 = box.root() + "/first.txt", dump2 = box.root() + "/second.txt";
  ASSERT_EQ(advtest::RunAdv(box, "--frames 10 --dump " + advtest::ShellQuote(dump1)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string first = advtest::Sandbox::readReal(dump1);
  EXPECT_NE(first.find("reg 1 -1\n"), std::string::npos) << first;
  EXPECT_NE(first.find("reg 4 1\n"), std::string::npos) << "saved\n" << first;
  EXPECT_EQ(advtest::Sandbox::readReal(box.game() + "/save/fav.txt"),
            "000000,0,\"Hero\",\"VO01\",\"first line\"\r\n000007,5,\"Heroine\",\"VO03\",\"second\"\r\n");

  ASSERT_EQ(advtest::RunAdv(box, "--frames 10 --dump " + advtest::ShellQuote(dump2)), 0)
      << advtest::Sandbox::readReal(box.root() + "/stderr.txt");
  const std::string second = advtest::Sandbox::readReal(dump2);
  EXPECT_NE(second.find("reg 1 2\n"), std::string::npos) << second;
  EXPECT_NE(second.find("str 2 \"first line\"\n"), std::string::npos) << second;
  EXPECT_NE(second.find("reg 6 7\n"), std::string::npos) << second;
  EXPECT_NE(second.find("reg 7 5\n"), std::string::npos) << second;
  EXPECT_NE(second.find("reg 8 1\n"), std::string::npos) << second;
}

}  // namespace
